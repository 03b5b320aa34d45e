#include "roadcentre/end_point_index.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "roadcentre/road_centre.h"

namespace tav {

namespace {

// A query spanning more cells than this is left to the full scan: the
// tolerance is then large against the elements, and the scan as cheap.
constexpr std::int64_t kMostCellsPerQuery = 16;

// Half the median extent of the elements (the larger of their x and y
// spans): most cells then hold the ends meeting at one joint or none. Falls
// back on the drawing's extent shared out among the entries, then on 1.
double chooseCellSize(const RoadEndIndex& index, int count) {
  std::vector<double> extents;
  extents.reserve(static_cast<std::size_t>(count));
  double lowX = HUGE_VAL, lowY = HUGE_VAL, highX = -HUGE_VAL, highY = -HUGE_VAL;
  for (int i = 0; i < count; ++i) {
    const RoadEndEntry& e = roadEndAt(index, i);
    const double extent = std::max(std::fabs(e.endX - e.startX), std::fabs(e.endY - e.startY));
    if (std::isfinite(extent) && extent > 0.0) extents.push_back(extent);
    for (const double x : {e.startX, e.endX}) {
      if (!std::isfinite(x)) continue;
      lowX = std::min(lowX, x);
      highX = std::max(highX, x);
    }
    for (const double y : {e.startY, e.endY}) {
      if (!std::isfinite(y)) continue;
      lowY = std::min(lowY, y);
      highY = std::max(highY, y);
    }
  }
  if (!extents.empty()) {
    auto middle = extents.begin() + static_cast<std::ptrdiff_t>(extents.size() / 2);
    std::nth_element(extents.begin(), middle, extents.end());
    const double size = *middle / 2.0;
    if (std::isfinite(size) && size > 0.0) return size;
  }
  const double spread =
      std::max(highX - lowX, highY - lowY) / std::sqrt(static_cast<double>(count));
  if (std::isfinite(spread) && spread > 0.0) return spread;
  return 1.0;
}

}  // namespace

void releaseEndPointIndex(EndPointGrid& g) {
  g.built = false;
  g.entries = 0;
  g.grid.release();
  g.grid.reset(0.0);
}

void buildEndPointIndex(const RoadEndIndex& index, EndPointGrid& g) {
  releaseEndPointIndex(g);
  const int count = roadEndCount(index);
  const double cellSize = count > 0 ? chooseCellSize(index, count) : 1.0;
  g.grid.reset(cellSize);
  // Both ends, in index order; an end that is not finite can never lie
  // inside a square and an end too far out can never meet a query the grid
  // answers, so neither is placed.
  for (int i = 0; i < count; ++i) {
    const RoadEndEntry& e = roadEndAt(index, i);
    for (const auto& [x, y] : {std::pair<double, double>{e.startX, e.startY}, {e.endX, e.endY}}) {
      GridCell cell;
      if (gridCellNumber(x, cellSize, cell.x) && gridCellNumber(y, cellSize, cell.y)) {
        g.grid.place(cell, i);
      }
    }
  }
  g.grid.seal([&index](int i) { return roadEndAt(index, i); });
  g.entries = count;
  g.built = true;
}

bool endPointCandidates(const RoadEndIndex& index, const EndPointGrid& g, int firstIndex, double px,
                        double py, double tol, std::vector<EndPointCandidate>& candidates) {
  if (!g.built || g.entries != roadEndCount(index) || !(tol > 0.0) || !std::isfinite(tol) ||
      !std::isfinite(px) || !std::isfinite(py)) {
    return false;
  }
  // An end E matches only when fl(px - Ex) < tol and fl(Ex - px) < tol, and
  // rounding keeps order, so then |px - Ex| < tol exactly. The bounds below
  // are widened by far more than their own rounding, so every such Ex lies
  // between them, and so (division and floor keeping order too) does its
  // cell number.
  const double marginX = (std::fabs(px) + tol) * 0x1p-40;
  const double marginY = (std::fabs(py) + tol) * 0x1p-40;
  const double cellSize = g.grid.cellSize();
  GridCell low;
  GridCell high;
  if (!gridCellNumber(px - tol - marginX, cellSize, low.x) ||
      !gridCellNumber(px + tol + marginX, cellSize, high.x) ||
      !gridCellNumber(py - tol - marginY, cellSize, low.y) ||
      !gridCellNumber(py + tol + marginY, cellSize, high.y)) {
    return false;
  }
  const std::int64_t columns = high.x - low.x + 1;
  const std::int64_t rows = high.y - low.y + 1;
  if (columns > kMostCellsPerQuery || rows > kMostCellsPerQuery ||
      columns * rows > kMostCellsPerQuery) {
    return false;
  }

  const int first = firstIndex < 0 ? 0 : firstIndex;
  candidates.clear();
  int cellsUsed = 0;
  for (std::int64_t x = low.x; x <= high.x; ++x) {
    for (std::int64_t y = low.y; y <= high.y; ++y) {
      const auto [from, end] = g.grid.inCell(GridCell{x, y}, first);
      if (from == end) continue;
      for (const auto* e = from; e != end; ++e) candidates.push_back({e->index, &e->payload});
      ++cellsUsed;
    }
  }
  if (cellsUsed > 1) {
    auto byIndex = [](const EndPointCandidate& a, const EndPointCandidate& b) {
      return a.index < b.index;
    };
    auto sameIndex = [](const EndPointCandidate& a, const EndPointCandidate& b) {
      return a.index == b.index;
    };
    std::sort(candidates.begin(), candidates.end(), byIndex);
    candidates.erase(std::unique(candidates.begin(), candidates.end(), sameIndex),
                     candidates.end());
  }
  return true;
}

}  // namespace tav

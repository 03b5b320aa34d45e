#include "roadcentre/end_point_index.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "roadcentre/road_centre.h"

namespace tav {

namespace {

// Cell numbers stay well inside 64-bit integers and exact in a double.
constexpr double kLargestCellNumber = 4503599627370496.0;  // 2^52
// A query spanning more cells than this is left to the full scan: the
// tolerance is then large against the elements, and the scan as cheap.
constexpr std::int64_t kMostCellsPerQuery = 16;

using CellKey = EndPointGrid::CellKey;
using ListedEntry = EndPointGrid::ListedEntry;
using Slot = EndPointGrid::Slot;
using Grid = EndPointGrid;

std::uint64_t hashOf(const CellKey& key) {
  std::uint64_t h = static_cast<std::uint64_t>(key.x) * 0x9E3779B97F4A7C15ULL ^
                    static_cast<std::uint64_t>(key.y) * 0xC2B2AE3D27D4EB4FULL;
  return h ^ (h >> 29);
}

std::uint32_t tagOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

const Slot* findCell(const Grid& g, const CellKey& key) {
  const std::uint64_t hash = hashOf(key);
  const std::uint32_t tag = tagOf(hash);
  const std::size_t mask = g.table.size() - 1;
  for (std::size_t slot = static_cast<std::size_t>(hash) & mask;; slot = (slot + 1) & mask) {
    const Slot& cell = g.table[slot];
    if (cell.count == 0) return nullptr;
    if (cell.tag == tag && g.ends[cell.begin].key == key) return &cell;
  }
}

// The cell number of a coordinate; false when it is not finite or too far
// out for the cells.
bool cellNumber(double value, double cellSize, std::int64_t& number) {
  const double scaled = std::floor(value / cellSize);
  if (!(std::fabs(scaled) <= kLargestCellNumber)) return false;
  number = static_cast<std::int64_t>(scaled);
  return true;
}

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

// Spreads the low 32 bits of v over the even bits of the result.
std::uint64_t spreadBits(std::uint64_t v) {
  v &= 0xFFFFFFFFULL;
  v = (v | (v << 16)) & 0x0000FFFF0000FFFFULL;
  v = (v | (v << 8)) & 0x00FF00FF00FF00FFULL;
  v = (v | (v << 4)) & 0x0F0F0F0F0F0F0F0FULL;
  v = (v | (v << 2)) & 0x3333333333333333ULL;
  v = (v | (v << 1)) & 0x5555555555555555ULL;
  return v;
}

// Orders items (given in index order) by cell, and by index within a cell.
// Cells go in Z order (the bits of x and y interleaved), so that the lists
// of cells near one another lie near one another in memory, as a walk along
// the road reads them. A stable radix sort on the Z code keeps the index
// order within a cell; cells too far apart for 32-bit codes are simply
// sorted by x and y.
template <typename Item>
void sortIntoCells(std::vector<Item>& items) {
  if (items.empty()) return;
  CellKey origin = items.front().key;
  CellKey extent = origin;
  for (const Item& item : items) {
    origin.x = std::min(origin.x, item.key.x);
    origin.y = std::min(origin.y, item.key.y);
    extent.x = std::max(extent.x, item.key.x);
    extent.y = std::max(extent.y, item.key.y);
  }
  const auto spanX = static_cast<std::uint64_t>(extent.x - origin.x);
  const auto spanY = static_cast<std::uint64_t>(extent.y - origin.y);
  if (spanX > 0xFFFFFFFFULL || spanY > 0xFFFFFFFFULL) {
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.key < b.key; });
    return;
  }
  for (Item& item : items) {
    item.order = spreadBits(static_cast<std::uint64_t>(item.key.x - origin.x)) |
                 spreadBits(static_cast<std::uint64_t>(item.key.y - origin.y)) << 1;
  }
  std::uint64_t highest = 0;
  for (const Item& item : items) highest |= item.order;
  std::vector<Item> buffer(items.size());
  for (int shift = 0; shift < 64 && (highest >> shift) != 0; shift += 8) {
    std::size_t counts[257] = {};
    for (const Item& item : items) ++counts[((item.order >> shift) & 0xFF) + 1];
    for (int digit = 0; digit < 256; ++digit) counts[digit + 1] += counts[digit];
    for (const Item& item : items) buffer[counts[(item.order >> shift) & 0xFF]++] = item;
    items.swap(buffer);
  }
}

}  // namespace

void releaseEndPointIndex(EndPointGrid& g) {
  g.built = false;
  g.entries = 0;
  g.cellSize = 0.0;
  std::vector<Slot>().swap(g.table);
  std::vector<ListedEntry>().swap(g.ends);
}

void buildEndPointIndex(const RoadEndIndex& index, EndPointGrid& g) {
  releaseEndPointIndex(g);
  const int count = roadEndCount(index);
  g.cellSize = count > 0 ? chooseCellSize(index, count) : 1.0;

  // (cell, entry) for both ends, in index order; an end that is not finite
  // can never lie inside a square and an end too far out can never meet a
  // query the grid answers, so neither is listed.
  struct Item {
    CellKey key;
    int index;
    std::uint64_t order = 0;
  };
  std::vector<Item> items;
  items.reserve(2 * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const RoadEndEntry& e = roadEndAt(index, i);
    for (const auto& [x, y] : {std::pair<double, double>{e.startX, e.startY}, {e.endX, e.endY}}) {
      CellKey key;
      if (cellNumber(x, g.cellSize, key.x) && cellNumber(y, g.cellSize, key.y)) {
        items.push_back({key, i});
      }
    }
  }
  sortIntoCells(items);
  std::size_t cells = 0;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k == 0 || !(items[k].key == items[k - 1].key)) ++cells;
  }
  std::size_t capacity = 16;
  while (capacity < 2 * cells) capacity *= 2;
  g.table.assign(capacity, Slot{});
  g.ends.reserve(items.size());
  const std::size_t mask = capacity - 1;
  for (std::size_t k = 0; k < items.size();) {
    const CellKey key = items[k].key;
    Slot cell;
    cell.begin = static_cast<std::uint32_t>(g.ends.size());
    for (; k < items.size() && items[k].key == key; ++k) {
      // Both ends of a short element may share a cell: list it once.
      if (g.ends.size() == cell.begin || g.ends.back().index != items[k].index) {
        g.ends.push_back({key, items[k].index, roadEndAt(index, items[k].index)});
      }
    }
    cell.count = static_cast<std::uint32_t>(g.ends.size()) - cell.begin;
    const std::uint64_t hash = hashOf(key);
    cell.tag = tagOf(hash);
    std::size_t slot = static_cast<std::size_t>(hash) & mask;
    while (g.table[slot].count != 0) slot = (slot + 1) & mask;
    g.table[slot] = cell;
  }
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
  CellKey low;
  CellKey high;
  if (!cellNumber(px - tol - marginX, g.cellSize, low.x) ||
      !cellNumber(px + tol + marginX, g.cellSize, high.x) ||
      !cellNumber(py - tol - marginY, g.cellSize, low.y) ||
      !cellNumber(py + tol + marginY, g.cellSize, high.y)) {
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
      const Slot* cell = findCell(g, CellKey{x, y});
      if (cell == nullptr) continue;
      const ListedEntry* begin = g.ends.data() + cell->begin;
      const ListedEntry* end = begin + cell->count;
      const ListedEntry* from = std::lower_bound(
          begin, end, first, [](const ListedEntry& e, int wanted) { return e.index < wanted; });
      if (from == end) continue;
      for (const ListedEntry* e = from; e != end; ++e) candidates.push_back({e->index, &e->entry});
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

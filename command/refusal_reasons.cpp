/*
 * Turns a refused pick or failed circle check into the text shown to the user, by filling printf
 * templates from the text constants. The reason is found in one of three ways: by measuring along
 * a fresh walk of the road, by comparing layer names, or by asking an entity for its class. The
 * last two functions work on what earlier steps left in the road state: one derives a point from
 * the visited list, the other compares a point with the foreign curve ends held in the index.
 */
#include "command/refusal_reasons.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "command/texts.h"
#include "roadcentre/chain_search.h"
#include "roadcentre/element_measures.h"
#include "roadcentre/polyline_segments.h"
#include "roadcentre/road_centre.h"
#include "roadcentre/road_centre_state.h"
#include "station/road_walk.h"

namespace tav {
namespace {

// Measures first, then prints: "abc" gives size 3, a buffer of 4 for the terminator, and a final
// length of 3. A failed measurement ends as an empty text.
std::string formatted(const char* format, const char* a, const char* b, const char* c) {
  const int size = std::snprintf(nullptr, 0, format, a, b, c);
  std::string text(static_cast<std::size_t>(std::max(size, 0)) + 1, '\0');
  std::snprintf(&text[0], text.size(), format, a, b, c);
  text.resize(text.size() - 1);
  return text;
}

// Six significant digits: 12.345678 becomes 12.3457, while 0.005 stays as it is.
std::string number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// A lead byte of a double-byte character in code page 932.
bool isLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9f) || (byte >= 0xe0 && byte <= 0xfc);
}

}  // namespace

double distanceToRoad(RoadCentre& road, double px, double py, const RoadElement& start,
                      double tol) {
  double best = distanceToElement(px, py, start);
  for (int pass = 1; pass <= 2; ++pass) {
    // Each pass begins again at the start element, so the second does not carry on from where the
    // first ended.
    RoadWalk walk = beginRoadWalk(road, start);
    for (;;) {
      // The start element is already in `best`. One that cannot be opened is left out of the
      // minimum, but the walk still steps past it.
      if (!walk.currentIsStart && openWalkElement(walk))
        best = std::min(best, distanceToElement(px, py, walk.current));
      if (!stepToNeighbour(walk, start, pass, tol, false)) break;
    }
  }
  return best;
}

std::string circleOffRoadMessage(RoadCentre& road, double cx, double cy, const RoadElement& start,
                                 double eps, const char* settingsPath) {
  const double distance = distanceToRoad(road, cx, cy, start, eps);
  if (!std::isfinite(distance)) return text::kCircleOffRoad;
  // With eps 0.005, a distance of 0.003 cannot be the reason for the refusal, so the corner is
  // named; 0.2 is reported as a distance.
  if (distance <= eps) return text::kCircleBeyondCorner;
  return formatted(text::kCircleOffRoadBy, number(distance).c_str(), number(eps).c_str(),
                   settingsPath);
}

bool layersDifferOnlyInCase(const char* a, const char* b) {
  if (a == nullptr || b == nullptr || std::strcmp(a, b) == 0) return false;
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  while (*x != 0 && *y != 0) {
    // A trail byte can look like an ASCII letter: 0x83 0x41 and 0x83 0x61 are different
    // characters, which folding would make equal. The zero test keeps a name cut off after a lead
    // byte from moving both pointers past the terminator.
    if (isLeadByte(*x)) {
      // The whole character must match byte for byte.
      if (*x != *y || x[1] != y[1] || x[1] == 0) return false;
      x += 2;
      y += 2;
      continue;
    }
    const auto lower = [](unsigned char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
    };
    if (lower(*x) != lower(*y)) return false;
    ++x;
    ++y;
  }
  // Both names must end together: "CL" against "cl1" is not a case difference.
  return *x == 0 && *y == 0;
}

std::string refusedKindName(const AcDbEntity* entity) {
  if (entity == nullptr) return {};
  if (entity->isKindOf(AcDb3dPolyline::desc())) return text::kKind3dPolyline;
  if (entity->isKindOf(AcDb2dPolyline::desc())) {
    const auto* polyline = static_cast<const AcDb2dPolyline*>(entity);
    if (polyline->polyType() != AcDb::k2dSimplePoly) return text::kKindFittedPolyline;
    return std::string(text::kKindNotInPlan) + "POLYLINE";
  }
  std::string name = entity->isA()->dxfName();
  if (entity->isKindOf(AcDbGenericEntity::desc()) &&
      (name == "LINE" || name == "ARC" || name == "LWPOLYLINE")) {
    return text::kKindNotInPlan + name;
  }
  return name;
}

std::string layerCaseMessage(const char* entityLayer, const char* roadLayer,
                             const char* layerListPath) {
  // This test also turns away null layer names, which must not reach the %s formatting.
  if (!layersDifferOnlyInCase(entityLayer, roadLayer)) return {};
  return formatted(text::kLayerOnlyCaseDiffers, entityLayer, roadLayer, layerListPath);
}

std::string kindNotAllowedMessage(const AcDbEntity* entity) {
  const std::string kind = refusedKindName(entity);
  if (kind.empty()) return {};
  return formatted(text::kKindNotAllowedNamed, kind.c_str(), "", "");
}

bool countStartPoint(const RoadCentre& road, const RoadElement& circleElement, double circleX,
                     double circleY, double footX, double footY, double& x, double& y) {
  const int count = visitedCount(road.visited);
  if (count <= 1) {
    // Only the circle's element: the count left it by the end beyond the
    // circle, seen from the foot.
    double sx = 0.0, sy = 0.0, ex = 0.0, ey = 0.0;
    int startStatus = 1, endStatus = 1;
    elementEndPoint(1, circleElement, sx, sy, startStatus);
    elementEndPoint(-1, circleElement, ex, ey, endStatus);
    if (startStatus != 0 || endStatus != 0) return false;
    // On a straight element from x = 0 to 100 with the foot at 60 and the circle at 40, the start
    // is 40 from the circle and 60 from the foot, so it lies beyond; the end does not.
    const bool startBeyond =
        std::hypot(sx - circleX, sy - circleY) < std::hypot(sx - footX, sy - footY);
    const bool endBeyond =
        std::hypot(ex - circleX, ey - circleY) < std::hypot(ex - footX, ey - footY);
    // Both or neither, as when circle and foot coincide, leaves the direction undecided.
    if (startBeyond == endBeyond) return false;
    x = startBeyond ? sx : ex;
    y = startBeyond ? sy : ey;
    return true;
  }
  AcDbObjectId last, previous;
  int read = 1;
  visitedAt(road.visited, count - 1, last, read);
  if (read != 0) return false;
  visitedAt(road.visited, count - 2, previous, read);
  const int lastEntry = roadEndEntryOf(road.index, last);
  const int previousEntry = roadEndEntryOf(road.index, previous);
  // Negative entries must be stopped here, before they are used to index the road ends.
  if (read != 0 || lastEntry < 0 || previousEntry < 0) return false;
  // The last element's end away from the one before it.
  const RoadEndEntry& a = roadEndAt(road.index, lastEntry);
  const RoadEndEntry& b = roadEndAt(road.index, previousEntry);
  const auto gap = [&](double px, double py) {
    return std::min(std::hypot(px - b.startX, py - b.startY), std::hypot(px - b.endX, py - b.endY));
  };
  // If the previous element runs from x = 0 to 50 and the last from 50 to 80, the gaps are 0 and
  // 30, so the end at 80 is free. Equal gaps choose the end.
  const bool startIsFree = gap(a.startX, a.startY) > gap(a.endX, a.endY);
  x = startIsFree ? a.startX : a.endX;
  y = startIsFree ? a.startY : a.endY;
  return true;
}

std::string countedFromForeignMessage(const RoadCentre& road, double x, double y, double tol) {
  for (const ForeignCurveEnd& end : road.index.foreignEnds) {
    if (std::hypot(end.x - x, end.y - y) > tol) continue;
    AcDbEntity* entity = nullptr;
    // An entity that cannot be opened does not end the search; another foreign end may lie at the
    // same point.
    if (acdbOpenAcDbEntity(entity, end.id, AcDb::kForRead) != Acad::eOk || entity == nullptr)
      continue;
    // The kind is read while the entity is still open, and kept as a copy for use after the close.
    const std::string kind = refusedKindName(entity);
    entity->close();
    char px[40], py[40];
    std::snprintf(px, sizeof px, "%.3f", x);
    std::snprintf(py, sizeof py, "%.3f", y);
    return formatted(text::kCountedFromForeign, px, py, kind.c_str());
  }
  return {};
}

}  // namespace tav

#include "roadcentre/foot_box.h"

#include <algorithm>
#include <cmath>

#include "roadcentre/polyline_segments.h"

namespace tav {

namespace {

// Angles are widened by this (radians) beyond an arc's ends: the kernel
// compares polar angles wrapped with the system's pi, about 1e-9 off.
constexpr double kAngleSlack = 1e-6;
// Widening per unit of the coordinates' size, for rounding: a foot on a
// straight is its first end plus a fraction in [0, 1] of its extent, a few
// roundings of the coordinates off the segment at most.
constexpr double kCoordinateSlack = 1e-8;

struct Box {
  bool bounded = true;
  bool empty = true;
  double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;

  void add(double x, double y) {
    if (empty) {
      minX = maxX = x;
      minY = maxY = y;
      empty = false;
      return;
    }
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
  void addBox(const Box& other) {
    if (!other.bounded) bounded = false;
    if (other.empty || !bounded) return;
    add(other.minX, other.minY);
    add(other.maxX, other.maxY);
  }
  void widen(double by) {
    minX -= by;
    minY -= by;
    maxX += by;
    maxY += by;
  }
};

// A foot on a straight lies between its ends or at most tol beyond one.
Box lineBox(const LineData& line, double tol) {
  Box box;
  box.add(line.x1, line.y1);
  box.add(line.x2, line.y2);
  const double size =
      std::max({std::fabs(line.x1), std::fabs(line.y1), std::fabs(line.x2), std::fabs(line.y2)});
  box.widen(tol + kCoordinateSlack * size);
  return box;
}

// The points of the circle at angles from `from` to `to` (radians, from <=
// to), the quarter-turn extremes between them included.
void addSweep(Box& box, const ArcData& arc, double from, double to) {
  const double quarter = 0.25 * FULL_TURN;
  if (to - from >= FULL_TURN) {
    box.add(arc.cx - arc.radius, arc.cy - arc.radius);
    box.add(arc.cx + arc.radius, arc.cy + arc.radius);
    return;
  }
  box.add(arc.cx + arc.radius * std::cos(from), arc.cy + arc.radius * std::sin(from));
  box.add(arc.cx + arc.radius * std::cos(to), arc.cy + arc.radius * std::sin(to));
  for (double k = std::ceil(from / quarter); k * quarter <= to; k += 1.0) {
    const double angle = k * quarter;
    box.add(arc.cx + arc.radius * std::cos(angle), arc.cy + arc.radius * std::sin(angle));
  }
}

// A foot on an arc lies within its sweep or at most tol of arc length
// beyond an end, so within tol of the sweep's points.
Box arcBox(const ArcData& arc, double tol) {
  Box box;
  const double start = arc.startAngle;
  const double end = arc.endAngle;
  if (!std::isfinite(start) || !std::isfinite(end) || std::fabs(start) > 100.0 ||
      std::fabs(end) > 100.0) {
    box.bounded = false;
    return box;
  }
  // The foot's polar angle lies in [start, end], or beyond start or below
  // end when the arc passes through angle 0.
  if (start < end) {
    addSweep(box, arc, start - kAngleSlack, end + kAngleSlack);
  } else {
    addSweep(box, arc, start - kAngleSlack, FULL_TURN + kAngleSlack);
    addSweep(box, arc, -kAngleSlack, end + kAngleSlack);
  }
  box.widen(tol +
            kCoordinateSlack * (std::fabs(arc.radius) + std::fabs(arc.cx) + std::fabs(arc.cy)));
  return box;
}

Box polylineBox(const AcDbPolyline* polyline, double tol) {
  Box box;
  if (polyline == nullptr) {
    box.bounded = false;
    return box;
  }
  for (const PolylineSegment& segment : PolylineSegments(polyline)) {
    if (segment.kind == kLine) {
      box.addBox(lineBox(segment.line, tol));
    } else if (segment.kind == kArc) {
      box.addBox(arcBox(segment.arc, tol));
    }
    if (!box.bounded) break;
  }
  return box;
}

}  // namespace

FootBox footBoxOf(const RoadElement& element, double tol) {
  Box box;
  // A tolerance that is not a finite length bounds nothing.
  if (!(tol >= 0.0) || !std::isfinite(tol)) return FootBox();
  switch (element.kind) {
    case kLine:
      box = lineBox(element.line, tol);
      break;
    case kArc:
      box = arcBox(element.arc, tol);
      break;
    case kPolyline:
      box = polylineBox(element.polyline, tol);
      break;
    default:
      box.bounded = false;
      break;
  }
  FootBox result;
  // An element with no foot at all may keep an empty box anywhere; one with
  // a coordinate that is not finite gets none.
  if (!box.bounded || !std::isfinite(box.minX) || !std::isfinite(box.minY) ||
      !std::isfinite(box.maxX) || !std::isfinite(box.maxY)) {
    return result;
  }
  result.bounded = true;
  result.minX = box.minX;
  result.minY = box.minY;
  result.maxX = box.maxX;
  result.maxY = box.maxY;
  return result;
}

double footBoxDistanceSquared(const FootBox& box, double px, double py) {
  if (!box.bounded) return 0.0;
  // Rounding is monotonic: for a foot at or beyond the box's edge, each
  // difference, square and sum below is at most the foot's own.
  double dx = 0.0;
  if (px < box.minX) {
    dx = box.minX - px;
  } else if (px > box.maxX) {
    dx = px - box.maxX;
  }
  double dy = 0.0;
  if (py < box.minY) {
    dy = box.minY - py;
  } else if (py > box.maxY) {
    dy = py - box.maxY;
  }
  return dx * dx + dy * dy;
}

}  // namespace tav

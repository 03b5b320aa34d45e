#include "roadcentre/foot_box.h"

#include <algorithm>
#include <cmath>

#include "roadcentre/polyline_segments.h"

namespace tav {

namespace {

// Angles are widened by this (radians) beyond an arc's ends: the kernel
// compares polar angles wrapped with the system's pi, about 1e-9 off.
constexpr double kAngleSlack = 1e-6;
// Below this share of its length across x, a straight leans too close to
// the y axis: the kernel snaps its direction within 0.001 rad of it.
constexpr double kSteepShare = 0.0025;
// Widening of a straight's box per unit of its length: the kernel's foot
// lies on a line through the first end whose slope is off by up to about
// 6e-10 * (1 + slope^2), which stays below 3e-7 of the length here.
constexpr double kLineSlack = 1e-5;
// Widening per unit of the coordinates' size, for rounding.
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

Box lineBox(const LineData& line) {
  Box box;
  const double dx = std::fabs(line.x2 - line.x1);
  const double dy = std::fabs(line.y2 - line.y1);
  if (dx <= kSteepShare * std::sqrt(dx * dx + dy * dy) || dx < 0.00001) {
    box.bounded = false;
    return box;
  }
  box.add(line.x1, line.y1);
  box.add(line.x2, line.y2);
  const double size = std::max({std::fabs(line.x1), std::fabs(line.y1), std::fabs(line.x2),
                                std::fabs(line.y2)});
  box.widen(kLineSlack * (dx + dy) + kCoordinateSlack * size);
  return box;
}

// The points of the circle at angles from `from` to `to` (radians, from <=
// to), the quarter-turn extremes between them included.
void addSweep(Box& box, const ArcData& arc, double from, double to) {
  const double quarter = 0.5 * M_PI;
  if (to - from >= 2.0 * M_PI) {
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

Box arcBox(const ArcData& arc) {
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
    addSweep(box, arc, start - kAngleSlack, 2.0 * M_PI + kAngleSlack);
    addSweep(box, arc, -kAngleSlack, end + kAngleSlack);
  }
  box.widen(kCoordinateSlack * (std::fabs(arc.radius) + std::fabs(arc.cx) + std::fabs(arc.cy)));
  return box;
}

Box polylineBox(const AcDbPolyline* polyline) {
  Box box;
  if (polyline == nullptr) {
    box.bounded = false;
    return box;
  }
  for (int i = 0;; ++i) {
    int kind = kNone;
    LineData line;
    ArcData arc;
    int read = 0;
    polylineSegmentData(polyline, i, kind, line, arc, read);
    if (read == 2) break;
    if (kind == kLine) {
      box.addBox(lineBox(line));
    } else if (kind == kArc) {
      box.addBox(arcBox(arc));
    }
    if (!box.bounded) break;
  }
  return box;
}

}  // namespace

FootBox footBoxOf(const RoadElement& element) {
  Box box;
  switch (element.kind) {
    case kLine:
      box = lineBox(element.line);
      break;
    case kArc:
      box = arcBox(element.arc);
      break;
    case kPolyline:
      box = polylineBox(element.polyline);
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

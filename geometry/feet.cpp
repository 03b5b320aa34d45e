#include "geometry/feet.h"

#include <cmath>

#include "geometry/azimuth.h"
#include "geometry/predicates.h"

namespace tav {

namespace {

// Whether P projects onto the segment from A to B or at most `margin`
// beyond one of its ends, measured along the segment (the dot product of
// A->P with A->B against |AB| times the distances).
bool projectsOnto(double px, double py, double ax, double ay, double bx, double by, double margin) {
  const double dx = bx - ax;
  const double dy = by - ay;
  const double length = planeLength(dx, dy);
  const double along = (px - ax) * dx + (py - ay) * dy;
  return along >= -margin * length && along <= length * length + margin * length;
}

}  // namespace

void footOnLine(double px, double py, const LineData& line, double tol, double& x, double& y,
                int& status) {
  if (!hasPerpendicularFoot(line.x1, line.y1, line.x2, line.y2)) {
    status = 1;
    return;
  }
  perpendicularFoot(px, py, line.x1, line.y1, line.x2, line.y2, x, y);
  // P projects where its foot does; testing P itself keeps the rounding of
  // the foot's coordinates out of the answer.
  status = projectsOnto(px, py, line.x1, line.y1, line.x2, line.y2, tol) ? 0 : 1;
}

void footOnArc(double px, double py, ArcData arc, double tol, double& x, double& y, int& status) {
  double nearX = 0.0, nearY = 0.0, farX = 0.0, farY = 0.0;
  if (radialPointsOnCircle(px, py, arc.cx, arc.cy, arc.radius, tol, nearX, nearY, farX, farY) !=
      0) {
    status = 1;
    return;
  }
  // The near point is never farther from P than the far one: it wins
  // whenever it lies on the arc. The sweep is widened by tol of arc length,
  // as for a point on the arc, so that a foot on a joint is not lost.
  const double widening = arc.radius > 0.0 ? tol / arc.radius : 0.0;
  if (testWithinSweep(nearX, nearY, arc.cx, arc.cy, arc.startAngle, arc.endAngle, widening) == 0) {
    x = nearX;
    y = nearY;
  } else if (testWithinSweep(farX, farY, arc.cx, arc.cy, arc.startAngle, arc.endAngle, widening) ==
             0) {
    x = farX;
    y = farY;
  } else {
    status = 2;
    return;
  }
  status = 0;
}

void testOnLine(double px, double py, LineData line, double tol, int& status) {
  status = 1;
  const double dx = line.x2 - line.x1;
  const double dy = line.y2 - line.y1;
  const double length = planeLength(dx, dy);
  if (length == 0.0) {
    // A segment of no length is its one point.
    if (planeLength(px - line.x1, py - line.y1) <= tol) status = 0;
    return;
  }
  if (sideOfLine(px, py, line.x1, line.y1, line.x2, line.y2, tol) != 0) return;
  // A point at an end, or within tol beyond it, is on the segment, so that a
  // station circle on a joint or at the road's start is found.
  if (projectsOnto(px, py, line.x1, line.y1, line.x2, line.y2, tol)) status = 0;
}

void testOnArc(double px, double py, ArcData arc, double tol, int& status) {
  if (testOnCircle(px, py, arc.cx, arc.cy, arc.radius, tol) != 0) {
    status = 1;
    return;
  }
  // The sweep is widened by tol of arc length, tol / radius radians: tol in
  // radians would reach metres past the end of a curve of large radius.
  const double widening = arc.radius > 0.0 ? tol / arc.radius : 0.0;
  status =
      testWithinSweep(px, py, arc.cx, arc.cy, arc.startAngle, arc.endAngle, widening) != 0 ? 2 : 0;
}

}  // namespace tav

#include "geometry/feet.h"

#include "geometry/azimuth.h"
#include "geometry/predicates.h"

namespace tav {

void footOnLine(double px, double py, const LineData& line, double& x, double& y, int& status) {
  if (!hasPerpendicularFoot(line.x1, line.y1, line.x2, line.y2)) {
    status = 1;
    return;
  }
  perpendicularFoot(px, py, line.x1, line.y1, line.x2, line.y2, x, y);
  status = testWithinSegmentBox(x, y, line.x1, line.y1, line.x2, line.y2) == 0 ? 0 : 1;
}

void footOnArc(double px, double py, ArcData arc, double tol, double& x, double& y, int& status) {
  double nearX = 0.0, nearY = 0.0, farX = 0.0, farY = 0.0;
  if (radialPointsOnCircle(px, py, arc.cx, arc.cy, arc.radius, tol, nearX, nearY, farX, farY) !=
      0) {
    status = 1;
    return;
  }
  // The near point goes first so that it wins whenever it lies on the arc.
  if (pickPointOnArc(px, py, nearX, nearY, farX, farY, arc.cx, arc.cy, arc.startAngle,
                     arc.endAngle, x, y) != 0) {
    status = 2;
    return;
  }
  status = 0;
}

void testOnLine(double px, double py, LineData line, double tol, int& status) {
  status = 1;
  if (sideOfLine(px, py, line.x1, line.y1, line.x2, line.y2, tol) != 0) return;
  if (projectionZone(px, py, line.x1, line.y1, line.x2, line.y2, tol) == 0) status = 0;
}

void testOnArc(double px, double py, ArcData arc, double tol, int& status) {
  if (testOnCircle(px, py, arc.cx, arc.cy, arc.radius, tol) != 0) {
    status = 1;
    return;
  }
  // tol doubles here as a widening of the angle range, in radians.
  status = testWithinSweep(px, py, arc.cx, arc.cy, arc.startAngle, arc.endAngle, tol) != 0 ? 2 : 0;
}

}  // namespace tav

#include "geometry/lengths.h"

#include <cmath>

#include "geometry/azimuth.h"

namespace tav {

double normalisedSweep(double sweep, double tol) {
  const double threshold = tol * 0.01;
  if (std::fabs(sweep) < threshold) return 0.0;
  // A clearly negative sweep means the arc passes through angle 0; a positive
  // one is kept even when it is close to a whole turn.
  if (sweep < -threshold) return sweep + TWO_PI;
  return sweep;
}

void lengthToLineEnd(double px, double py, int direction, LineData line, double& length) {
  const double ex = direction == 1 ? line.x2 : line.x1;
  const double ey = direction == 1 ? line.y2 : line.y1;
  length = std::sqrt((px - ex) * (px - ex) + (py - ey) * (py - ey));
}

void arcLength(ArcData arc, double tol, double& length) {
  length = arc.radius * normalisedSweep(arc.endAngle - arc.startAngle, tol);
}

void lengthToArcEnd(double px, double py, int direction, ArcData arc, double tol, double& length) {
  const double angle = polarAngle(px, py, arc.cx, arc.cy);
  const double sweep = direction == 1 ? arc.endAngle - angle : angle - arc.startAngle;
  length = arc.radius * normalisedSweep(sweep, tol);
}

void lengthToArcSegmentEnd(double px, double py, int direction, ArcData arc, double tol,
                           double& length) {
  // A clockwise segment is stored counter-clockwise with its ends swapped, so
  // its running-direction end is the stored start.
  const bool towardStoredEnd = (direction == 1) != arc.clockwise;
  const double angle = polarAngle(px, py, arc.cx, arc.cy);
  const double sweep = towardStoredEnd ? arc.endAngle - angle : angle - arc.startAngle;
  length = arc.radius * normalisedSweep(sweep, tol);
}

}  // namespace tav

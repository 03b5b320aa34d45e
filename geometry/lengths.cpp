#include "geometry/lengths.h"

#include <cmath>

#include "geometry/azimuth.h"

namespace tav {

double normalisedSweep(double sweep, double radius, double tol) {
  // The threshold is tol as a length along the arc: a fixed angle would
  // drop arcs metres long at a large radius.
  const double threshold = radius > 0.0 ? tol / radius : 0.0;
  if (std::fabs(sweep) < threshold || sweep == 0.0) return 0.0;
  // A clearly negative sweep means the arc passes through angle 0; a positive
  // one is kept even when it is close to a whole turn.
  if (sweep < 0.0) return sweep + FULL_TURN;
  return sweep;
}

double arcSweep(const ArcData& arc, double tol) {
  return normalisedSweep(arc.endAngle - arc.startAngle, arc.radius, tol);
}

double sweepOffset(double px, double py, const ArcData& arc, double tol) {
  const double sweep = arcSweep(arc, tol);
  const double offset = wrapAngle(polarAngle(px, py, arc.cx, arc.cy) - arc.startAngle);
  if (offset <= sweep) return offset;
  // Outside the sweep: past the end by offset - sweep, or short of the start
  // by a whole turn less offset. Within tol of arc length the point lies on
  // the arc's continuation there (a negative offset, or one past the sweep),
  // so that lengths summed along the road stay exact; farther out it counts
  // at that end. A point at the start whose angle comes out a rounding below
  // it is thus at the start, never a whole turn on.
  const double margin = arc.radius > 0.0 ? tol / arc.radius : 0.0;
  const double pastEnd = offset - sweep;
  const double beforeStart = FULL_TURN - offset;
  if (pastEnd <= beforeStart) return pastEnd <= margin ? offset : sweep;
  return beforeStart <= margin ? -beforeStart : 0.0;
}

void lengthToLineEnd(double px, double py, int direction, LineData line, double& length) {
  const double dx = line.x2 - line.x1;
  const double dy = line.y2 - line.y1;
  const double segment = planeLength(dx, dy);
  if (segment == 0.0) {
    length = planeLength(px - line.x1, py - line.y1);
    return;
  }
  // Along the line, not straight to the end: a point up to tol beyond the
  // end (still on the line) measures a little below 0, so that lengths
  // summed along the road stay exact.
  const double along = ((px - line.x1) * dx + (py - line.y1) * dy) / segment;
  length = direction == 1 ? segment - along : along;
}

void arcLength(ArcData arc, double tol, double& length) {
  length = arc.radius * arcSweep(arc, tol);
}

void lengthToArcEnd(double px, double py, int direction, ArcData arc, double tol, double& length) {
  const double offset = sweepOffset(px, py, arc, tol);
  const double sweep = direction == 1 ? arcSweep(arc, tol) - offset : offset;
  length = arc.radius * sweep;
}

void lengthToArcSegmentEnd(double px, double py, int direction, ArcData arc, double tol,
                           double& length) {
  // A clockwise segment is stored counter-clockwise with its ends swapped, so
  // its running-direction end is the stored start.
  const bool towardStoredEnd = (direction == 1) != arc.clockwise;
  lengthToArcEnd(px, py, towardStoredEnd ? 1 : -1, arc, tol, length);
}

}  // namespace tav

// Lengths along a straight segment and along an arc. No status: a length
// that cannot be measured is 0. The polyline and element forms live in
// roadcentre/. The point is expected to lie on the element (not checked).
#pragma once

#include "geometry/records.h"

namespace tav {

// Length along the line from P's projection to the line's end point
// (direction 1) or its start point (any other direction): negative for a
// point beyond that end. A line of no length gives the straight distance.
void lengthToLineEnd(double px, double py, int direction, LineData line, double& length);

// Length of the whole arc; equal angles give 0, and so does a sweep too
// short to count.
void arcLength(ArcData arc, double tol, double& length);

// Arc length from P to the arc's counter-clockwise end (direction 1) or
// start. A point outside the sweep counts at the end it lies nearer to:
// within tol of arc length past it on the arc's continuation (a length a
// little below 0, or a little over the whole arc), farther out at the end
// itself (0 or the whole arc), never nearly a whole turn away.
void lengthToArcEnd(double px, double py, int direction, ArcData arc, double tol, double& length);

// As lengthToArcEnd, toward the segment's running-direction end (direction 1)
// or start, reading the clockwise flag of a polyline arc segment.
void lengthToArcSegmentEnd(double px, double py, int direction, ArcData arc, double tol,
                           double& length);

// The sweep normalisation shared by the arc lengths: a sweep too short to
// count (|sweep| * radius < tol) is 0, a negative one gets FULL_TURN added,
// any other is kept.
double normalisedSweep(double sweep, double radius, double tol);

// The sweep of the arc counter-clockwise from its start to its end, as
// normalisedSweep gives it (radians).
double arcSweep(const ArcData& arc, double tol);

// How far P lies counter-clockwise along the arc from its start, in radians:
// within [0, arcSweep] for a point on the sweep; a point outside it counts at
// the end nearer to it around the circle, beyond it by up to tol of arc
// length.
double sweepOffset(double px, double py, const ArcData& arc, double tol);

}  // namespace tav

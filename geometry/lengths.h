// Lengths along a straight segment and along an arc. No status: a length
// that cannot be measured is 0. The polyline and element forms live in
// roadcentre/. The point is expected to lie on the element (not checked).
#pragma once

#include "geometry/records.h"

namespace tav {

// Straight distance from P to the line's end point (direction 1) or its
// start point (any other direction).
void lengthToLineEnd(double px, double py, int direction, LineData line, double& length);

// Length of the whole arc; equal angles give 0, sweeps below tol * 0.01 are 0.
void arcLength(ArcData arc, double tol, double& length);

// Arc length from P to the arc's counter-clockwise end (direction 1) or start.
void lengthToArcEnd(double px, double py, int direction, ArcData arc, double tol, double& length);

// As lengthToArcEnd, toward the segment's running-direction end (direction 1)
// or start, reading the clockwise flag of a polyline arc segment.
void lengthToArcSegmentEnd(double px, double py, int direction, ArcData arc, double tol,
                           double& length);

// The sweep normalisation shared by the arc lengths: |s| below tol * 0.01 is
// 0, a sweep below -(tol * 0.01) gets 2*PI added, any other is kept.
double normalisedSweep(double sweep, double tol);

}  // namespace tav

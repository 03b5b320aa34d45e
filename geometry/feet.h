// Feet of perpendiculars on a straight segment and on an arc, and the tests
// whether a point lies on them. The polyline forms live in roadcentre/.
#pragma once

#include "geometry/records.h"

namespace tav {

// Foot on the segment's infinite line, written in both cases; status 0 when
// it lies within the segment's extent, 1 on the extension. A segment whose
// ends lie within 0.00001 of each other has no foot: status 1, x and y kept.
void footOnLine(double px, double py, const LineData& line, double& x, double& y, int& status);

// Radial foot on the arc, the near point preferred. status 1: P within tol of
// the centre; 2: neither radial point lies on the arc. x, y written only on 0.
void footOnArc(double px, double py, ArcData arc, double tol, double& x, double& y, int& status);

// status 0 when P lies on the segment strictly inside its ends (with the
// cross- and dot-product margins of tol), 1 otherwise.
void testOnLine(double px, double py, LineData line, double tol, int& status);

// status 0 on the arc, 1 not on its circle, 2 on the circle but outside the
// angle range widened by tol.
void testOnArc(double px, double py, ArcData arc, double tol, int& status);

}  // namespace tav

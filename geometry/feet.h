// Feet of perpendiculars on a straight segment and on an arc, and the tests
// whether a point lies on them. The polyline forms live in roadcentre/.
#pragma once

#include "geometry/records.h"

namespace tav {

// Foot on the segment's infinite line by exact projection, written in both
// cases; status 0 when it lies between the segment's ends or at most tol
// beyond one (measured along the segment), 1 farther on the extension. The
// margin keeps a foot that falls on a joint or on the road's end from being
// lost to rounding on both sides of it. A segment with no perpendicular
// foot (records.h) gives status 1, x and y kept.
void footOnLine(double px, double py, const LineData& line, double tol, double& x, double& y,
                int& status);

// Radial foot on the arc, the near point preferred, each taken when it lies
// within the sweep widened at each end. status 1: P within tol of the
// centre; 2: neither radial point lies on the arc. x, y written only on 0.
void footOnArc(double px, double py, ArcData arc, double tol, double& x, double& y, int& status);

// status 0 when P lies within tol of the segment: within tol of its line and
// projecting onto it or at most tol beyond an end. 1 otherwise.
void testOnLine(double px, double py, LineData line, double tol, int& status);

// status 0 on the arc, 1 not on its circle, 2 on the circle but outside the
// sweep widened at each end.
void testOnArc(double px, double py, ArcData arc, double tol, int& status);

}  // namespace tav

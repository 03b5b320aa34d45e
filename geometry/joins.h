// Smooth-join tests between two straights, a straight and an arc, and two
// arcs. Arcs are given as their end points in travel order, their centre
// and whether travel from the first end to the second is clockwise.
// 0 = smooth.
//
// A joint is smooth when the two paths part by no more than tol over the
// length of the shorter piece at the joint: the angle between their
// directions there times that length. A real corner between pieces of a
// road is then refused however small its angle, and the rounding of
// coordinates, which tilts a piece by about the rounding over its length,
// never is.
#pragma once

#include "geometry/records.h"

namespace tav {

// The straight from Q to J continued by the straight from K to R, K meeting
// J (callers have matched the two ends): 0 when both ends of the shorter
// piece lie within tol of the longer piece's line and the continuation does
// not run back along the first piece (an overlap or a copy of it) by more
// than tol.
int testStraightContinuation(double qx, double qy, double jx, double jy, double kx, double ky,
                             double rx, double ry, double tol);

// Ends are matched by coincidence (records.h). A line too short to have a
// perpendicular foot answers 1.
int testTangentLineArc(double a1x, double a1y, double a2x, double a2y, double b1x, double b1y,
                       double b2x, double b2y, double mx, double my, bool arcClockwise,
                       double tol);

// The arcs are assumed to share an end point: when no other pair of ends
// coincides, the start of arc 1 is taken to meet the end of arc 2. Centres
// within tol of each other are one circle continued.
int testTangentArcArc(double s1x, double s1y, double e1x, double e1y, double m1x, double m1y,
                      bool clockwise1, double s2x, double s2y, double e2x, double e2y,
                      double m2x, double m2y, bool clockwise2, double tol);

// The length of the arc travelled from its first end to its second about
// the centre, clockwise or not: radius times the swept angle in [0, 2*pi).
double travelledArcLength(double x1, double y1, double x2, double y2, double mx, double my,
                          bool clockwise);

}  // namespace tav

// Smooth-join tests between a straight and an arc and between two arcs.
// Arcs are given as their end points in travel order, their centre and
// whether travel from the first end to the second is clockwise. 0 = smooth.
#pragma once

namespace tav {

int testTangentLineArc(double a1x, double a1y, double a2x, double a2y, double b1x, double b1y,
                       double b2x, double b2y, double mx, double my, bool arcClockwise,
                       double tol);

int testTangentArcArc(double s1x, double s1y, double e1x, double e1y, double m1x, double m1y,
                      bool clockwise1, double s2x, double s2y, double e2x, double e2y,
                      double m2x, double m2y, bool clockwise2, double tol);

}  // namespace tav

// Smooth-join tests between a straight and an arc and between two arcs.
// Arcs are given as their end points in travel order, their centre and
// whether travel from the first end to the second is clockwise. 0 = smooth.
#pragma once

namespace tav {

// Ends coincide when both |dx| and |dy| are at most tol. A line too short to
// have a perpendicular foot answers 1.
int testTangentLineArc(double a1x, double a1y, double a2x, double a2y, double b1x, double b1y,
                       double b2x, double b2y, double mx, double my, bool arcClockwise,
                       double tol);

// The arcs are assumed to share an end point: when no other pair of ends
// coincides, the start of arc 1 is taken to meet the end of arc 2.
int testTangentArcArc(double s1x, double s1y, double e1x, double e1y, double m1x, double m1y,
                      bool clockwise1, double s2x, double s2y, double e2x, double e2y,
                      double m2x, double m2y, bool clockwise2, double tol);

}  // namespace tav

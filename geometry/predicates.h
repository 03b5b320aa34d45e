// Point, line and circle predicates and constructions. Each returns its
// status (0 = success or yes) and writes nothing when it fails.
#pragma once

#include "geometry/records.h"

namespace tav {

// The point of the circle on the ray from the centre through P (near) and
// the opposite point (far). 1 when P lies within tol of the centre.
int radialPointsOnCircle(double px, double py, double cx, double cy, double radius, double tol,
                         double& nearX, double& nearY, double& farX, double& farY);

// Chooses between two candidate points by whether they lie on the arc's
// angle range (exact comparisons) and, when both do, by distance to P (ties
// to the first). 1 when neither lies on the arc.
int pickPointOnArc(double px, double py, double k1x, double k1y, double k2x, double k2y, double cx,
                   double cy, double startAngle, double endAngle, double& x, double& y);

// 0 when the polar angle of P about the centre lies in the arc's angle range
// widened by `widening` radians at both ends, measured around the circle (a
// point a hair below angle 0 is next to an arc that starts at 0). Callers
// pass tol / radius, tol of arc length (records.h).
int testWithinSweep(double px, double py, double cx, double cy, double startAngle, double endAngle,
                    double widening);

// 0 when | |P - centre| - radius | < tol.
int testOnCircle(double px, double py, double cx, double cy, double radius, double tol);

// 0 when P projects onto the segment between its ends, ends included,
// measured along the segment's own direction (exact; a segment of no length
// holds only its point).
int testWithinSegmentBox(double px, double py, double ax, double ay, double bx, double by);

// 0 on the line (P within tol of the line through A and B), 1 right of
// A->B, 2 left of it.
int sideOfLine(double px, double py, double ax, double ay, double bx, double by, double tol);

// 1 when P projects before A or less than tol beyond it, 2 when at most tol
// before B or beyond it, 0 between (distances along A->B). A segment of no
// length gives 1.
int projectionZone(double px, double py, double ax, double ay, double bx, double by, double tol);

// 0 when both ends of segment B lie within tol of the line of segment A.
int testCollinear(double a1x, double a1y, double a2x, double a2y, double b1x, double b1y,
                  double b2x, double b2y, double tol);
void testCollinear(double a1x, double a1y, double a2x, double a2y, double b1x, double b1y,
                   double b2x, double b2y, double tol, int& status);

}  // namespace tav

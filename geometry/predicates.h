// Point, line and circle predicates and constructions. Each returns its
// status (0 = success or yes) and writes nothing when it fails.
#pragma once

namespace tav {

// The point of the circle on the ray from the centre through P (near) and
// the opposite point (far). 1 when P lies within tol of the centre.
int radialPointsOnCircle(double px, double py, double cx, double cy, double radius, double tol,
                         double& nearX, double& nearY, double& farX, double& farY);

// Chooses between two candidate points by whether they lie on the arc's
// angle range (exact comparisons) and, when both do, by distance to P (ties
// to the first). 1 when neither lies on the arc.
int pickPointOnArc(double px, double py, double k1x, double k1y, double k2x, double k2y,
                   double cx, double cy, double startAngle, double endAngle, double& x,
                   double& y);

// 0 when the polar angle of P about the centre lies in the arc's angle range
// widened by tol radians at both ends (the widening does not wrap).
int testWithinSweep(double px, double py, double cx, double cy, double startAngle,
                    double endAngle, double tol);

// 0 when | |P - centre| - radius | < tol.
int testOnCircle(double px, double py, double cx, double cy, double radius, double tol);

// 0 when P lies within the segment's x extent (its y extent when the segment
// is exactly vertical), ends included. Meant for points on the segment's line.
int testWithinSegmentBox(double px, double py, double ax, double ay, double bx, double by);

// 0 on the line (cross product within tol), 1 right of A->B, 2 left of it.
int sideOfLine(double px, double py, double ax, double ay, double bx, double by, double tol);

// 1 when P projects before A (dot product below tol), 2 beyond B (at most
// tol), 0 strictly between.
int projectionZone(double px, double py, double ax, double ay, double bx, double by, double tol);

// 0 when both ends of segment B lie on the line of segment A.
int testCollinear(double a1x, double a1y, double a2x, double a2y, double b1x, double b1y,
                  double b2x, double b2y, double tol);
void testCollinear(double a1x, double a1y, double a2x, double a2y, double b1x, double b1y,
                   double b2x, double b2y, double tol, int& status);

}  // namespace tav

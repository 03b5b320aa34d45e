#include "geometry/predicates.h"

#include <cmath>

#include "geometry/azimuth.h"
#include "geometry/records.h"

namespace tav {
namespace {

// Exact test of a polar angle against an arc's range; a range whose end lies
// at or below its start passes through angle 0.
bool withinRange(double angle, double startAngle, double endAngle) {
  if (startAngle < endAngle) return startAngle <= angle && angle <= endAngle;
  return angle >= startAngle || angle <= endAngle;
}

}  // namespace

int radialPointsOnCircle(double px, double py, double cx, double cy, double radius, double tol,
                         double& nearX, double& nearY, double& farX, double& farY) {
  const double dx = px - cx;
  const double dy = py - cy;
  const double d = std::sqrt(dy * dy + dx * dx);
  if (d < tol) return 1;
  const double inverse = 1.0 / d;
  const double nx = cx + dx * radius * inverse;
  const double ny = cy + dy * radius * inverse;
  nearX = nx;
  nearY = ny;
  farX = 2.0 * cx - nx;
  farY = 2.0 * cy - ny;
  return 0;
}

int pickPointOnArc(double px, double py, double k1x, double k1y, double k2x, double k2y, double cx,
                   double cy, double startAngle, double endAngle, double& x, double& y) {
  const bool on1 = withinRange(polarAngle(k1x, k1y, cx, cy), startAngle, endAngle);
  const bool on2 = withinRange(polarAngle(k2x, k2y, cx, cy), startAngle, endAngle);
  bool takeSecond = false;
  if (on1 && on2) {
    const double d1 = (k1x - px) * (k1x - px) + (k1y - py) * (k1y - py);
    const double d2 = (k2x - px) * (k2x - px) + (k2y - py) * (k2y - py);
    takeSecond = d2 < d1;
  } else if (on2) {
    takeSecond = true;
  } else if (!on1) {
    return 1;
  }
  x = takeSecond ? k2x : k1x;
  y = takeSecond ? k2y : k1y;
  return 0;
}

int testWithinSweep(double px, double py, double cx, double cy, double startAngle, double endAngle,
                    double widening) {
  if (startAngle == endAngle) return 0;  // equal angles stand for the whole circle
  // How far P lies counter-clockwise from the start, and the sweep, both
  // wrapped with the whole turn, as the polar angles themselves are.
  const double offset = wrapAngle(polarAngle(px, py, cx, cy) - startAngle);
  const double sweep = wrapAngle(endAngle - startAngle);
  // Past the end by at most the widening, or short of the start by at most
  // it (just below a whole turn from the start).
  return offset <= sweep + widening || offset >= FULL_TURN - widening ? 0 : 1;
}

int testOnCircle(double px, double py, double cx, double cy, double radius, double tol) {
  const double d = std::sqrt((px - cx) * (px - cx) + (py - cy) * (py - cy));
  return std::fabs(d - radius) < tol ? 0 : 1;
}

int testWithinSegmentBox(double px, double py, double ax, double ay, double bx, double by) {
  // The dot product of A->P with A->B against |AB|^2: the projection lies
  // between A and B, whichever way the segment leans.
  const double dx = bx - ax;
  const double dy = by - ay;
  const double along = (px - ax) * dx + (py - ay) * dy;
  if (dx == 0.0 && dy == 0.0) return px == ax && py == ay ? 0 : 1;
  return along >= 0.0 && along <= dx * dx + dy * dy ? 0 : 1;
}

int sideOfLine(double px, double py, double ax, double ay, double bx, double by, double tol) {
  // The cross product is |AB| times P's distance from the line: tol, a
  // distance, is compared with it scaled by |AB|.
  const double c = (py - ay) * (bx - ax) - (px - ax) * (by - ay);
  const double bound = tol * planeLength(bx - ax, by - ay);
  if (c < -bound) return 1;
  if (c > bound) return 2;
  return 0;
}

int projectionZone(double px, double py, double ax, double ay, double bx, double by, double tol) {
  // Dot products over |AB| are distances along the segment; tol is compared
  // with them scaled by |AB|.
  const double length = planeLength(bx - ax, by - ay);
  if (length == 0.0) return 1;
  const double bound = tol * length;
  const double dA = (px - ax) * (bx - ax) + (py - ay) * (by - ay);
  if (dA < bound) return 1;
  const double dB = (px - bx) * (ax - bx) + (py - by) * (ay - by);
  if (dB <= bound) return 2;
  return 0;
}

int testCollinear(double a1x, double a1y, double a2x, double a2y, double b1x, double b1y,
                  double b2x, double b2y, double tol) {
  // The distance of B1 from A's line (the cross product over |A|), then B2.
  const double c = (a2x - a1x) * (b1y - a1y) - (b1x - a1x) * (a2y - a1y);
  const double bound = tol * planeLength(a2x - a1x, a2y - a1y);
  if (c < -bound || c > bound) return 1;
  return sideOfLine(b2x, b2y, a1x, a1y, a2x, a2y, tol) != 0 ? 1 : 0;
}

void testCollinear(double a1x, double a1y, double a2x, double a2y, double b1x, double b1y,
                   double b2x, double b2y, double tol, int& status) {
  status = testCollinear(a1x, a1y, a2x, a2y, b1x, b1y, b2x, b2y, tol);
}

}  // namespace tav

#include "geometry/joins.h"

#include <cmath>

#include "geometry/azimuth.h"
#include "geometry/predicates.h"

namespace tav {
namespace {

// Coincidence per coordinate, not by distance.
bool coincide(double ax, double ay, double bx, double by, double tol) {
  return std::fabs(ax - bx) <= tol && std::fabs(ay - by) <= tol;
}

}  // namespace

int testTangentLineArc(double a1x, double a1y, double a2x, double a2y, double b1x, double b1y,
                       double b2x, double b2y, double mx, double my, bool arcClockwise,
                       double tol) {
  bool jointAtA2 = false;
  bool jointAtB1 = false;
  if (coincide(a2x, a2y, b1x, b1y, tol)) {
    jointAtA2 = true;
    jointAtB1 = true;
  } else if (coincide(a2x, a2y, b2x, b2y, tol)) {
    jointAtA2 = true;
  } else if (coincide(a1x, a1y, b1x, b1y, tol)) {
    jointAtB1 = true;
  } else if (!coincide(a1x, a1y, b2x, b2y, tol)) {
    return 1;
  }

  // A line with no length has no foot and no direction to be tangent along.
  if (!hasPerpendicularFoot(a1x, a1y, a2x, a2y)) return 1;
  double fx = 0.0;
  double fy = 0.0;
  perpendicularFoot(mx, my, a1x, a1y, a2x, a2y, fx, fy);

  // Tangency: the radius to the joint meets the line at a right angle.
  const double jx = jointAtB1 ? b1x : b2x;
  const double jy = jointAtB1 ? b1y : b2y;
  if (!coincide(jx, jy, fx, fy, tol)) return 1;

  // The line's far end must lie where the path continues, not where it would
  // double back: opposite the arc's direction at the joint when the arc
  // starts there, on the same side when it ends there.
  const double qx = jointAtA2 ? a1x : a2x;
  const double qy = jointAtA2 ? a1y : a2y;
  const int side = sideOfLine(qx, qy, mx, my, fx, fy, tol);
  if (side == 0) return 1;
  const bool right = side == 1;
  // Arc travel at the joint points left of the radius when counter-clockwise.
  const bool arcHeadsRight = arcClockwise;
  const bool farEndOnHeadingSide = right == arcHeadsRight;
  return farEndOnHeadingSide == jointAtB1 ? 1 : 0;
}

int testTangentArcArc(double s1x, double s1y, double e1x, double e1y, double m1x, double m1y,
                      bool clockwise1, double s2x, double s2y, double e2x, double e2y,
                      double m2x, double m2y, bool clockwise2, double tol) {
  // Turning senses are those of the path running from arc 1 into arc 2.
  double jx = s1x;
  double jy = s1y;
  bool turn1 = !clockwise1;
  bool turn2 = !clockwise2;
  if (coincide(e1x, e1y, s2x, s2y, tol)) {
    jx = e1x;
    jy = e1y;
    turn1 = clockwise1;
    turn2 = clockwise2;
  } else if (coincide(e1x, e1y, e2x, e2y, tol)) {
    jx = e1x;
    jy = e1y;
    turn1 = clockwise1;
  } else if (coincide(s1x, s1y, s2x, s2y, tol)) {
    turn2 = clockwise2;
  }
  // Otherwise the start of arc 1 meets the end of arc 2: callers only pass
  // arcs that already share an end point, so that pair is not tested.

  // Tangent arcs meet on the line through their centres.
  const double c = (jy - m1y) * (m2x - m1x) - (jx - m1x) * (m2y - m1y);
  if (c < -tol || c > tol) return 1;

  const bool oppositeSides = projectionZone(m2x, m2y, jx, jy, m1x, m1y, tol) == 1;
  if (oppositeSides) return turn1 != turn2 ? 0 : 1;  // a reverse curve
  return turn1 == turn2 ? 0 : 1;                     // a compound curve
}

}  // namespace tav

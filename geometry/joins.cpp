#include "geometry/joins.h"

#include <algorithm>
#include <cmath>

#include "geometry/azimuth.h"
#include "geometry/predicates.h"
#include "geometry/records.h"

namespace tav {
namespace {

// Coincidence per coordinate, not by distance.
bool coincide(double ax, double ay, double bx, double by, double tol) {
  return std::fabs(ax - bx) <= tol && std::fabs(ay - by) <= tol;
}

// Whether two directions leaving one point, at sine `sine` of the angle
// between them, part by more than tol over `length`.
bool partBeyond(double sine, double length, double tol) { return std::fabs(sine) * length > tol; }

}  // namespace

double travelledArcLength(double x1, double y1, double x2, double y2, double mx, double my,
                          bool clockwise) {
  const double ux = x1 - mx, uy = y1 - my;
  const double vx = x2 - mx, vy = y2 - my;
  // The signed angle from the first radius to the second, from their cross
  // and dot products: well conditioned for small and large sweeps alike.
  double angle = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  if (clockwise) angle = -angle;
  if (angle < 0.0) angle += FULL_TURN;
  return planeLength(ux, uy) * angle;
}

int testStraightContinuation(double qx, double qy, double jx, double jy, double kx, double ky,
                             double rx, double ry, double tol) {
  const double first = planeLength(jx - qx, jy - qy);
  const double second = planeLength(rx - kx, ry - ky);
  // The longer piece gives the better direction: the shorter one's ends
  // must lie on its line, which bounds how far the two paths part over the
  // shorter piece.
  const bool firstLonger = first >= second;
  const double ax = firstLonger ? qx : kx, ay = firstLonger ? qy : ky;
  const double bx = firstLonger ? jx : rx, by = firstLonger ? jy : ry;
  const double cx = firstLonger ? kx : qx, cy = firstLonger ? ky : qy;
  const double dx = firstLonger ? rx : jx, dy = firstLonger ? ry : jy;
  if (testCollinear(ax, ay, bx, by, cx, cy, dx, dy, tol) != 0) return 1;
  // Along the longer piece's direction of travel (Q to J, or K to R), the
  // shorter piece must not run backwards by more than tol.
  const double length = std::max(first, second);
  if (length == 0.0) return 1;
  const double ux = (bx - ax) / length, uy = (by - ay) / length;
  const double travel = (dx - cx) * ux + (dy - cy) * uy;
  return travel < -tol ? 1 : 0;
}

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

  // Tangency: the radius to the arc's end at the joint meets the line at a
  // right angle, to within the line's direction times the radius' over the
  // shorter piece. (The foot of the centre lies off the joint by the radius
  // times that sine, which at a large radius is far more than the two paths
  // ever part.)
  const double jx = jointAtB1 ? b1x : b2x;
  const double jy = jointAtB1 ? b1y : b2y;
  const double lineLength = planeLength(a2x - a1x, a2y - a1y);
  const double radius = planeLength(jx - mx, jy - my);
  if (radius == 0.0) return 1;
  const double sine = ((a2x - a1x) * (jx - mx) + (a2y - a1y) * (jy - my)) / (lineLength * radius);
  // The arc's length (an arctangent) only when the line's alone would not do.
  if (partBeyond(sine, lineLength, tol) &&
      partBeyond(sine, travelledArcLength(b1x, b1y, b2x, b2y, mx, my, arcClockwise), tol)) {
    return 1;
  }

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
                      bool clockwise1, double s2x, double s2y, double e2x, double e2y, double m2x,
                      double m2y, bool clockwise2, double tol) {
  // Turning senses are those of the path running from arc 1 into arc 2; the
  // joint is taken as each arc's own end there.
  double j1x = s1x, j1y = s1y;
  double j2x = e2x, j2y = e2y;
  bool turn1 = !clockwise1;
  bool turn2 = !clockwise2;
  if (coincide(e1x, e1y, s2x, s2y, tol)) {
    j1x = e1x, j1y = e1y;
    j2x = s2x, j2y = s2y;
    turn1 = clockwise1;
    turn2 = clockwise2;
  } else if (coincide(e1x, e1y, e2x, e2y, tol)) {
    j1x = e1x, j1y = e1y;
    turn1 = clockwise1;
  } else if (coincide(s1x, s1y, s2x, s2y, tol)) {
    j2x = s2x, j2y = s2y;
    turn2 = clockwise2;
  }
  // Otherwise the start of arc 1 meets the end of arc 2: callers only pass
  // arcs that already share an end point, so that pair is not tested.

  // Tangent arcs meet on the line through their centres: the sine of the
  // angle between the two radii at the joint, from the radii themselves so
  // that it stays exact when the centres nearly coincide. Centres within
  // tol of each other are one circle continued (the centres a bulge gives
  // for two segments of one circle differ by rounding).
  const double r1x = j1x - m1x, r1y = j1y - m1y;
  const double r2x = j2x - m2x, r2y = j2y - m2y;
  const double radius1 = planeLength(r1x, r1y);
  const double radius2 = planeLength(r2x, r2y);
  if (radius1 == 0.0 || radius2 == 0.0) return 1;
  if (planeLength(m2x - m1x, m2y - m1y) > tol) {
    const double sine = (r1x * r2y - r1y * r2x) / (radius1 * radius2);
    // The arcs' lengths (arctangents) only when a whole turn of the smaller
    // circle would part too.
    if (partBeyond(sine, FULL_TURN * 1.001 * std::min(radius1, radius2), tol) &&
        partBeyond(sine, travelledArcLength(s1x, s1y, e1x, e1y, m1x, m1y, clockwise1), tol) &&
        partBeyond(sine, travelledArcLength(s2x, s2y, e2x, e2y, m2x, m2y, clockwise2), tol)) {
      return 1;
    }
  }

  const bool oppositeSides = projectionZone(m2x, m2y, j1x, j1y, m1x, m1y, tol) == 1;
  if (oppositeSides) return turn1 != turn2 ? 0 : 1;  // a reverse curve
  return turn1 == turn2 ? 0 : 1;                     // a compound curve
}

}  // namespace tav

namespace tav {

namespace {

constexpr double kLongestChordMetres = 10.0;
constexpr double kSmallestRadiusMetres = 30.0;

// The signed angle from direction (ux, uy) to (vx, vy), in (-pi, pi].
double turnBetween(double ux, double uy, double vx, double vy) {
  return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
}

bool coincideAt(double ax, double ay, double bx, double by, double tol) {
  return std::fabs(ax - bx) <= tol && std::fabs(ay - by) <= tol;
}

}  // namespace

ChordRule chordRuleFor(double unitsPerMetre) {
  if (!(unitsPerMetre > 0.0) || !std::isfinite(unitsPerMetre)) unitsPerMetre = 1000.0;
  ChordRule rule;
  rule.longestChord = kLongestChordMetres * unitsPerMetre;
  rule.smallestRadius = kSmallestRadiusMetres * unitsPerMetre;
  return rule;
}

bool mayBeChordVertex(double qx, double qy, double jx, double jy, double kx, double ky, double rx,
                      double ry, const ChordRule& rule) {
  if (!(rule.longestChord > 0.0) || !(rule.smallestRadius > 0.0)) return false;
  const double first = planeLength(jx - qx, jy - qy);
  const double second = planeLength(rx - kx, ry - ky);
  if (first == 0.0 || second == 0.0) return false;
  if (std::min(first, second) > rule.longestChord) return false;
  const double turn = turnBetween(jx - qx, jy - qy, rx - kx, ry - ky);
  const double most = (std::min(first, rule.longestChord) + std::min(second, rule.longestChord)) /
                      (2.0 * rule.smallestRadius);
  return std::fabs(turn) <= most;
}

int testChordVertex(double qx, double qy, double jx, double jy, double kx, double ky, double rx,
                    double ry, double runBefore, double runAfter, const ChordRule& rule) {
  if (!mayBeChordVertex(qx, qy, jx, jy, kx, ky, rx, ry, rule)) return 1;
  return std::min(runBefore, runAfter) <= rule.longestChord ? 0 : 1;
}

bool lineArcTurn(double a1x, double a1y, double a2x, double a2y, double b1x, double b1y, double b2x,
                 double b2y, double mx, double my, bool arcClockwise, double tol, double& turn) {
  // The joint, in the order testTangentLineArc looks for it.
  bool jointAtA2 = false;
  bool jointAtB1 = false;
  if (coincideAt(a2x, a2y, b1x, b1y, tol)) {
    jointAtA2 = jointAtB1 = true;
  } else if (coincideAt(a2x, a2y, b2x, b2y, tol)) {
    jointAtA2 = true;
  } else if (coincideAt(a1x, a1y, b1x, b1y, tol)) {
    jointAtB1 = true;
  } else if (!coincideAt(a1x, a1y, b2x, b2y, tol)) {
    return false;
  }
  if (planeLength(a2x - a1x, a2y - a1y) == 0.0) return false;
  const double jx = jointAtB1 ? b1x : b2x, jy = jointAtB1 ? b1y : b2y;
  const double radiusX = jx - mx, radiusY = jy - my;
  if (planeLength(radiusX, radiusY) == 0.0) return false;
  // The arc's direction of travel at the joint: the radius turned a quarter
  // turn, counter-clockwise for counter-clockwise travel.
  const double tx = arcClockwise ? radiusY : -radiusY;
  const double ty = arcClockwise ? -radiusX : radiusX;
  // The line's direction as the path runs: into the arc when the arc starts
  // at the joint, out of it when the arc ends there.
  const double qx = jointAtA2 ? a1x : a2x, qy = jointAtA2 ? a1y : a2y;
  const double lineX = jointAtB1 ? jx - qx : qx - jx;
  const double lineY = jointAtB1 ? jy - qy : qy - jy;
  turn = jointAtB1 ? turnBetween(lineX, lineY, tx, ty) : turnBetween(tx, ty, lineX, lineY);
  return true;
}

int testChordArcJoint(double a1x, double a1y, double a2x, double a2y, double b1x, double b1y,
                      double b2x, double b2y, double mx, double my, bool arcClockwise, double run,
                      const ChordRule& rule, double tol) {
  if (!(rule.longestChord > 0.0) || !(rule.smallestRadius > 0.0)) return 1;
  if (run > rule.longestChord) return 1;
  double turn = 0.0;
  if (!lineArcTurn(a1x, a1y, a2x, a2y, b1x, b1y, b2x, b2y, mx, my, arcClockwise, tol, turn)) {
    return 1;
  }
  const double length = planeLength(a2x - a1x, a2y - a1y);
  return std::fabs(turn) <= std::min(length, rule.longestChord) / (2.0 * rule.smallestRadius) ? 0
                                                                                              : 1;
}

}  // namespace tav

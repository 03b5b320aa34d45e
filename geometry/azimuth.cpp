#include "geometry/azimuth.h"

#include <cmath>

#include "geometry/records.h"

namespace tav {
namespace {

// Radians back to degrees: the reciprocal of the system's factor, so that a
// round trip through both stays consistent with the system's PI.
constexpr double DEGREES_PER_RADIAN = 1.0 / RADIANS_PER_DEGREE;

// Two coordinates closer than this count as equal when choosing a bearing.
constexpr double BEARING_THRESHOLD = 0.00001;
// Directions in degrees closer than this count as parallel.
constexpr double PARALLEL_DEGREES = 0.0001;
// A direction within this many radians of the y axis counts as vertical.
constexpr double VERTICAL_RADIANS = 0.001;
// Slopes closer than this count as parallel.
constexpr double PARALLEL_SLOPE = 0.0001;

// The azimuth turned into a polar direction in radians, counter-clockwise
// from +x, with its degree value in (-180, 180] wrapped before conversion.
double polarDirection(double azimuth) {
  double a = 90.0 - azimuth;
  if (a > 180.0) a -= 360.0;
  if (a < -180.0) a += 360.0;
  return a * RADIANS_PER_DEGREE;
}

bool isVertical(double theta) {
  return std::fabs(theta - PI * 0.5) < VERTICAL_RADIANS ||
         std::fabs(theta + PI * 0.5) < VERTICAL_RADIANS;
}

}  // namespace

double polarAngle(double x, double y, double cx, double cy) {
  double angle = std::atan2(y - cy, x - cx);
  if (angle < 0.0) angle += FULL_TURN;
  return angle;
}

double wrapAngle(double angle) {
  if (angle >= 0.0 && angle < FULL_TURN) return angle;
  double wrapped = std::fmod(angle, FULL_TURN);
  if (wrapped < 0.0) wrapped += FULL_TURN;
  // fmod of a value a rounding below a whole turn may give back a whole turn.
  return wrapped < FULL_TURN ? wrapped : 0.0;
}

void azimuthBetween(double x1, double y1, double x2, double y2, double& azimuth) {
  if (std::fabs(x1 - x2) < BEARING_THRESHOLD) {
    azimuth = y1 > y2 ? 180.0 : 0.0;
    return;
  }
  if (std::fabs(y1 - y2) < BEARING_THRESHOLD) {
    azimuth = x1 < x2 ? 90.0 : 270.0;
    return;
  }
  const double h = std::atan((y2 - y1) / (x2 - x1)) * DEGREES_PER_RADIAN;
  azimuth = x1 < x2 ? 90.0 - h : 270.0 - h;
}

void intersectAzimuthLines(double x1, double y1, double az1, double x2, double y2, double az2,
                           double& x, double& y, int& status) {
  status = 0;
  const double theta1 = polarDirection(az1);
  const double theta2 = polarDirection(az2);
  const double d1 = theta1 * DEGREES_PER_RADIAN;
  const double d2 = theta2 * DEGREES_PER_RADIAN;
  if (std::fabs(d1 - d2) < PARALLEL_DEGREES) {
    status = 1;
    return;
  }

  const bool vertical1 = isVertical(theta1);
  const bool vertical2 = isVertical(theta2);
  double rx = 0.0;
  double ry = 0.0;
  if (vertical1) {
    if (vertical2) {
      status = 1;
      return;
    }
    rx = x1;
    ry = y2 + std::tan(theta2) * (x1 - x2);
  } else if (vertical2) {
    rx = x2;
    ry = y1 + std::tan(theta1) * (x2 - x1);
  } else {
    const double t1 = std::tan(theta1);
    const double t2 = std::tan(theta2);
    if (std::fabs(t1 - t2) < PARALLEL_SLOPE) {
      status = 1;
      return;
    }
    const double u = ((y2 - y1) - (x2 - x1) * t2) / (t1 - t2);
    rx = x1 + u;
    ry = y1 + u * t1;
  }
  x = rx;
  y = ry;
}

void intersectLineWithAzimuthLine(double ax, double ay, double bx, double by, double px, double py,
                                  double az, int& status, double& x, double& y) {
  double azAB = 0.0;
  azimuthBetween(ax, ay, bx, by, azAB);
  intersectAzimuthLines(ax, ay, azAB, px, py, az, x, y, status);
}

void perpendicularFoot(double px, double py, double ax, double ay, double bx, double by, double& x,
                       double& y) {
  if (!hasPerpendicularFoot(ax, ay, bx, by)) return;
  // Differences first, so that survey coordinates far from the origin lose
  // nothing before the products.
  const double dx = bx - ax;
  const double dy = by - ay;
  const double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
  x = ax + t * dx;
  y = ay + t * dy;
}

bool hasPerpendicularFoot(double ax, double ay, double bx, double by) {
  return !(std::fabs(ax - bx) < BEARING_THRESHOLD && std::fabs(ay - by) < BEARING_THRESHOLD);
}

}  // namespace tav

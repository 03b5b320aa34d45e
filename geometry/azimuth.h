// Survey-style primitives on azimuths (degrees clockwise from north), and the
// foot of a perpendicular. Pure functions: no state, no allocation. Outputs
// are written only where each function says.
#pragma once

#include "geometry/records.h"

namespace tav {

// Radians per degree, computed from the system's PI (records.h).
constexpr double RADIANS_PER_DEGREE = 3.141592653 * 0.005555555555555556;

// Polar angle of (x, y) about (cx, cy) in [0, FULL_TURN): atan2, plus
// FULL_TURN when negative.
double polarAngle(double x, double y, double cx, double cy);

// An angle or a difference of polar angles brought into [0, FULL_TURN), so
// that the difference of two wrapped angles keeps no trace of the wrap.
double wrapAngle(double angle);

// Azimuth of the direction from (x1, y1) to (x2, y2), in [0, 360).
void azimuthBetween(double x1, double y1, double x2, double y2, double& azimuth);

// Intersection of two lines given by a point and an azimuth each. status is
// written 0 first and 1 when the lines count as parallel; x and y are written
// only when status is 0.
void intersectAzimuthLines(double x1, double y1, double az1, double x2, double y2, double az2,
                           double& x, double& y, int& status);

// Intersection of the line through A and B with the line through P at
// azimuth az. Same status rules as intersectAzimuthLines.
void intersectLineWithAzimuthLine(double ax, double ay, double bx, double by, double px, double py,
                                  double az, int& status, double& x, double& y);

// Foot of the perpendicular from P onto the infinite line through A and B,
// by exact projection (not through azimuths: their snap of directions near
// an axis moves the foot by the line's length times its lean). Leaves x and
// y untouched when no foot exists (A and B within the fixed threshold of
// records.h).
void perpendicularFoot(double px, double py, double ax, double ay, double bx, double by, double& x,
                       double& y);

// False exactly when perpendicularFoot would leave its outputs untouched, for
// callers that must tell "no foot" from a foot equal to what they preset.
bool hasPerpendicularFoot(double ax, double ay, double bx, double by);

}  // namespace tav

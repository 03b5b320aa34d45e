// Plane records shared by the whole module: a straight segment and a
// circular arc, in drawing units, and the system's value of pi.
#pragma once

#include <cmath>

namespace tav {

// The length of the plane vector (dx, dy). Plain sqrt rather than hypot:
// drawing coordinates are far from overflow, and the walks ask often.
inline double planeLength(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

// The system's pi. Every angle wrap and degree conversion uses this value,
// not the full double-precision one, so results carry its small offset.
constexpr double PI = 3.141592653;
constexpr double TWO_PI = 2.0 * PI;

// A whole turn at full precision, for wrapping polar angles and sweeps. An
// arc read from a file carries angles of the full pi; a point at its start
// wrapped with the system's pi would lie 1.2e-9 rad before it, 6 drawing
// units at a radius of 5 km in millimetres: farther than the tolerance.
constexpr double FULL_TURN = 6.283185307179586;

// A straight segment from (x1, y1) to (x2, y2).
struct LineData {
  double x1 = 0.0, y1 = 0.0;
  double x2 = 0.0, y2 = 0.0;
};

// A circular arc that always runs counter-clockwise from start to end.
// endAngle may be below startAngle: the arc then passes through angle 0.
// For a whole drawn arc only the first nine fields are meaningful; a
// polyline arc segment also fills clockwise and the running-direction ends
// (from, to), which equal (start, end) when clockwise is false and
// (end, start) when it is true.
struct ArcData {
  double cx = 0.0, cy = 0.0;
  double radius = 0.0;
  double startAngle = 0.0;
  double endAngle = 0.0;
  double startX = 0.0, startY = 0.0;
  double endX = 0.0, endY = 0.0;
  bool clockwise = false;
  double fromX = 0.0, fromY = 0.0;
  double toX = 0.0, toY = 0.0;
};

}  // namespace tav

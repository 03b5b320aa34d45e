// Plane records shared by the whole module: a straight segment and a
// circular arc, in drawing units, and the system's value of pi.
#pragma once

namespace tav {

// The system's pi. Every angle wrap and degree conversion uses this value,
// not the full double-precision one, so results carry its small offset.
constexpr double PI = 3.141592653;
constexpr double TWO_PI = 2.0 * PI;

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

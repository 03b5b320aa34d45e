// The kernel's main header: the plane records shared by the whole module (a
// straight segment and a circular arc, in drawing units), the system's pi
// and the whole turn, and the rules every function of geometry/ keeps. The
// kernel's other headers include this one, and their comments say only
// where a function departs from or narrows these rules.
//
// Tolerance. `tol` (the system's EPS, from TAV.env) is a length in drawing
// units, for every function that takes one; no `tol` is an angle or a
// squared length (the azimuth primitives' fixed thresholds for parallel and
// vertical directions are not tol; azimuth.cpp states them). Each test
// scales tol to the quantity it compares:
// - off a line: P's distance from the line through A and B (the cross
//   product compared with tol * |AB|);
// - along a segment: a distance measured along A->B beyond an end (the dot
//   product compared with tol * |AB|);
// - on a circle: | |P - centre| - radius |;
// - along an arc: tol of arc length, tol / radius radians, both for the
//   widening of a sweep at its ends and for a sweep too short to count.
//
// Coincidence. Two points coincide per coordinate: |dx| <= tol and
// |dy| <= tol (a square, not a disc), wherever ends are matched. A distance
// between two points compared with tol (centres of one circle, a segment of
// no length) is the Euclidean distance. Apart from tol, a segment whose
// ends are closer than 0.00001 in both x and y has no direction and no
// perpendicular foot; that threshold is fixed, not scaled.
//
// Strictness. Within tol counts inclusively (<= tol) for the distance off
// a line, the margins along a segment and an arc, coincidence, one circle's
// centres and the parting of a smooth joint. It is strict (< tol) for lying
// on a circle, for P at a circle's centre and for a sweep too short to
// count, and the fixed 0.00001 threshold is strict; projectionZone's start
// side is the one margin that is strict, as it says. Tests said to be exact
// (an arc's angle range, a projection between a segment's ends) use no
// tolerance at all.
//
// Chord vertices. Two pieces whose joint parts them by more than tol are
// still smooth when the joint is a chord vertex of a curve drawn in short
// straight chords: the shorter straight run through the joint at most 10 m
// and the deflection at most what chords of a curve of 30 m radius or more
// give. That rule is one of metres, the only lengths of the kernel that are
// not tol; joins.h states it in full and chordRuleFor gives its lengths in
// drawing units.
//
// Angles. Azimuths are degrees clockwise from north; polar angles are
// radians counter-clockwise from +x in [0, FULL_TURN). Degree conversions
// use the system's PI below, never the full-precision value; polar angles,
// sweeps and every wrap of an angle use FULL_TURN.
#pragma once

#include <cmath>

namespace tav {

// The length of the plane vector (dx, dy). Plain sqrt rather than hypot:
// drawing coordinates are far from overflow, and the walks ask often.
inline double planeLength(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

// The system's pi. Degree conversions (RADIANS_PER_DEGREE) use this value,
// not the full double-precision one, so their results carry its small offset.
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

// A box around a road element that holds every foot the plane kernel can
// find on it with a given tolerance, from any point: footOnLine, footOnArc
// and footOnPolyline over any range of segments. No foot lies nearer to a point than the box, so a
// search for the nearest foot may pass over an element whose box is already
// farther than the best foot found, without changing what it finds.
//
// A foot on a straight is an exact projection that lies between its ends,
// and a foot on an arc lies within its sweep; the box is widened by far
// more than the rounding of either (and of the system's pi in arc angles).
#pragma once

#include "roadcentre/road_element.h"

namespace tav {

struct FootBox {
  bool bounded = false;  // false: feet may lie anywhere
  double minX = 0.0, minY = 0.0;
  double maxX = 0.0, maxY = 0.0;
};

// The box of a line, an arc or a polyline (open for read) for the feet the
// kernel finds with tolerance tol (they may lie up to tol beyond an end);
// unbounded for anything else, when a coordinate is not finite or when tol
// is not a finite length.
FootBox footBoxOf(const RoadElement& element, double tol);

// The squared distance from P to the box, computed so that it never exceeds
// the squared distance (px - x)^2 + (py - y)^2 to a foot (x, y) in the box,
// rounding included. 0 for an unbounded box.
double footBoxDistanceSquared(const FootBox& box, double px, double py);

}  // namespace tav

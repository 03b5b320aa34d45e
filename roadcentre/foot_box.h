// A box around a road element that holds every foot the plane kernel can
// find on it, from any point: footOnLine, footOnArc and footOnPolyline over
// any range of segments. No foot lies nearer to a point than the box, so a
// search for the nearest foot may pass over an element whose box is already
// farther than the best foot found, without changing what it finds.
//
// The kernel's feet stray slightly from the drawn geometry (directions go
// through azimuths in degrees and the system's pi), so the box is widened
// by far more than that. A straight within a few thousandths of a radian of
// the y axis gets no box at all: the kernel then puts the foot on the
// segment's x position at any height.
#pragma once

#include "roadcentre/road_element.h"

namespace tav {

struct FootBox {
  bool bounded = false;  // false: feet may lie anywhere
  double minX = 0.0, minY = 0.0;
  double maxX = 0.0, maxY = 0.0;
};

// The box of a line, an arc or a polyline (open for read); unbounded for
// anything else or when a coordinate is not finite.
FootBox footBoxOf(const RoadElement& element);

// The squared distance from P to the box, computed so that it never exceeds
// the squared distance (px - x)^2 + (py - y)^2 to a foot (x, y) in the box,
// rounding included. 0 for an unbounded box.
double footBoxDistanceSquared(const FootBox& box, double px, double py);

}  // namespace tav

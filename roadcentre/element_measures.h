// Feet and lengths on polylines and whole road elements, built on the plane
// kernel's line and arc forms. The polyline must be open for read during
// each call; nothing here opens or closes it. Lengths are in drawing units
// and come out 0 when they cannot be measured.
#pragma once

#include "hostapi/host.h"
#include "roadcentre/road_element.h"

namespace tav {

// Nearest foot from P over segments `from` to `to` inclusive, walked with
// `step` (+1 or -1). A negative `from` means the last segment for step -1,
// else 0; a negative `to` means 0 for step -1, else the last segment. Ties
// go to the segment met first. Status 0 with segment, x, y; status 1 (no
// segment gave a foot, or an empty walk) leaves segment, x and y unchanged.
void footOnPolyline(double px, double py, const AcDbPolyline* polyline, int from, int to,
                    int step, double tol, int& segment, double& x, double& y, int& status);

// The foot of P on a line, an arc, or a polyline over segments `from` to
// `to` walked with `step` (as footOnPolyline); for a polyline the segment
// that carries it is written into `element.segment`. True with x, y when
// there is one; otherwise x, y and the element are left unchanged.
bool footOnElement(double px, double py, RoadElement& element, int from, int to, int step,
                   double tol, double& x, double& y);

// Length along the element from P to its end point (direction 1) or its
// start point (-1): for a polyline from P on `segment` to that segment's end
// and then the whole segments beyond it. 0 for an element of no kind.
double lengthToElementEnd(double px, double py, const RoadElement& element, int segment,
                          int direction, double tol);

// Length along segment `index` from P to its running-direction end
// (direction 1) or start (any other direction). 0 for an unreadable or
// degenerate segment.
void lengthToSegmentEnd(double px, double py, const AcDbPolyline* polyline, int index,
                        int direction, double tol, double& length);

// Sum of the lengths of segments `from` to `to` inclusive; `to` -1 or beyond
// the last segment means the last. Stops at an unreadable segment.
void polylineLength(const AcDbPolyline* polyline, int from, int to, double tol, double& length);

// Length of a line, an arc, a whole polyline (whole true), or part of one:
// segments 0..index with direction -1, index..last otherwise. kNone gives 0.
void elementLength(RoadElement element, int direction, bool whole, int index, double tol,
                   double& length);

}  // namespace tav

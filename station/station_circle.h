// The station circle check: whether the centre of the picked circle lies on
// the smooth road centre reachable from the foot's element, and on which
// element. On success the visited list holds the walk that reached it (the
// start element first, circleElement last), which the chainage consumes.
//
// Ownership: the start element is the caller's. Every element received from
// the chain search is dropped once, except the one returned as circleElement,
// which stays open for the caller (when circleSide is 0 it is a copy of the
// start element and must not be dropped separately).
#pragma once

#include "hostapi/host.h"
#include "roadcentre/road_element.h"

namespace tav {

struct RoadCentre;

// Status 0: circleElement (for a polyline, segment = the segment of the
// centre), circleSide (0 the start element itself, 1 beyond its start point,
// -1 beyond its end point) and circleEntry (1 the walk entered circleElement
// at its start point, -1 at its end). Status 1: not found, no output written.
void checkStationCircle(RoadCentre& road, double circleX, double circleY, RoadElement start,
                        double tol, RoadElement& circleElement, int& circleSide, int& circleEntry,
                        int& status);

// Whether P lies on the element as the circle check tests it (TAV's and
// TAVALL's one test of a circle on an element): for a polyline the segment
// nearest in index to `near` that carries it, written into element.segment
// (-1 when none does). The element is open.
bool pointOnElement(double px, double py, RoadElement& element, int near, double tol);

// The first segment, from 0 upward, on which P lies. segment is set to -1
// first; status 0 with the index, or status 1 with -1. The polyline is open.
void findSegmentWithPoint(double px, double py, const AcDbPolyline* polyline, double tol,
                          int& segment, int& status);

// The segment nearest in index to `near` on which P lies, the lower of two
// equally near. A point on a vertex lies on the segments either side of it;
// the one on the side the walk comes from is the one it reaches, also when
// the vertex is a corner. Same outputs as findSegmentWithPoint.
void findSegmentWithPointNear(double px, double py, const AcDbPolyline* polyline, int near,
                              double tol, int& segment, int& status);

}  // namespace tav

// Segments of a lightweight polyline read as the module's LineData and
// ArcData, and the start and end points of any road element. The polyline
// must be open for read during each call; nothing here opens or closes it.
#pragma once

#include "geometry/records.h"
#include "hostapi/host.h"
#include "roadcentre/road_element.h"

namespace tav {

// Index of the polyline's last segment: numVerts - 1 for a closed polyline,
// numVerts - 2 for an open one (no segment starts at its last vertex).
// -1 when the polyline has no segment at all.
int lastSegmentIndex(const AcDbPolyline* polyline);

// Reads segment `index` (-1: the last one). A straight segment fills `line`
// (kind kLine); an arc segment fills every field of `arc` (kind kArc): the
// counter-clockwise start and end with angles in [0, 2*PI), the clockwise
// flag and the running-direction ends from/to. Any other segment: kind 0,
// neither record written. Status 0 in those three cases; status 2 when the
// index is out of range, and then kind, line and arc are untouched.
void polylineSegmentData(const AcDbPolyline* polyline, int index, int& kind, LineData& line,
                         ArcData& arc, int& status);

// Start point (side 1) or end point (any other side) of an element: a line's
// (x1, y1)/(x2, y2), an arc's counter-clockwise start/end, a polyline's first
// vertex/the running-direction end of its last segment (its end vertex when
// that segment has no length). Status 1 and x, y unchanged for another kind
// or an unreadable end segment.
void elementEndPoint(int side, const RoadElement& element, double& x, double& y, int& status);

}  // namespace tav

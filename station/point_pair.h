// Two points A and B on one element: on which side of A the point B lies
// (direction 1 toward the element's end, -1 toward its start; for a polyline
// its running direction), the length between them, and the length from B
// onward to the end of the element (for a polyline, of the smooth stretch).
#pragma once

#include "geometry/records.h"
#include "hostapi/host.h"
#include "roadcentre/road_element.h"

namespace tav {

struct RoadCentre;

void pointPairOnLine(double ax, double ay, double bx, double by, LineData line, double tol,
                     double& beyond, double& between, int& direction);

void pointPairOnArc(double ax, double ay, double bx, double by, ArcData arc, double tol,
                    double& beyond, double& between, int& direction);

// A on segment `segmentA`, B on `segmentB`; the polyline is open for read.
// reachesEnd: the smooth stretch beyond B runs to the polyline's end vertex.
// Status 1 when the shared segment cannot be read or has no geometry (then
// direction and reachesEnd are not written), or when B's segment lies beyond
// a break seen from A's; beyond and between are 0 then.
void pointPairOnPolyline(RoadCentre& road, double ax, double ay, double bx, double by,
                         const AcDbPolyline* polyline, int segmentA, int segmentB, double tol,
                         double& beyond, double& between, int& direction, bool& reachesEnd,
                         int& status);

// The same on a road element of any kind, A and B on a polyline's segments
// segmentA and segmentB (TAV's chainage and TAVALL's "+" distance measure
// foot and circle on one element by this). False, nothing written, for a
// polyline not open or another kind; for a line or an arc reachesEnd true
// and status 0.
bool pointPairOnElement(RoadCentre& road, double ax, double ay, double bx, double by,
                        const RoadElement& element, int segmentA, int segmentB, double tol,
                        double& beyond, double& between, int& direction, bool& reachesEnd,
                        int& status);

}  // namespace tav

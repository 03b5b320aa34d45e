// Walks the segments of one polyline from a start segment toward an end
// segment and stops at the first joint that is not smooth (straight in line,
// or tangent through arcs, or a chord vertex by the run's chord rule). The
// polyline must be open for read.
#pragma once

#include "hostapi/host.h"

namespace tav {

struct RoadCentre;

// start < 0 means the last segment when step is -1, else segment 0; end < 0
// means segment 0 when step is -1, else the last segment. On return
// reachedIndex is the last segment reached without a break (end when the
// walk got through) and broken is 1 when it stopped before end, else 0. A
// step other than +1/-1, or a start beyond end, tests nothing: reachedIndex
// = end, broken 0. An unreadable start segment: reachedIndex = start as
// given, broken 0.
void walkSmoothSegments(RoadCentre& road, const AcDbPolyline* polyline, int start, int end,
                        int step, double tol, int& reachedIndex, int& broken);

}  // namespace tav

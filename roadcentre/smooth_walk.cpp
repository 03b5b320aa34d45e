#include "roadcentre/smooth_walk.h"

#include "geometry/joins.h"
#include "geometry/predicates.h"
#include "roadcentre/polyline_segments.h"

namespace tav {

namespace {

struct Segment {
  int kind = kNone;
  LineData line;
  ArcData arc;
};

// 0 when the two consecutive segments join smoothly. Arcs take part with
// their running-direction ends and turning sense, so the answer is the same
// whichever way the walk runs.
int testSegmentJoint(const Segment& previous, const Segment& next, double tol) {
  const LineData& pl = previous.line;
  const LineData& nl = next.line;
  const ArcData& pa = previous.arc;
  const ArcData& na = next.arc;
  if (previous.kind == kLine && next.kind == kLine) {
    return testCollinear(pl.x1, pl.y1, pl.x2, pl.y2, nl.x1, nl.y1, nl.x2, nl.y2, tol);
  }
  if (previous.kind == kLine && next.kind == kArc) {
    return testTangentLineArc(pl.x1, pl.y1, pl.x2, pl.y2, na.fromX, na.fromY, na.toX, na.toY,
                              na.cx, na.cy, na.clockwise, tol);
  }
  if (previous.kind == kArc && next.kind == kLine) {
    return testTangentLineArc(nl.x1, nl.y1, nl.x2, nl.y2, pa.fromX, pa.fromY, pa.toX, pa.toY,
                              pa.cx, pa.cy, pa.clockwise, tol);
  }
  if (previous.kind == kArc && next.kind == kArc) {
    return testTangentArcArc(pa.fromX, pa.fromY, pa.toX, pa.toY, pa.cx, pa.cy, pa.clockwise,
                             na.fromX, na.fromY, na.toX, na.toY, na.cx, na.cy, na.clockwise,
                             tol);
  }
  return 1;  // a segment without geometry is a break
}

bool readSegment(const AcDbPolyline* polyline, int index, Segment& segment) {
  int status = 0;
  polylineSegmentData(polyline, index, segment.kind, segment.line, segment.arc, status);
  return status == 0;
}

}  // namespace

void walkSmoothSegments(const AcDbPolyline* polyline, int start, int end, int step, double tol,
                        int& reachedIndex, int& broken) {
  reachedIndex = start;
  broken = 0;
  if (start < 0) start = step == -1 ? lastSegmentIndex(polyline) : 0;
  if (end < 0) end = step == -1 ? 0 : lastSegmentIndex(polyline);
  Segment previous;
  if (!readSegment(polyline, start, previous)) return;
  for (int i = start + step;; i += step) {
    if (!((step == 1 && i <= end) || (step == -1 && i >= end))) {
      reachedIndex = end;
      broken = 0;
      return;
    }
    Segment next;
    if (!readSegment(polyline, i, next) || testSegmentJoint(previous, next, tol) != 0) {
      reachedIndex = i - step;
      broken = 1;
      return;
    }
    previous = next;
  }
}

}  // namespace tav

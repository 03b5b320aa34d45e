#include "roadcentre/smooth_walk.h"

#include "geometry/joins.h"
#include "roadcentre/polyline_segments.h"

namespace tav {

namespace {

struct Segment {
  int kind = kNone;
  LineData line;
  ArcData arc;
};

// 0 when two segments that meet at a vertex join smoothly; `lower` is the
// one with the lower index, so that the answer is the same whichever way
// the walk runs. Arcs take part with their running-direction ends and
// turning sense.
int testSegmentJoint(const Segment& lower, const Segment& higher, double tol) {
  const LineData& ll = lower.line;
  const LineData& hl = higher.line;
  const ArcData& la = lower.arc;
  const ArcData& ha = higher.arc;
  if (lower.kind == kLine && higher.kind == kLine) {
    // In line, and not folding back over the segment before.
    return testStraightContinuation(ll.x1, ll.y1, ll.x2, ll.y2, hl.x1, hl.y1, hl.x2, hl.y2, tol);
  }
  if (lower.kind == kLine && higher.kind == kArc) {
    return testTangentLineArc(ll.x1, ll.y1, ll.x2, ll.y2, ha.fromX, ha.fromY, ha.toX, ha.toY,
                              ha.cx, ha.cy, ha.clockwise, tol);
  }
  if (lower.kind == kArc && higher.kind == kLine) {
    return testTangentLineArc(hl.x1, hl.y1, hl.x2, hl.y2, la.fromX, la.fromY, la.toX, la.toY,
                              la.cx, la.cy, la.clockwise, tol);
  }
  if (lower.kind == kArc && higher.kind == kArc) {
    return testTangentArcArc(la.fromX, la.fromY, la.toX, la.toY, la.cx, la.cy, la.clockwise,
                             ha.fromX, ha.fromY, ha.toX, ha.toY, ha.cx, ha.cy, ha.clockwise,
                             tol);
  }
  return 1;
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
  // The last segment with geometry met so far. A segment of no length (a
  // doubled vertex) is no segment: it is passed over, and the segments on
  // either side of it meet at its vertex.
  Segment previous;
  if (!readSegment(polyline, start, previous)) return;
  for (int i = start + step;; i += step) {
    if (!((step == 1 && i <= end) || (step == -1 && i >= end))) {
      reachedIndex = end;
      broken = 0;
      return;
    }
    Segment next;
    if (!readSegment(polyline, i, next)) {
      reachedIndex = i - step;
      broken = 1;
      return;
    }
    if (next.kind == kNone) continue;
    if (previous.kind != kNone) {
      const int joint = step == 1 ? testSegmentJoint(previous, next, tol)
                                  : testSegmentJoint(next, previous, tol);
      if (joint != 0) {
        reachedIndex = i - step;
        broken = 1;
        return;
      }
    }
    previous = next;
  }
}

}  // namespace tav

#include "roadcentre/smooth_walk.h"

#include "geometry/joins.h"
#include "roadcentre/chord_joints.h"
#include "roadcentre/polyline_segments.h"
#include "roadcentre/road_centre_state.h"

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
int testSegmentJoint(RoadCentre& road, const AcDbPolyline* polyline, const Segment& lower,
                     int lowerIndex, const Segment& higher, int higherIndex, double tol) {
  const LineData& ll = lower.line;
  const LineData& hl = higher.line;
  const ArcData& la = lower.arc;
  const ArcData& ha = higher.arc;
  const ChordRule& rule = road.chordRule.rule;
  // The straight runs through the joint, back from the lower segment and on
  // from the higher one, measured only when the chord rule is asked.
  const auto runBack = [&](double mostTurn) {
    return straightRunFrom(road, ll.x2, ll.y2, ll.x1, ll.y1, polyline->objectId(), polyline,
                           lowerIndex, -1, mostTurn, tol);
  };
  const auto runOn = [&](double mostTurn) {
    return straightRunFrom(road, hl.x1, hl.y1, hl.x2, hl.y2, polyline->objectId(), polyline,
                           higherIndex, 1, mostTurn, tol);
  };
  // A quarter of the line's turn from the arc's tangent at their joint.
  const auto arcTurnLimit = [&](const LineData& l, const ArcData& a) {
    double turn = 0.0;
    lineArcTurn(l.x1, l.y1, l.x2, l.y2, a.fromX, a.fromY, a.toX, a.toY, a.cx, a.cy, a.clockwise,
                tol, turn);
    return 0.25 * std::fabs(turn);
  };
  if (lower.kind == kLine && higher.kind == kLine) {
    // In line, and not folding back over the segment before; or a chord
    // vertex of a curve.
    if (testStraightContinuation(ll.x1, ll.y1, ll.x2, ll.y2, hl.x1, hl.y1, hl.x2, hl.y2, tol) ==
        0) {
      return 0;
    }
    if (!mayBeChordVertex(ll.x1, ll.y1, ll.x2, ll.y2, hl.x1, hl.y1, hl.x2, hl.y2, rule)) return 1;
    const double mostTurn =
        runTurnLimit(ll.x2 - ll.x1, ll.y2 - ll.y1, hl.x2 - hl.x1, hl.y2 - hl.y1);
    const double before = runBack(mostTurn);
    const double after = before <= rule.longestChord ? 0.0 : runOn(mostTurn);
    return testChordVertex(ll.x1, ll.y1, ll.x2, ll.y2, hl.x1, hl.y1, hl.x2, hl.y2, before, after,
                           rule);
  }
  if (lower.kind == kLine && higher.kind == kArc) {
    if (testTangentLineArc(ll.x1, ll.y1, ll.x2, ll.y2, ha.fromX, ha.fromY, ha.toX, ha.toY, ha.cx,
                           ha.cy, ha.clockwise, tol) == 0) {
      return 0;
    }
    if (testChordArcJoint(ll.x1, ll.y1, ll.x2, ll.y2, ha.fromX, ha.fromY, ha.toX, ha.toY, ha.cx,
                          ha.cy, ha.clockwise, 0.0, rule, tol) != 0) {
      return 1;
    }
    return testChordArcJoint(ll.x1, ll.y1, ll.x2, ll.y2, ha.fromX, ha.fromY, ha.toX, ha.toY, ha.cx,
                             ha.cy, ha.clockwise, runBack(arcTurnLimit(ll, ha)), rule, tol);
  }
  if (lower.kind == kArc && higher.kind == kLine) {
    if (testTangentLineArc(hl.x1, hl.y1, hl.x2, hl.y2, la.fromX, la.fromY, la.toX, la.toY, la.cx,
                           la.cy, la.clockwise, tol) == 0) {
      return 0;
    }
    if (testChordArcJoint(hl.x1, hl.y1, hl.x2, hl.y2, la.fromX, la.fromY, la.toX, la.toY, la.cx,
                          la.cy, la.clockwise, 0.0, rule, tol) != 0) {
      return 1;
    }
    return testChordArcJoint(hl.x1, hl.y1, hl.x2, hl.y2, la.fromX, la.fromY, la.toX, la.toY, la.cx,
                             la.cy, la.clockwise, runOn(arcTurnLimit(hl, la)), rule, tol);
  }
  if (lower.kind == kArc && higher.kind == kArc) {
    return testTangentArcArc(la.fromX, la.fromY, la.toX, la.toY, la.cx, la.cy, la.clockwise,
                             ha.fromX, ha.fromY, ha.toX, ha.toY, ha.cx, ha.cy, ha.clockwise, tol);
  }
  return 1;
}

bool readSegment(const AcDbPolyline* polyline, int index, Segment& segment) {
  int status = 0;
  polylineSegmentData(polyline, index, segment.kind, segment.line, segment.arc, status);
  return status == 0;
}

}  // namespace

void walkSmoothSegments(RoadCentre& road, const AcDbPolyline* polyline, int start, int end,
                        int step, double tol, int& reachedIndex, int& broken) {
  reachedIndex = start;
  broken = 0;
  if (start < 0) start = step == -1 ? lastSegmentIndex(polyline) : 0;
  if (end < 0) end = step == -1 ? 0 : lastSegmentIndex(polyline);
  // The last segment with geometry met so far. A segment of no length (a
  // doubled vertex) is no segment: it is passed over, and the segments on
  // either side of it meet at its vertex.
  Segment previous;
  int previousIndex = start;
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
      const int joint =
          step == 1 ? testSegmentJoint(road, polyline, previous, previousIndex, next, i, tol)
                    : testSegmentJoint(road, polyline, next, i, previous, previousIndex, tol);
      if (joint != 0) {
        reachedIndex = i - step;
        broken = 1;
        return;
      }
    }
    previous = next;
    previousIndex = i;
  }
}

}  // namespace tav

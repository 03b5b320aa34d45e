#include "roadcentre/chord_joints.h"

#include <cmath>
#include <utility>

#include "roadcentre/chain_search.h"
#include "roadcentre/polyline_segments.h"
#include "roadcentre/road_centre_state.h"
#include "roadcentre/road_element.h"
#include "roadcentre/road_links.h"

namespace tav {

namespace {

// Pieces of a run at most: a run of doubled vertices or tiny pieces must
// not hold the walk up.
constexpr int kMostRunPieces = 256;

// The next segment with geometry after `index` in `step` order: true with
// its index and kind, line filled for a straight one; false past the end.
bool nextSegment(const AcDbPolyline* polyline, int& index, int step, int& kind, LineData& line) {
  if (index + step < 0) return false;
  for (const PolylineSegment& segment :
       PolylineSegments(polyline, index + step, step == 1 ? -1 : 0, step)) {
    kind = segment.kind;
    if (segment.kind == kLine) line = segment.line;
    if (kind == kNone) continue;
    index = segment.index;
    return true;
  }
  return false;
}

// A straight segment oriented the way a run goes through it.
void orient(LineData& line, int step) {
  if (step == -1) {
    std::swap(line.x1, line.x2);
    std::swap(line.y1, line.y2);
  }
}

}  // namespace

void setRoadUnitsPerMetre(RoadCentre& road, double unitsPerMetre) {
  if (!(unitsPerMetre > 0.0) || !std::isfinite(unitsPerMetre)) unitsPerMetre = 1000.0;
  if (unitsPerMetre != road.chordRule.unitsPerMetre) road.links.reset();
  road.chordRule.unitsPerMetre = unitsPerMetre;
  road.chordRule.rule = chordRuleFor(unitsPerMetre);
}

void releaseChordRule(ChordRuleInForce& chordRule) { chordRule = ChordRuleInForce(); }

double runTurnLimit(double ux, double uy, double vx, double vy) {
  return 0.25 * std::fabs(std::atan2(ux * vy - uy * vx, ux * vx + uy * vy));
}

double straightRunFrom(RoadCentre& road, double jx, double jy, double fx, double fy,
                       AcDbObjectId owner, const AcDbPolyline* polyline, int segment, int step,
                       double mostTurn, double tol) {
  // In line with the last piece of the run (from P to F), running on.
  const auto inLine = [&](double px, double py, const LineData& next) {
    return testStraightContinuation(px, py, fx, fy, next.x1, next.y1, next.x2, next.y2, tol) == 0 &&
           runTurnLimit(fx - px, fy - py, next.x2 - next.x1, next.y2 - next.y1) <= 0.25 * mostTurn;
  };
  const double limit = road.chordRule.rule.longestChord;
  double run = planeLength(fx - jx, fy - jy);
  // The last piece of the run, from (px, py) to (fx, fy).
  double px = jx, py = jy;
  HeldRoadElement held;  // an element the run went on into, open while it runs through it
  for (int pieces = 0; run <= limit && pieces < kMostRunPieces; ++pieces) {
    int kind = kNone;
    LineData next;
    if (polyline != nullptr) {
      int index = segment;
      if (nextSegment(polyline, index, step, kind, next)) {
        if (kind != kLine) break;
        orient(next, step);
        if (!inLine(px, py, next)) break;
        run += planeLength(next.x2 - next.x1, next.y2 - next.y1);
        px = next.x1, py = next.y1, fx = next.x2, fy = next.y2;
        segment = index;
        continue;
      }
    }
    // At the end of the element: on into an element that touches it there.
    bool extended = false;
    int first = 0;
    int index = 0;
    AcDbObjectId id;
    int side = 1;
    double farX = 0.0, farY = 0.0;
    while (!extended &&
           findEndMatch(road, first, fx, fy, owner, tol, index, id, side, farX, farY) == 0) {
      first = index + 1;
      HeldRoadElement opened = openRoadEntry(road, index);
      if (!opened.holds()) continue;
      const RoadElement& element = opened.get();
      const AcDbPolyline* nextPolyline = nullptr;
      int nextSegmentIndex = 0;
      const int nextStep = side == 1 ? 1 : -1;
      if (element.kind == kLine) {
        next = element.line;
        orient(next, side == 1 ? 1 : -1);
        kind = kLine;
      } else if (element.kind == kPolyline && element.polyline != nullptr) {
        nextSegmentIndex = side == 1 ? -1 : lastSegmentIndex(element.polyline) + 1;
        if (!nextSegment(element.polyline, nextSegmentIndex, nextStep, kind, next)) kind = kNone;
        if (kind == kLine) orient(next, nextStep);
        nextPolyline = element.polyline;
      } else {
        kind = kNone;
      }
      if (kind == kLine && inLine(px, py, next)) {
        extended = true;
        run += planeLength(next.x2 - next.x1, next.y2 - next.y1);
        px = next.x1, py = next.y1, fx = next.x2, fy = next.y2;
        owner = element.id;
        polyline = nextPolyline;
        segment = nextSegmentIndex;
        step = nextStep;
        held = std::move(opened);  // drops the one before
      }
    }
    if (!extended) break;
  }
  return run;
}

}  // namespace tav

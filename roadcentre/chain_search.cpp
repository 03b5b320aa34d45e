#include "roadcentre/chain_search.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "geometry/azimuth.h"
#include "geometry/joins.h"
#include "roadcentre/chord_joints.h"
#include "roadcentre/end_point_index.h"
#include "roadcentre/id_set.h"
#include "roadcentre/polyline_segments.h"
#include "roadcentre/road_centre.h"
#include "roadcentre/road_centre_state.h"
#include "roadcentre/smooth_walk.h"

namespace tav {

namespace {

using Visited = VisitedList::Visited;

// The straight or arc piece of an element at the end where two elements
// meet: the element itself, or a polyline's end segment.
struct JointPiece {
  int kind = kNone;
  LineData line;
  ArcData arc;
  // Where the piece comes from, for the straight runs of the chord rule:
  // its element, and for a polyline's end segment the polyline, the
  // segment's index and the step that leads away from the joint.
  AcDbObjectId owner;
  const AcDbPolyline* polyline = nullptr;
  int segment = 0;
  int away = 1;
};

// Reads the polyline's piece at one end (side 1: from segment 0 on, else
// from the last back), passing over segments of no length (doubled
// vertices). 0 with the piece, 2 when the end segment cannot be read, 1
// when no segment has geometry.
int polylineEndPiece(const AcDbPolyline* polyline, int side, JointPiece& piece) {
  const int last = lastSegmentIndex(polyline);
  int status = 0;
  polylineSegmentData(polyline, side == 1 ? 0 : -1, piece.kind, piece.line, piece.arc, status);
  if (status != 0) return status;
  piece.polyline = polyline;
  piece.segment = side == 1 ? 0 : last;
  piece.away = side == 1 ? 1 : -1;
  for (int i = side == 1 ? 1 : last - 1; piece.kind == kNone && i >= 0 && i <= last;
       i += side == 1 ? 1 : -1) {
    polylineSegmentData(polyline, i, piece.kind, piece.line, piece.arc, status);
    if (status != 0) return 1;
    piece.segment = i;
  }
  return piece.kind == kLine || piece.kind == kArc ? 0 : 1;
}

// The ends of a straight piece as the walk runs it through the joint: from
// its far end to the joint end (at `side` 1 its start, else its end).
void straightEnds(const LineData& line, int side, double& farX, double& farY, double& jointX,
                  double& jointY) {
  const bool jointAtStart = side == 1;
  farX = jointAtStart ? line.x2 : line.x1;
  farY = jointAtStart ? line.y2 : line.y1;
  jointX = jointAtStart ? line.x1 : line.x2;
  jointY = jointAtStart ? line.y1 : line.y2;
}

// The straight run through the joint J along a straight piece whose other
// end is F.
double straightRun(RoadCentre& road, const JointPiece& piece, double jx, double jy, double fx,
                   double fy, double mostTurn, double tol) {
  return straightRunFrom(road, jx, jy, fx, fy, piece.owner, piece.polyline, piece.segment,
                         piece.away, mostTurn, tol);
}

// A straight piece meeting an arc as a chord meets its curve (joins.h): the
// deflection first, the run only when the deflection would do.
int chordArcJoint(RoadCentre& road, const JointPiece& straight, const ArcData& arc, double tol) {
  const ChordRule& rule = road.chordRule.rule;
  const LineData& l = straight.line;
  if (testChordArcJoint(l.x1, l.y1, l.x2, l.y2, arc.startX, arc.startY, arc.endX, arc.endY, arc.cx,
                        arc.cy, false, 0.0, rule, tol) != 0) {
    return 1;
  }
  // The straight's end away from the arc: the one farther from both arc ends.
  const auto far = [&](double x, double y) {
    return std::min(planeLength(x - arc.startX, y - arc.startY),
                    planeLength(x - arc.endX, y - arc.endY));
  };
  const bool firstFar = far(l.x1, l.y1) >= far(l.x2, l.y2);
  const double fx = firstFar ? l.x1 : l.x2, fy = firstFar ? l.y1 : l.y2;
  const double jx = firstFar ? l.x2 : l.x1, jy = firstFar ? l.y2 : l.y1;
  double turn = 0.0;
  lineArcTurn(l.x1, l.y1, l.x2, l.y2, arc.startX, arc.startY, arc.endX, arc.endY, arc.cx, arc.cy,
              false, tol, turn);
  const double run = straightRun(road, straight, jx, jy, fx, fy, 0.25 * std::fabs(turn), tol);
  return testChordArcJoint(l.x1, l.y1, l.x2, l.y2, arc.startX, arc.startY, arc.endX, arc.endY,
                           arc.cx, arc.cy, false, run, rule, tol);
}

// 0 when the candidate's piece continues the current piece smoothly, the
// candidate touching at its `matchSide` end. Arcs take part as stored,
// counter-clockwise, whatever way a polyline runs them; the argument orders
// are those the joint tests were tuned for. Two straights must not only lie
// in line: a candidate that runs back over the current one (a copy of it,
// or an overlap) is no continuation, whichever way either is drawn.
int testJoint(RoadCentre& road, const JointPiece& current, const JointPiece& candidate,
              int matchSide, double tol) {
  const LineData& l = current.line;
  const LineData& m = candidate.line;
  const ArcData& a = current.arc;
  const ArcData& b = candidate.arc;
  int test = 1;
  if (current.kind == kLine && candidate.kind == kLine) {
    double qx = 0.0, qy = 0.0, jx = 0.0, jy = 0.0, rx = 0.0, ry = 0.0, kx = 0.0, ky = 0.0;
    straightEnds(m, matchSide, rx, ry, kx, ky);
    // The current line meets the candidate at its end nearer the candidate's
    // matched end (the side a caller gives matters only for a polyline).
    const bool startNearer = planeLength(l.x1 - kx, l.y1 - ky) < planeLength(l.x2 - kx, l.y2 - ky);
    straightEnds(l, startNearer ? 1 : -1, qx, qy, jx, jy);
    test = testStraightContinuation(qx, qy, jx, jy, kx, ky, rx, ry, tol);
    const ChordRule& rule = road.chordRule.rule;
    if (test != 0 && mayBeChordVertex(qx, qy, jx, jy, kx, ky, rx, ry, rule)) {
      const double mostTurn = runTurnLimit(jx - qx, jy - qy, rx - kx, ry - ky);
      const double before = straightRun(road, current, jx, jy, qx, qy, mostTurn, tol);
      const double after = before <= rule.longestChord
                               ? 0.0
                               : straightRun(road, candidate, kx, ky, rx, ry, mostTurn, tol);
      test = testChordVertex(qx, qy, jx, jy, kx, ky, rx, ry, before, after, rule);
    }
  } else if (current.kind == kLine && candidate.kind == kArc) {
    test = testTangentLineArc(l.x1, l.y1, l.x2, l.y2, b.startX, b.startY, b.endX, b.endY, b.cx,
                              b.cy, false, tol);
    if (test != 0) test = chordArcJoint(road, current, b, tol);
  } else if (current.kind == kArc && candidate.kind == kLine) {
    test = testTangentLineArc(m.x1, m.y1, m.x2, m.y2, a.startX, a.startY, a.endX, a.endY, a.cx,
                              a.cy, false, tol);
    if (test != 0) test = chordArcJoint(road, candidate, a, tol);
  } else if (current.kind == kArc && candidate.kind == kArc) {
    test = testTangentArcArc(b.startX, b.startY, b.endX, b.endY, b.cx, b.cy, false, a.startX,
                             a.startY, a.endX, a.endY, a.cx, a.cy, false, tol);
  }
  return test == 0 ? 0 : 1;
}

// The piece of an accepted neighbour at the end it touches the joint by.
bool neighbourPiece(const RoadElement& next, int matchSide, JointPiece& piece) {
  switch (next.kind) {
    case kLine:
      piece.kind = kLine;
      piece.line = next.line;
      return true;
    case kArc:
      piece.kind = kArc;
      piece.arc = next.arc;
      return true;
    case kPolyline:
      return next.polyline != nullptr && polylineEndPiece(next.polyline, matchSide, piece) == 0;
    default:
      return false;
  }
}

// How far a piece reaches from the joint: its length.
double pieceLength(const JointPiece& piece) {
  if (piece.kind == kLine)
    return planeLength(piece.line.x2 - piece.line.x1, piece.line.y2 - piece.line.y1);
  const ArcData& a = piece.arc;
  return travelledArcLength(a.startX, a.startY, a.endX, a.endY, a.cx, a.cy, false);
}

// Whether two pieces leaving one joint (at their `side` ends) lie along one
// path from it: two straights in line running the same way, or two arcs of
// one circle turning the same way. One then lies over the other.
bool overlapFromJoint(const JointPiece& a, int sideA, const JointPiece& b, int sideB, double tol) {
  if (a.kind == kLine && b.kind == kLine) {
    double ax = 0.0, ay = 0.0, ajx = 0.0, ajy = 0.0, bx = 0.0, by = 0.0, bjx = 0.0, bjy = 0.0;
    straightEnds(a.line, sideA, ax, ay, ajx, ajy);
    straightEnds(b.line, sideB, bx, by, bjx, bjy);
    const double lengthA = planeLength(ax - ajx, ay - ajy);
    const double lengthB = planeLength(bx - bjx, by - bjy);
    const bool aLonger = lengthA >= lengthB;
    const double lx = aLonger ? ax - ajx : bx - bjx, ly = aLonger ? ay - ajy : by - bjy;
    const double longer = std::max(lengthA, lengthB);
    if (longer == 0.0) return false;
    // The shorter one's far end on the longer one's line, ahead of the joint.
    const double sx = aLonger ? bx - bjx : ax - ajx, sy = aLonger ? by - bjy : ay - ajy;
    const double across = (sx * ly - sy * lx) / longer;
    const double ahead = (sx * lx + sy * ly) / longer;
    return std::fabs(across) <= tol && ahead > tol;
  }
  if (a.kind == kArc && b.kind == kArc) {
    const bool sameCircle = planeLength(a.arc.cx - b.arc.cx, a.arc.cy - b.arc.cy) <= tol &&
                            std::fabs(a.arc.radius - b.arc.radius) <= tol;
    // Entered at its stored start an arc runs counter-clockwise from the joint.
    return sameCircle && (sideA == 1) == (sideB == 1);
  }
  return false;
}

// Entry i against P: its start, then its end, inside the open square of
// half-width tol, per axis and strict (not a circle). Writes the outputs of
// findEndMatch when it matches.
bool matchEntry(int i, const RoadEndEntry& entry, double px, double py, AcDbObjectId excludedId,
                double tol, int& index, AcDbObjectId& id, int& side, double& farX, double& farY) {
  if (entry.id == excludedId) return false;
  if (px - entry.startX < tol && entry.startX - px < tol && py - entry.startY < tol &&
      entry.startY - py < tol) {
    index = i;
    id = entry.id;
    side = 1;
    farX = entry.endX;
    farY = entry.endY;
    return true;
  }
  if (px - entry.endX < tol && entry.endX - px < tol && py - entry.endY < tol &&
      entry.endY - py < tol) {
    index = i;
    id = entry.id;
    side = -1;
    farX = entry.startX;
    farY = entry.startY;
    return true;
  }
  return false;
}

}  // namespace

int findEndMatch(RoadCentre& road, int firstIndex, double px, double py, AcDbObjectId excludedId,
                 double tol, int& index, AcDbObjectId& id, int& side, double& farX, double& farY) {
  // The end-point index narrows the scan to entries with an end near P, in
  // index order; the first of them that matches is the first of all.
  std::vector<EndPointCandidate>& candidates = road.scratch.candidates;
  if (endPointCandidates(road.index, road.grid, firstIndex, px, py, tol, candidates)) {
    for (const EndPointCandidate& c : candidates) {
      if (matchEntry(c.index, *c.entry, px, py, excludedId, tol, index, id, side, farX, farY)) {
        return 0;
      }
    }
    return 1;
  }
  const int count = roadEndCount(road.index);
  for (int i = firstIndex < 0 ? 0 : firstIndex; i < count; ++i) {
    if (matchEntry(i, roadEndAt(road.index, i), px, py, excludedId, tol, index, id, side, farX,
                   farY)) {
      return 0;
    }
  }
  return 1;
}

namespace {

// Every entry but `excludedId` with an end near P, in index order: what
// findEndMatch finds from index 0, then from each match's index + 1 on, with
// one look at the end-point index.
void collectEndMatches(RoadCentre& road, double px, double py, AcDbObjectId excludedId, double tol,
                       std::vector<EndMatch>& matches) {
  matches.clear();
  std::vector<EndPointCandidate>& candidates = road.scratch.candidates;
  EndMatch m{};
  if (endPointCandidates(road.index, road.grid, 0, px, py, tol, candidates)) {
    for (const EndPointCandidate& c : candidates) {
      if (matchEntry(c.index, *c.entry, px, py, excludedId, tol, m.index, m.id, m.side, m.farX,
                     m.farY)) {
        matches.push_back(m);
      }
    }
    return;
  }
  const int count = roadEndCount(road.index);
  for (int i = 0; i < count; ++i) {
    if (matchEntry(i, roadEndAt(road.index, i), px, py, excludedId, tol, m.index, m.id, m.side,
                   m.farX, m.farY)) {
      matches.push_back(m);
    }
  }
}

}  // namespace

void testCandidate(RoadCentre& road, int currentSide, RoadElement current, int matchSide,
                   double tol, AcDbObjectId candidateId, RoadElement& next, int& result) {
  // Dropped on the way out unless it is an accepted polyline.
  HeldRoadElement candidate = openRoadElement(candidateId);
  next.id = candidateId;
  next.segment = 0;
  if (!candidate.holds()) {
    next.polyline = nullptr;
    result = 1;
    return;
  }

  JointPiece currentPiece;
  currentPiece.owner = current.id;
  result = 1;
  switch (current.kind) {
    case kLine:
      currentPiece.kind = kLine;
      currentPiece.line = current.line;
      result = 0;
      break;
    case kArc:
      currentPiece.kind = kArc;
      currentPiece.arc = current.arc;
      result = 0;
      break;
    case kPolyline:
      result = current.polyline == nullptr
                   ? 1
                   : polylineEndPiece(current.polyline, currentSide, currentPiece);
      break;
    default:
      break;
  }

  if (result == 0) {
    const RoadElement& converted = candidate.get();
    JointPiece candidatePiece;
    candidatePiece.owner = converted.id;
    if (converted.kind == kLine) {
      candidatePiece.kind = kLine;
      candidatePiece.line = converted.line;
    } else if (converted.kind == kArc) {
      candidatePiece.kind = kArc;
      candidatePiece.arc = converted.arc;
    } else {
      result = polylineEndPiece(converted.polyline, matchSide, candidatePiece);
    }
    // A line of no length has no direction to continue the road in: it is
    // passed over, and the elements on either side of it meet at its point.
    if (result == 0 && candidatePiece.kind == kLine &&
        !hasPerpendicularFoot(candidatePiece.line.x1, candidatePiece.line.y1,
                              candidatePiece.line.x2, candidatePiece.line.y2)) {
      result = 1;
    }
    if (result == 0) result = testJoint(road, currentPiece, candidatePiece, matchSide, tol);
  }

  // An accepted polyline stays open for the walk that receives it.
  if (result == 0) {
    next = candidate.release();
    return;
  }
  next = candidate.get();
  next.polyline = nullptr;
}

void findBranches(RoadCentre& road, double px, double py, int currentSide, RoadElement current,
                  double tol, std::vector<RoadBranch>& branches) {
  branches.clear();
  // In index order, each entry that continues the current element smoothly,
  // unless it lies over an earlier one from the joint: then it replaces that
  // one when it reaches farther (a piece of the road drawn again over part
  // of it is a dead end, not the road; of two that reach as far, an exact
  // copy, the first is kept), and is dropped otherwise.
  // Each entry once: the same entry's other end is not tried again.
  std::vector<EndMatch>& matches = road.scratch.matches;
  collectEndMatches(road, px, py, current.id, tol, matches);
  for (const EndMatch& match : matches) {
    RoadElement candidate;
    candidate.id = match.id;
    int result = 1;
    testCandidate(road, currentSide, current, match.side, tol, match.id, candidate, result);
    if (result != 0) continue;
    bool placed = false;
    if (!branches.empty()) {
      // A rival: the pieces at the joint are read only now, as joints where
      // two elements continue the current one are rare.
      JointPiece piece;
      const bool havePiece = neighbourPiece(candidate, match.side, piece);
      for (RoadBranch& branch : branches) {
        JointPiece chosenPiece;
        if (!havePiece || !neighbourPiece(branch.next.get(), branch.matchSide, chosenPiece) ||
            !overlapFromJoint(chosenPiece, branch.matchSide, piece, match.side, tol)) {
          continue;
        }
        placed = true;
        if (pieceLength(piece) > pieceLength(chosenPiece)) {
          // The one it replaces is dropped.
          branch = RoadBranch{
              HeldRoadElement(candidate), match.farX, match.farY, match.side, true, 0, match.index};
        } else {
          releaseRoadElement(candidate);
        }
        break;
      }
    }
    if (!placed) {
      branches.push_back(RoadBranch{HeldRoadElement(candidate), match.farX, match.farY, match.side,
                                    true, 0, match.index});
    }
  }
  for (RoadBranch& branch : branches) {
    const RoadElement& next = branch.next.get();
    if (next.kind != kPolyline) continue;
    const int last = lastSegmentIndex(next.polyline);
    int reached = 0;
    int broken = 0;
    if (branch.matchSide == 1) {
      walkSmoothSegments(road, next.polyline, 0, last, 1, tol, reached, broken);
    } else {
      walkSmoothSegments(road, next.polyline, last, 0, -1, tol, reached, broken);
    }
    branch.smooth = broken == 0;
    branch.lastSegment = reached;
  }
}

void findNeighbour(RoadCentre& road, double px, double py, int currentSide, RoadElement current,
                   double tol, double& farX, double& farY, int& matchSide, RoadElement& next,
                   bool& smooth, int& lastSegment, int& status) {
  smooth = true;
  status = 1;
  // Not re-entered: nothing findBranches calls searches for branches.
  std::vector<RoadBranch>& branches = road.scratch.neighbourBranches;
  findBranches(road, px, py, currentSide, current, tol, branches);
  if (branches.empty()) return;
  for (std::size_t i = 1; i < branches.size(); ++i) branches[i].next.reset();
  RoadBranch& first = branches.front();
  next = first.next.release();  // the caller's to drop
  farX = first.farX;
  farY = first.farY;
  matchSide = first.matchSide;
  status = 0;
  if (next.kind == kPolyline) {
    smooth = first.smooth;
    lastSegment = first.lastSegment;
  }
}

void visitedIndexReplaced(VisitedList& visited, std::size_t entries) {
  visited.marks.assign(entries, 0);
  visited.listNumber = 1;
  for (Visited& listed : visited.list) {
    if (listed.entry < 0) continue;
    listed.entry = -1;
    visited.others.insert(listed.id);
  }
}

void clearVisited(VisitedList& visited) {
  std::vector<Visited>().swap(visited.list);
  visited.others.release();
  if (++visited.listNumber == 0) {
    std::fill(visited.marks.begin(), visited.marks.end(), 0);
    visited.listNumber = 1;
  }
}

bool markVisited(RoadCentre& road, AcDbObjectId id) {
  return markVisitedEntry(road.visited, roadEndEntryOf(road.index, id), id);
}

bool markVisitedEntry(VisitedList& state, int entry, AcDbObjectId id) {
  if (entry >= 0) {
    std::uint8_t& mark = state.marks[static_cast<std::size_t>(entry)];
    if (mark == state.listNumber) return true;
    if (state.others.size() != 0 && state.others.contains(id)) return true;
    mark = state.listNumber;
  } else if (!state.others.insert(id)) {
    return true;
  }
  state.list.push_back(Visited{id, entry});
  return false;
}

int markVisitedEntries(VisitedList& state, const int* entries, const AcDbObjectId* ids, int count) {
  std::vector<Visited>& list = state.list;
  const std::size_t needed = list.size() + static_cast<std::size_t>(count);
  if (needed > list.capacity()) list.reserve(std::max(needed, 2 * list.capacity()));
  for (int i = 0; i < count; ++i) {
    const int entry = entries[i];
    if (entry < 0) {
      if (markVisitedEntry(state, entry, ids[i])) return i;
      continue;
    }
    std::uint8_t& mark = state.marks[static_cast<std::size_t>(entry)];
    if (mark == state.listNumber) return i;
    if (state.others.size() != 0 && state.others.contains(ids[i])) return i;
    mark = state.listNumber;
    list.push_back(Visited{ids[i], entry});
  }
  return count;
}

void dropLastVisited(VisitedList& state) {
  std::vector<Visited>& list = state.list;
  if (list.empty()) return;
  const Visited last = list.back();
  list.pop_back();
  if (last.entry >= 0) {
    state.marks[static_cast<std::size_t>(last.entry)] = 0;
  } else {
    state.others.erase(last.id);
  }
}

void visitedAt(const VisitedList& visited, int index, AcDbObjectId& id, int& status) {
  const std::vector<Visited>& list = visited.list;
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) {
    status = 2;
    return;
  }
  id = list[static_cast<std::size_t>(index)].id;
  status = 0;
}

void releaseVisited(VisitedList& visited) {
  clearVisited(visited);
  std::vector<std::uint8_t>().swap(visited.marks);
}

}  // namespace tav

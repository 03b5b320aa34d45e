#include "station/chainage.h"

#include <cmath>
#include <vector>

#include "geometry/lengths.h"
#include "roadcentre/chain_search.h"
#include "roadcentre/element_measures.h"
#include "roadcentre/polyline_segments.h"
#include "roadcentre/road_centre.h"
#include "roadcentre/road_centre_state.h"
#include "roadcentre/road_links.h"
#include "station/point_pair.h"

namespace tav {

namespace {

// Foot and circle on one element.
void chainageOnOneElement(RoadCentre& road, double footX, double footY, const RoadElement& foot,
                          double circleX, double circleY, const RoadElement& circle, double tol,
                          double& circleChainage, double& plusDistance, int& status,
                          ChainageEnd& ended) {
  double beyond = 0.0;
  double between = 0.0;
  int direction = 1;
  bool reachesEnd = false;
  int pairStatus = 1;
  const bool measured =
      pointPairOnElement(road, footX, footY, circleX, circleY, foot, foot.segment, circle.segment,
                         tol, beyond, between, direction, reachesEnd, pairStatus);
  if (measured && foot.kind == kPolyline) {
    plusDistance = between;
    if (pairStatus != 0) {
      status = 1;
      return;
    }
    // Round a closed polyline the circle is the nearer way from the foot,
    // which may pass its first vertex: never the long way round.
    if (reachesEnd && foot.polyline->isClosed()) {
      double round = 0.0;
      elementLength(foot, 1, true, 0, tol, round);
      if (between > 0.5 * round) {
        between = round - between;
        beyond = round - beyond;
        direction = -direction;
      }
    }
    if (!reachesEnd) {
      // The smooth stretch beyond the circle ends inside the polyline.
      circleChainage = beyond;
      status = 0;
      return;
    }
  }
  plusDistance = between;
  double further = 0.0;
  chainLengthBeyond(road, foot, direction, tol, further, ended);
  // A closed polyline is a ring of its own: the count came round it to
  // where its vertices start, which is no station.
  if (foot.kind == kPolyline && foot.polyline != nullptr && foot.polyline->isClosed()) {
    ended.kind = ChainageEnd::kClosed;
  }
  circleChainage = beyond + further;
  status = 0;
}

}  // namespace

void circleToElementEnds(RoadCentre& road, double circleX, double circleY,
                         const RoadElement& circleElement, int circleEntry, double tol,
                         double& nearPart, double& farPart, bool& reachesEnd) {
  nearPart = 0.0;
  farPart = 0.0;
  reachesEnd = true;
  const int towardFoot = circleEntry == 1 ? -1 : 1;
  switch (circleElement.kind) {
    case kLine:
      lengthToLineEnd(circleX, circleY, towardFoot, circleElement.line, nearPart);
      lengthToLineEnd(circleX, circleY, -towardFoot, circleElement.line, farPart);
      break;
    case kArc:
      lengthToArcEnd(circleX, circleY, towardFoot, circleElement.arc, tol, nearPart);
      lengthToArcEnd(circleX, circleY, -towardFoot, circleElement.arc, tol, farPart);
      break;
    case kPolyline: {
      const AcDbPolyline* polyline = circleElement.polyline;
      if (polyline == nullptr) break;
      double entryX = 0.0;
      double entryY = 0.0;
      int endStatus = 0;
      elementEndPoint(circleEntry, circleElement, entryX, entryY, endStatus);
      if (endStatus != 0) break;
      // A circle on the entry vertex too is measured from it like any other:
      // the far part ends where the polyline stops running smoothly.
      const int entrySegment = circleEntry == 1 ? 0 : lastSegmentIndex(polyline);
      int direction = 1;
      bool ends = false;
      int pairStatus = 0;  // not consulted: the circle check placed the centre within reach
      pointPairOnPolyline(road, entryX, entryY, circleX, circleY, polyline, entrySegment,
                          circleElement.segment, tol, farPart, nearPart, direction, ends,
                          pairStatus);
      if (!ends) reachesEnd = false;
      break;
    }
    default:
      break;
  }
}

void computeChainage(RoadCentre& road, double footX, double footY, RoadElement footElement,
                     int circleSide, double circleX, double circleY, RoadElement circleElement,
                     int circleEntry, double tol, double& circleChainage, double& plusDistance,
                     int& status, ChainageEnd& ended) {
  ended = ChainageEnd();
  if (footElement.id == circleElement.id) {
    chainageOnOneElement(road, footX, footY, footElement, circleX, circleY, circleElement, tol,
                         circleChainage, plusDistance, status, ended);
    return;
  }

  const double footPart = lengthToElementEnd(footX, footY, footElement, footElement.segment,
                                             circleSide == 1 ? -1 : 1, tol);
  // Reads the visited list before anything below refills it.
  double middle = 0.0;
  walkedInteriorLength(road, tol, middle);

  double nearPart = 0.0;
  double farPart = 0.0;
  bool measureBeyond = true;
  circleToElementEnds(road, circleX, circleY, circleElement, circleEntry, tol, nearPart, farPart,
                      measureBeyond);

  if (measureBeyond) {
    double further = 0.0;
    chainLengthBeyond(road, circleElement, circleEntry == 1 ? 1 : -1, tol, further, ended);
    circleChainage = farPart + further;
  } else {
    circleChainage = farPart;
  }
  plusDistance = nearPart + middle + footPart;
  status = 0;
}

bool roadRingLength(RoadCentre& road, const RoadElement& element, double tol, double& length) {
  double forward = 0.0, backward = 0.0;
  ChainageEnd forwardEnd, backwardEnd;
  chainLengthBeyond(road, element, 1, tol, forward, forwardEnd);
  chainLengthBeyond(road, element, -1, tol, backward, backwardEnd);
  if (forwardEnd.kind != ChainageEnd::kClosed || backwardEnd.kind != ChainageEnd::kClosed) {
    return false;
  }
  // Round the same ring both ways the same elements are summed, in the
  // other order: a loop met from a tail or a fork taken differently
  // either way gives two lengths.
  if (std::fabs(forward - backward) > tol) return false;
  double own = 0.0;
  elementLength(element, 1, true, 0, tol, own);
  length = own + forward;
  return true;
}

void walkedInteriorLength(RoadCentre& road, double tol, double& length) {
  length = 0.0;
  dropLastVisited(road.visited);
  // Index 0 is the foot element, measured separately.
  for (int i = 1;; ++i) {
    AcDbObjectId id;
    int listed = 0;
    visitedAt(road.visited, i, id, listed);
    if (listed != 0) break;
    const HeldRoadElement element = openRoadElement(id);
    if (!element.holds()) continue;
    double part = 0.0;
    elementLength(element.get(), 1, true, 0, tol, part);
    length += part;
  }
}

namespace {

// The far end of the last segment a walk reached smoothly in a polyline it
// entered at `matchSide`: where a break inside it stops the walk.
void breakPoint(const AcDbPolyline* polyline, int matchSide, int lastSegment, double& x,
                double& y) {
  AcGePoint2d point;
  const unsigned vertex = static_cast<unsigned>(matchSide == 1 ? lastSegment + 1 : lastSegment);
  if (polyline != nullptr && polyline->getPointAt(vertex, point) == Acad::eOk) {
    x = point.x;
    y = point.y;
  }
}

// The walk ended at P, past the element `last`: stopped when another
// road-centre element touches P, else the road's end.
void endedAt(RoadCentre& road, double px, double py, AcDbObjectId last, double tol,
             ChainageEnd& end) {
  int index = 0;
  AcDbObjectId id;
  int side = 1;
  double farX = 0.0, farY = 0.0;
  end.kind = findEndMatch(road, 0, px, py, last, tol, index, id, side, farX, farY) == 0
                 ? ChainageEnd::kStopped
                 : ChainageEnd::kRoadEnd;
  end.x = px;
  end.y = py;
}

void forkAt(double x, double y, ChainageEnd& end) {
  if (end.passedFork) return;
  end.passedFork = true;
  end.forkX = x;
  end.forkY = y;
}

// Whether more than one element continues `element` smoothly at P.
bool forksAt(RoadCentre& road, double px, double py, int side, const RoadElement& element,
             double tol) {
  std::vector<RoadBranch>& branches = road.scratch.chainageBranches;
  findBranches(road, px, py, side, element, tol, branches);
  for (RoadBranch& branch : branches) branch.next.reset();
  return branches.size() > 1;
}

// Adds the lengths of the stretches that follow link `number` and moves
// `number` to the last link passed; true when the walk came to an element
// it had counted before (a closed road centre).
bool passStretches(RoadCentre& road, int& number, double& length, double tol) {
  for (;;) {
    const RoadStretch stretch = roadStretchAfter(road, number, tol);
    if (stretch.count == 0) return false;
    const int listed = markVisitedEntries(road.visited, roadStretchEntries(road, stretch),
                                          roadStretchIds(road, stretch), stretch.count);
    const double* lengths = roadStretchLengths(road, stretch);
    for (int i = 0; i < listed; ++i) length += lengths[i];
    if (listed > 0) number = roadStretchLinkAt(road, stretch.first + listed - 1);
    if (listed < stretch.count) return true;
  }
}

}  // namespace

void chainLengthBeyond(RoadCentre& road, RoadElement element, int end, double tol, double& length,
                       ChainageEnd& ended) {
  length = 0.0;
  ended = ChainageEnd();
  const int side = end == 1 ? -1 : 1;
  clearVisited(road.visited);
  const int entry = linkedEntryOf(road, element);
  markVisited(road, element.id);
  double joinX = 0.0;
  double joinY = 0.0;
  int endStatus = 0;
  elementEndPoint(side, element, joinX, joinY, endStatus);
  if (endStatus != 0) return;

  if (entry >= 0) {
    // The same elements in the same order by the remembered links, each
    // with the length the walk below measures.
    // Where the walk leaves the element the link `before` reached (the
    // circle's element itself for -1): read only where it is needed, as the
    // index entries lie all over memory.
    const auto leftBy = [&](int before, double& x, double& y, AcDbObjectId& id) {
      if (before < 0) {
        x = joinX, y = joinY, id = element.id;
        return;
      }
      const RoadLink& reachedBy = roadLinkAt(road, before);
      const RoadEndEntry& reached = roadEndAt(road.index, reachedBy.next);
      x = reachedBy.matchSide == 1 ? reached.endX : reached.startX;
      y = reachedBy.matchSide == 1 ? reached.endY : reached.startY;
      id = reachedBy.nextId;
    };
    double atX = joinX, atY = joinY;
    AcDbObjectId lastId = element.id;
    int before = -1;
    for (int number = roadLinkFrom(road, entry, side, tol);;
         number = roadLinkAfter(road, number, tol)) {
      const RoadLink& link = roadLinkAt(road, number);
      if (link.fork >= 0) {
        leftBy(before, atX, atY, lastId);
        forkAt(atX, atY, ended);
      }
      if (link.next < 0) {
        leftBy(before, atX, atY, lastId);
        endedAt(road, atX, atY, lastId, tol, ended);
        return;
      }
      if (markVisitedEntry(road.visited, link.next, link.nextId)) {
        ended.kind = ChainageEnd::kClosed;
        return;
      }
      length += link.length;
      before = number;
      if (!link.smooth) {
        leftBy(before, atX, atY, lastId);
        const HeldRoadElement broken = openRoadEntry(road, link.next);
        if (broken.holds()) {
          breakPoint(broken.get().polyline, link.matchSide, link.lastSegment, atX, atY);
        }
        ended.kind = ChainageEnd::kStopped;
        ended.x = atX;
        ended.y = atY;
        return;
      }
      // Stretches without an end, a fork or a break, element by element as
      // above: the same lengths added in the same order. (`link` may move.)
      if (passStretches(road, number, length, tol)) {
        ended.kind = ChainageEnd::kClosed;
        return;
      }
      before = number;
    }
  }

  double farX = 0.0;
  double farY = 0.0;
  int matchSide = 1;
  RoadElement next;
  bool smooth = true;
  int lastSegment = 0;
  int found = 1;
  if (forksAt(road, joinX, joinY, side, element, tol)) forkAt(joinX, joinY, ended);
  findNeighbour(road, joinX, joinY, side, element, tol, farX, farY, matchSide, next, smooth,
                lastSegment, found);
  double atX = joinX, atY = joinY;
  AcDbObjectId lastId = element.id;
  while (found == 0) {
    if (markVisited(road, next.id)) {
      // A closed road centre has led back to an element already counted.
      ended.kind = ChainageEnd::kClosed;
      releaseRoadElement(next);
      return;
    }
    double part = 0.0;
    elementLength(next, matchSide == 1 ? -1 : 1, smooth, lastSegment, tol, part);
    length += part;
    if (!smooth) {
      breakPoint(next.polyline, matchSide, lastSegment, atX, atY);
      ended.kind = ChainageEnd::kStopped;
      ended.x = atX;
      ended.y = atY;
      releaseRoadElement(next);
      return;
    }
    // `next` must stay open while the search reads its end segment.
    const RoadElement passed = next;
    const int leaveSide = matchSide == 1 ? -1 : 1;
    lastSegment = 0;
    atX = farX;
    atY = farY;
    lastId = passed.id;
    if (forksAt(road, farX, farY, leaveSide, passed, tol)) forkAt(farX, farY, ended);
    findNeighbour(road, farX, farY, leaveSide, passed, tol, farX, farY, matchSide, next, smooth,
                  lastSegment, found);
    releaseRoadElement(passed);
  }
  endedAt(road, atX, atY, lastId, tol, ended);
}

}  // namespace tav

#include "station/road_walk.h"

#include "roadcentre/chain_search.h"
#include "roadcentre/polyline_segments.h"
#include "roadcentre/road_links.h"

namespace tav {

RoadWalk beginRoadWalk(const RoadElement& start) {
  RoadWalk walk;
  walk.current = start;
  walk.entry = linkedEntryOf(start);
  clearVisited();
  markVisited(start.id);
  return walk;
}

bool openWalkElement(RoadWalk& walk) {
  if (walk.opened) return walk.current.kind != kNone;
  walk.opened = true;
  RoadElement element;
  if (!openRoadEntry(walk.entry, element)) {
    walk.current.kind = kNone;
    walk.current.polyline = nullptr;
    return false;
  }
  walk.current = element;
  return true;
}

void dropWalkElement(RoadWalk& walk) {
  if (!walk.currentIsStart && walk.opened) releaseRoadElement(walk.current);
}

namespace {

// The step by a remembered link from current's road-end entry.
bool stepByLink(RoadWalk& walk, int side, double tol, bool keepCurrent) {
  const int number =
      walk.link < 0 ? roadLinkFrom(walk.entry, side, tol) : roadLinkAfter(walk.link, tol);
  if (!keepCurrent) dropWalkElement(walk);
  const RoadLink& link = roadLinkAt(number);
  if (link.next < 0) return false;
  if (markVisitedEntry(link.next, link.nextId)) return false;
  // Only what the walk knows without opening it: its line or arc data are
  // written when it is opened.
  walk.current.id = link.nextId;
  walk.current.kind = link.kind;
  walk.current.polyline = nullptr;
  walk.current.segment = 0;
  walk.opened = false;
  walk.entry = link.next;
  walk.link = number;
  walk.box = link.box;
  walk.currentIsStart = false;
  walk.mayContinue = link.smooth;
  walk.matchSide = link.matchSide;
  walk.lastSegment = link.lastSegment;
  return true;
}

}  // namespace

bool stepToNeighbour(RoadWalk& walk, const RoadElement& start, int pass, double tol,
                     bool keepCurrent) {
  int side = 1;
  double joinX = 0.0;
  double joinY = 0.0;
  if (walk.currentIsStart) {
    side = pass == 1 ? 1 : -1;
    int endStatus = 0;
    elementEndPoint(side, start, joinX, joinY, endStatus);
    if (endStatus != 0) return false;
  } else {
    // Entered at its start, the walk leaves through its end, and the other way.
    joinX = walk.farX;
    joinY = walk.farY;
    side = walk.matchSide == 1 ? -1 : 1;
  }
  if (walk.entry >= 0) return stepByLink(walk, side, tol, keepCurrent);

  RoadElement next;
  bool smooth = true;
  int lastSegment = 0;
  int matchSide = 1;
  int found = 1;
  findNeighbour(joinX, joinY, side, walk.current, tol, walk.farX, walk.farY, matchSide, next,
                smooth, lastSegment, found);
  if (!walk.currentIsStart && !keepCurrent) releaseRoadElement(walk.current);
  if (found != 0) return false;
  if (markVisited(next.id)) {
    releaseRoadElement(next);
    return false;
  }
  walk.current = next;
  walk.currentIsStart = false;
  walk.mayContinue = smooth;
  walk.matchSide = matchSide;
  walk.lastSegment = lastSegment;
  return true;
}

}  // namespace tav

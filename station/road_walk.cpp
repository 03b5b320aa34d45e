#include "station/road_walk.h"

#include "roadcentre/chain_search.h"
#include "roadcentre/polyline_segments.h"

namespace tav {

RoadWalk beginRoadWalk(const RoadElement& start) {
  RoadWalk walk;
  walk.current = start;
  clearVisited();
  markVisited(start.id);
  return walk;
}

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

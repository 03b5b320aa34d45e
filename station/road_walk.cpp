#include "station/road_walk.h"

#include <utility>

#include "roadcentre/chain_search.h"
#include "roadcentre/foot_box.h"
#include "roadcentre/polyline_segments.h"
#include "roadcentre/road_centre_state.h"
#include "roadcentre/road_element.h"
#include "roadcentre/road_links.h"

namespace tav {

RoadWalk beginRoadWalk(RoadCentre& road, const RoadElement& start) {
  RoadWalk walk;
  walk.road = &road;
  walk.current = start;
  walk.entry = linkedEntryOf(road, start);
  clearVisited(road.visited);
  markVisited(road, start.id);
  return walk;
}

bool openWalkElement(RoadWalk& walk) {
  if (walk.opened) return walk.current.kind != kNone;
  walk.opened = true;
  HeldRoadElement element = openRoadEntry(*walk.road, walk.entry);
  if (!element.holds()) {
    walk.current.kind = kNone;
    walk.current.polyline = nullptr;
    return false;
  }
  walk.current = element.release();  // dropped as the walk drops it
  return true;
}

void dropWalkElement(RoadWalk& walk) {
  if (!walk.currentIsStart && walk.opened) releaseRoadElement(walk.current);
}

namespace {

constexpr int kMostBranches = 256;

// Stands on the neighbour of link `number`, with only what the walk knows
// without opening it: its line or arc data are written when it is opened.
inline void standOnLink(RoadWalk& walk, int number, const RoadLink& link) {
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
}

// Onto the neighbour of link `number`, unless it was reached before.
inline bool enterByLink(RoadWalk& walk, int number, const RoadLink& link) {
  if (link.next < 0) return false;
  if (markVisitedEntry(walk.road->visited, link.next, link.nextId)) return false;
  standOnLink(walk, number, link);
  return true;
}

// The step by a remembered link from current's road-end entry; the other
// branches of a fork are kept for resumeAtFork.
bool stepByLink(RoadWalk& walk, int side, double tol, bool keepCurrent) {
  RoadCentre& road = *walk.road;
  const int number = walk.link < 0 ? roadLinkFrom(road, walk.entry, side, tol)
                                   : roadLinkAfter(road, walk.link, tol);
  if (!keepCurrent) dropWalkElement(walk);
  const RoadLink& link = roadLinkAt(road, number);
  if (link.fork >= 0) {
    for (int other = link.fork; other >= 0; other = roadLinkAt(road, other).fork) {
      RoadWalk::Branch branch;
      branch.visited = visitedCount(road.visited);
      branch.link = other;
      walk.pending.push_back(branch);
      walk.passedFork = true;
    }
  }
  return enterByLink(walk, number, link);
}

}  // namespace

bool passStretchBeyond(RoadWalk& walk, double px, double py, double reach, double tol,
                       bool keepCurrent) {
  if (walk.entry < 0 || walk.link < 0 || walk.currentIsStart || !walk.mayContinue ||
      walk.passedFork) {
    return false;
  }
  RoadCentre& road = *walk.road;
  // Each stretch ends where the next one starts.
  int last = -1;
  for (bool stopped = false; !stopped;) {
    const RoadStretch stretch = roadStretchAfter(road, last < 0 ? walk.link : last, tol);
    if (stretch.count == 0 || !(footBoxDistanceSquared(stretch.box, px, py) > reach)) break;
    const int listed = markVisitedEntries(road.visited, roadStretchEntries(road, stretch),
                                          roadStretchIds(road, stretch), stretch.count);
    if (listed > 0) last = roadStretchLinkAt(road, stretch.first + listed - 1);
    stopped = listed < stretch.count;  // the next step ends the pass there
  }
  if (last < 0) return false;
  if (!keepCurrent) dropWalkElement(walk);
  // Stands on the last element passed, as if the walk had stepped to it.
  standOnLink(walk, last, roadLinkAt(road, last));
  return true;
}

bool resumeAtFork(RoadWalk& walk) {
  RoadCentre& road = *walk.road;
  while (!walk.pending.empty() && walk.resumed < kMostBranches) {
    const RoadWalk::Branch branch = walk.pending.back();
    walk.pending.pop_back();
    ++walk.resumed;
    while (visitedCount(road.visited) > branch.visited) dropLastVisited(road.visited);
    if (branch.link >= 0) {
      if (enterByLink(walk, branch.link, roadLinkAt(road, branch.link))) return true;
      continue;
    }
    if (markVisited(road, branch.id)) continue;
    HeldRoadElement element = openRoadElement(branch.id);
    if (!element.holds()) continue;
    walk.current = element.release();  // dropped as the walk drops it
    walk.currentIsStart = false;
    walk.opened = true;
    walk.entry = -1;
    walk.link = -1;
    walk.box = FootBox();
    walk.farX = branch.farX;
    walk.farY = branch.farY;
    walk.matchSide = branch.matchSide;
    walk.mayContinue = branch.smooth;
    walk.lastSegment = branch.lastSegment;
    return true;
  }
  return false;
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
  if (walk.entry >= 0) return stepByLink(walk, side, tol, keepCurrent);

  // Every branch where the road forks; the first is taken, the others kept
  // (closed) for resumeAtFork.
  RoadCentre& road = *walk.road;
  std::vector<RoadBranch>& branches = road.scratch.walkBranches;
  findBranches(road, joinX, joinY, side, walk.current, tol, branches);
  if (!walk.currentIsStart && !keepCurrent) releaseRoadElement(walk.current);
  if (branches.empty()) return false;
  for (std::size_t i = 1; i < branches.size(); ++i) {
    RoadWalk::Branch kept;
    kept.visited = visitedCount(road.visited);
    kept.id = branches[i].next.get().id;
    kept.matchSide = branches[i].matchSide;
    kept.farX = branches[i].farX;
    kept.farY = branches[i].farY;
    kept.smooth = branches[i].next.get().kind != kPolyline || branches[i].smooth;
    kept.lastSegment = branches[i].lastSegment;
    walk.pending.push_back(kept);
    walk.passedFork = true;
    branches[i].next.reset();
  }
  RoadBranch& first = branches.front();
  HeldRoadElement next = std::move(first.next);
  walk.farX = first.farX;
  walk.farY = first.farY;
  const int matchSide = first.matchSide;
  const bool smooth = next.get().kind != kPolyline || first.smooth;
  const int lastSegment = first.lastSegment;
  if (markVisited(road, next.get().id)) return false;  // dropped on the way out
  walk.current = next.release();                       // dropped as the walk drops it
  walk.currentIsStart = false;
  walk.mayContinue = smooth;
  walk.matchSide = matchSide;
  walk.lastSegment = lastSegment;
  return true;
}

}  // namespace tav

// One pass of a walk along the road centre, as the foot search and the
// station circle check make it: from a start element out through its start
// point (pass 1) or its end point (pass 2), then from element to element
// through smooth joins, each element reached once (the visited list).
//
// A walk from an element of the road-end index steps by the remembered
// links (roadcentre/road_links.h) and does not open the elements it reaches
// until the caller asks for one (openWalkElement); any other walk opens
// each element as the chain search finds it.
//
// Ownership: the start element is the caller's and never dropped here. An
// element the walk opened is dropped when the walk moves on from it, unless
// the caller keeps it (the foot search keeps the best foot's).
#pragma once

#include <vector>

#include "roadcentre/foot_box.h"
#include "roadcentre/road_element.h"

namespace tav {

struct RoadCentre;

struct RoadWalk {
  RoadCentre* road = nullptr;     // the run state it walks in (its index, links and visited list)
  RoadElement current;            // the element the walk stands on
  bool currentIsStart = true;     // still on the caller's start element
  bool mayContinue = true;        // false when current has a break inside it
  double farX = 0.0, farY = 0.0;  // the end of current the walk leaves by (without links)
  int matchSide = 1;              // the side of current the walk entered it at
  int lastSegment = 0;            // for a polyline entered with a break: last segment reached
  int entry = -1;                 // current's road-end entry when the walk steps by links, else -1
  int link = -1;                  // then the link it reached current by (-1 on the start element)
  FootBox box;                    // and the box of current's feet (unbounded on the start element)
  bool opened = true;             // current's geometry is there (and a polyline open)
  // The branches not taken where the road forked (a walk takes the first
  // and keeps the others): how many elements the visited list held at the
  // fork (the way to it), and the branch's link, or for a walk without
  // links its first element as the chain search found it (closed again).
  struct Branch {
    int visited = 0;
    int link = -1;
    AcDbObjectId id;
    int matchSide = 1;
    double farX = 0.0, farY = 0.0;
    bool smooth = true;
    int lastSegment = 0;
  };
  std::vector<Branch> pending;
  bool passedFork = false;  // the walk passed a joint where the road forks
  int resumed = 0;          // branches taken up so far
};

// A pass starts on a fresh copy of the start element with the visited list
// holding only it.
RoadWalk beginRoadWalk(RoadCentre& road, const RoadElement& start);

// Makes current's geometry available, opening it when the walk reached it
// by a link: true then, the element to be dropped as the walk drops it;
// false when it can no longer be opened (current then has no geometry).
bool openWalkElement(RoadWalk& walk);

// Drops current when the walk opened it and it is not the start element.
void dropWalkElement(RoadWalk& walk);

// Moves to the element that continues the current one smoothly at the end
// the walk leaves it by. Drops the element left unless keepCurrent. False
// when the pass ends here: the start element has no such end point, no
// neighbour joins smoothly, or the neighbour was reached before (it is then
// dropped).
bool stepToNeighbour(RoadWalk& walk, const RoadElement& start, int pass, double tol,
                     bool keepCurrent);

// Passes over the stretch of road that follows current (road_links.h) when
// every foot on it lies farther from P than `reach` (squared), as a walk
// that looked at each element's foot box in turn would: each element is
// marked visited, and the walk stops on the last one, or on the one before
// an element reached before (where the next step ends the pass). Drops the
// element it leaves unless keepCurrent. Only on a walk by links, past its
// start element, that passed no fork. True when it moved; the walk then
// stands on an element not opened, whose box lies beyond `reach`.
bool passStretchBeyond(RoadWalk& walk, double px, double py, double reach, double tol,
                       bool keepCurrent);

// Goes on down a branch not taken at a fork, when the walk has one left:
// the visited list is cut back to the way to the fork, and the walk stands
// on the branch's first element. The element the walk stood on must have
// been dropped (or kept by the caller). False when no branch is left (or
// after 256 branches, so that a drawing of many forks cannot hold it up).
bool resumeAtFork(RoadWalk& walk);

}  // namespace tav

// The chain search: which road-centre element continues a given element
// smoothly at one of its ends, and the visited list with which walks along
// the road centre record the elements they passed so that a closed road
// centre is walked only once.
//
// Ownership: an accepted polyline neighbour comes back open for read in
// next.polyline; the caller drops it once (releaseRoadElement). Rejected
// candidates are closed here. The visited list is a part of the road-centre
// run state (RoadCentre), emptied by every walk and released at unload.
#pragma once

#include <cstdint>
#include <vector>

#include "hostapi/host.h"
#include "roadcentre/id_set.h"
#include "roadcentre/road_element.h"

namespace tav {

struct RoadCentre;

// Looks through the road-end index from `firstIndex` on for an entry other
// than `excludedId` with an end inside the open square of half-width tol
// around P, an entry's start tried before its end. Returns 0 with the
// entry's index, id, the side it touches (1 its start, -1 its end) and its
// other end; returns 1 (outputs unchanged) when there is none.
int findEndMatch(RoadCentre& road, int firstIndex, double px, double py, AcDbObjectId excludedId,
                 double tol, int& index, AcDbObjectId& id, int& side, double& farX, double& farY);

// Opens the candidate by id, converts it into `next` (id set, segment 0) and
// tests the joint with the current element at its `currentSide` end (1 its
// start, else its end), the candidate touching at `matchSide`. result 0:
// smooth, and a polyline candidate stays open in next.polyline. Otherwise
// result 1 (or 2 when an end segment cannot be read), the candidate closed
// and next.polyline null.
void testCandidate(RoadCentre& road, int currentSide, RoadElement current, int matchSide,
                   double tol, AcDbObjectId candidateId, RoadElement& next, int& result);

// The first entry in index order that touches P and joins the current
// element smoothly at its `currentSide` end (two straights: in line, and not
// running back over the current one), unless a later such entry lies over
// it from P and reaches farther (a piece of the road drawn again over it). Status 0 with the
// neighbour's far end, its match side, the neighbour (segment 0), and for a polyline neighbour
// whether it runs smoothly through to its far end (smooth) and the last segment reached smoothly
// from the matched end (lastSegment; not written for a line or arc, smooth then true). Status 1: no
// neighbour; the other outputs must not be read and hold nothing to drop.
void findNeighbour(RoadCentre& road, double px, double py, int currentSide, RoadElement current,
                   double tol, double& farX, double& farY, int& matchSide, RoadElement& next,
                   bool& smooth, int& lastSegment, int& status);

// One smooth continuation of an element at a joint, as findNeighbour reports
// it; a polyline stays open in `next` until the branch is dropped or the
// caller takes it over.
struct RoadBranch {
  HeldRoadElement next;
  double farX = 0.0, farY = 0.0;
  int matchSide = 1;
  bool smooth = true;
  int lastSegment = 0;
  int entry = -1;  // its entry in the road-end index
};

// Every element that continues the current one smoothly at P, as
// findNeighbour would find it alone: a fork (a ramp leaving the road
// tangentially, two roads merging) has two or more. The first is
// findNeighbour's neighbour; a later one that lies over an earlier one from
// the joint (a piece drawn again) is no branch of its own but replaces that
// one when it reaches farther, as in findNeighbour. Empty when none.
void findBranches(RoadCentre& road, double px, double py, int currentSide, RoadElement current,
                  double tol, std::vector<RoadBranch>& branches);

// One entry touching a point, as findEndMatch reports it.
struct EndMatch {
  int index;
  AcDbObjectId id;
  int side;
  double farX, farY;
};

// The elements a walk has passed, in order, with whether an element is
// listed in constant time, since a walk asks at every step: elements of the
// road-end index by a mark per entry (the list's number, so that emptying
// the list clears every mark at once), others by a set of ids. A byte per
// mark keeps the marks of a long road in the cache: they are cleared one in
// 255 times the list is emptied.
struct VisitedList {
  // One visited element: its id and its entry in the road-end index (-1
  // when it has none).
  struct Visited {
    AcDbObjectId id;
    int entry;
  };
  std::vector<Visited> list;
  std::uint8_t listNumber = 1;
  std::vector<std::uint8_t> marks;  // one per entry of the road-end index; listNumber when listed
  IdSet others;
};

// The road-end index was replaced by one of `entries` entries: the listed
// elements move to the set of ids, so that the list keeps its meaning.
void visitedIndexReplaced(VisitedList& visited, std::size_t entries);
// Empties the visited list and gives its storage back.
void clearVisited(VisitedList& visited);
// True when id is already listed (list unchanged); else appends it, false.
bool markVisited(RoadCentre& road, AcDbObjectId id);
// The same for an element whose entry in the road-end index the caller
// knows (roadEndEntryOf(id), -1 for none), saving the look-up.
bool markVisitedEntry(VisitedList& visited, int entry, AcDbObjectId id);
// markVisitedEntry for each of `count` elements in turn, up to the first
// already listed: how many were listed before it (count when none was).
int markVisitedEntries(VisitedList& visited, const int* entries, const AcDbObjectId* ids,
                       int count);
// Removes the last id; nothing on an empty list.
void dropLastVisited(VisitedList& visited);
// Status 0 and the id at 0-based `index`; status 2 (id unchanged) when the
// index is negative or not below the number of entries.
void visitedAt(const VisitedList& visited, int index, AcDbObjectId& id, int& status);
inline int visitedCount(const VisitedList& visited) {
  return static_cast<int>(visited.list.size());
}
// Module unload: clearVisited, and the marks' storage given back too.
void releaseVisited(VisitedList& visited);

}  // namespace tav

// Remembered answers of the chain search. While the road centre stays as
// it was collected, the neighbour that continues an element at one of its
// ends never changes, so the first walk that asks keeps the answer, with what
// later walks need of the neighbour: its kind, the box that holds its feet
// and its length as a walk entering it there measures it. Later walks along
// the same road then step from element to element without opening and
// testing each one again, and come to the same elements in the same order.
//
// The answers belong to the road-end index they were found in: a
// collection that finds the road centre changed (roadEndGeneration), a
// release of the index, or another tolerance discards them, and a run that
// finds the same road centre as the run before keeps them. Nothing may
// change a road-centre element between a collection and the walks that
// follow it; within a command run the module itself only adds texts and a
// layer.
//
// Ownership: module-level state owned here; between calls it holds no open
// objects. Released at unload.
#pragma once

#include "roadcentre/foot_box.h"
#include "roadcentre/road_element.h"

namespace tav {

// The element that continues an entry smoothly at one end, as findNeighbour
// finds it from that end point.
struct RoadLink {
  int next = -1;        // its entry in the road-end index; -1: none joins smoothly
  // Where the road forks at this joint (findBranches finds more than one
  // continuation): the number of the link to the next branch there, whose
  // own fork leads on to the one after it; -1 for none. (Beside `next`,
  // where it costs no room: walks read links one after another.)
  int fork = -1;
  AcDbObjectId nextId;  // its id
  int kind = kNone;     // its RoadElementKind
  int matchSide = 1;    // the side it is entered at: 1 its start, -1 its end
  bool smooth = true;   // a polyline that runs smoothly through to its far end
  int lastSegment = 0;  // for a polyline with a break: the last segment reached
  double length = 0.0;  // elementLength entering at matchSide, whole when smooth
  FootBox box;          // footBoxOf the neighbour
};

// Links are numbered in the order they were first found, which is the order
// of the road for the walk that found them, so that later walks read them
// one after another.

// The number of the link leaving entry `index` through its start (side 1)
// or its end (any other side), found on first use with findNeighbour at
// that end point and tolerance tol. REQUIRES: 0 <= index < roadEndCount().
int roadLinkFrom(int index, int side, double tol);

// The link leaving the neighbour of link `number` through its far end: the
// next step of a walk. REQUIRES: roadLinkAt(number).next >= 0.
int roadLinkAfter(int number, double tol);

// The link with that number. REQUIRES: a number given by the two above
// since the index was last rebuilt or the tolerance changed.
const RoadLink& roadLinkAt(int number);

// Opens the entry's element for read and converts it (segment 0): true with
// `element` to be dropped by releaseRoadElement; false, nothing open, when
// it cannot be opened or converted.
bool openRoadEntry(int index, RoadElement& element);

// The entry of `element` when walks from it may use the remembered links:
// it is listed in the road-end index and is the same as that entry's
// element (kind, geometry, polyline). -1 otherwise.
int linkedEntryOf(const RoadElement& element);

// Discards every answer and gives the storage back (module unload).
void releaseRoadLinks();

// With false, linkedEntryOf answers -1, so that every walk searches at each
// step as without links: for comparing the two. True by default.
void setRoadLinksEnabled(bool enabled);

}  // namespace tav

// Remembered answers of the chain search. While the road centre stays as
// it was collected, the neighbour that continues an element at one of its
// ends never changes, so the first walk that asks keeps the answer, with what
// later walks need of the neighbour: its kind, the box that holds its feet
// and its length as a walk entering it there measures it. Later walks along
// the same road then step from element to element without opening and
// testing each one again, and come to the same elements in the same order.
//
// The answers (RoadLinks) belong to the road-end index they were found in
// and to one tolerance and chord rule: the run state holds them for its
// index and drops them when a collection finds the road centre changed, when
// the index is released or the chord rule changes, and a walk that asks with
// another tolerance gets a fresh set. A run that finds the same road centre
// as the run before keeps them. Nothing may change a road-centre element
// between a collection and the walks that follow it; within a command run
// the module itself only adds texts and a layer.
//
// Ownership: a part of the road-centre run state (RoadCentre); between calls it
// holds no open objects. Released at unload.
#pragma once

#include <vector>

#include "roadcentre/foot_box.h"
#include "roadcentre/road_element.h"

namespace tav {

struct RoadCentre;

// The element that continues an entry smoothly at one end, as findNeighbour
// finds it from that end point.
struct RoadLink {
  int next = -1;  // its entry in the road-end index; -1: none joins smoothly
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

// A stretch of road a walk passes through without a stop or a choice: the
// links that follow one link one after another, none at an end, a fork or
// a break, with the box that holds the feet of all their elements. A walk
// whose feet so far are nearer than the box may pass over the whole
// stretch at once, and a walk that sums lengths may add them in a row.
struct RoadStretch {
  FootBox box;
  int first = 0;  // its links: roadStretchLinkAt(first) to (first + count - 1), in walk order
  int count = 0;  // 0: no stretch follows that link
};

// The links and stretches found for one road-end index with one tolerance
// and one chord rule: the tolerance is fixed at its making, and the run
// state drops it when the index or the rule is replaced. Read only through
// the functions below.
struct RoadLinks {
  RoadLinks(double linkTol, std::size_t entries) : tol(linkTol), numbers(2 * entries, -1) {}

  // A link and the number of the link that follows it, once known, and the
  // stretch that follows it: -1 not looked for yet, -3 the same where a
  // stretch that reached its most links ended (the next one starts there),
  // -2 none, else its number.
  struct Stored {
    RoadLink link;
    int after = -1;
    int stretch = -1;
  };

  const double tol;
  std::vector<int> numbers;  // two per entry, leaving by its start, by its end; -1 not found yet
  std::vector<Stored> links;
  std::vector<RoadStretch> stretches;
  // The links of every stretch, one after another, and the entries and ids
  // they reach.
  std::vector<int> stretchLinks;
  std::vector<int> stretchEntries;
  std::vector<AcDbObjectId> stretchIds;
  std::vector<double> stretchLengths;
  bool findingReverse = false;  // roadLinkFrom is finding the way back
};

// How the run uses links; settings for tests and the benchmarks.
struct RoadLinkSettings {
  bool enabled = true;      // see setRoadLinksEnabled
  int stretchSpacing = 64;  // see setRoadStretchSpacing
};

// The number of the link leaving entry `index` through its start (side 1)
// or its end (any other side), found on first use with findNeighbour at
// that end point and tolerance tol. REQUIRES: 0 <= index < roadEndCount().
int roadLinkFrom(RoadCentre& road, int index, int side, double tol);

// The link leaving the neighbour of link `number` through its far end: the
// next step of a walk. REQUIRES: roadLinkAt(number).next >= 0.
int roadLinkAfter(RoadCentre& road, int number, double tol);

// The link with that number. REQUIRES: a number given by the two above
// since the index was last rebuilt or the tolerance changed.
const RoadLink& roadLinkAt(const RoadCentre& road, int number);

// The stretch that follows link `number`, found on first use (with the
// links it needs). Stretches start only at some elements, the same for
// every walk, so that walks from anywhere share them. REQUIRES: a number
// given for the current index and tolerance, as for roadLinkAfter.
RoadStretch roadStretchAfter(RoadCentre& road, int number, double tol);
int roadStretchLinkAt(const RoadCentre& road, int position);
// The entries and ids its links reach, in walk order (count of each); valid
// until the next stretch is found.
const int* roadStretchEntries(const RoadCentre& road, const RoadStretch& stretch);
const AcDbObjectId* roadStretchIds(const RoadCentre& road, const RoadStretch& stretch);
// And the links' lengths (RoadLink::length), in the same order.
const double* roadStretchLengths(const RoadCentre& road, const RoadStretch& stretch);

// Opens the entry's element for read and converts it (segment 0), into the
// holder; empty, nothing open, when it cannot be opened or converted.
HeldRoadElement openRoadEntry(const RoadCentre& road, int index);

// The entry of `element` when walks from it may use the remembered links:
// it is listed in the road-end index and is the same as that entry's
// element (kind, geometry, polyline). -1 otherwise.
int linkedEntryOf(const RoadCentre& road, const RoadElement& element);

// Stretches start at elements whose entry number is a multiple of
// `spacing` (64; 0 or less restores it), so that tests can have them on small
// drawings. Discards the stretches found so far, not the links.
void setRoadStretchSpacing(RoadCentre& road, int spacing);

// Discards every answer and gives the storage back (module unload).
void releaseRoadLinks(RoadCentre& road);

// With false, linkedEntryOf answers -1, so that every walk searches at each
// step as without links: for comparing the two. True by default.
void setRoadLinksEnabled(RoadCentre& road, bool enabled);

}  // namespace tav

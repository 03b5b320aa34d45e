// The road-centre state of the commands, in one object: the road-end index
// of the last collection, the end-point grid built over it, the chord rule
// in force, the links and stretches remembered for that index, tolerance and
// rule, the visited list of the walks, and the scratch lists of the chain
// search. Everything that collects, searches or walks the road centre is
// handed the object by reference.
//
// Lifetime: the module owns one object (app/module_entry.cpp) that every
// command run uses. Each collection rebuilds its index (keeping the grid and
// links when it finds the same road centre); the index is kept between the
// labels of one run and on until the next run, and everything is released
// at unload (releaseRoadCentre). Each walk empties the visited list; a
// chainage reads what the circle check left in it. Tests and benchmarks
// make objects of their own.
//
// Ownership: between calls the object holds no open drawing objects. Its
// parts refer to one another by entry number (the grid and the links to the
// index, the visited marks to the entries), which is why only the functions
// of roadcentre/ replace them, together. Not copyable.
#pragma once

#include <optional>
#include <vector>

#include "roadcentre/chain_search.h"
#include "roadcentre/chord_joints.h"
#include "roadcentre/end_point_index.h"
#include "roadcentre/road_centre.h"
#include "roadcentre/road_links.h"

namespace tav {

// Lists the chain search, the links and the walks fill afresh at every call
// and keep only for their storage: a walk asks by the hundred thousand. Each
// has one user, none of which is re-entered while it uses its list.
struct RoadCentreScratch {
  std::vector<EndPointCandidate> candidates;  // findEndMatch and the end matches of a joint
  std::vector<EndMatch> matches;              // findBranches
  std::vector<RoadBranch> neighbourBranches;  // findNeighbour
  std::vector<RoadBranch> linkBranches;       // the links' search at one joint
  std::vector<RoadLink> foundLinks;           // the links found at one joint
  std::vector<RoadBranch> walkBranches;       // a walk's step without links
  std::vector<RoadBranch> chainageBranches;   // a chainage's step without links
};

struct RoadCentre {
  RoadCentre() = default;
  RoadCentre(const RoadCentre&) = delete;
  RoadCentre& operator=(const RoadCentre&) = delete;

  RoadEndIndex index;  // the last collection; replaced by collectRoadCentre
  EndPointGrid grid;   // over `index`; rebuilt with it
  ChordRuleInForce chordRule;
  // The links found for `index` with one tolerance and chord rule; none
  // until a walk asks. Dropped when the index is replaced or the chord rule
  // changes, and replaced when a walk asks with another tolerance.
  std::optional<RoadLinks> links;
  RoadLinkSettings linkSettings;
  VisitedList visited;
  RoadCentreScratch scratch;
};

}  // namespace tav

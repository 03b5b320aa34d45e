// The whole smooth road through a picked element, walked once for a TAVALL
// or TAVCHECK run (the commands themselves, their prompts, messages and
// reports, are command/'s): its elements in order from one end to the other
// with their lengths, the station circles whose centres lie on it with
// their chainages from the end behind the first circle (on a ring, from the
// first circle once round), each leader's foot as TAV finds it when picked
// on the element that carries it, the "+" distance TAV measures from the
// circle behind, and the road-centre elements off the road that tell
// another road's leaders. Built on the walks, tests and searches TAV uses
// (station/road_walk.h, station_circle.h, leader_foot.h, chainage's
// measures in roadcentre/element_measures.h and station/point_pair.h), with
// the circles and the road's elements listed in roadcentre/point_grid.h and
// found through their foot boxes (roadcentre/foot_box.h); the road is
// walked once, each leader then costs the same on a long road as on a
// short one.
//
// Ownership: nothing here holds an open object between calls; the picked
// element is the caller's and stays open while these are used.
#pragma once

#include <memory>
#include <vector>

#include "hostapi/host.h"
#include "roadcentre/element_measures.h"
#include "roadcentre/foot_box.h"
#include "roadcentre/road_element.h"
#include "station/leader_foot.h"

namespace tav {

struct RoadCentre;

// A circle on the layer of station circles.
struct StationCircle {
  AcDbObjectId id;
  double x = 0.0, y = 0.0;
};

// A LINE on the leader layer.
struct Leader {
  AcDbObjectId id;
  double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
  double midX = 0.0, midY = 0.0;
};

// One element of the road. Pieces are listed from the end beyond the picked
// element's start point to the end beyond its end point.
struct RoadPiece {
  AcDbObjectId id;
  int towardPicked = 0;       // its side facing the picked element (0: the picked element itself)
  bool beforePicked = false;  // beyond the picked element's start point
  double length = 0.0;        // as the chainage walks measure it
  double before = 0.0;        // length of the road before it
  bool hasEnds = false;       // the element's start and end point
  double startX = 0.0, startY = 0.0, endX = 0.0, endY = 0.0;
  bool hasGeometry = false;  // it could be opened and measured
  FootBox footBox;           // holds every foot the kernel finds on it
  bool smooth = true;        // runs smoothly through (a polyline without a break)
  int lastSegment = 0;       // when not: the last segment reached from the picked side
};

// A station circle on the road.
struct CircleOnRoad {
  int circle = 0;       // index into the circles walkRoad was given
  int piece = 0;        // index into the road's pieces
  double offset = 0.0;  // within the piece
  double chainage = 0.0;
};

struct Road {
  RoadCentre* centre = nullptr;  // the road-centre state it was walked in (walkRoad's)
  std::vector<RoadPiece> pieces;
  int pickedPiece = 0;                // the picked element's index in pieces
  std::vector<int> pieceOfEntry;      // by road-end entry; -1 off the road
  std::vector<CircleOnRoad> circles;  // by chainage once measured
  // Every element each circle lies on (a circle at a joint lies on two), by
  // circle and then piece; chainages as in circles.
  std::vector<CircleOnRoad> circlePlaces;
  double length = 0.0;
  bool reversed = false;  // chainage runs from the end of the list
  // The road closes on itself (a ring): its chainage runs once round from
  // the first circle (`origin` along the list), in the direction most of its
  // length is drawn in.
  bool closed = false;
  double origin = 0.0;
  // Where the walk met a fork and took one branch: the joint, the element
  // it went on to and the first element of each branch not taken; and by
  // road-end entry, the elements of those branches (1), as far as they run
  // smoothly from the fork.
  struct Fork {
    double x = 0.0, y = 0.0;
    AcDbObjectId followed;
    std::vector<AcDbObjectId> others;
  };
  std::vector<Fork> forks;
  std::vector<char> onOtherBranch;
};

// Where an open road's count starts, when another road-centre element
// continues there (the road ends at a corner, a side road or an element it
// does not join smoothly, so its numbers may not start where the drawing's
// do): true with that point. Call after orientRoad.
bool countStartsAtAJoint(const Road& road, double tol, double& x, double& y);

// The chainage of the point `along` the list of pieces from its start.
double chainageAlong(const Road& road, double along, double tol);

// Walks the smooth road through `picked` both ways, as the foot search does
// (each element opened once and dropped), listing its elements in order and
// the circles of `stations` on them, chainages from the list's start.
void walkRoad(RoadCentre& centre, const RoadElement& picked,
              const std::vector<StationCircle>& stations, double tol, Road& road);

// Turns the chainages to run from the end behind `circle` (index
// `firstCircle` of the stations), the nearer end along the road, or on a
// closed road from the circle itself, and sorts the circles by chainage,
// each once. The first circle may also stand on an
// open end of the road itself (No.0 at the start of a line, which TAV's
// circle check does not count as on the line). False when it is neither on
// the road nor at its end.
bool orientRoad(Road& road, const StationCircle& circle, int firstCircle, double tol);

// The circle behind a chainage: the index in road.circles of the last whose
// chainage is at most it (a circle within tol ahead counts as at it); -1
// for none.
int circleBehind(const Road& road, double chainage, double tol);

struct LeaderFoot;

// The "+" distance TAV gives a leader whose foot is `foot` when the circle
// road.circles[behind] is picked: measured as TAV's chainage measures it,
// along the same elements from the foot's element to the circle's, which
// the walk has listed, so that nothing beyond the two is walked again.
// Status 0 with plusDistance; 1 when TAV's circle check or chainage refuses
// the circle (it lies beyond a break of the foot's polyline, or on no
// element between the foot and the road's start).
void measurePlusDistance(const Road& road, const RoadElement& picked, const LeaderFoot& foot,
                         int behind, const StationCircle& circle, double tol, double& plusDistance,
                         int& status);

// A leader's foot on the road.
struct LeaderFoot {
  bool hasFoot = false;  // the rest is known
  double footX = 0.0, footY = 0.0;
  AcDbObjectId footId;           // the element carrying the foot
  int footEntry = -1;            // its road-end entry
  int footSegment = 0;           // on a polyline, the segment of the foot
  double chainage = 0.0;         // along the road from its start
  double nearEndDistance = 0.0;  // from the leader's end nearer the foot to the foot
  double nearEndX = 0.0, nearEndY = 0.0;
  double nearEndToRoad = 0.0;       // from that end to the nearest point of the foot's element
  double textX = 0.0, textY = 0.0;  // the leader's other end
};

// Drops from the road's circles (oriented) each one that sits on an end
// of a road-centre element off the road (a side road's No.0 where it meets
// the road) at no whole station of the road: its chainage is not within
// `within` (or tol) of a multiple of `spacing`. The first circle stays. The
// indices into `stations` of those dropped, in chainage order.
void dropCirclesOfOtherRoads(Road& road, const std::vector<StationCircle>& stations,
                             int firstCircle, double spacing, double within, double tol,
                             std::vector<int>& dropped);

class FootGrid;

// The road-centre elements that are not on the road (other roads, side
// roads, the other branch of a fork, what lies beyond a corner), for telling
// whose leader a leader is.
class OtherRoadElements {
 public:
  OtherRoadElements(const Road& road, double tol);
  ~OtherRoadElements();
  OtherRoadElements(const OtherRoadElements&) = delete;
  OtherRoadElements& operator=(const OtherRoadElements&) = delete;

  // True when one of them lies nearer to P than `distance` by more than
  // tol (an element drawn again over the road is as near, not nearer). The
  // elements of the other branches of the road's forks are left to
  // branchChoice.
  bool anyNearer(double px, double py, double distance) const;

  // Whose the leader is: its foot (footX, footY) on the road against its
  // feet on the other elements within reach, as TAV chooses between the
  // branches of a fork (station/leader_foot.h). kRoad when the road's foot
  // stands (or nothing else is near); kOtherBranch when it is square to
  // another branch of a fork, kAtFork when it lies near both and which
  // cannot be told; kOtherRoad when it is drawn square to another element
  // and not to the road (a side road's leader beside the road).
  enum class Owner { kRoad, kOtherBranch, kAtFork, kOtherRoad };
  Owner whoseLeader(const Leader& leader, double footX, double footY) const;

 private:
  const RoadCentre& centre_;  // the road's
  std::vector<RoadPiece> elements_;
  std::vector<char> onBranch_;  // by index in elements_
  double tol_;
  std::unique_ptr<FootGrid> grid_;
};

// Finds leaders' feet on an oriented road.
class LeaderFootFinder {
 public:
  LeaderFootFinder(const Road& road, const RoadElement& picked, double tol);
  ~LeaderFootFinder();
  LeaderFootFinder(const LeaderFootFinder&) = delete;
  LeaderFootFinder& operator=(const LeaderFootFinder&) = delete;

  // The foot TAV's foot search gives when the leader and the element that
  // carries the foot are picked; hasFoot false when it finds none on the
  // road.
  void find(const Leader& leader, LeaderFoot& foot) const;

 private:
  const Road& road_;
  RoadElement picked_;
  double tol_;
  bool pickedBroken_ = false;
  std::unique_ptr<FootGrid> grid_;
};

}  // namespace tav

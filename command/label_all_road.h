// The smooth road of one TAVALL run and what lies on it: its elements in
// order from one end to the other with their lengths, the station circles
// whose centres lie on it with their chainages from the end behind the
// first circle, and each leader's foot as TAV finds it when picked on the
// element that carries it. Built on the walks and tests TAV uses.
//
// Ownership: nothing here holds an open object between calls; the picked
// element is the caller's and stays open while these are used.
#pragma once

#include <memory>
#include <vector>

#include "hostapi/host.h"
#include "roadcentre/foot_box.h"
#include "roadcentre/road_element.h"

namespace tav {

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
  int towardPicked = 0;  // its side facing the picked element (0: the picked element itself)
  bool beforePicked = false;  // beyond the picked element's start point
  double length = 0.0;   // as the chainage walks measure it
  double before = 0.0;   // length of the road before it
  bool hasEnds = false;  // the element's start and end point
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
  std::vector<RoadPiece> pieces;
  std::vector<int> pieceOfEntry;  // by road-end entry; -1 off the road
  std::vector<CircleOnRoad> circles;  // by chainage once measured
  double length = 0.0;
  bool reversed = false;  // chainage runs from the end of the list
};

// Walks the smooth road through `picked` both ways, as the foot search does
// (each element opened once and dropped), listing its elements in order and
// the circles of `stations` on them, chainages from the list's start.
void walkRoad(const RoadElement& picked, const std::vector<StationCircle>& stations, double tol,
              Road& road);

// Turns the chainages to run from the end behind `circle` (index
// `firstCircle` of the stations), the nearer end along the road, and sorts
// the circles by chainage, each once. The first circle may also stand on an
// open end of the road itself (No.0 at the start of a line, which TAV's
// circle check does not count as on the line). False when it is neither on
// the road nor at its end.
bool orientRoad(Road& road, const StationCircle& circle, int firstCircle, double tol);

// The circle behind a chainage: the index in road.circles of the last whose
// chainage is at most it (a circle within tol ahead counts as at it); -1
// for none.
int circleBehind(const Road& road, double chainage, double tol);

// A leader's foot on the road.
struct LeaderFoot {
  bool hasFoot = false;  // the rest is known
  double footX = 0.0, footY = 0.0;
  AcDbObjectId footId;   // the element carrying the foot
  int footEntry = -1;    // its road-end entry
  int footSegment = 0;   // on a polyline, the segment of the foot
  double chainage = 0.0; // along the road from its start
  double nearEndDistance = 0.0;     // from the leader's end nearer the foot to the foot
  double textX = 0.0, textY = 0.0;  // the leader's other end
};

class FootGrid;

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

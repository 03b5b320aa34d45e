// The chainage of a label: the "+" distance along the road centre from the
// station circle's centre to the foot of the leader, and the length from the
// circle onward, away from the foot, to where the smooth road centre ends.
//
// Ownership: the foot element and circleElement are the caller's and are
// not dropped here; elements received from the chain search are dropped once.
#pragma once

#include "roadcentre/road_element.h"

namespace tav {

struct RoadCentre;

// How the way from the circle back to the road's end ended, as
// computeChainage (or chainLengthBeyond) found it and hands it to its caller:
// for the label's dialog and transcript, so that the user sees from where
// the station number counts.
struct ChainageEnd {
  enum Kind {
    kRoadEnd,  // at an end nothing else on the road-centre layer touches
    kStopped,  // at (x, y), where another road-centre element touches the end but does
               // not continue it smoothly, or at a break inside a polyline
    kClosed,   // the road closes on itself: counted round the ring back to the circle
  };
  Kind kind = kRoadEnd;
  double x = 0.0, y = 0.0;          // where it ended (kStopped)
  bool passedFork = false;          // the way passed a joint where two elements continue it
  double forkX = 0.0, forkY = 0.0;  // the first such joint
};

// Reads and consumes the visited list the station circle check left (call it
// right after a successful check). Status 1 when foot and circle lie on the
// same polyline and the circle's segment is beyond a break seen from the
// foot's (circleChainage not written then; plusDistance 0). Otherwise 0.
// `ended` is always written: a fresh record for every call, filled in as
// far as the way back from the circle was walked.
void computeChainage(RoadCentre& road, double footX, double footY, RoadElement footElement,
                     int circleSide, double circleX, double circleY, RoadElement circleElement,
                     int circleEntry, double tol, double& circleChainage, double& plusDistance,
                     int& status, ChainageEnd& ended);

// The lengths along the circle's element (open) from the circle's centre to
// the end the walk entered it by (`circleEntry` 1 its start point, -1 its
// end point), nearPart, and onward to its other end, farPart; for a
// polyline from the centre's segment (circleElement.segment) only as far as
// it runs smoothly, reachesEnd false when that stops short of its end. TAV's
// chainage and TAVALL's "+" distance measure the circle's part by this.
void circleToElementEnds(RoadCentre& road, double circleX, double circleY,
                         const RoadElement& circleElement, int circleEntry, double tol,
                         double& nearPart, double& farPart, bool& reachesEnd);

// Whether the road through `element` is a ring, closing on itself through
// smooth joins whichever way it is walked from the element, and its length
// once round (the element's own included). A road that runs into a loop
// from a tail is not one: walked along the tail it ends. A closed polyline
// that is a ring by itself is its caller's to measure (its own length).
// Empties and refills the visited list.
bool roadRingLength(RoadCentre& road, const RoadElement& element, double tol, double& length);

// Whole lengths of the elements strictly between the first and the last
// entry of the visited list; removes the last entry.
void walkedInteriorLength(RoadCentre& road, double tol, double& length);

// Length of the smooth road centre beyond the element's end point (end 1) or
// start point (any other end), the element itself not counted, and how that
// way ended. Empties and refills the visited list.
void chainLengthBeyond(RoadCentre& road, RoadElement element, int end, double tol, double& length,
                       ChainageEnd& ended);

}  // namespace tav

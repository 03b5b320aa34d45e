// The chainage of a label: the "+" distance along the road centre from the
// station circle's centre to the foot of the leader, and the length from the
// circle onward, away from the foot, to where the smooth road centre ends.
//
// Ownership: the foot element and circleElement are the caller's and are
// not dropped here; elements received from the chain search are dropped once.
#pragma once

#include "roadcentre/road_element.h"

namespace tav {

// Reads and consumes the visited list the station circle check left (call it
// right after a successful check). Status 1 when foot and circle lie on the
// same polyline and the circle's segment is beyond a break seen from the
// foot's (circleChainage not written then; plusDistance 0). Otherwise 0.
void computeChainage(double footX, double footY, RoadElement footElement, int circleSide,
                     double circleX, double circleY, RoadElement circleElement, int circleEntry,
                     double tol, double& circleChainage, double& plusDistance, int& status);

// Whole lengths of the elements strictly between the first and the last
// entry of the visited list; removes the last entry.
void walkedInteriorLength(double tol, double& length);

// Length of the smooth road centre beyond the element's end point (end 1) or
// start point (any other end), the element itself not counted. Empties and
// refills the visited list.
void chainLengthBeyond(RoadElement element, int end, double tol, double& length);

}  // namespace tav

// The foot of the leader on the road centre: the nearest perpendicular foot
// from the leader's midpoint over every element reachable smoothly from the
// picked element, walking away from it through its start point and then
// through its end point.
//
// Ownership: the start element is the caller's and is never dropped here.
// Every element the walk receives from the chain search is dropped once,
// except the one carrying the best foot, which is handed back open in
// footElement. The caller drops footElement when its id differs from the
// start element's (otherwise it is the caller's own element again).
#pragma once

#include "roadcentre/road_element.h"

namespace tav {

// Status 0: foot (footX, footY) and the element that carries it (for a
// polyline, segment = the segment of the foot). A later foot replaces an
// earlier one only when strictly nearer. Status 1: no reachable element
// carries a foot; no output written. Leaves the visited list of the second
// pass behind (of no further use).
void findLeaderFoot(double midX, double midY, RoadElement start, double tol, double& footX,
                    double& footY, RoadElement& footElement, int& status);

// The same for a leader drawn along (leaderDx, leaderDy): a foot on the
// leader's line (within tol) is taken before a nearer one off it when it is
// at most a tenth farther (element_measures.h says why). (0, 0): the nearest
// foot, as findLeaderFoot.
void findLeaderFootAlong(double midX, double midY, double leaderDx, double leaderDy,
                         RoadElement start, double tol, double& footX, double& footY,
                         RoadElement& footElement, int& status);

}  // namespace tav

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

struct RoadCentre;

// Status 0: foot (footX, footY) and the element that carries it (for a
// polyline, segment = the segment of the foot). A later foot replaces an
// earlier one only when strictly nearer. Status 1: no reachable element
// carries a foot; no output written. Leaves the visited list of the second
// pass behind (of no further use).
void findLeaderFoot(RoadCentre& road, double midX, double midY, RoadElement start, double tol,
                    double& footX, double& footY, RoadElement& footElement, int& status);

// The same for a leader drawn along (leaderDx, leaderDy): a foot on the
// leader's line (within tol) is taken before a nearer one off it when it is
// at most a tenth farther (element_measures.h says why). (0, 0): the nearest
// foot, as findLeaderFoot.
//
// Where the road forks and feet lie on two of its branches (a leader near a
// diverge, picked on the road before it), the leader belongs to the branch
// it is drawn square to: a foot on its line is taken over a nearer one on
// the other branch (chooseBranchAtFork). Status 2 when it is square to
// neither and the farther branch's foot is at most kForkAmbiguity times as
// far as the nearer's, or within kForkReachLengths leader lengths: which
// branch it labels cannot be told, and no output is written (the user picks
// an element of its branch past the fork, which the other does not join).
void findLeaderFootAlong(RoadCentre& road, double midX, double midY, double leaderDx,
                         double leaderDy, RoadElement start, double tol, double& footX,
                         double& footY, RoadElement& footElement, int& status);

// How far past a fork, in leader lengths, the feet of every branch are
// looked at; and how much farther than the nearest a foot on another branch
// may be for the choice to be ambiguous.
inline constexpr double kForkReachLengths = 4.0;
inline constexpr double kForkAmbiguity = 2.0;

// The choice between the foot kept so far on one branch and a foot on
// another (squared distances from the leader's midpoint; offLine as
// offLeaderLine gives it, -1 off the line): keep it, take the other, or
// neither can be told. Feet within tol of each other keep the first; a
// foot on neither branch's line is ambiguous when the other lies within
// kForkAmbiguity times the kept one's distance or within ambiguousWithin
// (squared).
enum class ForkChoice { kKeep, kOther, kAmbiguous };
ForkChoice chooseBranchAtFork(double chosenDistance, double chosenOffLine, double chosenX,
                              double chosenY, double otherDistance, double otherOffLine,
                              double otherX, double otherY, double ambiguousWithin, double tol);

}  // namespace tav

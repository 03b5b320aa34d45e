#include "station/leader_foot.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "geometry/feet.h"
#include "roadcentre/element_measures.h"
#include "roadcentre/foot_box.h"
#include "roadcentre/road_links.h"
#include "roadcentre/smooth_walk.h"
#include "station/road_walk.h"

namespace tav {

namespace {

// A foot kept so far and whether it holds the open of its element: a walk
// element that carries a kept foot is not dropped when the walk moves on,
// but when no kept foot refers to it any more (or it is handed back).
struct KeptFoot {
  bool found = false;
  double distance = 0.0;  // squared
  double offLine = 0.0;   // the foot on the leader's line: how far off it
  double x = 0.0;
  double y = 0.0;
  RoadElement element;
  bool holdsOpen = false;
  int open = 0;  // which element the walk had open when it held it (one number per element reached)
  int pass = 0, branch = -1;  // the branch of a fork it lies on (-1: before any fork)
};

// The nearest foot, and the nearest on the leader's line (element_measures.h).
struct KeptFeet {
  KeptFoot nearest, onLine;

  // Gives up what `foot` holds, unless the other foot holds the same open.
  void letGo(KeptFoot& foot, const KeptFoot& other) {
    if (foot.holdsOpen && !(other.holdsOpen && other.open == foot.open)) {
      releaseRoadElement(foot.element);
    }
    foot.holdsOpen = false;
  }
  // Keeps (x, y) on `element` in `foot` when strictly nearer than it (for
  // the foot on the line: nearer to the line, then to P).
  bool offer(KeptFoot& foot, KeptFoot& other, bool byLine, double d, double off, double x, double y,
             const RoadElement& element, bool walked, int open, double tol, int pass, int branch) {
    if (foot.found && !(byLine ? nearerToLeaderLine(off, d, foot.offLine, foot.distance, tol)
                               : d < foot.distance)) {
      return false;
    }
    foot.offLine = off;
    letGo(foot, other);
    foot.found = true;
    foot.distance = d;
    foot.x = x;
    foot.y = y;
    foot.element = element;
    foot.holdsOpen = walked;
    foot.open = open;
    foot.pass = pass;
    foot.branch = branch;
    return true;
  }
  bool holds(int open) const {
    return (nearest.holdsOpen && nearest.open == open) || (onLine.holdsOpen && onLine.open == open);
  }
  // The feet an element's box must come within to be worth a look: with a
  // leader's line, a foot on it a little farther than the nearest still counts.
  double reachFactor = 1.0;
  double reach() const { return reachFactor * nearest.distance; }
};

// The best feet found on each branch past a fork (numbers only, nothing
// held open), by pass and branch (RoadWalk::resumed).
struct BranchFeet {
  int pass = 0, branch = 0;
  double distance = 0.0, x = 0.0, y = 0.0;  // the nearest, squared distance
  bool foundOnLine = false;
  double distanceOnLine = 0.0, offLine = 0.0, xOnLine = 0.0, yOnLine = 0.0;
};

void recordBranchFeet(std::vector<BranchFeet>& branches, int pass, int branch,
                      const FootChoice& feet, double tol) {
  BranchFeet* entry = nullptr;
  for (BranchFeet& b : branches) {
    if (b.pass == pass && b.branch == branch) entry = &b;
  }
  if (entry == nullptr) {
    branches.push_back(
        BranchFeet{pass, branch, feet.distance, feet.x, feet.y, false, 0.0, 0.0, 0.0, 0.0});
    entry = &branches.back();
  } else if (feet.distance < entry->distance) {
    entry->distance = feet.distance;
    entry->x = feet.x;
    entry->y = feet.y;
  }
  if (feet.foundOnLine &&
      (!entry->foundOnLine || nearerToLeaderLine(feet.offLine, feet.distanceOnLine, entry->offLine,
                                                 entry->distanceOnLine, tol))) {
    entry->foundOnLine = true;
    entry->distanceOnLine = feet.distanceOnLine;
    entry->offLine = feet.offLine;
    entry->xOnLine = feet.xOnLine;
    entry->yOnLine = feet.yOnLine;
  }
}

// One search. With `branches`, the feet on each branch past a fork are
// recorded; with `onlyPass` > 0, only feet on that branch are taken.
void searchLeaderFoot(RoadCentre& road, double midX, double midY, const LeaderLine& leader,
                      RoadElement start, double tol, std::vector<BranchFeet>* branches,
                      int onlyPass, int onlyBranch, KeptFoot& result, int& status) {
  KeptFeet kept;
  if (leader.dx != 0.0 || leader.dy != 0.0) kept.reachFactor = kLeaderLineReach;
  // Past a fork the feet of every branch within a few leader lengths, or
  // within the distance that makes two branches' feet ambiguous, are
  // looked at, for the choice between branches: whichever branch the walk
  // goes down first, the other's foot is then recorded where it matters.
  const double forkReach =
      kForkReachLengths * kForkReachLengths * (leader.dx * leader.dx + leader.dy * leader.dy);
  // The segment of the foot the first pass found on a polyline start
  // element; -1 when it found none there.
  int startFootSegment = -1;

  int openNumber = 0;  // numbers the elements the walks reach, each open apart
  for (int pass = 1; pass <= 2; ++pass) {
    ++openNumber;
    if (onlyPass == 1 && pass == 2) break;  // the branch lies the first pass's way
    RoadWalk walk = beginRoadWalk(road, start);
    RoadElement& current = walk.current;
    // The segments of a polyline tried for a foot, in walking order.
    int from = 0;
    int to = -1;
    int step = 1;

    for (;;) {
      // The second pass does not try the start element again. An element
      // whose feet all lie beyond the kept feet's reach cannot replace them.
      const bool pastFork = walk.passedFork && !walk.currentIsStart;
      const double reach = branches != nullptr && pastFork
                               ? std::max(kForkAmbiguity * kForkAmbiguity * kept.reach(), forkReach)
                               : kept.reach();
      const bool wanted = onlyPass == 0 || walk.currentIsStart ||
                          (pass == onlyPass && pastFork && walk.resumed == onlyBranch);
      const double boxDistance = footBoxDistanceSquared(walk.box, midX, midY);
      // Feet beyond the kept feet's reach are only recorded for the branches.
      const bool withinReach = !(kept.nearest.found && boxDistance > kept.reach());
      if ((pass == 1 || !walk.currentIsStart) && wanted &&
          !(kept.nearest.found && boxDistance > reach) && openWalkElement(walk)) {
        FootChoice feet;
        if (feetOnElement(midX, midY, leader, current, from, to, step, tol, feet)) {
          if (walk.currentIsStart && current.kind == kPolyline) startFootSegment = feet.segment;
          const bool walked = !walk.currentIsStart;
          const int branch = pastFork ? walk.resumed : -1;
          if (branches != nullptr && branch >= 0) {
            recordBranchFeet(*branches, pass, branch, feet, tol);
          }
          if (withinReach && (onlyPass == 0 || (pass == onlyPass && branch == onlyBranch))) {
            RoadElement carrier = current;
            carrier.segment = feet.segment >= 0 ? feet.segment : current.segment;
            kept.offer(kept.nearest, kept.onLine, false, feet.distance, 0.0, feet.x, feet.y,
                       carrier, walked, openNumber, tol, pass, branch);
            if (feet.foundOnLine) {
              carrier.segment = feet.segmentOnLine >= 0 ? feet.segmentOnLine : current.segment;
              kept.offer(kept.onLine, kept.nearest, true, feet.distanceOnLine, feet.offLine,
                         feet.xOnLine, feet.yOnLine, carrier, walked, openNumber, tol, pass,
                         branch);
            }
          }
        }
      }
      const bool currentKept = !walk.currentIsStart && kept.holds(openNumber);
      bool moved = false;
      if (!walk.mayContinue) {
        // The walk drops each element it received, unless a kept foot holds
        // it; then goes down a branch it passed at a fork, if any.
        if (!currentKept) dropWalkElement(walk);
        if (walk.currentIsStart || !resumeAtFork(walk)) break;
        moved = true;
      }
      // Leave a polyline start element only when it runs smoothly from the
      // foot to the end the pass leaves it by; the same check both ways.
      if (!moved && walk.currentIsStart && start.kind == kPolyline && startFootSegment >= 0) {
        int reached = 0;
        int broken = 0;
        if (pass == 1) {
          walkSmoothSegments(road, start.polyline, startFootSegment, 0, -1, tol, reached, broken);
        } else {
          walkSmoothSegments(road, start.polyline, startFootSegment, -1, 1, tol, reached, broken);
        }
        if (broken != 0) break;
      }
      // A stretch of road whose feet all lie beyond the kept feet's reach is
      // passed over at once.
      const bool passed = !moved && kept.nearest.found &&
                          passStretchBeyond(walk, midX, midY, kept.reach(), tol, currentKept);
      // Every branch where the road forks: the nearest foot on any of them.
      if (!moved && !stepToNeighbour(walk, start, pass, tol, currentKept && !passed) &&
          !resumeAtFork(walk)) {
        break;
      }
      ++openNumber;
      if (current.kind == kPolyline) {
        // Only the segments reachable smoothly from the entry end are tried.
        segmentsReachedFrom(walk.matchSide, walk.mayContinue, walk.lastSegment, from, to, step);
      }
    }
  }

  if (!kept.nearest.found) {
    status = 1;
    return;
  }
  const bool takeOnLine = footOnLineStands(kept.onLine.found, kept.onLine.distance,
                                           kept.nearest.distance, kept.reachFactor);
  KeptFoot& chosen = takeOnLine ? kept.onLine : kept.nearest;
  KeptFoot& other = takeOnLine ? kept.nearest : kept.onLine;
  // The other foot's element goes, unless it is the chosen one's.
  if (other.holdsOpen && !(chosen.holdsOpen && chosen.open == other.open)) {
    releaseRoadElement(other.element);
  }
  result = chosen;
  status = 0;
}

// The foot a branch offers: the one on the leader's line when it is within
// reach of the branch's nearest, else the nearest; offLine -1 when off it.
void branchFoot(const BranchFeet& b, double reachFactor, double midX, double midY,
                const LeaderLine& leader, double tol, double& distance, double& x, double& y,
                double& offLine) {
  if (footOnLineStands(b.foundOnLine, b.distanceOnLine, b.distance, reachFactor)) {
    distance = b.distanceOnLine;
    x = b.xOnLine;
    y = b.yOnLine;
    offLine = b.offLine;
    return;
  }
  distance = b.distance;
  x = b.x;
  y = b.y;
  offLine = offLeaderLine(midX, midY, leader, x, y, tol);
}

}  // namespace

ForkChoice chooseBranchAtFork(double chosenDistance, double chosenOffLine, double chosenX,
                              double chosenY, double otherDistance, double otherOffLine,
                              double otherX, double otherY, double ambiguousWithin, double tol) {
  // Feet within tol of each other give the same label.
  if (std::hypot(chosenX - otherX, chosenY - otherY) <= tol) return ForkChoice::kKeep;
  const bool chosenOn = chosenOffLine >= 0.0, otherOn = otherOffLine >= 0.0;
  if (chosenOn && (!otherOn || !nearerToLeaderLine(otherOffLine, otherDistance, chosenOffLine,
                                                   chosenDistance, tol))) {
    return ForkChoice::kKeep;
  }
  if (otherOn) return ForkChoice::kOther;
  // Square to neither branch: the nearer, unless the other is nearly as
  // near or within a few leader lengths.
  const double within = std::max(kForkAmbiguity * kForkAmbiguity * chosenDistance, ambiguousWithin);
  return otherDistance <= within ? ForkChoice::kAmbiguous : ForkChoice::kKeep;
}

void findLeaderFoot(RoadCentre& road, double midX, double midY, RoadElement start, double tol,
                    double& footX, double& footY, RoadElement& footElement, int& status) {
  findLeaderFootAlong(road, midX, midY, 0.0, 0.0, start, tol, footX, footY, footElement, status);
}

void findLeaderFootAlong(RoadCentre& road, double midX, double midY, double leaderDx,
                         double leaderDy, RoadElement start, double tol, double& footX,
                         double& footY, RoadElement& footElement, int& status) {
  const LeaderLine leader{leaderDx, leaderDy};
  const double reachFactor = leaderDx != 0.0 || leaderDy != 0.0 ? kLeaderLineReach : 1.0;
  const double forkReach =
      kForkReachLengths * kForkReachLengths * (leaderDx * leaderDx + leaderDy * leaderDy);
  std::vector<BranchFeet> branches;
  KeptFoot chosen;
  searchLeaderFoot(road, midX, midY, leader, start, tol, &branches, 0, -1, chosen, status);
  if (status != 0) return;
  // Where the road forks, a leader between the branches may lie nearer the
  // branch it was not drawn to: it is drawn square to its own.
  if (chosen.branch >= 0) {
    double cd = chosen.distance, cx = chosen.x, cy = chosen.y;
    double cOff = offLeaderLine(midX, midY, leader, cx, cy, tol);
    int winnerPass = chosen.pass, winnerBranch = chosen.branch;
    bool ambiguous = false;
    for (const BranchFeet& b : branches) {
      if (b.pass != chosen.pass || b.branch == winnerBranch) continue;
      double bd = 0.0, bx = 0.0, by = 0.0, bOff = -1.0;
      branchFoot(b, reachFactor, midX, midY, leader, tol, bd, bx, by, bOff);
      const ForkChoice choice =
          chooseBranchAtFork(cd, cOff, cx, cy, bd, bOff, bx, by, forkReach, tol);
      if (choice == ForkChoice::kAmbiguous) ambiguous = true;
      if (choice != ForkChoice::kOther) continue;
      ambiguous = false;
      cd = bd, cx = bx, cy = by, cOff = bOff;
      winnerBranch = b.branch;
    }
    if (ambiguous || winnerBranch != chosen.branch) {
      if (chosen.holdsOpen) releaseRoadElement(chosen.element);
      if (ambiguous) {
        status = 2;
        return;
      }
      searchLeaderFoot(road, midX, midY, leader, start, tol, nullptr, winnerPass, winnerBranch,
                       chosen, status);
      if (status != 0) return;
    }
  }
  footX = chosen.x;
  footY = chosen.y;
  footElement = chosen.element;
}

}  // namespace tav

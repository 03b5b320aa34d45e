#include "station/leader_foot.h"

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
  bool offer(KeptFoot& foot, KeptFoot& other, bool byLine, double d, double off, double x,
             double y, const RoadElement& element, bool walked, int open, double tol) {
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

}  // namespace

void findLeaderFoot(double midX, double midY, RoadElement start, double tol, double& footX,
                    double& footY, RoadElement& footElement, int& status) {
  findLeaderFootAlong(midX, midY, 0.0, 0.0, start, tol, footX, footY, footElement, status);
}

void findLeaderFootAlong(double midX, double midY, double leaderDx, double leaderDy,
                         RoadElement start, double tol, double& footX, double& footY,
                         RoadElement& footElement, int& status) {
  const LeaderLine leader{leaderDx, leaderDy};
  KeptFeet kept;
  if (leaderDx != 0.0 || leaderDy != 0.0) kept.reachFactor = kLeaderLineReach;
  // The segment of the foot the first pass found on a polyline start
  // element; -1 when it found none there.
  int startFootSegment = -1;

  int openNumber = 0;  // numbers the elements the walks reach, each open apart
  for (int pass = 1; pass <= 2; ++pass) {
    ++openNumber;
    RoadWalk walk = beginRoadWalk(start);
    RoadElement& current = walk.current;
    // The segments of a polyline tried for a foot, in walking order.
    int from = 0;
    int to = -1;
    int step = 1;

    for (;;) {
      // The second pass does not try the start element again. An element
      // whose feet all lie beyond the kept feet's reach cannot replace them.
      if ((pass == 1 || !walk.currentIsStart) &&
          !(kept.nearest.found && footBoxDistanceSquared(walk.box, midX, midY) > kept.reach()) &&
          openWalkElement(walk)) {
        FootChoice feet;
        if (feetOnElement(midX, midY, leader, current, from, to, step, tol, feet)) {
          if (walk.currentIsStart && current.kind == kPolyline) startFootSegment = feet.segment;
          const bool walked = !walk.currentIsStart;
          RoadElement carrier = current;
          carrier.segment = feet.segment >= 0 ? feet.segment : current.segment;
          kept.offer(kept.nearest, kept.onLine, false, feet.distance, 0.0, feet.x, feet.y,
                     carrier, walked, openNumber, tol);
          if (feet.foundOnLine) {
            carrier.segment = feet.segmentOnLine >= 0 ? feet.segmentOnLine : current.segment;
            kept.offer(kept.onLine, kept.nearest, true, feet.distanceOnLine, feet.offLine,
                       feet.xOnLine, feet.yOnLine, carrier, walked, openNumber, tol);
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
          walkSmoothSegments(start.polyline, startFootSegment, 0, -1, tol, reached, broken);
        } else {
          walkSmoothSegments(start.polyline, startFootSegment, -1, 1, tol, reached, broken);
        }
        if (broken != 0) break;
      }
      // A stretch of road whose feet all lie beyond the kept feet's reach is
      // passed over at once.
      const bool passed = !moved && kept.nearest.found &&
                          passStretchBeyond(walk, midX, midY, kept.reach(), tol, currentKept);
      // Every branch where the road forks: the nearest foot on any of them.
      if (!moved &&
          !stepToNeighbour(walk, start, pass, tol, currentKept && !passed) && !resumeAtFork(walk)) {
        break;
      }
      ++openNumber;
      if (current.kind == kPolyline) {
        // Only the segments reachable smoothly from the entry end are tried.
        if (walk.matchSide == 1) {
          from = 0;
          to = walk.mayContinue ? -1 : walk.lastSegment;
          step = 1;
        } else {
          from = -1;
          to = walk.mayContinue ? 0 : walk.lastSegment;
          step = -1;
        }
      }
    }
  }

  if (!kept.nearest.found) {
    status = 1;
    return;
  }
  const bool takeOnLine = kept.onLine.found && kept.onLine.distance <= kept.reach();
  KeptFoot& chosen = takeOnLine ? kept.onLine : kept.nearest;
  KeptFoot& other = takeOnLine ? kept.nearest : kept.onLine;
  // The other foot's element goes, unless it is the chosen one's.
  if (other.holdsOpen && !(chosen.holdsOpen && chosen.open == other.open)) {
    releaseRoadElement(other.element);
  }
  footX = chosen.x;
  footY = chosen.y;
  footElement = chosen.element;
  status = 0;
}

}  // namespace tav

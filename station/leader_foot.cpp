#include "station/leader_foot.h"

#include "geometry/feet.h"
#include "roadcentre/element_measures.h"
#include "roadcentre/foot_box.h"
#include "roadcentre/road_links.h"
#include "roadcentre/smooth_walk.h"
#include "station/road_walk.h"

namespace tav {

namespace {

// The nearest foot so far and who holds the open of its element: a walk
// element that carries the best foot is not dropped when the walk moves on,
// but when a nearer foot replaces it (or it is handed back to the caller).
struct BestFoot {
  bool found = false;
  double distance = 0.0;
  double x = 0.0;
  double y = 0.0;
  RoadElement element;
  bool holdsOpen = false;
};
}  // namespace

void findLeaderFoot(double midX, double midY, RoadElement start, double tol, double& footX,
                    double& footY, RoadElement& footElement, int& status) {
  BestFoot best;
  // The segment of the foot the first pass found on a polyline start
  // element; -1 when it found none there.
  int startFootSegment = -1;

  for (int pass = 1; pass <= 2; ++pass) {
    RoadWalk walk = beginRoadWalk(start);
    RoadElement& current = walk.current;
    bool currentIsBest = false;
    // The segments of a polyline tried for a foot, in walking order.
    int from = 0;
    int to = -1;
    int step = 1;

    for (;;) {
      // The second pass does not try the start element again. An element
      // whose feet all lie farther than the best foot cannot replace it.
      if ((pass == 1 || !walk.currentIsStart) &&
          !(best.found && footBoxDistanceSquared(walk.box, midX, midY) > best.distance) &&
          openWalkElement(walk)) {
        double x = 0.0;
        double y = 0.0;
        if (footOnElement(midX, midY, current, from, to, step, tol, x, y)) {
          if (walk.currentIsStart && current.kind == kPolyline) startFootSegment = current.segment;
          const double d = (midX - x) * (midX - x) + (midY - y) * (midY - y);
          if (!best.found || d < best.distance) {
            if (best.holdsOpen) releaseRoadElement(best.element);
            best.found = true;
            best.distance = d;
            best.x = x;
            best.y = y;
            best.element = current;
            best.holdsOpen = !walk.currentIsStart;
            currentIsBest = !walk.currentIsStart;
          }
        }
      }
      if (!walk.mayContinue) {
        // The walk drops each element it received, unless the best foot holds it.
        if (!currentIsBest) dropWalkElement(walk);
        break;
      }
      // Leave a polyline start element only when it runs smoothly from the
      // foot to the end the pass leaves it by; the same check both ways.
      if (walk.currentIsStart && start.kind == kPolyline && startFootSegment >= 0) {
        int reached = 0;
        int broken = 0;
        if (pass == 1) {
          walkSmoothSegments(start.polyline, startFootSegment, 0, -1, tol, reached, broken);
        } else {
          walkSmoothSegments(start.polyline, startFootSegment, -1, 1, tol, reached, broken);
        }
        if (broken != 0) break;
      }
      if (!stepToNeighbour(walk, start, pass, tol, currentIsBest)) break;
      currentIsBest = false;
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

  if (!best.found) {
    status = 1;
    return;
  }
  footX = best.x;
  footY = best.y;
  footElement = best.element;
  status = 0;
}

}  // namespace tav

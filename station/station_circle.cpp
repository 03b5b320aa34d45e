#include "station/station_circle.h"

#include "geometry/feet.h"
#include "geometry/records.h"
#include "roadcentre/polyline_segments.h"
#include "roadcentre/smooth_walk.h"
#include "station/road_walk.h"

namespace tav {

namespace {

// Stands for a polyline's last segment in findSegmentWithPointNear, which
// brings any index beyond it back to it.
constexpr int kLastSegment = 1 << 30;

// Whether P lies on the segment (never on one with no geometry).
bool onSegment(double px, double py, const PolylineSegment& segment, double tol) {
  int on = 1;
  if (segment.kind == kLine) {
    testOnLine(px, py, segment.line, tol, on);
  } else if (segment.kind == kArc) {
    testOnArc(px, py, segment.arc, tol, on);
  }
  return on == 0;
}

// 0 when P lies on segment i; 1 when not or the segment has no geometry; 2
// when there is no segment i.
int testOnSegment(double px, double py, const AcDbPolyline* polyline, int i, double tol) {
  PolylineSegment segment;
  int read = 0;
  polylineSegmentData(polyline, i, segment.kind, segment.line, segment.arc, read);
  if (read != 0) return 2;
  return onSegment(px, py, segment, tol) ? 0 : 1;
}

}  // namespace

bool pointOnElement(double px, double py, RoadElement& element, int near, double tol) {
  int status = 1;
  switch (element.kind) {
    case kLine:
      testOnLine(px, py, element.line, tol, status);
      break;
    case kArc:
      testOnArc(px, py, element.arc, tol, status);
      break;
    case kPolyline:
      if (element.polyline != nullptr) {
        findSegmentWithPointNear(px, py, element.polyline, near, tol, element.segment, status);
      }
      break;
    default:
      break;
  }
  return status == 0;
}
void findSegmentWithPoint(double px, double py, const AcDbPolyline* polyline, double tol,
                          int& segment, int& status) {
  segment = -1;
  for (const PolylineSegment& each : PolylineSegments(polyline)) {
    if (onSegment(px, py, each, tol)) {
      segment = each.index;
      break;
    }
  }
  status = segment < 0 ? 1 : 0;
}

void findSegmentWithPointNear(double px, double py, const AcDbPolyline* polyline, int near,
                              double tol, int& segment, int& status) {
  segment = -1;
  const int last = lastSegmentIndex(polyline);
  if (near < 0) near = 0;
  if (near > last) near = last;
  // Outward from `near`, the lower side first at each distance.
  for (int d = 0; near - d >= 0 || near + d <= last; ++d) {
    if (near - d >= 0 && testOnSegment(px, py, polyline, near - d, tol) == 0) {
      segment = near - d;
      break;
    }
    if (d > 0 && near + d <= last && testOnSegment(px, py, polyline, near + d, tol) == 0) {
      segment = near + d;
      break;
    }
  }
  status = segment < 0 ? 1 : 0;
}

void checkStationCircle(RoadCentre& road, double circleX, double circleY, RoadElement start,
                        double tol, RoadElement& circleElement, int& circleSide, int& circleEntry,
                        int& status) {
  status = 1;
  // The way out through the end nearer the circle first: on a road that
  // does not close on itself the circle lies one way only, and the other
  // may run to the road's far end.
  int firstPass = 1;
  double startX = 0.0, startY = 0.0, endX = 0.0, endY = 0.0;
  int startStatus = 0, endStatus = 0;
  elementEndPoint(1, start, startX, startY, startStatus);
  elementEndPoint(-1, start, endX, endY, endStatus);
  if (startStatus == 0 && endStatus == 0 &&
      planeLength(endX - circleX, endY - circleY) <
          planeLength(startX - circleX, startY - circleY)) {
    firstPass = 2;
  }
  for (int made = 0; made < 2; ++made) {
    const int pass = made == 0 ? firstPass : 3 - firstPass;
    RoadWalk walk = beginRoadWalk(road, start);
    RoadElement& current = walk.current;
    auto dropCurrent = [&]() { dropWalkElement(walk); };

    for (;;) {
      // The walk entered current at its start (1) or its end (-1).
      const int entry = walk.matchSide == 1 ? 1 : -1;
      // On a polyline the segment nearest the foot's, or the entry end's.
      const int near = walk.currentIsStart ? start.segment : entry == 1 ? 0 : kLastSegment;
      // The second pass made does not test the start element again.
      if ((made == 0 || !walk.currentIsStart) && openWalkElement(walk) &&
          pointOnElement(circleX, circleY, current, near, tol)) {
        // On a polyline with a break, only the part reached smoothly from the
        // entry end counts.
        const bool reachable = current.kind != kPolyline || walk.mayContinue ||
                               (entry == 1 ? current.segment <= walk.lastSegment
                                           : current.segment >= walk.lastSegment);
        if (!reachable) {
          dropCurrent();
          if (walk.currentIsStart || !resumeAtFork(walk)) break;
          continue;
        }
        circleElement = current;
        circleSide = walk.currentIsStart ? 0 : (pass == 1 ? 1 : -1);
        circleEntry = entry;
        status = 0;
        return;
      }
      // Where the road forked, the branch that carries the circle: the
      // visited list is then the way to it.
      if (!walk.mayContinue) {
        dropCurrent();
        if (walk.currentIsStart || !resumeAtFork(walk)) break;
        continue;
      }
      if (walk.currentIsStart && start.kind == kPolyline) {
        // The polyline must run smoothly from the foot's segment to the end
        // the pass leaves it by (a break beyond the foot on the other side
        // does not matter).
        int reached = 0;
        int broken = 0;
        if (pass == 1) {
          walkSmoothSegments(road, start.polyline, start.segment, 0, -1, tol, reached, broken);
        } else {
          walkSmoothSegments(road, start.polyline, start.segment, -1, 1, tol, reached, broken);
        }
        if (broken != 0) break;
      }
      if (!stepToNeighbour(walk, start, pass, tol, false) && !resumeAtFork(walk)) break;
    }
  }
}

}  // namespace tav

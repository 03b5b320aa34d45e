#include "station/station_circle.h"

#include "geometry/feet.h"
#include "roadcentre/polyline_segments.h"
#include "roadcentre/smooth_walk.h"
#include "station/road_walk.h"

namespace tav {

namespace {

// Whether P lies on the element; for a polyline the segment that carries it
// (-1 for none) is written into the element.
bool pointOnElement(double px, double py, RoadElement& element, double tol) {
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
        findSegmentWithPoint(px, py, element.polyline, tol, element.segment, status);
      }
      break;
    default:
      break;
  }
  return status == 0;
}

}  // namespace

void findSegmentWithPoint(double px, double py, const AcDbPolyline* polyline, double tol,
                          int& segment, int& status) {
  segment = -1;
  for (int i = 0;; ++i) {
    int kind = kNone;
    LineData line;
    ArcData arc;
    int read = 0;
    polylineSegmentData(polyline, i, kind, line, arc, read);
    if (read == 2) break;
    int on = 1;
    if (kind == kLine) {
      testOnLine(px, py, line, tol, on);
    } else if (kind == kArc) {
      testOnArc(px, py, arc, tol, on);
    }
    if (on == 0) {
      segment = i;
      break;
    }
  }
  status = segment < 0 ? 1 : 0;
}

void checkStationCircle(double circleX, double circleY, RoadElement start, double tol,
                        RoadElement& circleElement, int& circleSide, int& circleEntry,
                        int& status) {
  status = 1;
  for (int pass = 1; pass <= 2; ++pass) {
    RoadWalk walk = beginRoadWalk(start);
    RoadElement& current = walk.current;
    auto dropCurrent = [&]() { dropWalkElement(walk); };

    for (;;) {
      // The second pass does not test the start element again.
      if ((pass == 1 || !walk.currentIsStart) && openWalkElement(walk) &&
          pointOnElement(circleX, circleY, current, tol)) {
        // The walk entered current at its start (1) or its end (-1).
        const int entry = walk.matchSide == 1 ? 1 : -1;
        // On a polyline with a break, only the part reached smoothly from the
        // entry end counts.
        const bool reachable = current.kind != kPolyline || walk.mayContinue ||
                               (entry == 1 ? current.segment <= walk.lastSegment
                                           : current.segment >= walk.lastSegment);
        if (!reachable) {
          dropCurrent();
          break;
        }
        circleElement = current;
        circleSide = walk.currentIsStart ? 0 : (pass == 1 ? 1 : -1);
        circleEntry = entry;
        status = 0;
        return;
      }
      if (!walk.mayContinue) {
        dropCurrent();
        break;
      }
      if (walk.currentIsStart && start.kind == kPolyline) {
        // First pass: the segment is -1 (the centre is on none), so the whole
        // polyline must run smoothly. Second pass: from the foot's segment to
        // the last one.
        int reached = 0;
        int broken = 0;
        if (pass == 1) {
          walkSmoothSegments(start.polyline, current.segment, 0, -1, tol, reached, broken);
        } else {
          walkSmoothSegments(start.polyline, current.segment, -1, 1, tol, reached, broken);
        }
        if (broken != 0) break;
      }
      if (!stepToNeighbour(walk, start, pass, tol, false)) break;
    }
  }
}

}  // namespace tav

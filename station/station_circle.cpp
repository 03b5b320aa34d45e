#include "station/station_circle.h"

#include "geometry/feet.h"
#include "roadcentre/chain_search.h"
#include "roadcentre/polyline_segments.h"
#include "roadcentre/smooth_walk.h"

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
    RoadElement current = start;
    bool currentIsStart = true;
    bool mayContinue = true;
    int entry = 1;
    double farX = 0.0;
    double farY = 0.0;
    int matchSide = 1;
    int lastSegment = 0;
    clearVisited();
    markVisited(start.id);

    auto dropCurrent = [&]() {
      if (!currentIsStart) releaseRoadElement(current);
    };

    for (;;) {
      // The second pass does not test the start element again.
      if ((pass == 1 || !currentIsStart) && pointOnElement(circleX, circleY, current, tol)) {
        // On a polyline with a break, only the part reached smoothly from the
        // entry end counts.
        const bool reachable = current.kind != kPolyline || mayContinue ||
                               (entry == 1 ? current.segment <= lastSegment
                                           : current.segment >= lastSegment);
        if (!reachable) {
          dropCurrent();
          break;
        }
        circleElement = current;
        circleSide = currentIsStart ? 0 : (pass == 1 ? 1 : -1);
        circleEntry = entry;
        status = 0;
        return;
      }
      if (!mayContinue) {
        dropCurrent();
        break;
      }

      int side = 1;
      double joinX = 0.0;
      double joinY = 0.0;
      if (currentIsStart) {
        side = pass == 1 ? 1 : -1;
        int endStatus = 0;
        elementEndPoint(side, start, joinX, joinY, endStatus);
        if (endStatus != 0) break;
        if (start.kind == kPolyline) {
          // First pass: the segment is -1 (the centre is on none), so the
          // whole polyline must run smoothly. Second pass: from the foot's
          // segment to the last one.
          int reached = 0;
          int broken = 0;
          if (pass == 1) {
            walkSmoothSegments(start.polyline, current.segment, 0, -1, tol, reached, broken);
          } else {
            walkSmoothSegments(start.polyline, current.segment, -1, 1, tol, reached, broken);
          }
          if (broken != 0) break;
        }
      } else {
        joinX = farX;
        joinY = farY;
        side = matchSide == 1 ? -1 : 1;
      }

      RoadElement next;
      bool smooth = true;
      int nextLastSegment = 0;
      int nextMatchSide = 1;
      int found = 1;
      findNeighbour(joinX, joinY, side, current, tol, farX, farY, nextMatchSide, next, smooth,
                    nextLastSegment, found);
      dropCurrent();
      if (found != 0) break;
      if (markVisited(next.id)) {
        releaseRoadElement(next);
        break;
      }
      current = next;
      currentIsStart = false;
      mayContinue = smooth;
      matchSide = nextMatchSide;
      lastSegment = nextLastSegment;
      entry = matchSide == 1 ? 1 : -1;
    }
  }
}

}  // namespace tav

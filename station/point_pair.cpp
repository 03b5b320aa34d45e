#include "station/point_pair.h"

#include <cmath>

#include "geometry/azimuth.h"
#include "geometry/lengths.h"
#include "roadcentre/element_measures.h"
#include "roadcentre/polyline_segments.h"
#include "roadcentre/smooth_walk.h"

namespace tav {

void pointPairOnLine(double ax, double ay, double bx, double by, LineData line, double tol,
                     double& beyond, double& between, int& direction) {
  // B lies toward the end unless it lies from A toward the start by more
  // than tol, measured along the line's own direction (not toward its start
  // point, whose direction from A is lost when A lies at the start); B equal
  // to A counts as toward the end.
  const double dx = line.x2 - line.x1;
  const double dy = line.y2 - line.y1;
  const double length = planeLength(dx, dy);
  const double along = (bx - ax) * dx + (by - ay) * dy;
  direction = along < -tol * length ? -1 : 1;
  lengthToLineEnd(bx, by, direction, line, beyond);
  between = std::sqrt((bx - ax) * (bx - ax) + (by - ay) * (by - ay));
}

void pointPairOnArc(double ax, double ay, double bx, double by, ArcData arc, double tol,
                    double& beyond, double& between, int& direction) {
  // Where each point lies along the arc from its start; a point just outside
  // the sweep counts at the nearer end, never nearly a whole turn away.
  const double sweep = arcSweep(arc, tol);
  const double offsetA = sweepOffset(ax, ay, arc, tol);
  const double offsetB = sweepOffset(bx, by, arc, tol);
  // B counts as after A unless it lies before A by more than tol of arc.
  const double margin = arc.radius > 0.0 ? tol / arc.radius : 0.0;
  const bool before = offsetB < offsetA - margin;
  if (!before) {
    direction = 1;
    beyond = arc.radius * (sweep - offsetB);
    between = arc.radius * std::fabs(offsetB - offsetA);
  } else {
    direction = -1;
    beyond = arc.radius * offsetB;
    between = arc.radius * (offsetA - offsetB);
  }
}

void pointPairOnPolyline(RoadCentre& road, double ax, double ay, double bx, double by,
                         const AcDbPolyline* polyline, int segmentA, int segmentB, double tol,
                         double& beyond, double& between, int& direction, bool& reachesEnd,
                         int& status) {
  beyond = 0.0;
  between = 0.0;
  int d = 1;
  int reached = 0;
  int broken = 0;
  if (segmentA == segmentB) {
    int kind = kNone;
    LineData line;
    ArcData arc;
    int read = 0;
    polylineSegmentData(polyline, segmentA, kind, line, arc, read);
    if (read != 0 || (kind != kLine && kind != kArc)) {
      status = 1;
      return;
    }
    double ignored = 0.0;
    if (kind == kLine) {
      pointPairOnLine(ax, ay, bx, by, line, tol, ignored, between, d);
    } else {
      pointPairOnArc(ax, ay, bx, by, arc, tol, ignored, between, d);
      if (arc.clockwise) d = -d;  // follow the running direction
    }
    walkSmoothSegments(road, polyline, segmentB, -1, d, tol, reached, broken);
  } else {
    d = segmentA < segmentB ? 1 : -1;
    walkSmoothSegments(road, polyline, segmentA, -1, d, tol, reached, broken);
    if ((d == 1 && reached < segmentB) || (d == -1 && reached > segmentB)) {
      direction = d;
      reachesEnd = false;
      status = 1;
      return;
    }
    double fromA = 0.0;
    double whole = 0.0;
    double toB = 0.0;
    lengthToSegmentEnd(ax, ay, polyline, segmentA, d, tol, fromA);
    if (d == 1) {
      polylineLength(polyline, segmentA + 1, segmentB - 1, tol, whole);
    } else {
      polylineLength(polyline, segmentB + 1, segmentA - 1, tol, whole);
    }
    lengthToSegmentEnd(bx, by, polyline, segmentB, -d, tol, toB);
    between = fromA + whole + toB;
  }
  direction = d;
  reachesEnd = broken == 0;
  double fromB = 0.0;
  double rest = 0.0;
  lengthToSegmentEnd(bx, by, polyline, segmentB, d, tol, fromB);
  if (d == 1) {
    polylineLength(polyline, segmentB + 1, reached, tol, rest);
  } else if (segmentB > 0) {
    polylineLength(polyline, reached, segmentB - 1, tol, rest);
  }
  beyond = fromB + rest;
  status = 0;
}

bool pointPairOnElement(RoadCentre& road, double ax, double ay, double bx, double by,
                        const RoadElement& element, int segmentA, int segmentB, double tol,
                        double& beyond, double& between, int& direction, bool& reachesEnd,
                        int& status) {
  switch (element.kind) {
    case kLine:
      pointPairOnLine(ax, ay, bx, by, element.line, tol, beyond, between, direction);
      break;
    case kArc:
      pointPairOnArc(ax, ay, bx, by, element.arc, tol, beyond, between, direction);
      break;
    case kPolyline:
      if (element.polyline == nullptr) return false;
      pointPairOnPolyline(road, ax, ay, bx, by, element.polyline, segmentA, segmentB, tol, beyond,
                          between, direction, reachesEnd, status);
      return true;
    default:
      return false;
  }
  reachesEnd = true;
  status = 0;
  return true;
}

}  // namespace tav

#include "station/point_pair.h"

#include <cmath>

#include "geometry/azimuth.h"
#include "geometry/lengths.h"
#include "geometry/predicates.h"
#include "roadcentre/element_measures.h"
#include "roadcentre/polyline_segments.h"
#include "roadcentre/smooth_walk.h"

namespace tav {

void pointPairOnLine(double ax, double ay, double bx, double by, LineData line, double tol,
                     double& beyond, double& between, int& direction) {
  // B lies toward the end unless it lies from A toward the start by more
  // than the dot-product margin; B equal to A counts as toward the end.
  direction = projectionZone(bx, by, ax, ay, line.x1, line.y1, tol) == 1 ? 1 : -1;
  lengthToLineEnd(bx, by, direction, line, beyond);
  between = std::sqrt((bx - ax) * (bx - ax) + (by - ay) * (by - ay));
}

void pointPairOnArc(double ax, double ay, double bx, double by, ArcData arc, double tol,
                    double& beyond, double& between, int& direction) {
  const double t = tol * 0.01;
  auto sweep = [t](double s) {
    if (std::fabs(s) < t) return 0.0;
    if (s < -t) return s + 2.0 * PI;
    return s;
  };
  const double s0 = arc.startAngle;
  const double s1 = arc.endAngle;
  const double angleA = polarAngle(ax, ay, arc.cx, arc.cy);
  const double angleB = polarAngle(bx, by, arc.cx, arc.cy);
  const double offsetA = sweep(angleA - s0);
  const double offsetB = sweep(angleB - s0);

  bool before = false;  // B nearer the arc's start than A
  if (std::fabs(angleA - angleB) > t) {
    if (s0 < s1) {
      before = !(offsetA < offsetB - t);
    } else {
      // The arc passes through angle 0: its upper part lies at or above s0.
      const bool upperA = angleA >= s0 - t;
      const bool upperB = angleB >= s0 - t;
      if (upperA && !upperB) {
        before = false;
      } else if (upperA && upperB) {
        before = angleB - t <= angleA;
      } else if (!upperA && upperB) {
        before = true;
      } else {
        before = !(angleA + t < angleB);
      }
    }
  }
  if (!before) {
    direction = 1;
    beyond = arc.radius * sweep(s1 - angleB);
    between = arc.radius * sweep(offsetB - offsetA);
  } else {
    direction = -1;
    beyond = arc.radius * offsetB;
    between = arc.radius * sweep(offsetA - offsetB);
  }
}

void pointPairOnPolyline(double ax, double ay, double bx, double by,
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
    walkSmoothSegments(polyline, segmentB, -1, d, tol, reached, broken);
  } else {
    d = segmentA < segmentB ? 1 : -1;
    walkSmoothSegments(polyline, segmentA, -1, d, tol, reached, broken);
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

}  // namespace tav

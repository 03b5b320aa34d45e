/*
 * Measures road elements from a point P: the foot of P on them, the length from P to either end,
 * and the distance to the nearest point. Callers pass a line, an arc or a polyline; single shapes
 * go to the plane kernel, while polylines are walked segment by segment and the results compared
 * or summed. The foot searches for polylines all end in one walk that keeps two candidates, the
 * nearest foot and the one on the leader's line. No state is kept between calls, and a polyline
 * must stay open for read throughout each one.
 */
#include "roadcentre/element_measures.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/feet.h"
#include "geometry/lengths.h"
#include "roadcentre/polyline_segments.h"

namespace tav {

// The cross product of the leader direction and the vector from P, divided by the direction's
// length, is the perpendicular distance. For P (0, 0), direction (3, 4) and foot (5, 0) it is |3 *
// 0 - 4 * 5| / 5 = 4. The absolute value makes both sides of the line count alike.
double offLeaderLine(double px, double py, const LeaderLine& leader, double x, double y,
                     double tol) {
  const double length = std::sqrt(leader.dx * leader.dx + leader.dy * leader.dy);
  // Without a direction the division would be by zero; -1 makes callers treat the foot as off the
  // line.
  if (length == 0.0) return -1.0;
  const double off = std::fabs(leader.dx * (y - py) - leader.dy * (x - px)) / length;
  return off <= tol ? off : -1.0;
}

void feetOnPolyline(double px, double py, const LeaderLine& leader, const AcDbPolyline* polyline,
                    int from, int to, int step, double tol, FootChoice& feet, int& status) {
  feet = FootChoice();
  for (const PolylineSegment& segment : PolylineSegments(polyline, from, to, step)) {
    const int i = segment.index;
    double fx = 0.0;
    double fy = 0.0;
    // Starts as a miss, so that a segment without geometry is skipped below.
    int found = 1;
    if (segment.kind == kLine) {
      footOnLine(px, py, segment.line, tol, fx, fy, found);
    } else if (segment.kind == kArc) {
      footOnArc(px, py, segment.arc, tol, fx, fy, found);
    }
    if (found != 0) continue;
    const double d = (px - fx) * (px - fx) + (py - fy) * (py - fy);
    // Strictly less, so that of two equal feet the one met first in walking order stays.
    if (!feet.found || d < feet.distance) {
      feet.found = true;
      feet.distance = d;
      feet.x = fx;
      feet.y = fy;
      feet.segment = i;
    }
    // Judged apart from the nearest foot, as the two may differ. With tol 1, a foot 0.5 off the
    // line at squared distance 100 and one 0 off at 110 leave the first as nearest and the second
    // as the foot on the line.
    const double off = offLeaderLine(px, py, leader, fx, fy, tol);
    if (off >= 0.0 &&
        (!feet.foundOnLine || nearerToLeaderLine(off, d, feet.offLine, feet.distanceOnLine, tol))) {
      feet.foundOnLine = true;
      feet.offLine = off;
      feet.distanceOnLine = d;
      feet.xOnLine = fx;
      feet.yOnLine = fy;
      feet.segmentOnLine = i;
    }
  }
  status = feet.found ? 0 : 1;
}

void footOnPolyline(double px, double py, const AcDbPolyline* polyline, int from, int to, int step,
                    double tol, int& segment, double& x, double& y, int& status) {
  // With no leader line only the nearest foot is kept.
  FootChoice feet;
  // An empty leader line puts every foot off the line, so the on-line half of the choice stays
  // unset.
  feetOnPolyline(px, py, LeaderLine{}, polyline, from, to, step, tol, feet, status);
  if (status != 0) return;
  segment = feet.segment;
  x = feet.x;
  y = feet.y;
}

bool feetOnElement(double px, double py, const LeaderLine& leader, const RoadElement& element,
                   int from, int to, int step, double tol, FootChoice& feet) {
  feet = FootChoice();
  if (element.kind == kPolyline) {
    if (element.polyline == nullptr) return false;
    int status = 1;
    feetOnPolyline(px, py, leader, element.polyline, from, to, step, tol, feet, status);
    return status == 0;
  }
  // footOnElement may write the segment into its element, and this one is const. Polylines have
  // already returned above, so no segment is lost with the copy.
  RoadElement copy = element;
  double x = 0.0, y = 0.0;
  if (!footOnElement(px, py, copy, from, to, step, tol, x, y)) return false;
  feet.found = true;
  feet.distance = (px - x) * (px - x) + (py - y) * (py - y);
  feet.x = x;
  feet.y = y;
  // A line or an arc gives a single foot, which fills both halves of the choice when it lies on
  // the leader's line.
  const double off = offLeaderLine(px, py, leader, x, y, tol);
  if (off >= 0.0) {
    feet.foundOnLine = true;
    feet.offLine = off;
    feet.distanceOnLine = feet.distance;
    feet.xOnLine = x;
    feet.yOnLine = y;
  }
  return true;
}

bool footOnElement(double px, double py, RoadElement& element, int from, int to, int step,
                   double tol, double& x, double& y) {
  // Stays 1 for a null polyline or an element of no kind, which then returns false.
  int status = 1;
  switch (element.kind) {
    case kLine:
      footOnLine(px, py, element.line, tol, x, y, status);
      break;
    case kArc:
      footOnArc(px, py, element.arc, tol, x, y, status);
      break;
    case kPolyline:
      if (element.polyline != nullptr) {
        int segment = 0;
        footOnPolyline(px, py, element.polyline, from, to, step, tol, segment, x, y, status);
        if (status == 0) element.segment = segment;
      }
      break;
    default:
      break;
  }
  return status == 0;
}

double lengthToElementEnd(double px, double py, const RoadElement& element, int segment,
                          int direction, double tol) {
  double length = 0.0;
  switch (element.kind) {
    case kLine:
      lengthToLineEnd(px, py, direction, element.line, length);
      break;
    case kArc:
      lengthToArcEnd(px, py, direction, element.arc, tol, length);
      break;
    case kPolyline: {
      if (element.polyline == nullptr) break;
      lengthToSegmentEnd(px, py, element.polyline, segment, direction, tol, length);
      double whole = 0.0;
      if (direction == -1) {
        // On segment 0 nothing lies before it, and the call must be skipped: its `to` would be -1,
        // which polylineLength takes as the last segment, adding the whole polyline.
        if (segment > 0) polylineLength(element.polyline, 0, segment - 1, tol, whole);
      } else {
        // On the last segment this range starts past the end and adds 0. With segments 0 to 4 and
        // P on 2, direction 1 adds 3 and 4, direction -1 adds 0 and 1.
        polylineLength(element.polyline, segment + 1, -1, tol, whole);
      }
      length += whole;
      break;
    }
    default:
      break;
  }
  return length;
}

void lengthToSegmentEnd(double px, double py, const AcDbPolyline* polyline, int index,
                        int direction, double tol, double& length) {
  length = 0.0;
  int kind = kNone;
  LineData line;
  ArcData arc;
  int read = 0;
  polylineSegmentData(polyline, index, kind, line, arc, read);
  if (read != 0) return;
  if (kind == kLine) {
    lengthToLineEnd(px, py, direction, line, length);
  } else if (kind == kArc) {
    lengthToArcSegmentEnd(px, py, direction, arc, tol, length);
  }
}

void polylineLength(const AcDbPolyline* polyline, int from, int to, double tol, double& length) {
  length = 0.0;
  const int last = lastSegmentIndex(polyline);
  const int runEnd = (to == -1 || to > last) ? last : to;
  for (int i = from; i <= runEnd; ++i) {
    int kind = kNone;
    LineData line;
    ArcData arc;
    int read = 0;
    polylineSegmentData(polyline, i, kind, line, arc, read);
    // The sum so far stays in `length`.
    if (read != 0) return;
    if (kind == kLine) {
      length += std::sqrt((line.x1 - line.x2) * (line.x1 - line.x2) +
                          (line.y1 - line.y2) * (line.y1 - line.y2));
    } else if (kind == kArc) {
      // Measured into its own variable, so that the running sum is not overwritten.
      double part = 0.0;
      arcLength(arc, tol, part);
      length += part;
    }
  }
}

void elementLength(RoadElement element, int direction, bool whole, int index, double tol,
                   double& length) {
  length = 0.0;
  switch (element.kind) {
    case kLine: {
      const LineData& line = element.line;
      length = std::sqrt((line.x1 - line.x2) * (line.x1 - line.x2) +
                         (line.y1 - line.y2) * (line.y1 - line.y2));
      break;
    }
    case kArc:
      arcLength(element.arc, tol, length);
      break;
    case kPolyline:
      if (element.polyline == nullptr) break;
      if (whole) {
        polylineLength(element.polyline, 0, -1, tol, length);
      } else if (direction == -1) {
        // The segment at `index` counts in full in both directions: of segments 0 to 4 with index
        // 2, this takes 0 to 2 and the other branch 2 to 4.
        polylineLength(element.polyline, 0, index, tol, length);
      } else {
        polylineLength(element.polyline, index, -1, tol, length);
      }
      break;
    default:
      break;
  }
}

// Measures both the end and the angle from the start, brought into one turn, so that a sweep
// across zero needs no special case. In degrees, start 350 and end 10 give a sweep of 20; angle 5
// lies at 15 and is inside, angle 20 lies at 30 and is not.
bool angleWithin(double angle, double start, double end) {
  const double turn = FULL_TURN;
  double sweep = std::fmod(end - start, turn);
  // fmod keeps the sign of its first argument, so a negative remainder is moved up by a turn.
  if (sweep < 0.0) sweep += turn;
  double at = std::fmod(angle - start, turn);
  if (at < 0.0) at += turn;
  return at <= sweep;
}

namespace {

double distanceToLine(double px, double py, const LineData& line) {
  const double dx = line.x2 - line.x1, dy = line.y2 - line.y1;
  const double squared = dx * dx + dy * dy;
  // The position of P's projection along the line, 0 at its start and 1 at its end; a line of no
  // length is measured as its start point.
  double t = squared > 0.0 ? ((px - line.x1) * dx + (py - line.y1) * dy) / squared : 0.0;
  // Beyond an end, that end is nearest: from (13, 4) to the line (0, 0) to (10, 0), t = 1.3
  // becomes 1 and the distance is 5.
  t = std::min(1.0, std::max(0.0, t));
  return std::hypot(px - (line.x1 + t * dx), py - (line.y1 + t * dy));
}

double distanceToArc(double px, double py, const ArcData& arc) {
  const double toEnds = std::min(std::hypot(px - arc.startX, py - arc.startY),
                                 std::hypot(px - arc.endX, py - arc.endY));
  const double fromCentre = std::hypot(px - arc.cx, py - arc.cy);
  // At the centre P has no direction to test against the sweep, and every point of the arc is a
  // radius away.
  if (fromCentre == 0.0) return std::min(toEnds, arc.radius);
  const double angle = std::atan2(py - arc.cy, px - arc.cx);
  if (!angleWithin(angle, arc.startAngle, arc.endAngle)) return toEnds;
  // Within the sweep the nearest point lies on the ray from the centre through P: with radius 5
  // and P 3 from the centre, 2 away.
  return std::min(toEnds, std::fabs(fromCentre - arc.radius));
}

}  // namespace

// Unlike the foot searches this needs no perpendicular foot and no tolerance, since end points
// count too. A null polyline, or one without line or arc segments, keeps the infinity and so never
// compares as nearer than a measured element.
double distanceToElement(double px, double py, const RoadElement& element) {
  double nearest = std::numeric_limits<double>::infinity();
  switch (element.kind) {
    case kLine:
      return distanceToLine(px, py, element.line);
    case kArc:
      return distanceToArc(px, py, element.arc);
    case kPolyline:
      if (element.polyline == nullptr) break;
      for (const PolylineSegment& segment : PolylineSegments(element.polyline)) {
        if (segment.kind == kLine)
          nearest = std::min(nearest, distanceToLine(px, py, segment.line));
        if (segment.kind == kArc) nearest = std::min(nearest, distanceToArc(px, py, segment.arc));
      }
      break;
    default:
      break;
  }
  return nearest;
}

}  // namespace tav

// Feet and lengths on polylines and whole road elements, built on the plane
// kernel's line and arc forms. The polyline must be open for read during
// each call; nothing here opens or closes it. Lengths are in drawing units
// and come out 0 when they cannot be measured.
#pragma once

#include "hostapi/host.h"
#include "roadcentre/road_element.h"

namespace tav {

// Nearest foot from P over segments `from` to `to` inclusive, walked with
// `step` (+1 or -1). A negative `from` means the last segment for step -1,
// else 0; a negative `to` means 0 for step -1, else the last segment. Ties
// go to the segment met first. Status 0 with segment, x, y; status 1 (no
// segment gave a foot, or an empty walk) leaves segment, x and y unchanged.
void footOnPolyline(double px, double py, const AcDbPolyline* polyline, int from, int to, int step,
                    double tol, int& segment, double& x, double& y, int& status);

// The line a leader is drawn along: through P in direction (dx, dy); (0, 0)
// for none. A leader is drawn square to the road at its foot, so that the
// foot lies on its line; where a curve is drawn in chords, a leader near a
// vertex on the inside of the curve has a perpendicular foot on both chords,
// and the nearer one is on the chord it was not drawn to.
struct LeaderLine {
  double dx = 0.0, dy = 0.0;
};

// How far the foot (x, y) of P lies from the leader's line through P; a
// negative value when it lies farther than tol (or there is no line).
double offLeaderLine(double px, double py, const LeaderLine& leader, double x, double y,
                     double tol);

// A foot on the leader's line is taken before a nearer one off it, when it
// is at most this much farther (squared: 1.1 in distance) than the nearest:
// far more than the chords of a road curve part by, and never a foot on
// another part of the road.
constexpr double kLeaderLineReach = 1.21;

// The two feet a search keeps: the nearest, and of those within tol of the
// leader's line the one nearest to it (the one the leader points at; within
// tol the end margins of the feet find a point or two beside it).
struct FootChoice {
  bool found = false, foundOnLine = false;
  double distance = 0.0, distanceOnLine = 0.0;  // squared
  double offLine = 0.0;                         // of the foot on the line
  int segment = -1, segmentOnLine = -1;
  double x = 0.0, y = 0.0, xOnLine = 0.0, yOnLine = 0.0;
};

// Whether a foot off the leader's line by `offLine` at squared distance d
// is to be kept before the one kept (off by keptOffLine, at keptDistance):
// nearer the line by more than a hundredth of tol, or as near and nearer
// to P (one foot on the joint of two elements, or of the branches of a
// fork, is the first found, as for the nearest foot).
inline bool nearerToLeaderLine(double offLine, double d, double keptOffLine, double keptDistance,
                               double tol) {
  if (offLine < keptOffLine - 0.01 * tol) return true;
  return offLine <= keptOffLine + 0.01 * tol && d < keptDistance;
}

// Whether the foot on the leader's line is the one a search gives rather
// than the nearest: there is one, and its squared distance is at most
// `reachFactor` (kLeaderLineReach for a leader with a line, else 1) times
// the nearest's. TAV's foot search and TAVALL's both choose by this.
inline bool footOnLineStands(bool foundOnLine, double distanceOnLine, double nearest,
                             double reachFactor) {
  return foundOnLine && distanceOnLine <= reachFactor * nearest;
}

// The segments of a polyline a foot search tries when the walk enters it at
// `entrySide` (1 its start point, -1 its end point), for feetOnElement: all
// of them in walking order when it runs smoothly through, else those up to
// `lastSegment`, the last reached before its break.
inline void segmentsReachedFrom(int entrySide, bool runsThrough, int lastSegment, int& from,
                                int& to, int& step) {
  if (entrySide == 1) {
    from = 0;
    to = runsThrough ? -1 : lastSegment;
    step = 1;
  } else {
    from = -1;
    to = runsThrough ? 0 : lastSegment;
    step = -1;
  }
}

// footOnPolyline keeping both feet; status 0 when any segment gave a foot.
void feetOnPolyline(double px, double py, const LeaderLine& leader, const AcDbPolyline* polyline,
                    int from, int to, int step, double tol, FootChoice& feet, int& status);

// The same on a line, an arc or a polyline (open for read) over segments
// `from` to `to` walked with `step`, as footOnElement: true when there is a
// foot; the segments are a polyline's (-1 for a line or an arc).
bool feetOnElement(double px, double py, const LeaderLine& leader, const RoadElement& element,
                   int from, int to, int step, double tol, FootChoice& feet);

// The foot of P on a line, an arc, or a polyline over segments `from` to
// `to` walked with `step` (as footOnPolyline); for a polyline the segment
// that carries it is written into `element.segment`. True with x, y when
// there is one; otherwise x, y and the element are left unchanged.
bool footOnElement(double px, double py, RoadElement& element, int from, int to, int step,
                   double tol, double& x, double& y);

// Length along the element from P to its end point (direction 1) or its
// start point (-1): for a polyline from P on `segment` to that segment's end
// and then the whole segments beyond it. 0 for an element of no kind.
double lengthToElementEnd(double px, double py, const RoadElement& element, int segment,
                          int direction, double tol);

// Length along segment `index` from P to its running-direction end
// (direction 1) or start (any other direction). 0 for an unreadable or
// degenerate segment.
void lengthToSegmentEnd(double px, double py, const AcDbPolyline* polyline, int index,
                        int direction, double tol, double& length);

// Sum of the lengths of segments `from` to `to` inclusive; `to` -1 or beyond
// the last segment means the last. Stops at an unreadable segment.
void polylineLength(const AcDbPolyline* polyline, int from, int to, double tol, double& length);

// Length of a line, an arc, a whole polyline (whole true), or part of one:
// segments 0..index with direction -1, index..last otherwise. kNone gives 0.
void elementLength(RoadElement element, int direction, bool whole, int index, double tol,
                   double& length);

// Whether the polar angle lies on the sweep from start to end, counter-
// clockwise, with no tolerance.
bool angleWithin(double angle, double start, double end);

// The distance from P to the nearest point of a line, an arc or a
// polyline (open for read, every segment); infinity for anything else.
double distanceToElement(double px, double py, const RoadElement& element);

}  // namespace tav

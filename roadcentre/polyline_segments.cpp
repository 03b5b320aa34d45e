/*
 * Turns polyline segments into line and arc records, walks a range of them in either direction and
 * finds the end points of elements. The walk and the end-point search both read through
 * polylineSegmentData, which takes -1 as the last segment and reports success as status 0. An arc
 * record carries its ends twice, in counter-clockwise order and in the polyline's running order,
 * and users must pick the pair they mean.
 */
#include "roadcentre/polyline_segments.h"

#include <cmath>

namespace tav {

namespace {

double angleAbout(double x, double y, double cx, double cy) {
  // atan2 is negative below the centre; the added turn makes a point straight below come out at
  // three quarters of a turn instead of minus a quarter.
  double angle = std::atan2(y - cy, x - cx);
  if (angle < 0.0) angle += FULL_TURN;
  return angle;
}

}  // namespace

// With three vertices the result is 1 when open and 2 when closed; -1 means there is no segment.
int lastSegmentIndex(const AcDbPolyline* polyline) {
  const int count = static_cast<int>(polyline->numVerts());
  if (count == 0) return -1;
  const auto lastVertex = static_cast<unsigned int>(count - 1);
  // No segment starts at the last vertex of an open polyline.
  if (polyline->segType(lastVertex) == AcDbPolyline::kPoint) return count - 2;
  return count - 1;
}

void polylineSegmentData(const AcDbPolyline* polyline, int index, int& kind, LineData& line,
                         ArcData& arc, int& status) {
  const int last = lastSegmentIndex(polyline);
  if (index == -1) index = last;
  // A polyline without segments has last at -1, so the index -1 ends here too. The outputs other
  // than status are left untouched.
  if (index < 0 || index > last) {
    status = 2;
    return;
  }
  const auto at = static_cast<unsigned int>(index);
  switch (polyline->segType(at)) {
    case AcDbPolyline::kLine: {
      AcGeLineSeg2d segment;
      polyline->getLineSegAt(at, segment);
      line.x1 = segment.startPoint().x;
      line.y1 = segment.startPoint().y;
      line.x2 = segment.endPoint().x;
      line.y2 = segment.endPoint().y;
      kind = kLine;
      break;
    }
    case AcDbPolyline::kArc: {
      AcGeCircArc2d segment;
      polyline->getArcSegAt(at, segment);
      const AcGePoint2d from = segment.startPoint();
      const AcGePoint2d to = segment.endPoint();
      // A clockwise quarter about the origin from (0, 1) to (1, 0) is recorded with start (1, 0)
      // at angle 0 and end (0, 1) at a quarter turn, while from and to keep the running order.
      const bool clockwise = segment.isClockWise();
      arc.cx = segment.center().x;
      arc.cy = segment.center().y;
      arc.radius = segment.radius();
      // The record always runs counter-clockwise from start to end.
      const AcGePoint2d& ccwStart = clockwise ? to : from;
      const AcGePoint2d& ccwEnd = clockwise ? from : to;
      arc.startX = ccwStart.x;
      arc.startY = ccwStart.y;
      arc.endX = ccwEnd.x;
      arc.endY = ccwEnd.y;
      arc.startAngle = angleAbout(arc.startX, arc.startY, arc.cx, arc.cy);
      arc.endAngle = angleAbout(arc.endX, arc.endY, arc.cx, arc.cy);
      arc.clockwise = clockwise;
      arc.fromX = from.x;
      arc.fromY = from.y;
      arc.toX = to.x;
      arc.toY = to.y;
      kind = kArc;
      break;
    }
    default:
      // A segment without length still counts as read: status is 0 and the line and arc records
      // stay as the caller passed them.
      kind = kNone;
      break;
  }
  status = 0;
}

PolylineSegments::PolylineSegments(const AcDbPolyline* polyline, int from, int to, int step)
    : polyline_(polyline), from_(from), to_(to), step_(step) {}

PolylineSegments::Iterator::Iterator(const AcDbPolyline* polyline, int from, int to, int step)
    : polyline_(polyline), to_(to), step_(step) {
  if (polyline == nullptr) return;
  // A negative bound means the polyline's own end in the direction of the walk: on three segments,
  // step -1 runs from 2 down to 0.
  if (from < 0 || to < 0) {
    const int last = lastSegmentIndex(polyline);
    if (from < 0) from = step == -1 ? last : 0;
    if (to_ < 0) to_ = step == -1 ? 0 : last;
  }
  read(from);
}

void PolylineSegments::Iterator::read(int index) {
  // Set first, so that each early return below leaves the walk ended.
  done_ = true;
  // Any other step walks nothing, as the loops it replaces did.
  if (step_ != 1 && step_ != -1) return;
  // A negative index must stop here, because the reader would take -1 for the last segment.
  if (index < 0 || (step_ == 1 && index > to_) || (step_ == -1 && index < to_)) return;
  // Cleared because the reader fills only the record of the kind it finds, and the previous
  // segment's values would otherwise linger.
  segment_.kind = kNone;
  segment_.line = LineData();
  segment_.arc = ArcData();
  int status = 0;
  polylineSegmentData(polyline_, index, segment_.kind, segment_.line, segment_.arc, status);
  if (status != 0) return;
  segment_.index = index;
  done_ = false;
}

// Side 1 is the start and any other value the end. On status 1 no point was found and x and y are
// unchanged.
void elementEndPoint(int side, const RoadElement& element, double& x, double& y, int& status) {
  const bool atStart = side == 1;
  switch (element.kind) {
    case kLine:
      x = atStart ? element.line.x1 : element.line.x2;
      y = atStart ? element.line.y1 : element.line.y2;
      status = 0;
      return;
    case kArc:
      // For an arc element these are the counter-clockwise ends, unlike the running ends used for
      // a polyline below.
      x = atStart ? element.arc.startX : element.arc.endX;
      y = atStart ? element.arc.startY : element.arc.endY;
      status = 0;
      return;
    case kPolyline: {
      if (element.polyline == nullptr) break;
      int kind = kNone;
      LineData line;
      ArcData arc;
      int read = 0;
      polylineSegmentData(element.polyline, atStart ? 0 : -1, kind, line, arc, read);
      if (read != 0) break;
      if (kind == kLine) {
        x = atStart ? line.x1 : line.x2;
        y = atStart ? line.y1 : line.y2;
      } else if (kind == kArc) {
        // The running-direction ends, whichever way the arc turns.
        x = atStart ? arc.fromX : arc.toX;
        y = atStart ? arc.fromY : arc.toY;
      } else {
        // A doubled vertex at the end: the segment has no length, and its
        // point is still where the polyline starts or ends.
        const int last = lastSegmentIndex(element.polyline);
        // With four vertices, an open polyline has last 2 and ends at vertex 3; a closed one has
        // last 3 and comes back to vertex 0. An empty polyline has already left at the status
        // test, so the divisor is not zero.
        const int vertex =
            atStart ? 0 : (last + 1) % static_cast<int>(element.polyline->numVerts());
        AcGePoint2d point;
        if (element.polyline->getPointAt(static_cast<unsigned int>(vertex), point) != Acad::eOk) {
          break;
        }
        x = point.x;
        y = point.y;
      }
      status = 0;
      return;
    }
    default:
      break;
  }
  status = 1;
}

}  // namespace tav

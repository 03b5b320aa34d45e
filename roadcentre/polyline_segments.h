// Segments of a lightweight polyline read as the module's LineData and
// ArcData (one at a time, or in order with PolylineSegments, the one loop
// over a polyline's segments), and the start and end points of any road
// element. The polyline must be open for read during each call and while a
// PolylineSegments runs; nothing here opens or closes it.
#pragma once

#include "geometry/records.h"
#include "hostapi/host.h"
#include "roadcentre/road_element.h"

namespace tav {

// Index of the polyline's last segment: numVerts - 1 for a closed polyline,
// numVerts - 2 for an open one (no segment starts at its last vertex).
// -1 when the polyline has no segment at all.
int lastSegmentIndex(const AcDbPolyline* polyline);

// Reads segment `index` (-1: the last one). A straight segment fills `line`
// (kind kLine); an arc segment fills every field of `arc` (kind kArc): the
// counter-clockwise start and end with angles in [0, 2*PI), the clockwise
// flag and the running-direction ends from/to. Any other segment: kind 0,
// neither record written. Status 0 in those three cases; status 2 when the
// index is out of range, and then kind, line and arc are untouched.
void polylineSegmentData(const AcDbPolyline* polyline, int index, int& kind, LineData& line,
                         ArcData& arc, int& status);

// One segment as polylineSegmentData reads it: kind kLine with `line`,
// kArc with `arc`, or kNone (no geometry: a doubled vertex) with neither.
struct PolylineSegment {
  int index = 0;
  int kind = kNone;
  LineData line;
  ArcData arc;
};

// The segments from index `from` to `to` (both included) in `step` order (1
// or -1; any other step gives none), each read once as it is reached; -1 for `from` is the first in
// that order (the last segment when step is -1) and for `to` the last in
// it. Stops at the polyline's ends:
//   for (const PolylineSegment& segment : PolylineSegments(polyline)) ...
class PolylineSegments {
 public:
  explicit PolylineSegments(const AcDbPolyline* polyline, int from = 0, int to = -1, int step = 1);

  class Iterator {
   public:
    const PolylineSegment& operator*() const { return segment_; }
    const PolylineSegment* operator->() const { return &segment_; }
    Iterator& operator++() {
      read(segment_.index + step_);
      return *this;
    }
    bool operator!=(const Iterator& other) const { return done_ != other.done_; }

   private:
    friend class PolylineSegments;
    Iterator(const AcDbPolyline* polyline, int from, int to, int step);
    Iterator() = default;
    void read(int index);
    const AcDbPolyline* polyline_ = nullptr;
    int to_ = 0;
    int step_ = 1;
    bool done_ = true;
    PolylineSegment segment_;
  };

  Iterator begin() const { return Iterator(polyline_, from_, to_, step_); }
  Iterator end() const { return Iterator(); }

 private:
  const AcDbPolyline* polyline_;
  int from_, to_, step_;
};

// Start point (side 1) or end point (any other side) of an element: a line's
// (x1, y1)/(x2, y2), an arc's counter-clockwise start/end, a polyline's first
// vertex/the running-direction end of its last segment (its end vertex when
// that segment has no length). Status 1 and x, y unchanged for another kind
// or an unreadable end segment.
void elementEndPoint(int side, const RoadElement& element, double& x, double& y, int& status);

}  // namespace tav

// One road-centre element as a plain value record, and its conversion from
// an open drawing entity (a line, an arc or a lightweight polyline).
//
// Ownership: a kPolyline element refers to a polyline that stays open for
// read from its conversion until the element is dropped. A RoadElement is a
// plain record that owns nothing: copies of it are views. The one owner is a
// HeldRoadElement, which closes the polyline once when it goes out of scope
// unless it hands it on (release); code that still passes plain records
// along drops them by releaseRoadElement, once. Line and arc elements hold
// no open object.
#pragma once

#include "geometry/records.h"
#include "hostapi/host.h"

namespace tav {

// Stored in RoadElement::kind. The same codes 1 and 3 name the kind of one
// polyline segment, where 0 means a segment with no usable geometry.
enum RoadElementKind { kNone = 0, kLine = 1, kPolyline = 2, kArc = 3 };

struct RoadElement {
  AcDbObjectId id;                   // the entity the element was made from
  int kind = kNone;                  // a RoadElementKind: which part below is meaningful
  LineData line;                     // kLine only
  ArcData arc;                       // kArc only (first nine fields)
  AcDbPolyline* polyline = nullptr;  // kPolyline only; open for read while held
  int segment = 0;                   // polyline segment the station computation stands at
};

// Fills the part named by kind from an entity open for read (may be null):
// a line (kind kLine), else an arc (kArc), else a lightweight polyline
// (kPolyline), status 0. A line or arc is closed by the conversion; a
// polyline stays open and `polyline` points at it. Anything else: kind kNone,
// status 1, the entity left open for the caller to close. Only the part of
// the converted kind is written; the others keep what they held.
void roadElementFromEntity(AcDbEntity* entity, int& kind, LineData& line, ArcData& arc,
                           AcDbPolyline*& polyline, int& status);

// An AcDbLine: start and end point (z dropped) into `line`, entity closed,
// status 0. Null or not a line: status 1, `line` unchanged, entity still open.
void lineDataFromEntity(AcDbEntity* entity, LineData& line, int& status);

// An AcDbArc: centre, radius, the stored angles as they are and the end
// points computed from them (the first nine fields of `arc`), entity closed,
// status 0. Null or not an arc: status 1, `arc` unchanged, entity still open.
void arcDataFromEntity(AcDbEntity* entity, ArcData& arc, int& status);

// An AcDbPolyline: `polyline` is the entity itself, left open, status 0.
// Otherwise `polyline` is null and status 1.
void polylineFromEntity(AcDbEntity* entity, AcDbPolyline*& polyline, int& status);

// Drops an element: closes its polyline once when it is a kPolyline with a
// polyline; nothing for a line, an arc or kNone. Call once per held element.
void releaseRoadElement(const RoadElement& element);

// The owner of one road element: move-only, it drops the element (closing a
// polyline once) when it goes out of scope or is reset. Empty (kind kNone)
// when default-made, moved from or released.
class HeldRoadElement {
 public:
  HeldRoadElement() = default;
  // Takes over an element someone opened (a conversion, the chain search).
  explicit HeldRoadElement(const RoadElement& element) : element_(element) {}
  HeldRoadElement(HeldRoadElement&& other) noexcept : element_(other.release()) {}
  HeldRoadElement& operator=(HeldRoadElement&& other) noexcept {
    if (this != &other) {
      reset();
      element_ = other.release();
    }
    return *this;
  }
  HeldRoadElement(const HeldRoadElement&) = delete;
  HeldRoadElement& operator=(const HeldRoadElement&) = delete;
  ~HeldRoadElement() { reset(); }

  bool holds() const { return element_.kind != kNone; }
  // A view of the element, valid while the holder holds it.
  const RoadElement& get() const { return element_; }
  // The polyline segment the station computation stands at.
  void setSegment(int segment) { element_.segment = segment; }

  // Hands the element on: the caller becomes its owner; the holder is empty.
  RoadElement release() {
    const RoadElement element = element_;
    element_ = RoadElement();
    return element;
  }
  // Drops the element now; the holder is empty.
  void reset() {
    releaseRoadElement(element_);
    element_ = RoadElement();
  }

 private:
  RoadElement element_;
};

// Opens the entity `id` for read and converts it (segment 0): a line or an
// arc is closed again by the conversion, a polyline stays open in the
// holder. An empty holder, nothing left open, when it cannot be opened or is
// no road element.
HeldRoadElement openRoadElement(AcDbObjectId id);

}  // namespace tav

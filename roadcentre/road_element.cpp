/*
 * Converts an open drawing entity into plain road data by trying line, arc and polyline in turn,
 * where each conversion's status decides whether the next one runs. A type mismatch leaves the
 * entity open, which is what lets the following attempt use the same pointer. openRoadElement
 * wraps this with opening by id and passes the result to a holder that later closes a polyline.
 */
#include "roadcentre/road_element.h"

#include <cmath>

namespace tav {

void lineDataFromEntity(AcDbEntity* entity, LineData& line, int& status) {
  if (entity == nullptr || !entity->isKindOf(AcDbLine::desc())) {
    status = 1;
    return;
  }
  const auto* drawn = static_cast<const AcDbLine*>(entity);
  const AcGePoint3d start = drawn->startPoint();
  const AcGePoint3d end = drawn->endPoint();
  line.x1 = start.x;
  line.y1 = start.y;
  line.x2 = end.x;
  line.y2 = end.y;
  // Coordinates are copied out before this, because `drawn` is the same object and must not be
  // read once closed.
  entity->close();
  status = 0;
}

void arcDataFromEntity(AcDbEntity* entity, ArcData& arc, int& status) {
  if (entity == nullptr || !entity->isKindOf(AcDbArc::desc())) {
    status = 1;
    return;
  }
  const auto* drawn = static_cast<const AcDbArc*>(entity);
  const AcGePoint3d centre = drawn->center();
  arc.cx = centre.x;
  arc.cy = centre.y;
  arc.radius = drawn->radius();
  arc.startAngle = drawn->startAngle();
  arc.endAngle = drawn->endAngle();
  // The end points are computed from the stored angles so that they agree
  // with them exactly, whatever the host would report.
  arc.startX = arc.cx + arc.radius * std::cos(arc.startAngle);
  arc.startY = arc.cy + arc.radius * std::sin(arc.startAngle);
  arc.endX = arc.cx + arc.radius * std::cos(arc.endAngle);
  arc.endY = arc.cy + arc.radius * std::sin(arc.endAngle);
  entity->close();
  status = 0;
}

void polylineFromEntity(AcDbEntity* entity, AcDbPolyline*& polyline, int& status) {
  if (entity == nullptr || !entity->isKindOf(AcDbPolyline::desc())) {
    polyline = nullptr;
    status = 1;
    return;
  }
  polyline = static_cast<AcDbPolyline*>(entity);
  status = 0;
}

void roadElementFromEntity(AcDbEntity* entity, int& kind, LineData& line, ArcData& arc,
                           AcDbPolyline*& polyline, int& status) {
  lineDataFromEntity(entity, line, status);
  if (status == 0) {
    kind = kLine;
    return;
  }
  // Reached only when the entity was no line and so was not closed above.
  arcDataFromEntity(entity, arc, status);
  if (status == 0) {
    kind = kArc;
    return;
  }
  // Through a local so that a failed conversion leaves `polyline` as it was.
  AcDbPolyline* converted = nullptr;
  polylineFromEntity(entity, converted, status);
  if (status == 0) {
    polyline = converted;
    kind = kPolyline;
    return;
  }
  kind = kNone;
  status = 1;
}

void releaseRoadElement(const RoadElement& element) {
  // The kind decides, not the pointer alone: a record converted to a polyline and later reused for
  // a line still carries the old pointer.
  if (element.kind == kPolyline && element.polyline != nullptr) element.polyline->close();
}

HeldRoadElement openRoadElement(AcDbObjectId id) {
  AcDbEntity* entity = nullptr;
  if (acdbOpenAcDbEntity(entity, id, AcDb::kForRead) != Acad::eOk || entity == nullptr) {
    return HeldRoadElement();
  }
  RoadElement element;
  element.id = id;
  int status = 0;
  roadElementFromEntity(entity, element.kind, element.line, element.arc, element.polyline, status);
  if (status != 0) {
    entity->close();  // a failed conversion leaves the entity open
    return HeldRoadElement();
  }
  // For a line or arc the entity is already closed, so the holder has nothing to close later.
  return HeldRoadElement(element);
}

}  // namespace tav

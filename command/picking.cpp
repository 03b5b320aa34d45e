/*
 * Turns a user's click into plain coordinates or a road element. Each pick goes through
 * selectEntity, which hands over an entity open for read, and then tries the conversions that suit
 * it. From there the pick must close the entity on every path, unless a conversion has already
 * done so or the road element keeps its polyline. Results reach the caller's coordinates after the
 * last check has passed.
 */
#include "command/picking.h"

#include "command/refusal_reasons.h"
#include "command/station_mark.h"
#include "command/texts.h"

#include "roadcentre/element_measures.h"
#include "roadcentre/polyline_segments.h"
#include "roadcentre/road_centre.h"

namespace tav {

void selectEntity(const char* prompt, AcDbEntity*& entity, ads_point picked, int& status) {
  // Set first, so that each early return below reports failure; `entity` is assigned once the open
  // has succeeded.
  status = 1;
  ads_name name = {0, 0};
  if (acedEntSel(prompt, name, picked) != RTNORM) return;
  AcDbObjectId id;
  if (acdbGetObjectId(id, name) != Acad::eOk) return;
  AcDbEntity* opened = nullptr;
  if (acdbOpenAcDbEntity(opened, id, AcDb::kForRead) != Acad::eOk || opened == nullptr) return;
  entity = opened;
  status = 0;
}

void pickLeaderSegment(const char* prompt, double eps, double& x1, double& y1, double& x2,
                       double& y2, int& status) {
  status = 0;
  AcDbEntity* entity = nullptr;
  ads_point picked = {0.0, 0.0, 0.0};
  int selected = 1;
  selectEntity(prompt, entity, picked, selected);
  if (selected != 0) {
    status = 1;
    return;
  }

  LineData line;
  int converted = 1;
  lineDataFromEntity(entity, line, converted);
  if (converted == 0) {  // the conversion has closed the line
    x1 = line.x1;
    y1 = line.y1;
    x2 = line.x2;
    y2 = line.y2;
    return;
  }

  // A failed line conversion leaves the entity open, so it can be tried as a polyline and, if that
  // fails too, must be closed here.
  AcDbPolyline* polyline = nullptr;
  polylineFromEntity(entity, polyline, converted);
  if (converted != 0) {
    entity->close();
    status = 3;
    return;
  }

  // The segment that carries the foot nearest to the picked point.
  int segment = 0;
  double footX = 0.0;
  double footY = 0.0;
  int footStatus = 1;
  footOnPolyline(picked[0], picked[1], polyline, 0, -1, 1, eps, segment, footX, footY, footStatus);
  int kind = kNone;
  ArcData arc;
  int readStatus = 2;
  if (footStatus == 0) polylineSegmentData(polyline, segment, kind, line, arc, readStatus);
  // Closed before the checks, so that success and refusal share one close; `line` already holds
  // the segment's coordinates.
  polyline->close();
  // A click on the bulge of a polyline finds a foot and reads well, but its kind is an arc, so it
  // ends here with status 3.
  if (footStatus != 0 || readStatus != 0 || kind != kLine) {
    status = 3;
    return;
  }
  x1 = line.x1;
  y1 = line.y1;
  x2 = line.x2;
  y2 = line.y2;
}

void pickRoadCentre(const char* prompt, const char* roadLayer, RoadElement& element,
                    ads_point picked, int& status, std::string* refusal) {
  status = 0;
  if (refusal != nullptr) refusal->clear();
  element.kind = kNone;
  AcDbEntity* entity = nullptr;
  int selected = 1;
  selectEntity(prompt, entity, picked, selected);
  if (selected != 0) {
    status = 1;
    return;
  }
  // Taken while the entity is surely open, since a successful conversion closes a line or arc. It
  // is therefore also written when the pick ends with status 2 or 3.
  element.id = entity->objectId();

  int onLayer = 1;
  isRoadCentreLayer(roadLayer, entity, onLayer);
  if (onLayer != 0) {
    // The comparison stays exact; a layer that differs only in case is named.
    if (refusal != nullptr)
      *refusal = layerCaseMessage(entity->layer(), roadLayer, text::kLayerListPath);
    // Closed after the message is built, because that reads the layer name from the open entity.
    entity->close();
    status = 2;
    return;
  }
  int converted = 1;
  roadElementFromEntity(entity, element.kind, element.line, element.arc, element.polyline,
                        converted);
  if (converted != 0) {
    if (refusal != nullptr) *refusal = kindNotAllowedMessage(entity);
    entity->close();
    status = 3;
  }
  // On success a line or arc is closed by the conversion; a polyline stays
  // open, held by the element.
}

void pickStationCircle(const char* prompt, double eps, double& cx, double& cy, int& status,
                       int* markStatus) {
  // Set before the selection, so a failed selection reports this value too.
  if (markStatus != nullptr) *markStatus = kMarkNotCircle;
  AcDbEntity* entity = nullptr;
  ads_point picked = {0.0, 0.0, 0.0};
  int selected = 1;
  selectEntity(prompt, entity, picked, selected);
  if (selected != 0) {
    status = 3;
    return;
  }
  // Local copies keep cx and cy untouched when the entity is refused.
  double x = 0.0, y = 0.0;
  int mark = kMarkNotCircle;
  stationMarkCentre(entity, eps, x, y, mark);
  entity->close();
  if (markStatus != nullptr) *markStatus = mark;
  if (mark != kMarkFound) {
    status = 3;
    return;
  }
  cx = x;
  cy = y;
  status = 0;
}

}  // namespace tav

#include "roadcentre/road_centre.h"

#include <cstring>
#include <vector>

#include "roadcentre/end_point_index.h"
#include "roadcentre/id_set.h"
#include "roadcentre/polyline_segments.h"
#include "roadcentre/road_centre_state.h"
#include "roadcentre/road_element.h"

namespace tav {

namespace {

// Empties the index and everything derived from it.
void emptyIndex(RoadCentre& road) {
  std::vector<RoadEndEntry>().swap(road.index.entries);
  std::vector<double>().swap(road.index.shapes);
  road.index.entryNumbers.release();
  releaseEndPointIndex(road.grid);
  road.links.reset();
  visitedIndexReplaced(road.visited, 0);
}

void appendShape(const RoadElement& element, std::vector<double>& shapes) {
  shapes.push_back(static_cast<double>(element.kind));
  switch (element.kind) {
    case kLine: {
      const LineData& l = element.line;
      shapes.insert(shapes.end(), {l.x1, l.y1, l.x2, l.y2});
      break;
    }
    case kArc: {
      const ArcData& a = element.arc;
      shapes.insert(shapes.end(), {a.cx, a.cy, a.radius, a.startAngle, a.endAngle, a.startX,
                                   a.startY, a.endX, a.endY});
      break;
    }
    case kPolyline: {
      const AcDbPolyline* polyline = element.polyline;
      const unsigned count = polyline->numVerts();
      shapes.push_back(polyline->isClosed() ? 1.0 : 0.0);
      shapes.push_back(static_cast<double>(count));
      for (unsigned i = 0; i < count; ++i) {
        AcGePoint2d point;
        double bulge = 0.0;
        polyline->getPointAt(i, point);
        polyline->getBulgeAt(i, bulge);
        shapes.insert(shapes.end(), {point.x, point.y, bulge});
      }
      break;
    }
    default:
      break;
  }
}

bool sameEntries(const std::vector<RoadEndEntry>& a, const std::vector<RoadEndEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Bit for bit, so that -0 and 0 or two NaNs are told apart as the
    // comparisons of the search would.
    const double ends[4] = {a[i].startX, a[i].startY, a[i].endX, a[i].endY};
    const double others[4] = {b[i].startX, b[i].startY, b[i].endX, b[i].endY};
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): bit for bit, as said above
    if (a[i].id != b[i].id || std::memcmp(ends, others, sizeof ends) != 0) return false;
  }
  return true;
}

bool sameShapes(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

bool sameLayer(const char* layerName, const AcDbEntity* entity) {
  if (layerName == nullptr || entity == nullptr) return false;
  const char* entityLayer = entity->layer();
  // Byte for byte, terminating NUL included: no case folding, which would
  // also misread the second byte of a double-byte character.
  return entityLayer != nullptr && std::strcmp(entityLayer, layerName) == 0;
}

// Appends the entry and the shape of one open entity when it is a
// road-centre element; closes the entity in every case, exactly once.
void collectEntity(const char* layerName, AcDbEntity* entity, std::vector<RoadEndEntry>& index,
                   std::vector<double>& shapes, std::vector<ForeignCurveEnd>& foreignEnds) {
  if (!sameLayer(layerName, entity)) {
    entity->close();
    return;
  }
  const AcDbObjectId id = entity->objectId();
  RoadElement element;
  int status = 0;
  roadElementFromEntity(entity, element.kind, element.line, element.arc, element.polyline, status);
  if (status != 0) {
    // A curve of another kind (a spline, a 3D or fitted polyline): where a
    // walk that stops at one of its ends says why.
    AcGePoint3d start, end;
    if (entity->isKindOf(AcDbCurve::desc()) && !entity->isKindOf(AcDbCircle::desc()) &&
        static_cast<const AcDbCurve*>(entity)->getStartPoint(start) == Acad::eOk &&
        static_cast<const AcDbCurve*>(entity)->getEndPoint(end) == Acad::eOk) {
      foreignEnds.push_back({start.x, start.y, id});
      foreignEnds.push_back({end.x, end.y, id});
    }
    entity->close();  // a failed conversion leaves the entity open
    return;
  }
  RoadEndEntry entry;
  int startStatus = 0;
  elementEndPoint(1, element, entry.startX, entry.startY, startStatus);
  int endStatus = 1;
  if (startStatus == 0) elementEndPoint(-1, element, entry.endX, entry.endY, endStatus);
  if (startStatus == 0 && endStatus == 0) {
    entry.id = id;
    index.push_back(entry);
    appendShape(element, shapes);
  }
  // A line or arc was closed by its conversion; a polyline is still open.
  releaseRoadElement(element);
}

}  // namespace

void collectRoadCentre(RoadCentre& road, const char* layerName) {
  AcDbDatabase* database = acdbHostApplicationServices()->workingDatabase();
  std::vector<ForeignCurveEnd>& foreignEnds = road.index.foreignEnds;
  if (database == nullptr) {
    emptyIndex(road);
    foreignEnds.clear();
    return;
  }
  std::vector<RoadEndEntry> index;
  std::vector<double> shapes;
  foreignEnds.clear();
  AcDbBlockTable* blockTable = nullptr;
  if (database->getSymbolTable(blockTable, AcDb::kForRead) == Acad::eOk && blockTable != nullptr) {
    AcDbBlockTableRecord* modelSpace = nullptr;
    const Acad::ErrorStatus found = blockTable->getAt(ACDB_MODEL_SPACE, modelSpace, AcDb::kForRead);
    blockTable->close();
    if (found == Acad::eOk && modelSpace != nullptr) {
      AcDbBlockTableRecordIterator* iterator = nullptr;
      if (modelSpace->newIterator(iterator) == Acad::eOk && iterator != nullptr) {
        index.reserve(road.index.entries.size());
        shapes.reserve(road.index.shapes.size());
        for (; !iterator->done(); iterator->step()) {
          AcDbEntity* entity = nullptr;
          if (iterator->getEntity(entity, AcDb::kForRead) != Acad::eOk || entity == nullptr) {
            continue;
          }
          collectEntity(layerName, entity, index, shapes, foreignEnds);
        }
        delete iterator;
      }
      modelSpace->close();
    }
  }
  // The same elements with the same shapes as last time: the id map, the
  // end-point grid and everything else derived from the index still hold.
  if (!index.empty() && sameEntries(index, road.index.entries) &&
      sameShapes(shapes, road.index.shapes)) {
    return;
  }
  emptyIndex(road);
  road.index.entries.swap(index);
  road.index.shapes.swap(shapes);
  const std::vector<RoadEndEntry>& entries = road.index.entries;
  road.index.entryNumbers.reset(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    road.index.entryNumbers.insert(entries[i].id, static_cast<int>(i));
  }
  buildEndPointIndex(road.index, road.grid);
  visitedIndexReplaced(road.visited, entries.size());
}

void isRoadCentreLayer(const char* layerName, const AcDbEntity* entity, int& status) {
  status = sameLayer(layerName, entity) ? 0 : 1;
}

void releaseRoadCentre(RoadCentre& road) {
  emptyIndex(road);
  std::vector<ForeignCurveEnd>().swap(road.index.foreignEnds);
  releaseVisited(road.visited);
  releaseRoadLinks(road);
  releaseChordRule(road.chordRule);
}

}  // namespace tav

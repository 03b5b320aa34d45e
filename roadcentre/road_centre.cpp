#include "roadcentre/road_centre.h"

#include <cstring>
#include <vector>

#include "roadcentre/end_point_index.h"
#include "roadcentre/id_set.h"
#include "roadcentre/polyline_segments.h"
#include "roadcentre/road_element.h"

namespace tav {

namespace {

std::vector<RoadEndEntry>& roadEndIndex() {
  static std::vector<RoadEndEntry> index;
  return index;
}

// The geometry of every indexed element, in index order: its kind, then a
// line's ends, an arc's nine values, or a polyline's closed flag, vertex
// count and vertices with their bulges. Two collections that find the same
// entries with the same shapes give the chain search the same answers.
std::vector<double>& roadShapes() {
  static std::vector<double> shapes;
  return shapes;
}

IdNumbers& entryNumbers() {
  static IdNumbers numbers;
  return numbers;
}

// The ends of the curves on the layer that are not road-centre elements,
// gathered by the last collection.
std::vector<ForeignCurveEnd>& foreignEnds() {
  static std::vector<ForeignCurveEnd> ends;
  return ends;
}

unsigned& generation() {
  static unsigned number = 0;
  return number;
}

// Empties the index and everything derived from it.
void emptyIndex() {
  std::vector<RoadEndEntry>().swap(roadEndIndex());
  std::vector<double>().swap(roadShapes());
  entryNumbers().release();
  releaseEndPointIndex();
  ++generation();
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
                   std::vector<double>& shapes) {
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
      foreignEnds().push_back({start.x, start.y, id});
      foreignEnds().push_back({end.x, end.y, id});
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

void collectRoadCentre(const char* layerName) {
  AcDbDatabase* database = acdbHostApplicationServices()->workingDatabase();
  if (database == nullptr) {
    emptyIndex();
    foreignEnds().clear();
    return;
  }
  std::vector<RoadEndEntry> index;
  std::vector<double> shapes;
  foreignEnds().clear();
  AcDbBlockTable* blockTable = nullptr;
  if (database->getSymbolTable(blockTable, AcDb::kForRead) == Acad::eOk && blockTable != nullptr) {
    AcDbBlockTableRecord* modelSpace = nullptr;
    const Acad::ErrorStatus found = blockTable->getAt(ACDB_MODEL_SPACE, modelSpace, AcDb::kForRead);
    blockTable->close();
    if (found == Acad::eOk && modelSpace != nullptr) {
      AcDbBlockTableRecordIterator* iterator = nullptr;
      if (modelSpace->newIterator(iterator) == Acad::eOk && iterator != nullptr) {
        index.reserve(roadEndIndex().size());
        shapes.reserve(roadShapes().size());
        for (; !iterator->done(); iterator->step()) {
          AcDbEntity* entity = nullptr;
          if (iterator->getEntity(entity, AcDb::kForRead) != Acad::eOk || entity == nullptr) {
            continue;
          }
          collectEntity(layerName, entity, index, shapes);
        }
        delete iterator;
      }
      modelSpace->close();
    }
  }
  // The same elements with the same shapes as last time: the id map, the
  // end-point grid and everything else derived from the index still hold.
  if (!index.empty() && sameEntries(index, roadEndIndex()) && sameShapes(shapes, roadShapes())) {
    return;
  }
  emptyIndex();
  roadEndIndex().swap(index);
  roadShapes().swap(shapes);
  const std::vector<RoadEndEntry>& entries = roadEndIndex();
  entryNumbers().reset(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entryNumbers().insert(entries[i].id, static_cast<int>(i));
  }
  buildEndPointIndex();
}

void isRoadCentreLayer(const char* layerName, const AcDbEntity* entity, int& status) {
  status = sameLayer(layerName, entity) ? 0 : 1;
}

int roadEndCount() { return static_cast<int>(roadEndIndex().size()); }

const RoadEndEntry& roadEndAt(int index) { return roadEndIndex()[static_cast<std::size_t>(index)]; }

int roadEndEntryOf(AcDbObjectId id) { return entryNumbers().find(id); }

unsigned roadEndGeneration() { return generation(); }

const std::vector<ForeignCurveEnd>& foreignCurveEnds() { return foreignEnds(); }

void releaseRoadCentre() {
  emptyIndex();
  std::vector<ForeignCurveEnd>().swap(foreignEnds());
}

}  // namespace tav

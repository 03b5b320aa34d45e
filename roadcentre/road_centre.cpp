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

IdNumbers& entryNumbers() {
  static IdNumbers numbers;
  return numbers;
}

unsigned& generation() {
  static unsigned number = 0;
  return number;
}

// Empties the index and everything derived from it.
void emptyIndex() {
  std::vector<RoadEndEntry>().swap(roadEndIndex());
  entryNumbers().release();
  releaseEndPointIndex();
  ++generation();
}

bool sameLayer(const char* layerName, const AcDbEntity* entity) {
  if (layerName == nullptr || entity == nullptr) return false;
  const char* entityLayer = entity->layer();
  // Byte for byte, terminating NUL included: no case folding, which would
  // also misread the second byte of a double-byte character.
  return entityLayer != nullptr && std::strcmp(entityLayer, layerName) == 0;
}

// Appends the entry of one open entity when it is a road-centre element;
// closes the entity in every case, exactly once.
void collectEntity(const char* layerName, AcDbEntity* entity) {
  if (!sameLayer(layerName, entity)) {
    entity->close();
    return;
  }
  const AcDbObjectId id = entity->objectId();
  RoadElement element;
  int status = 0;
  roadElementFromEntity(entity, element.kind, element.line, element.arc, element.polyline,
                        status);
  if (status != 0) {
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
    roadEndIndex().push_back(entry);
  }
  // A line or arc was closed by its conversion; a polyline is still open.
  releaseRoadElement(element);
}

}  // namespace

void collectRoadCentre(const char* layerName) {
  emptyIndex();
  AcDbDatabase* database = acdbHostApplicationServices()->workingDatabase();
  if (database == nullptr) return;
  AcDbBlockTable* blockTable = nullptr;
  if (database->getSymbolTable(blockTable, AcDb::kForRead) != Acad::eOk || blockTable == nullptr)
    return;
  AcDbBlockTableRecord* modelSpace = nullptr;
  const Acad::ErrorStatus found = blockTable->getAt(ACDB_MODEL_SPACE, modelSpace, AcDb::kForRead);
  blockTable->close();
  if (found != Acad::eOk || modelSpace == nullptr) return;
  AcDbBlockTableRecordIterator* iterator = nullptr;
  if (modelSpace->newIterator(iterator) != Acad::eOk || iterator == nullptr) {
    modelSpace->close();
    return;
  }
  for (; !iterator->done(); iterator->step()) {
    AcDbEntity* entity = nullptr;
    if (iterator->getEntity(entity, AcDb::kForRead) != Acad::eOk || entity == nullptr) continue;
    collectEntity(layerName, entity);
  }
  modelSpace->close();
  delete iterator;
  const std::vector<RoadEndEntry>& index = roadEndIndex();
  entryNumbers().reset(index.size());
  for (std::size_t i = 0; i < index.size(); ++i) {
    entryNumbers().insert(index[i].id, static_cast<int>(i));
  }
  buildEndPointIndex();
}

void isRoadCentreLayer(const char* layerName, const AcDbEntity* entity, int& status) {
  status = sameLayer(layerName, entity) ? 0 : 1;
}

int roadEndCount() { return static_cast<int>(roadEndIndex().size()); }

const RoadEndEntry& roadEndAt(int index) {
  return roadEndIndex()[static_cast<std::size_t>(index)];
}

int roadEndEntryOf(AcDbObjectId id) { return entryNumbers().find(id); }

unsigned roadEndGeneration() { return generation(); }

void releaseRoadCentre() { emptyIndex(); }

}  // namespace tav

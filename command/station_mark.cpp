/*
 * Reduces a drawing entity to one circle centre in plan. A circle answers directly; for a block
 * reference the circles of its block are gathered in block coordinates, one is chosen, and the
 * reference's transform carries it into the drawing. Tilt is tested before the block is read, so a
 * tilted reference reports the tilt whatever its block holds.
 */
#include "command/station_mark.h"

#include <cmath>
#include <vector>

namespace tav {
namespace {

// The centres of the circles directly in the block, in block coordinates;
// false when the block cannot be opened.
bool circlesOfBlock(AcDbObjectId blockId, std::vector<AcGePoint3d>& centres, AcGePoint3d& origin) {
  AcDbObject* object = nullptr;
  if (blockId.isNull() || acdbOpenObject(object, blockId, AcDb::kForRead) != Acad::eOk ||
      object == nullptr) {
    return false;
  }
  if (!object->isKindOf(AcDbBlockTableRecord::desc())) {
    object->close();
    return false;
  }
  auto* block = static_cast<AcDbBlockTableRecord*>(object);
  origin = block->origin();
  AcDbBlockTableRecordIterator* iterator = nullptr;
  if (block->newIterator(iterator) != Acad::eOk || iterator == nullptr) {
    block->close();
    return false;
  }
  // Only the iterator is needed from here on; the entities are opened and closed one at a time.
  block->close();
  for (; !iterator->done(); iterator->step()) {
    AcDbEntity* entity = nullptr;
    if (iterator->getEntity(entity, AcDb::kForRead) != Acad::eOk || entity == nullptr) continue;
    if (entity->isKindOf(AcDbCircle::desc()))
      centres.push_back(static_cast<AcDbCircle*>(entity)->center());
    entity->close();
  }
  delete iterator;
  return true;
}

}  // namespace

void stationMarkCentre(const AcDbEntity* entity, double tol, double& cx, double& cy, int& status) {
  status = kMarkNotCircle;
  if (entity == nullptr) return;
  if (entity->isKindOf(AcDbCircle::desc())) {
    const AcGePoint3d centre = static_cast<const AcDbCircle*>(entity)->center();
    cx = centre.x;
    cy = centre.y;
    status = kMarkFound;
    return;
  }
  if (!entity->isKindOf(AcDbBlockReference::desc())) return;
  const auto* reference = static_cast<const AcDbBlockReference*>(entity);
  const AcGeVector3d normal = reference->normal();
  // A normal of (0, 0, -1) passes: the reference is then mirrored but still lies in plan, and its
  // transform accounts for that.
  if (normal.x != 0.0 || normal.y != 0.0) {
    status = kMarkNotInPlan;
    return;
  }
  std::vector<AcGePoint3d> centres;
  AcGePoint3d origin;
  if (!circlesOfBlock(reference->blockTableRecord(), centres, origin) || centres.empty()) {
    status = kMarkBlockNoCircle;
    return;
  }
  const AcGeMatrix3d transform = reference->blockTransform();
  const AcGePoint3d base = AcGePoint3d(origin).transformBy(transform);
  // A lone circle is taken wherever it lies in the block; the distance to the base point matters
  // only among several.
  const AcGePoint3d* chosen = centres.size() == 1 ? &centres[0] : nullptr;
  for (std::size_t i = 0; chosen == nullptr && i < centres.size(); ++i) {
    const AcGePoint3d placed = AcGePoint3d(centres[i]).transformBy(transform);
    // Both points are compared after the transform, so tol counts in drawing units: at scale 3, a
    // circle 3 units off the base point is 9 away. The first match wins.
    if (std::hypot(placed.x - base.x, placed.y - base.y) <= tol) chosen = &centres[i];
  }
  if (chosen == nullptr) {
    status = kMarkBlockAmbiguous;
    return;
  }
  const AcGePoint3d placed = AcGePoint3d(*chosen).transformBy(transform);
  cx = placed.x;
  cy = placed.y;
  status = kMarkFound;
}

}  // namespace tav

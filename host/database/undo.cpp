#include "host/database/undo.h"

#include <algorithm>
#include <cstdint>

#include "host/database/entities.h"
#include "host/text/codepage.h"

namespace host::undo {
namespace {

bool isModelSpaceEntity(const AcDbDatabase& database, const AcDbObject& object) {
  return object.isKindOf(AcDbEntity::desc()) && object.ownerId() == database.modelSpaceId();
}

// True when an entity still in the drawing, in any block, lies on the layer.
bool layerInUse(const AcDbDatabase& database, const std::string& layer) {
  const auto* blocks = static_cast<const AcDbBlockTable*>(database.blockTableId().hostObject());
  if (blocks == nullptr) return false;
  for (const AcDbObjectId& blockId : blocks->recordIds()) {
    const auto* block = static_cast<const AcDbBlockTableRecord*>(blockId.hostObject());
    for (const AcDbObjectId& id : block->entityIds()) {
      const auto* entity = static_cast<const AcDbEntity*>(id.hostObject());
      if (!entity->isErased() && text::equalsIgnoreAsciiCaseCp932(entity->layer(), layer))
        return true;
    }
  }
  return false;
}

bool isOpen(const AcDbObjectId& id) { return id.hostObject()->isReadEnabled(); }

}  // namespace

void UndoLog::added(AcDbDatabase& database, AcDbObjectId id) {
  HostAccess access;
  ++changes_;
  added_.push_back(id);
  // The undone steps can no longer come back: their handles are given out
  // again. Records an undo left for the end of a command join what comes.
  for (const Step& step : undone_) {
    for (const AcDbObjectId& record : step.deferred) {
      if (record.hostObject()->isErased()) continue;
      if (open_.objects.empty() || record.handle().value() < open_.firstHandle) {
        open_.firstHandle = record.handle().value();
      }
      open_.objects.insert(open_.objects.begin(), record);
    }
  }
  undone_.clear();
  if (open_.objects.empty()) open_.firstHandle = id.handle().value();
  open_.objects.push_back(id);
  if (groupDepth_ == 0 && isModelSpaceEntity(database, *id.hostObject())) {
    close(std::move(open_));
    open_ = Step{};
  }
}

UndoLog::TextState UndoLog::stateOf(AcDbObjectId id) {
  HostAccess access;
  const auto* text = static_cast<const AcDbText*>(id.hostObject());
  TextState state;
  state.id = id;
  state.text = text->textString();
  state.x = text->position().x;
  state.y = text->position().y;
  state.z = text->position().z;
  state.alignX = text->alignmentPoint().x;
  state.alignY = text->alignmentPoint().y;
  state.alignZ = text->alignmentPoint().z;
  state.rotation = text->rotation();
  state.changes = text->changes();
  return state;
}

void UndoLog::swapStates(std::vector<TextState>& states) {
  HostAccess access;
  for (auto it = states.rbegin(); it != states.rend(); ++it) {
    TextState now = stateOf(it->id);
    auto* text = static_cast<AcDbText*>(it->id.hostObject());
    text->setTextString(it->text.c_str());
    text->setPosition(AcGePoint3d(it->x, it->y, it->z));
    text->setAlignmentPoint(AcGePoint3d(it->alignX, it->alignY, it->alignZ));
    text->setRotation(it->rotation);
    text->setChanges(it->changes);
    *it = std::move(now);
  }
}

void UndoLog::changing(AcDbDatabase& database, AcDbObjectId id) {
  (void)database;
  HostAccess access;
  if (id.isNull() || !id.hostObject()->isKindOf(AcDbText::desc())) return;
  ++changes_;
  if (changedHandles_.insert(id.handle().value()).second) changedTexts_.push_back(id);
  // What was undone cannot come back over a change.
  undone_.clear();
  if (groupDepth_ == 0) {
    Step step;
    step.changed.push_back(stateOf(id));
    done_.push_back(std::move(step));
    return;
  }
  for (const TextState& kept : open_.changed) {
    if (kept.id == id) return;  // the state before the step is kept already
  }
  open_.changed.push_back(stateOf(id));
}

void UndoLog::endGroup() {
  if (groupDepth_ == 0) return;
  if (--groupDepth_ > 0 || (open_.objects.empty() && open_.changed.empty())) return;
  // A group that added only records (no entity) keeps waiting for one.
  const bool anyEntity =
      std::any_of(open_.objects.begin(), open_.objects.end(), [](const AcDbObjectId& id) {
        HostAccess access;
        return id.hostObject()->isKindOf(AcDbEntity::desc());
      });
  if (!anyEntity && open_.changed.empty()) return;
  close(std::move(open_));
  open_ = Step{};
}

void UndoLog::forgetSteps() {
  done_.clear();
  undone_.clear();
  if (groupDepth_ == 0) open_ = Step{};
}

void UndoLog::close(Step step) { done_.push_back(std::move(step)); }

bool UndoLog::deleteAdded(AcDbDatabase& database, AcDbObjectId id) {
  if (id.isNull() || groupDepth_ > 0 || database.wasLoaded(id)) return false;
  HostAccess access;
  const AcDbObject* object = id.hostObject();
  if (object == nullptr || object->isErased() || isOpen(id) ||
      !isModelSpaceEntity(database, *object) ||
      std::find(added_.begin(), added_.end(), id) == added_.end()) {
    return false;
  }
  Step step;
  step.deletion = true;
  step.objects = {id};
  step.firstHandle = id.handle().value();
  database.withdrawAdded(id);
  step.withdrawn = {id};
  // A delete is a change like an addition: what was undone cannot come back.
  undone_.clear();
  done_.push_back(std::move(step));
  ++revision_;
  ++changes_;
  return true;
}

bool UndoLog::deleteLoaded(AcDbDatabase& database, AcDbObjectId id) {
  if (id.isNull() || groupDepth_ > 0 || !database.wasLoaded(id)) return false;
  HostAccess access;
  const AcDbObject* object = id.hostObject();
  if (object == nullptr || object->isErased() || isOpen(id) ||
      !isModelSpaceEntity(database, *object))
    return false;
  Step step;
  step.deletion = true;
  step.objects = {id};
  // No handle of the session's is freed by it: undo rewinds nothing for it.
  step.firstHandle = UINT64_MAX;
  database.withdrawLoaded(id);
  step.withdrawn = {id};
  if (std::find(loadedDeleted_.begin(), loadedDeleted_.end(), id) == loadedDeleted_.end())
    loadedDeleted_.push_back(id);
  undone_.clear();
  done_.push_back(std::move(step));
  ++revision_;
  ++changes_;
  return true;
}

bool UndoLog::undoOne(AcDbDatabase& database, std::vector<AcDbObjectId>* entities) {
  if (done_.empty() || groupDepth_ > 0) return false;
  HostAccess access;
  Step& step = done_.back();
  if (std::any_of(step.objects.begin(), step.objects.end(), isOpen)) return false;
  if (step.deletion) {
    // Puts back what the delete took out; no handle is given back.
    for (const AcDbObjectId& id : step.withdrawn) {
      if (database.wasLoaded(id))
        database.restoreLoaded(id);
      else
        database.restoreWithdrawn(id);
      if (entities != nullptr) entities->push_back(id);
    }
    step.withdrawn.clear();
    undone_.push_back(std::move(step));
    done_.pop_back();
    ++revision_;
    ++changes_;
    return true;
  }
  for (const TextState& state : step.changed) {
    if (isOpen(state.id)) return false;
  }
  // The changed texts stay in the drawing: they are not among the entities
  // taken out or put back (a page would hide or show them).
  swapStates(step.changed);
  step.withdrawn.clear();
  // Entities first, so that a layer is judged by what is left on it.
  for (auto it = step.objects.rbegin(); it != step.objects.rend(); ++it) {
    const AcDbObject* object = it->hostObject();
    if (object->isErased() || !object->isKindOf(AcDbEntity::desc())) continue;
    database.withdrawAdded(*it);
    step.withdrawn.push_back(*it);
    if (entities != nullptr) entities->push_back(*it);
  }
  step.deferred.clear();
  for (auto it = step.objects.rbegin(); it != step.objects.rend(); ++it) {
    const AcDbObject* object = it->hostObject();
    if (object->isErased() || object->isKindOf(AcDbEntity::desc())) continue;
    const bool isLayer = object->isKindOf(AcDbLayerTableRecord::desc());
    if (isLayer && layerInUse(database, static_cast<const AcDbLayerTableRecord*>(object)->name()))
      continue;
    if (isLayer && commandsRunning_ > 0) {
      step.deferred.push_back(*it);
      continue;
    }
    database.withdrawAdded(*it);
    step.withdrawn.push_back(*it);
  }
  std::reverse(step.withdrawn.begin(), step.withdrawn.end());
  if (!step.objects.empty()) rewind(database, step.firstHandle);
  undone_.push_back(std::move(step));
  done_.pop_back();
  ++revision_;
  ++changes_;
  return true;
}

// Handles from `from` on are free unless something the session added is
// still in the drawing with one of them.
void UndoLog::rewind(AcDbDatabase& database, std::uint64_t from) {
  std::uint64_t next = from;
  for (const AcDbObjectId& id : added_) {
    if (!id.hostObject()->isErased()) next = std::max(next, id.handle().value() + 1);
  }
  database.rewindHandles(next);
}

void UndoLog::commandEnded(AcDbDatabase& database) {
  if (commandsRunning_ > 0) --commandsRunning_;
  if (commandsRunning_ > 0) return;
  HostAccess access;
  for (Step& step : undone_) {
    for (const AcDbObjectId& id : step.deferred) {
      const AcDbObject* object = id.hostObject();
      if (object->isErased() || object->isReadEnabled() ||
          layerInUse(database, static_cast<const AcDbLayerTableRecord*>(object)->name())) {
        continue;
      }
      database.withdrawAdded(id);
      // Records before entities, as the undo leaves them.
      step.withdrawn.insert(step.withdrawn.begin(), id);
    }
    step.deferred.clear();
  }
  // The handles of the undone additions are free again (a step that only
  // changed texts frees none).
  bool any = false;
  std::uint64_t lowest = 0;
  for (const Step& step : undone_) {
    if (step.objects.empty()) continue;
    lowest = any ? std::min(lowest, step.firstHandle) : step.firstHandle;
    any = true;
  }
  if (any) rewind(database, lowest);
}

bool UndoLog::redoOne(AcDbDatabase& database, std::vector<AcDbObjectId>* entities) {
  if (undone_.empty() || groupDepth_ > 0) return false;
  HostAccess access;
  Step& step = undone_.back();
  if (step.deletion) {
    if (std::any_of(step.objects.begin(), step.objects.end(), isOpen)) return false;
    for (const AcDbObjectId& id : step.objects) {
      if (database.wasLoaded(id))
        database.withdrawLoaded(id);
      else
        database.withdrawAdded(id);
      if (entities != nullptr) entities->push_back(id);
    }
    step.withdrawn = step.objects;
    done_.push_back(std::move(step));
    undone_.pop_back();
    ++revision_;
    ++changes_;
    return true;
  }
  for (const TextState& state : step.changed) {
    if (isOpen(state.id)) return false;
  }
  swapStates(step.changed);
  for (const AcDbObjectId& id : step.withdrawn) {
    database.restoreWithdrawn(id);
    if (entities != nullptr && id.hostObject()->isKindOf(AcDbEntity::desc()))
      entities->push_back(id);
  }
  step.withdrawn.clear();
  step.deferred.clear();
  done_.push_back(std::move(step));
  undone_.pop_back();
  ++revision_;
  ++changes_;
  return true;
}

int undo(AcDbDatabase& database, int count, std::vector<AcDbObjectId>* entities) {
  int steps = 0;
  while (steps < count && database.undoLog().undoOne(database, entities)) ++steps;
  return steps;
}

int redo(AcDbDatabase& database, int count, std::vector<AcDbObjectId>* entities) {
  int steps = 0;
  while (steps < count && database.undoLog().redoOne(database, entities)) ++steps;
  return steps;
}

}  // namespace host::undo

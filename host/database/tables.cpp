// The symbol tables (layers, blocks), their records and iterators, and the
// part of the database that knows its tables: the skeleton of a new drawing,
// the table getters and the loader's entry points. The database's object
// store (database.cpp) knows nothing of tables; the calls run one way, from
// here to there, and to the text conversions, which know nothing of either.
#include "host/database/database.h"

#include <memory>

#include "host/database/entities.h"
#include "host/database/undo.h"
#include "host/text/codepage.h"

// Each desc() builds its class object on the first call and asks the parent's desc() while doing
// so, so a parent exists before its child whatever the order of these lines.
ACRX_DEFINE_MEMBERS(AcDbSymbolTable, AcDbObject)
ACRX_DEFINE_MEMBERS(AcDbSymbolTableRecord, AcDbObject)
ACRX_DEFINE_MEMBERS(AcDbLayerTable, AcDbSymbolTable)
ACRX_DEFINE_MEMBERS(AcDbLayerTableRecord, AcDbSymbolTableRecord)
ACRX_DEFINE_MEMBERS(AcDbBlockTable, AcDbSymbolTable)
ACRX_DEFINE_MEMBERS(AcDbBlockTableRecord, AcDbSymbolTableRecord)

namespace {
// Opens an object and returns it as a T. The cast is static and checks nothing, so the caller must
// already know that id refers to a T. The result is written only on eOk; after a failure the
// caller's pointer keeps its old value.
template <typename T>
Acad::ErrorStatus openAs(AcDbObjectId id, T*& result, AcDb::OpenMode mode, bool openErased) {
  AcDbObject* object = nullptr;
  Acad::ErrorStatus es = acdbOpenObject(object, id, mode, openErased);
  if (es == Acad::eOk) result = static_cast<T*>(object);
  return es;
}
}  // namespace

// ---------------------------------------------------------------- symbol tables

Acad::ErrorStatus AcDbSymbolTable::getAt(const char* name, AcDbObjectId& id, bool getErased) const {
  assertReadEnabled();
  if (name == nullptr) return Acad::eInvalidInput;
  // A linear scan in list order, where the first match wins. With getErased set, an erased record
  // that comes first hides a later live one of the same name. Without a match, id is left alone.
  for (const AcDbObjectId& recordId : records_) {
    auto* record = static_cast<const AcDbSymbolTableRecord*>(recordId.hostObject());
    // In code page 932 the second byte of a two-byte character can have the value of an ASCII
    // letter, so folding case byte by byte could make different names equal.
    if ((getErased || !record->isErased()) &&
        host::text::equalsIgnoreAsciiCaseCp932(record->name(), name)) {
      id = recordId;
      return Acad::eOk;
    }
  }
  return Acad::eKeyNotFound;
}

// A null name gives false, because getAt refuses it before scanning.
bool AcDbSymbolTable::has(const char* name) const {
  AcDbObjectId id;
  return getAt(name, id) == Acad::eOk;
}

Acad::ErrorStatus AcDbSymbolTable::add(AcDbSymbolTableRecord* record) {
  AcDbObjectId id;
  return add(id, record);
}

// Adds a record that the caller has allocated and already named. On eOk the database owns it and
// it is left open for write, so the caller closes it and does not delete it. Each refusal comes
// before adoptRaw, so the record then still belongs to the caller and the table is unchanged.
Acad::ErrorStatus AcDbSymbolTable::add(AcDbObjectId& id, AcDbSymbolTableRecord* record) {
  if (record == nullptr) return Acad::eNullObjectPointer;
  if (database() == nullptr) return Acad::eNoDatabase;
  if (!isWriteEnabled()) {
    assertWriteEnabled();
    return Acad::eNotOpenForWrite;
  }
  // A record that already has a database is refused, since otherwise two tables could list the
  // same object.
  if (record->database() != nullptr) return Acad::eAlreadyInDb;
  if (record->name().empty()) return Acad::eInvalidInput;
  // The lookup ignores ASCII case, so with "Wall" in the table a new "WALL" counts as a duplicate.
  if (has(record->name().c_str())) return Acad::eDuplicateRecordName;
  id = database()->adoptRaw(record, objectId());
  records_.push_back(id);
  record->writer_ = true;
  return Acad::eOk;
}

Acad::ErrorStatus AcDbSymbolTable::newIterator(AcDbSymbolTableIterator*& iterator, bool atBeginning,
                                               bool skipDeleted) const {
  assertReadEnabled();
  // The caller owns the iterator. It reads the table's live record list and not a copy, so it must
  // not outlive the table, and a forward walk also reaches records added on the way.
  iterator = new AcDbSymbolTableIterator(this);
  iterator->start(atBeginning, skipDeleted);
  return Acad::eOk;
}

Acad::ErrorStatus AcDbSymbolTable::openRecord(const char* name, AcDbSymbolTableRecord*& record,
                                              AcDb::OpenMode mode, bool openErased) const {
  AcDbObjectId id;
  Acad::ErrorStatus es = getAt(name, id, openErased);
  if (es != Acad::eOk) return es;
  // openErased goes to both steps: the lookup has to find an erased record before the open can be
  // asked to accept it.
  return openAs(id, record, mode, openErased);
}

Acad::ErrorStatus AcDbSymbolTableRecord::getName(const char*& name) const {
  assertReadEnabled();
  // Points into the record's own string, so the pointer lasts only until the record is renamed or
  // destroyed. The std::string overload gives a copy instead.
  name = name_.c_str();
  return Acad::eOk;
}

Acad::ErrorStatus AcDbSymbolTableRecord::getName(std::string& name) const {
  assertReadEnabled();
  name = name_;
  return Acad::eOk;
}

Acad::ErrorStatus AcDbSymbolTableRecord::setName(const char* name) {
  assertWriteEnabled();
  // Only null is refused here; empty and duplicate names are caught by AcDbSymbolTable::add, which
  // is why a name is set before the record is added.
  if (name == nullptr) return Acad::eInvalidInput;
  name_ = name;
  return Acad::eOk;
}

// ---------------------------------------------------------------- iterators

void AcDbSymbolTableIterator::start(bool atBeginning, bool skipDeleted) {
  // The size becomes signed before 1 is taken off, so an empty table gives -1 for a backward start
  // instead of wrapping round. done() is true for that -1 as well as for a forward start at 0.
  index_ = atBeginning ? 0 : static_cast<long>(table_->records_.size()) - 1;
  if (skipDeleted) skipErased(atBeginning);
}

bool AcDbSymbolTableIterator::done() const {
  return index_ < 0 || index_ >= static_cast<long>(table_->records_.size());
}

void AcDbSymbolTableIterator::step(bool forward, bool skipDeleted) {
  // A finished iterator stays where it is until start() is called. With records A, B (erased) and
  // C, a forward step from A that skips erased records lands on index 1, and skipErased then moves
  // it to 2.
  if (done()) return;
  index_ += forward ? 1 : -1;
  if (skipDeleted) skipErased(forward);
}

void AcDbSymbolTableIterator::skipErased(bool forward) {
  // done() is tested first because it guards the index used to read records_.
  while (!done() && table_->records_[static_cast<size_t>(index_)].hostObject()->isErased()) {
    index_ += forward ? 1 : -1;
  }
}

Acad::ErrorStatus AcDbSymbolTableIterator::getRecordId(AcDbObjectId& id) const {
  if (done()) return Acad::eInvalidIndex;
  id = table_->records_[static_cast<size_t>(index_)];
  return Acad::eOk;
}

Acad::ErrorStatus AcDbSymbolTableIterator::getRecord(AcDbSymbolTableRecord*& record,
                                                     AcDb::OpenMode mode, bool openErased) const {
  AcDbObjectId id;
  Acad::ErrorStatus es = getRecordId(id);
  if (es != Acad::eOk) return es;
  // A walk that does not skip erased records can stand on one, and openErased then decides how the
  // open treats it.
  return openAs(id, record, mode, openErased);
}

Acad::ErrorStatus AcDbLayerTableIterator::getRecord(AcDbLayerTableRecord*& record,
                                                    AcDb::OpenMode mode, bool openErased) const {
  AcDbObjectId id;
  Acad::ErrorStatus es = getRecordId(id);
  if (es != Acad::eOk) return es;
  // The cast in openAs rests on a layer table holding nothing but layer records.
  return openAs(id, record, mode, openErased);
}

// ---------------------------------------------------------------- layers

bool AcDbLayerTableRecord::isOff() const {
  assertReadEnabled();
  return off_;
}

void AcDbLayerTableRecord::setIsOff(bool off) {
  assertWriteEnabled();
  off_ = off;
}

int AcDbLayerTableRecord::colorIndex() const {
  assertReadEnabled();
  return color_;
}

void AcDbLayerTableRecord::setColorIndex(int index) {
  assertWriteEnabled();
  color_ = index;
}

Acad::ErrorStatus AcDbLayerTable::getAt(const char* name, AcDbLayerTableRecord*& record,
                                        AcDb::OpenMode mode, bool openErased) const {
  // A reference to a derived pointer cannot bind to openRecord's base pointer parameter, so the
  // result lands here first and reaches record only on eOk.
  AcDbSymbolTableRecord* found = nullptr;
  Acad::ErrorStatus es = openRecord(name, found, mode, openErased);
  if (es == Acad::eOk) record = static_cast<AcDbLayerTableRecord*>(found);
  return es;
}

Acad::ErrorStatus AcDbLayerTable::newIterator(AcDbLayerTableIterator*& iterator, bool atBeginning,
                                              bool skipDeleted) const {
  assertReadEnabled();
  iterator = new AcDbLayerTableIterator(this);
  iterator->start(atBeginning, skipDeleted);
  return Acad::eOk;
}

// ---------------------------------------------------------------- blocks

Acad::ErrorStatus AcDbBlockTable::getAt(const char* name, AcDbBlockTableRecord*& record,
                                        AcDb::OpenMode mode, bool openErased) const {
  AcDbSymbolTableRecord* found = nullptr;
  Acad::ErrorStatus es = openRecord(name, found, mode, openErased);
  if (es == Acad::eOk) record = static_cast<AcDbBlockTableRecord*>(found);
  return es;
}

Acad::ErrorStatus AcDbBlockTableRecord::appendAcDbEntity(AcDbEntity* entity) {
  AcDbObjectId id;
  return appendAcDbEntity(id, entity);
}

// Follows the same steps as AcDbSymbolTable::add, without the name checks. On eOk the database
// owns the entity and it is left open for write, so the caller still has to close it. The order of
// appending is the order in which iterators visit the entities.
Acad::ErrorStatus AcDbBlockTableRecord::appendAcDbEntity(AcDbObjectId& id, AcDbEntity* entity) {
  if (entity == nullptr) return Acad::eNullObjectPointer;
  if (database() == nullptr) return Acad::eNoDatabase;
  if (!isWriteEnabled()) {
    assertWriteEnabled();
    return Acad::eNotOpenForWrite;
  }
  if (entity->database() != nullptr) return Acad::eAlreadyInDb;
  id = database()->adoptRaw(entity, objectId());
  entities_.push_back(id);
  entity->writer_ = true;
  return Acad::eOk;
}

AcGePoint3d AcDbBlockTableRecord::origin() const {
  assertReadEnabled();
  return origin_;
}

Acad::ErrorStatus AcDbBlockTableRecord::setOrigin(const AcGePoint3d& origin) {
  assertWriteEnabled();
  origin_ = origin;
  return Acad::eOk;
}

Acad::ErrorStatus AcDbBlockTableRecord::newIterator(AcDbBlockTableRecordIterator*& iterator,
                                                    bool atBeginning, bool skipDeleted) const {
  assertReadEnabled();
  iterator = new AcDbBlockTableRecordIterator(this);
  iterator->start(atBeginning, skipDeleted);
  return Acad::eOk;
}

void AcDbBlockTableRecordIterator::start(bool atBeginning, bool skipDeleted) {
  // Works as in the table iterator: an empty block gives 0 or -1, and both count as done. Skipping
  // runs away from the end where the walk starts.
  index_ = atBeginning ? 0 : static_cast<long>(record_->entities_.size()) - 1;
  if (skipDeleted) skipErased(atBeginning);
}

bool AcDbBlockTableRecordIterator::done() const {
  return index_ < 0 || index_ >= static_cast<long>(record_->entities_.size());
}

Acad::ErrorStatus AcDbBlockTableRecordIterator::step(bool forward, bool skipDeleted) {
  // Only a step from an already finished position is an error. Stepping off the last entity still
  // returns eOk, so a loop has to test done() and not this status.
  if (done()) return Acad::eInvalidIndex;
  index_ += forward ? 1 : -1;
  if (skipDeleted) skipErased(forward);
  return Acad::eOk;
}

void AcDbBlockTableRecordIterator::skipErased(bool forward) {
  while (!done() && record_->entities_[static_cast<size_t>(index_)].hostObject()->isErased()) {
    index_ += forward ? 1 : -1;
  }
}

Acad::ErrorStatus AcDbBlockTableRecordIterator::getEntityId(AcDbObjectId& id) const {
  if (done()) return Acad::eInvalidIndex;
  id = record_->entities_[static_cast<size_t>(index_)];
  return Acad::eOk;
}

Acad::ErrorStatus AcDbBlockTableRecordIterator::getEntity(AcDbEntity*& entity, AcDb::OpenMode mode,
                                                          bool openErased) const {
  AcDbObjectId id;
  Acad::ErrorStatus es = getEntityId(id);
  if (es != Acad::eOk) return es;
  return acdbOpenAcDbEntity(entity, id, mode, openErased);
}

// ---------------------------------------------------------------- the database's tables

AcDbDatabase::AcDbDatabase() : undoLog_(std::make_unique<host::undo::UndoLog>()) {
  // Both tables must exist before addRecord runs, since it adopts each record with its table as
  // owner and then extends that table's list. The tables themselves have no owner.
  auto blockTable = std::make_unique<AcDbBlockTable>();
  blockTable_ = adopt(std::move(blockTable), AcDbObjectId::kNull, AcDbHandle(), false);
  auto layerTable = std::make_unique<AcDbLayerTable>();
  layerTable_ = adopt(std::move(layerTable), AcDbObjectId::kNull, AcDbHandle(), false);

  auto addRecord = [this](AcDbObjectId tableId, std::unique_ptr<AcDbSymbolTableRecord> record,
                          const char* name) {
    HostAccess access;
    record->setName(name);
    AcDbObjectId id = adopt(std::move(record), tableId, AcDbHandle(), false);
    // Extends the list directly because AcDbSymbolTable::add would require the table to be open
    // for write and would leave the record open too.
    static_cast<AcDbSymbolTable*>(tableId.object_)->records_.push_back(id);
  };
  addRecord(layerTable_, std::make_unique<AcDbLayerTableRecord>(), "0");
  // modelSpaceId() finds model space by this name, so the record must be present under it from the
  // start.
  addRecord(blockTable_, std::make_unique<AcDbBlockTableRecord>(), ACDB_MODEL_SPACE);
  addRecord(blockTable_, std::make_unique<AcDbBlockTableRecord>(), ACDB_PAPER_SPACE);
  // The skeleton counts as part of the drawing, not as something a session added.
  for (auto& object : objects_) object->loaded_ = true;
}

Acad::ErrorStatus AcDbDatabase::getSymbolTable(AcDbLayerTable*& table, AcDb::OpenMode mode) {
  AcDbObject* object = nullptr;
  // This is an ordinary open, so the caller has to close the table again; table is written only on
  // eOk.
  Acad::ErrorStatus es = acdbOpenObject(object, layerTable_, mode);
  if (es == Acad::eOk) table = static_cast<AcDbLayerTable*>(object);
  return es;
}

Acad::ErrorStatus AcDbDatabase::getSymbolTable(AcDbBlockTable*& table, AcDb::OpenMode mode) {
  AcDbObject* object = nullptr;
  Acad::ErrorStatus es = acdbOpenObject(object, blockTable_, mode);
  if (es == Acad::eOk) table = static_cast<AcDbBlockTable*>(object);
  return es;
}

AcDbObjectId AcDbDatabase::modelSpaceId() const {
  // getAt asserts read access, but the table is not opened here, so host access is held during the
  // lookup. The status is dropped: if the name is not found, the default id is returned.
  HostAccess access;
  AcDbObjectId id;
  static_cast<const AcDbSymbolTable*>(blockTable_.hostObject())->getAt(ACDB_MODEL_SPACE, id);
  return id;
}

// The loader's counterpart to AcDbSymbolTable::add. It tests neither the name nor the table's open
// state and does not mark the record as open for write. The table id must be non-null and refer to
// a symbol table, because it is dereferenced and cast unchecked.
AcDbObjectId AcDbDatabase::addLoadedRecord(AcDbObjectId table,
                                           std::unique_ptr<AcDbSymbolTableRecord> record,
                                           AcDbHandle handle) {
  AcDbObjectId id = adopt(std::move(record), table, handle, true);
  static_cast<AcDbSymbolTable*>(table.object_)->records_.push_back(id);
  return id;
}

AcDbObjectId AcDbDatabase::addLoadedEntity(AcDbObjectId blockRecord,
                                           std::unique_ptr<AcDbEntity> entity, AcDbHandle handle) {
  AcDbObjectId id = adopt(std::move(entity), blockRecord, handle, true);
  // The cast is unchecked, so blockRecord must refer to a block table record.
  static_cast<AcDbBlockTableRecord*>(blockRecord.object_)->appendLoaded(id);
  return id;
}

// First half of a load in two steps: it fills in the entity's own fields and leaves the database's
// object list, handle index and blocks untouched. addPreparedEntity must follow before the entity
// can be found through any of them.
void AcDbDatabase::prepareLoadedEntity(AcDbEntity& entity, AcDbObjectId blockRecord,
                                       AcDbHandle handle) const {
  // The entity stores a non-const pointer to its database; nothing is changed through it here.
  entity.database_ = const_cast<AcDbDatabase*>(this);
  entity.owner_ = blockRecord;
  entity.loaded_ = true;
  entity.handle_ = handle;
}

// Second half of the load. It does not set the entity's database, owner or handle, so
// prepareLoadedEntity must have run with the same blockRecord and handle; otherwise the entity's
// fields would disagree with the index and the block's list.
AcDbObjectId AcDbDatabase::addPreparedEntity(AcDbObjectId blockRecord,
                                             std::unique_ptr<AcDbEntity> entity,
                                             AcDbHandle handle) {
  // Taken before the move, which leaves entity empty; the index and the id both need the pointer
  // afterwards.
  AcDbObject* raw = entity.get();
  objects_.push_back(std::move(entity));
  // Keeps nextHandle_ above each handle registered here: if it is 100, a loaded 250 raises it to
  // 251, while a loaded 40 leaves it at 100.
  if (handle.value() >= nextHandle_) nextHandle_ = handle.value() + 1;
  byHandle_.insert(handle.value(), raw);
  const AcDbObjectId id(raw);
  static_cast<AcDbBlockTableRecord*>(blockRecord.object_)->appendLoaded(id);
  return id;
}

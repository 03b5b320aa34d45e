// The database's object store: ids, handles, the open state of objects, the
// open ledger and the handle map. It calls nothing of the symbol tables
// (tables.cpp builds on it) and nothing of the text conversions.
#include "host/database/database.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "host/database/entities.h"
#include "host/database/undo.h"

// ---------------------------------------------------------------- handles, ids

const AcDbObjectId AcDbObjectId::kNull;

// Sixteen hex digits hold any 64-bit value, and the seventeenth char is the terminator. Digits are
// upper case without leading zeros: 255 gives "FF".
std::string AcDbHandle::toString() const {
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%llX", static_cast<unsigned long long>(value_));
  return buffer;
}

AcDbHandle AcDbObjectId::handle() const {
  return object_ == nullptr ? AcDbHandle() : object_->objectHandle();
}

AcDbDatabase* AcDbObjectId::database() const {
  return object_ == nullptr ? nullptr : object_->database();
}

// The number is only meaningful while the object lives, and only in this process.
std::int64_t AcDbObjectId::asOldId() const {
  return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(object_));
}

// Nothing is looked up or checked here: oldId must be a value from asOldId() whose object still
// exists.
AcDbObjectId& AcDbObjectId::setFromOldId(std::int64_t oldId) {
  // An old id is the object's address, as the host gave it out.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  object_ = reinterpret_cast<AcDbObject*>(static_cast<std::intptr_t>(oldId));
  return *this;
}

// ---------------------------------------------------------------- host access

namespace {
// A depth rather than a flag, so that leaving an inner HostAccess scope does not end the outer
// one. Being per thread, it lifts the open checks only for the thread that holds the scope.
thread_local int hostAccessDepth = 0;

std::string describe(const AcDbObject* object) {
  std::string text = object->isA()->name();
  if (!object->objectHandle().isNull()) text += " " + object->objectHandle().toString();
  return text;
}

// Faults of objects outside any database go to the working database's ledger.
void recordFaultFor(const AcDbObject* object, const std::string& text) {
  AcDbDatabase* database = object->database();
  if (database == nullptr) database = acdbHostApplicationServices()->workingDatabase();
  if (database != nullptr) {
    database->recordFault(text);
  } else {
    // With no database to hold the fault it is only printed, so no checkLedger() call will report
    // it.
    std::cerr << "tav: open ledger: " << text << "\n";
  }
}
}  // namespace

HostAccess::HostAccess() { ++hostAccessDepth; }
HostAccess::~HostAccess() { --hostAccessDepth; }
bool HostAccess::active() { return hostAccessDepth > 0; }

// ---------------------------------------------------------------- objects

ACRX_DEFINE_MEMBERS(AcDbObject, AcRxObject)

Acad::ErrorStatus AcDbObject::close() {
  // An object outside a database has no open state to give back, so this close is a fault of its
  // own.
  if (database_ == nullptr) {
    recordFaultFor(this, "close of " + describe(this) + " that is not in a database");
    return Acad::eNotInDatabase;
  }
  // open() refuses to mix a writer with readers, so at most one of the next two branches applies.
  // Each call gives back one open: an object opened for read three times needs three closes.
  if (writer_) {
    writer_ = false;
    return Acad::eOk;
  }
  if (readers_ > 0) {
    --readers_;
    return Acad::eOk;
  }
  recordFaultFor(this, "close of " + describe(this) + " that is not open");
  return Acad::eNotOpenForRead;
}

// Erasing only sets a flag; the object keeps its storage and its handle entry, and passing false
// brings it back. The assert merely records the fault, so the test after it is what refuses the
// change. An object not yet in a database can be erased without being open.
Acad::ErrorStatus AcDbObject::erase(bool erasing) {
  assertWriteEnabled();
  if (database_ != nullptr && !writer_ && !HostAccess::active()) return Acad::eNotOpenForWrite;
  erased_ = erasing;
  return Acad::eOk;
}

// A missing open is written to the ledger but does not stop the caller, which carries on with the
// read.
void AcDbObject::assertReadEnabled() const {
  if (database_ == nullptr || HostAccess::active() || isReadEnabled()) return;
  recordFaultFor(this, "read of " + describe(this) + " while it is not open");
}

void AcDbObject::assertWriteEnabled() const {
  if (database_ == nullptr || HostAccess::active() || writer_) return;
  recordFaultFor(this, "change of " + describe(this) + " while it is not open for write");
}

// ---------------------------------------------------------------- handle table

namespace host::database {

// The mask works only when the table size is a power of two and not zero; growth from 16 by
// doubling keeps it so, and callers check for an empty table first.
std::size_t HandleTable::home(std::uint64_t handle) const {
  // Fibonacci hashing spreads clustered handles over the table.
  return static_cast<std::size_t>((handle * 0x9E3779B97F4A7C15ull) >> 32) & (sparse_.size() - 1);
}

// A handle below the array's size is only ever in the array, never in the hash table, so one
// lookup settles it.
AcDbObject* HandleTable::find(std::uint64_t handle) const {
  if (handle < dense_.size()) return dense_[static_cast<std::size_t>(handle)];
  return findSparse(handle);
}

// In an empty table handles below 4 * 1024 = 4096 go into the array. Handle 5000 starts in the
// hash table, and the array can reach it once 227 entries exist, as 4 * (227 + 1024) = 5004.
void HandleTable::insert(std::uint64_t handle, AcDbObject* object) {
  // Dense while the array stays within a few slots per entry.
  if (handle >= dense_.size() && handle < 4 * (static_cast<std::uint64_t>(size_) + 1024))
    growDense(handle);
  if (handle < dense_.size()) {
    AcDbObject*& slot = dense_[static_cast<std::size_t>(handle)];
    // The first object under a handle keeps it; a later one with the same handle is not entered,
    // and the count stays.
    if (slot == nullptr) {
      slot = object;
      ++size_;
    }
    return;
  }
  if (insertSparse(handle, object)) ++size_;
}

// The object must match as well as the handle, so removing an object that lost a duplicate handle
// leaves the holder's entry in place.
void HandleTable::erase(std::uint64_t handle, const AcDbObject* object) {
  if (handle < dense_.size()) {
    AcDbObject*& slot = dense_[static_cast<std::size_t>(handle)];
    if (slot == object) {
      slot = nullptr;
      --size_;
    }
    return;
  }
  // eraseSparse() returns nothing, so the drop in its count, 0 or 1, tells whether an entry went.
  const std::size_t before = sparseSize_;
  eraseSparse(handle, object);
  size_ -= before - sparseSize_;
}

// This sets aside capacity only. The array's size, which decides where a handle is stored, does
// not change.
void HandleTable::reserve(std::size_t count) { dense_.reserve(count + 16); }

void HandleTable::growDense(std::uint64_t handle) {
  // Doubling keeps repeated growth cheap, and the first term makes sure the handle fits: size 10
  // grows to 20 for handle 10, but to 26 for handle 25.
  const std::size_t size = std::max(static_cast<std::size_t>(handle) + 1, dense_.size() * 2);
  dense_.resize(size, nullptr);
  // Sparse entries now in the array's range move into it.
  if (sparseSize_ == 0) return;
  // The table is emptied and refilled because taking single entries out would break probe runs.
  // Entries only change place, so size_ is left alone.
  std::vector<Slot> old;
  old.swap(sparse_);
  sparseSize_ = 0;
  for (const Slot& slot : old) {
    if (slot.object == nullptr) continue;
    if (slot.handle < dense_.size()) {
      dense_[static_cast<std::size_t>(slot.handle)] = slot.object;
    } else {
      insertSparse(slot.handle, slot.object);
    }
  }
}

// Linear probing may stop at the first empty slot, because inserts fill the first gap and erases
// close the gaps they make. At least half the slots are empty, so the loop ends.
AcDbObject* HandleTable::findSparse(std::uint64_t handle) const {
  if (sparse_.empty()) return nullptr;
  const std::size_t mask = sparse_.size() - 1;
  for (std::size_t i = home(handle);; i = (i + 1) & mask) {
    const Slot& slot = sparse_[i];
    if (slot.object == nullptr) return nullptr;
    if (slot.handle == handle) return slot.object;
  }
}

bool HandleTable::insertSparse(std::uint64_t handle, AcDbObject* object) {
  // The load stays at or below one half: 16 slots take 8 entries, and the ninth first doubles the
  // table to 32.
  if ((sparseSize_ + 1) * 2 > sparse_.size()) growSparse(sparse_.empty() ? 16 : sparse_.size() * 2);
  const std::size_t mask = sparse_.size() - 1;
  for (std::size_t i = home(handle);; i = (i + 1) & mask) {
    Slot& slot = sparse_[i];
    if (slot.object == nullptr) {
      slot = Slot{handle, object};
      ++sparseSize_;
      return true;
    }
    if (slot.handle == handle) return false;
  }
}

void HandleTable::eraseSparse(std::uint64_t handle, const AcDbObject* object) {
  if (sparse_.empty()) return;
  const std::size_t mask = sparse_.size() - 1;
  std::size_t hole = home(handle);
  for (;; hole = (hole + 1) & mask) {
    if (sparse_[hole].object == nullptr) return;
    if (sparse_[hole].handle == handle) break;
  }
  if (sparse_[hole].object != object) return;
  // Backward shift: later entries of the run move into the hole unless that
  // would put them before their home slot, so no tombstones are needed.
  for (std::size_t next = (hole + 1) & mask; sparse_[next].object != nullptr;
       next = (next + 1) & mask) {
    // With 16 slots, hole 14 and next 1, an entry whose home is 15 or 1 stays, since a probe from
    // there never passes slot 14. One with home 14 or 13 moves, or the empty slot would cut it
    // off.
    const std::size_t want = home(sparse_[next].handle);
    // It stays when its home lies cyclically in (hole, next].
    const bool stays = hole <= next ? (want > hole && want <= next) : (want > hole || want <= next);
    if (stays) continue;
    sparse_[hole] = sparse_[next];
    hole = next;
  }
  // Only the last hole is cleared; the earlier ones were filled by the entries shifted into them.
  sparse_[hole] = Slot{};
  --sparseSize_;
}

// Every entry is hashed again because its home slot depends on the table size through the mask.
void HandleTable::growSparse(std::size_t capacity) {
  std::vector<Slot> old(capacity);
  old.swap(sparse_);
  sparseSize_ = 0;
  for (const Slot& slot : old) {
    if (slot.object != nullptr) insertSparse(slot.handle, slot.object);
  }
}

}  // namespace host::database

// ---------------------------------------------------------------- database

AcDbDatabase::~AcDbDatabase() {
  // Otherwise the services would keep a pointer to a destroyed database, and recordFaultFor()
  // would follow it.
  if (acdbHostApplicationServices()->workingDatabase() == this) {
    acdbHostApplicationServices()->setWorkingDatabase(nullptr);
  }
}

AcDbObjectId AcDbDatabase::adopt(std::unique_ptr<AcDbObject> object, AcDbObjectId owner,
                                 AcDbHandle handle, bool loaded) {
  // Taken before the move, which leaves the unique_ptr empty. From here the database owns the
  // object, and ids can hold its plain address.
  AcDbObject* raw = object.get();
  objects_.push_back(std::move(object));
  raw->database_ = this;
  raw->owner_ = owner;
  raw->loaded_ = loaded;
  // A null handle asks for the next free one. A given handle pushes the counter past itself: with
  // the counter at 10, handle 32 makes it 33, so later handles cannot collide with it.
  if (handle.isNull()) handle = AcDbHandle(nextHandle_);
  raw->handle_ = handle;
  if (handle.value() >= nextHandle_) nextHandle_ = handle.value() + 1;
  byHandle_.insert(handle.value(), raw);
  return raw->objectId();
}

// Takes ownership of the pointer, gives it a fresh handle and tells the undo log, which adopt()
// itself does not do.
AcDbObjectId AcDbDatabase::adoptRaw(AcDbObject* object, AcDbObjectId owner) {
  const AcDbObjectId id = adopt(std::unique_ptr<AcDbObject>(object), owner, AcDbHandle(), false);
  undoLog_->added(*this, id);
  return id;
}

// The object stays in objects_, so ids pointing at it remain valid for a later restoreWithdrawn().
// Its handle leaves the map and can be given out again. Loaded objects are left to
// withdrawLoaded().
void AcDbDatabase::withdrawAdded(AcDbObjectId id) {
  AcDbObject* object = id.object_;
  if (object == nullptr || object->database_ != this || object->loaded_) return;
  object->erased_ = true;
  byHandle_.erase(object->handle_.value(), object);
}

void AcDbDatabase::restoreWithdrawn(AcDbObjectId id) {
  AcDbObject* object = id.object_;
  if (object == nullptr || object->database_ != this || object->loaded_) return;
  object->erased_ = false;
  byHandle_.insert(object->handle_.value(), object);
  // rewindHandles() may have moved the counter back to or below this handle, so it must be raised
  // again: restoring handle 40 makes the next one at least 41.
  if (object->handle_.value() >= nextHandle_) nextHandle_ = object->handle_.value() + 1;
}

// Unlike an added object, a loaded one keeps its entry in the handle map and is only marked
// erased.
void AcDbDatabase::withdrawLoaded(AcDbObjectId id) {
  AcDbObject* object = id.object_;
  if (object == nullptr || object->database_ != this || !object->loaded_) return;
  object->erased_ = true;
}

void AcDbDatabase::restoreLoaded(AcDbObjectId id) {
  AcDbObject* object = id.object_;
  if (object == nullptr || object->database_ != this || !object->loaded_) return;
  object->erased_ = false;
}

// Can only lower the counter, as reserveHandlesBelow() can only raise it.
void AcDbDatabase::rewindHandles(std::uint64_t next) {
  if (next < nextHandle_) nextHandle_ = next;
}

// Many readers or one writer. After two opens for read, an open for write gets eWasOpenForRead
// until both are closed; an open for read under a writer gets eWasOpenForWrite. A refused open
// changes nothing.
Acad::ErrorStatus AcDbDatabase::open(AcDbObject* object, AcDb::OpenMode mode, bool openErased) {
  if (object->erased_ && !openErased) return Acad::eWasErased;
  if (object->writer_) return Acad::eWasOpenForWrite;
  if (mode == AcDb::kForWrite) {
    if (object->readers_ > 0) return Acad::eWasOpenForRead;
    object->writer_ = true;
  } else {
    ++object->readers_;
  }
  return Acad::eOk;
}

// The id must not be null. The old entry has to go before handle_ changes, because the map finds
// it by the old value.
void AcDbDatabase::setHandle(AcDbObjectId id, AcDbHandle handle) {
  AcDbObject* object = id.object_;
  byHandle_.erase(object->handle_.value(), object);
  object->handle_ = handle;
  byHandle_.insert(handle.value(), object);
  if (handle.value() >= nextHandle_) nextHandle_ = handle.value() + 1;
}

void AcDbDatabase::reserveHandlesBelow(std::uint64_t next) {
  if (next > nextHandle_) nextHandle_ = next;
}

void AcDbDatabase::reserveObjects(std::size_t count) {
  objects_.reserve(objects_.size() + count);
  byHandle_.reserve(objects_.size() + count);
}

// Erased objects that still have a map entry are found too; acdbOpenObject() is where the erased
// flag is checked.
AcDbObjectId AcDbDatabase::findByHandle(AcDbHandle handle) const {
  AcDbObject* object = byHandle_.find(handle.value());
  return object == nullptr ? AcDbObjectId::kNull : object->objectId();
}

bool AcDbDatabase::wasLoaded(AcDbObjectId id) const { return !id.isNull() && id.object_->loaded_; }

// In order of adoption, erased and withdrawn objects included.
std::vector<AcDbObjectId> AcDbDatabase::allObjects() const {
  std::vector<AcDbObjectId> ids;
  ids.reserve(objects_.size());
  for (const auto& object : objects_) ids.push_back(object->objectId());
  return ids;
}

std::vector<AcDbObjectId> AcDbDatabase::openObjects() const {
  std::vector<AcDbObjectId> ids;
  for (const auto& object : objects_) {
    if (object->readers_ > 0 || object->writer_) ids.push_back(object->objectId());
  }
  return ids;
}

void AcDbDatabase::recordFault(const std::string& text) {
  std::cerr << "tav: open ledger: " << text << "\n";
  faults_.push_back(LedgerFault{text});
}

// Objects still open are recorded as faults first, so they count against the result. The report is
// appended to, not cleared, and may be null. Afterwards the faults are dropped and everything is
// closed, so the next check covers only what happens after this one.
bool AcDbDatabase::checkLedger(std::vector<std::string>* report) {
  for (const auto& object : objects_) {
    if (object->readers_ > 0 || object->writer_) {
      recordFault(describe(object.get()) + " left open" +
                  (object->writer_ ? " for write" : " for read"));
    }
  }
  // Must be read before the faults are cleared below.
  const bool clean = faults_.empty();
  if (report != nullptr) {
    for (const auto& fault : faults_) report->push_back(fault.text);
  }
  faults_.clear();
  closeAllOpen();
  return clean;
}

void AcDbDatabase::closeAllOpen() {
  for (auto& object : objects_) {
    object->readers_ = 0;
    object->writer_ = false;
  }
}

// ---------------------------------------------------------------- open functions

Acad::ErrorStatus acdbOpenObject(AcDbObject*& object, AcDbObjectId id, AcDb::OpenMode mode,
                                 bool openErased) {
  if (id.isNull()) return Acad::eNullObjectId;
  AcDbObject* target = id.hostObject();
  if (target->database() == nullptr) return Acad::eNotInDatabase;
  Acad::ErrorStatus es = target->database()->open(target, mode, openErased);
  // The caller's pointer is set only on success and otherwise keeps its old value.
  if (es == Acad::eOk) object = target;
  return es;
}

Acad::ErrorStatus acdbOpenAcDbEntity(AcDbEntity*& entity, AcDbObjectId id, AcDb::OpenMode mode,
                                     bool openErased) {
  if (id.isNull()) return Acad::eNullObjectId;
  AcDbObject* object = nullptr;
  Acad::ErrorStatus es = acdbOpenObject(object, id, mode, openErased);
  if (es != Acad::eOk) return es;
  if (!object->isKindOf(AcDbEntity::desc())) {
    // Gives back the open just taken; without it the object would stay open and show up in the
    // ledger.
    object->close();
    return Acad::eNotAnEntity;
  }
  entity = static_cast<AcDbEntity*>(object);
  return Acad::eOk;
}

AcDbHostApplicationServices* acdbHostApplicationServices() {
  // Built on the first call and shared by all later ones, so every caller sees the same working
  // database.
  static AcDbHostApplicationServices services;
  return &services;
}

// The drawing database: objects with ids, handles and an open state, the
// layer and block tables, and the open ledger that counts every open and
// close so that a command which leaves something open, or closes twice, is
// caught.
//
// Ownership: the database owns every object added to it (loaded, added to a
// table or appended to a block). Pointers handed out by the open functions
// stay valid until the database is destroyed; they must be used only while
// the object is open, and each open is ended by exactly one close().
//
// All strings that cross this interface (names, layers, texts) are code page
// 932 bytes.
//
// The definitions depend one way: database.cpp, the object store (ids,
// handles, the open state, the ledger), calls nothing of the tables;
// tables.cpp holds the symbol tables and the members of the database that
// know them (a new drawing's skeleton, the table getters, the loader's entry
// points), built on the store and on host/text's name comparison. host/text
// knows nothing of the database.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/database/ge.h"
#include "host/database/rx.h"

namespace Acad {
enum ErrorStatus {
  eOk = 0,
  eNotImplementedYet = 1,
  eInvalidInput = 3,
  eNullObjectId = 5,
  eNullObjectPointer = 6,
  eNotAnEntity = 8,
  eKeyNotFound = 9,
  eNotOpenForRead = 10,
  eNotOpenForWrite = 11,
  eWasErased = 12,
  eWasOpenForRead = 13,
  eWasOpenForWrite = 14,
  eAlreadyInDb = 15,
  eNoDatabase = 16,
  eDuplicateRecordName = 17,
  eInvalidIndex = 18,
  eNotInDatabase = 19,
  eNotApplicable = 20,
};
}  // namespace Acad

namespace AcDb {
enum OpenMode { kForRead = 0, kForWrite = 1, kForNotify = 2 };
}  // namespace AcDb

class AcDbObject;
class AcDbDatabase;

namespace host::undo {
class UndoLog;
}  // namespace host::undo

// A handle as written in DXF: an unsigned number shown in hexadecimal.
class AcDbHandle {
 public:
  AcDbHandle() = default;
  explicit AcDbHandle(std::uint64_t value) : value_(value) {}
  std::uint64_t value() const { return value_; }
  bool isNull() const { return value_ == 0; }
  std::string toString() const;  // uppercase hex, no leading zeros
  bool operator==(const AcDbHandle& o) const { return value_ == o.value_; }
  bool operator!=(const AcDbHandle& o) const { return value_ != o.value_; }

 private:
  std::uint64_t value_ = 0;
};

// Names an object of a database. Copyable; the null id names nothing.
class AcDbObjectId {
 public:
  AcDbObjectId() = default;
  static const AcDbObjectId kNull;
  bool isNull() const { return object_ == nullptr; }
  AcDbHandle handle() const;
  AcDbDatabase* database() const;
  bool operator==(const AcDbObjectId& o) const { return object_ == o.object_; }
  bool operator!=(const AcDbObjectId& o) const { return object_ != o.object_; }
  bool operator<(const AcDbObjectId& o) const { return object_ < o.object_; }
  // The id as one number, for entity names (ads_name) that carry it through
  // the editor's C interface, and back.
  std::int64_t asOldId() const;
  AcDbObjectId& setFromOldId(std::int64_t oldId);
  // Host use: the object itself, without opening it.
  AcDbObject* hostObject() const { return object_; }

 private:
  friend class AcDbDatabase;
  friend class AcDbObject;
  explicit AcDbObjectId(AcDbObject* object) : object_(object) {}
  AcDbObject* object_ = nullptr;
};

class AcDbObject : public AcRxObject {
 public:
  ACRX_DECLARE_MEMBERS(AcDbObject)
  AcDbObject() = default;
  AcDbObject(const AcDbObject&) = delete;
  AcDbObject& operator=(const AcDbObject&) = delete;
  ~AcDbObject() override = default;

  AcDbObjectId objectId() const { return AcDbObjectId(const_cast<AcDbObject*>(this)); }
  AcDbObjectId ownerId() const { return owner_; }
  AcDbHandle objectHandle() const { return handle_; }
  AcDbDatabase* database() const { return database_; }
  bool isErased() const { return erased_; }
  bool isReadEnabled() const { return readers_ > 0 || writer_; }
  bool isWriteEnabled() const { return writer_; }

  // Ends one open. Closing an object that is not open is a ledger fault.
  Acad::ErrorStatus close();
  // Marks the object erased; it must be open for write.
  Acad::ErrorStatus erase(bool erasing = true);

 protected:
  // Every getter calls assertReadEnabled and every setter assertWriteEnabled:
  // a database-resident object used while closed is a ledger fault. Objects
  // not yet in a database, and host code inside a HostAccess scope, are free.
  void assertReadEnabled() const;
  void assertWriteEnabled() const;

 private:
  friend class AcDbDatabase;
  friend class AcDbSymbolTable;
  friend class AcDbBlockTableRecord;
  AcDbDatabase* database_ = nullptr;
  AcDbHandle handle_;
  AcDbObjectId owner_;
  bool erased_ = false;
  int readers_ = 0;
  bool writer_ = false;
  bool loaded_ = false;  // came from the file the database was loaded from
};

// While one of these lives, the host's own code (loader, writer, hit-test,
// views) reads objects without opening them. Module code never uses it.
class HostAccess {
 public:
  HostAccess();
  ~HostAccess();
  HostAccess(const HostAccess&) = delete;
  HostAccess& operator=(const HostAccess&) = delete;
  static bool active();
};

class AcDbSymbolTableRecord;
class AcDbSymbolTableIterator;

// A symbol table: records in database order, looked up by name without
// regard to the letter case of ASCII letters.
class AcDbSymbolTable : public AcDbObject {
 public:
  ACRX_DECLARE_MEMBERS(AcDbSymbolTable)
  Acad::ErrorStatus getAt(const char* name, AcDbObjectId& id, bool getErased = false) const;
  bool has(const char* name) const;
  // Adds a new record (not yet in a database); the table must be open for
  // write. The record is then open for write and owned by the database.
  Acad::ErrorStatus add(AcDbSymbolTableRecord* record);
  Acad::ErrorStatus add(AcDbObjectId& id, AcDbSymbolTableRecord* record);
  // The caller deletes the iterator. It stays usable after the table closes.
  Acad::ErrorStatus newIterator(AcDbSymbolTableIterator*& iterator, bool atBeginning = true,
                                bool skipDeleted = true) const;
  const std::vector<AcDbObjectId>& recordIds() const { return records_; }

 protected:
  Acad::ErrorStatus openRecord(const char* name, AcDbSymbolTableRecord*& record,
                               AcDb::OpenMode mode, bool openErased) const;

 private:
  friend class AcDbDatabase;
  friend class AcDbSymbolTableIterator;
  std::vector<AcDbObjectId> records_;
};

class AcDbSymbolTableRecord : public AcDbObject {
 public:
  ACRX_DECLARE_MEMBERS(AcDbSymbolTableRecord)
  Acad::ErrorStatus getName(const char*& name) const;
  Acad::ErrorStatus getName(std::string& name) const;
  Acad::ErrorStatus setName(const char* name);
  const std::string& name() const { return name_; }  // host use

 private:
  std::string name_;
};

class AcDbSymbolTableIterator {
 public:
  virtual ~AcDbSymbolTableIterator() = default;
  void start(bool atBeginning = true, bool skipDeleted = true);
  bool done() const;
  void step(bool forward = true, bool skipDeleted = true);
  Acad::ErrorStatus getRecordId(AcDbObjectId& id) const;
  Acad::ErrorStatus getRecord(AcDbSymbolTableRecord*& record, AcDb::OpenMode mode,
                              bool openErased = false) const;

 protected:
  friend class AcDbSymbolTable;
  explicit AcDbSymbolTableIterator(const AcDbSymbolTable* table) : table_(table) {}
  void skipErased(bool forward);
  const AcDbSymbolTable* table_;
  long index_ = 0;
};

class AcDbLayerTableRecord : public AcDbSymbolTableRecord {
 public:
  ACRX_DECLARE_MEMBERS(AcDbLayerTableRecord)
  bool isOff() const;
  void setIsOff(bool off);
  int colorIndex() const;  // 1..255
  void setColorIndex(int index);

 private:
  bool off_ = false;
  int color_ = 7;
};

class AcDbLayerTableIterator : public AcDbSymbolTableIterator {
 public:
  Acad::ErrorStatus getRecord(AcDbLayerTableRecord*& record, AcDb::OpenMode mode,
                              bool openErased = false) const;

 private:
  friend class AcDbLayerTable;
  using AcDbSymbolTableIterator::AcDbSymbolTableIterator;
};

class AcDbLayerTable : public AcDbSymbolTable {
 public:
  ACRX_DECLARE_MEMBERS(AcDbLayerTable)
  using AcDbSymbolTable::getAt;
  Acad::ErrorStatus getAt(const char* name, AcDbLayerTableRecord*& record, AcDb::OpenMode mode,
                          bool openErased = false) const;
  using AcDbSymbolTable::newIterator;
  Acad::ErrorStatus newIterator(AcDbLayerTableIterator*& iterator, bool atBeginning = true,
                                bool skipDeleted = true) const;
};

class AcDbEntity;
class AcDbBlockTableRecordIterator;

class AcDbBlockTableRecord : public AcDbSymbolTableRecord {
 public:
  ACRX_DECLARE_MEMBERS(AcDbBlockTableRecord)
  // Appends a new entity (not yet in a database); the record must be open
  // for write. The entity is then open for write and owned by the database.
  Acad::ErrorStatus appendAcDbEntity(AcDbEntity* entity);
  Acad::ErrorStatus appendAcDbEntity(AcDbObjectId& id, AcDbEntity* entity);
  // The caller deletes the iterator. It stays usable after the record closes.
  Acad::ErrorStatus newIterator(AcDbBlockTableRecordIterator*& iterator, bool atBeginning = true,
                                bool skipDeleted = true) const;
  const std::vector<AcDbObjectId>& entityIds() const { return entities_; }  // host use
  // Host use: how many of entityIds(), from the first, came from the file
  // the database was loaded from (wasLoaded); every one after was added by
  // the session. Lets a save look at the session's entities only, not walk
  // the whole drawing's objects again.
  std::size_t loadedEntityCount() const { return loadedEntities_; }
  // The base point: the block's contents are placed relative to it.
  AcGePoint3d origin() const;
  Acad::ErrorStatus setOrigin(const AcGePoint3d& origin);

 private:
  friend class AcDbDatabase;
  friend class AcDbBlockTableRecordIterator;
  void appendLoaded(AcDbObjectId id) {
    // Loaded entities stay a prefix: the loader adds them all before the
    // session adds any, and none is ever taken out of the list.
    if (loadedEntities_ == entities_.size()) ++loadedEntities_;
    entities_.push_back(id);
  }
  std::vector<AcDbObjectId> entities_;
  std::size_t loadedEntities_ = 0;
  AcGePoint3d origin_;
};

class AcDbBlockTableRecordIterator {
 public:
  void start(bool atBeginning = true, bool skipDeleted = true);
  bool done() const;
  Acad::ErrorStatus step(bool forward = true, bool skipDeleted = true);
  Acad::ErrorStatus getEntityId(AcDbObjectId& id) const;
  Acad::ErrorStatus getEntity(AcDbEntity*& entity, AcDb::OpenMode mode,
                              bool openErased = false) const;

 private:
  friend class AcDbBlockTableRecord;
  explicit AcDbBlockTableRecordIterator(const AcDbBlockTableRecord* record) : record_(record) {}
  void skipErased(bool forward);
  const AcDbBlockTableRecord* record_;
  long index_ = 0;
};

class AcDbBlockTable : public AcDbSymbolTable {
 public:
  ACRX_DECLARE_MEMBERS(AcDbBlockTable)
  using AcDbSymbolTable::getAt;
  Acad::ErrorStatus getAt(const char* name, AcDbBlockTableRecord*& record, AcDb::OpenMode mode,
                          bool openErased = false) const;
};

#define ACDB_MODEL_SPACE "*Model_Space"
#define ACDB_PAPER_SPACE "*Paper_Space"

// One fault of the open rules, as reported on stderr.
struct LedgerFault {
  std::string text;
};

namespace host::database {
// The handle map: handle -> first object of that handle. Files number their
// objects densely from 1, so handles below a bound proportional to the
// number of entries index a flat array directly (an insert in handle order
// writes neighbouring memory); the rare larger ones go to an open-addressing
// table. A node-based map cost a heap allocation per object and much of a
// large load's time rehashing. Objects are never null, so null marks empty.
class HandleTable {
 public:
  AcDbObject* find(std::uint64_t handle) const;
  // Keeps an existing entry: the first object of a handle wins.
  void insert(std::uint64_t handle, AcDbObject* object);
  // Removes the entry only if it names this object.
  void erase(std::uint64_t handle, const AcDbObject* object);
  void reserve(std::size_t count);

 private:
  struct Slot {
    std::uint64_t handle = 0;
    AcDbObject* object = nullptr;
  };
  std::size_t home(std::uint64_t handle) const;
  AcDbObject* findSparse(std::uint64_t handle) const;
  bool insertSparse(std::uint64_t handle, AcDbObject* object);
  void eraseSparse(std::uint64_t handle, const AcDbObject* object);
  void growSparse(std::size_t capacity);
  void growDense(std::uint64_t handle);
  std::vector<AcDbObject*> dense_;  // indexed by handle
  std::vector<Slot> sparse_;        // a power of two long, at most half full
  std::size_t sparseSize_ = 0;
  std::size_t size_ = 0;  // entries in both
};
}  // namespace host::database

class AcDbDatabase {
 public:
  // A new drawing: the layer table with layer "0", the block table with
  // *Model_Space and *Paper_Space.
  AcDbDatabase();
  ~AcDbDatabase();
  AcDbDatabase(const AcDbDatabase&) = delete;
  AcDbDatabase& operator=(const AcDbDatabase&) = delete;

  Acad::ErrorStatus getSymbolTable(AcDbLayerTable*& table, AcDb::OpenMode mode);
  Acad::ErrorStatus getSymbolTable(AcDbBlockTable*& table, AcDb::OpenMode mode);
  Acad::ErrorStatus getLayerTable(AcDbLayerTable*& table, AcDb::OpenMode mode) {
    return getSymbolTable(table, mode);
  }
  Acad::ErrorStatus getBlockTable(AcDbBlockTable*& table, AcDb::OpenMode mode) {
    return getSymbolTable(table, mode);
  }

  // --- Host side: building, inspecting and checking the drawing. ---

  AcDbObjectId layerTableId() const { return layerTable_; }
  AcDbObjectId blockTableId() const { return blockTable_; }
  AcDbObjectId modelSpaceId() const;

  // Adds an object read from a file, with its own handle (0: a fresh one) and
  // owner; it is closed afterwards. Records go into their table, entities at
  // the end of the block record `owner`.
  AcDbObjectId addLoadedRecord(AcDbObjectId table, std::unique_ptr<AcDbSymbolTableRecord> record,
                               AcDbHandle handle);
  AcDbObjectId addLoadedEntity(AcDbObjectId blockRecord, std::unique_ptr<AcDbEntity> entity,
                               AcDbHandle handle);
  // For a reader that builds entities on other threads: writes into the
  // entity what addLoadedEntity would (this database, the owner, the handle,
  // loaded), so that addPreparedEntity, later and on the database's thread,
  // touches only the database's own lists and not the entity, which is cold
  // in this thread's cache. Touches nothing of the database.
  void prepareLoadedEntity(AcDbEntity& entity, AcDbObjectId blockRecord, AcDbHandle handle) const;
  // addLoadedEntity for a prepared entity. REQUIRES: prepareLoadedEntity
  // with the same block record and a handle that is not null.
  AcDbObjectId addPreparedEntity(AcDbObjectId blockRecord, std::unique_ptr<AcDbEntity> entity,
                                 AcDbHandle handle);
  // Gives the tables and blocks made by the constructor the file's handles.
  void setHandle(AcDbObjectId id, AcDbHandle handle);
  // Handles given to new objects start above this (and above every handle in use).
  void reserveHandlesBelow(std::uint64_t next);
  // Room for about this many more objects, so that a large load does not
  // regrow its containers over and over.
  void reserveObjects(std::size_t count);
  std::uint64_t nextHandle() const { return nextHandle_; }
  AcDbObjectId findByHandle(AcDbHandle handle) const;
  bool wasLoaded(AcDbObjectId id) const;  // false for objects the session added

  // Every object in the order it entered the database.
  std::vector<AcDbObjectId> allObjects() const;
  // Objects still open, and faults recorded since the last clear.
  std::vector<AcDbObjectId> openObjects() const;
  const std::vector<LedgerFault>& ledgerFaults() const { return faults_; }
  void clearLedgerFaults() { faults_.clear(); }
  // Reports faults and objects left open (to stderr and into the result)
  // and records the left-open ones as faults. Returns true when clean.
  bool checkLedger(std::vector<std::string>* report = nullptr);
  void recordFault(const std::string& text);
  // Forces every open object closed (after a reported leak), so the next
  // command starts clean.
  void closeAllOpen();

  // The steps of what the session added, for undo and redo (undo.h).
  host::undo::UndoLog& undoLog() { return *undoLog_; }
  const host::undo::UndoLog& undoLog() const { return *undoLog_; }
  // For the undo log: takes an object the session added out of the drawing
  // (erased in place, its handle free for reuse) and puts it back.
  void withdrawAdded(AcDbObjectId id);
  void restoreWithdrawn(AcDbObjectId id);
  // For the undo log: takes an entity loaded from the file out of the
  // drawing (erased in place; its handle stays taken, as the file's bytes
  // keep it until a save cuts them out) and puts it back.
  void withdrawLoaded(AcDbObjectId id);
  void restoreLoaded(AcDbObjectId id);
  // Handles given out next start at `next` again. REQUIRES: no object still
  // in the drawing has a handle at or above it.
  void rewindHandles(std::uint64_t next);

 private:
  friend class AcDbObject;
  friend class AcDbSymbolTable;
  friend class AcDbBlockTableRecord;
  friend Acad::ErrorStatus acdbOpenObject(AcDbObject*&, AcDbObjectId, AcDb::OpenMode, bool);
  AcDbObjectId adopt(std::unique_ptr<AcDbObject> object, AcDbObjectId owner, AcDbHandle handle,
                     bool loaded);
  AcDbObjectId adoptRaw(AcDbObject* object, AcDbObjectId owner);
  Acad::ErrorStatus open(AcDbObject* object, AcDb::OpenMode mode, bool openErased);

  std::vector<std::unique_ptr<AcDbObject>> objects_;
  host::database::HandleTable byHandle_;  // first object of each handle
  std::vector<LedgerFault> faults_;
  std::uint64_t nextHandle_ = 1;
  std::unique_ptr<host::undo::UndoLog> undoLog_;
  AcDbObjectId layerTable_;
  AcDbObjectId blockTable_;
};

// Opens an object for read (many readers at once) or write (one writer,
// no readers). Erased objects are opened only when openErased is true.
Acad::ErrorStatus acdbOpenObject(AcDbObject*& object, AcDbObjectId id, AcDb::OpenMode mode,
                                 bool openErased = false);
Acad::ErrorStatus acdbOpenAcDbEntity(AcDbEntity*& entity, AcDbObjectId id, AcDb::OpenMode mode,
                                     bool openErased = false);

// The host application services: which database the commands work on.
class AcDbHostApplicationServices {
 public:
  AcDbDatabase* workingDatabase() const { return working_; }
  void setWorkingDatabase(AcDbDatabase* database) { working_ = database; }

 private:
  AcDbDatabase* working_ = nullptr;
};
AcDbHostApplicationServices* acdbHostApplicationServices();

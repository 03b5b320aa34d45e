/*
 * Tests the drawing database through its public interface, mostly on a fresh database per test,
 * plus the handle map on its own. Most tests open objects, use them, close them and then ask
 * checkLedger whether opens and closes balanced, so a missed close in a test fails it just as one
 * in a command would. The misuse tests turn this round and expect the check to fail once and then
 * pass. The handle map is checked by running random operations on it and on a std::map side by
 * side.
 */
#include "host/database/database.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "host/database/entities.h"

namespace {

// Takes ownership of the entity on behalf of the database and returns with everything closed. The
// table can be closed as soon as the block record is open, since each object has its own open
// state. The append leaves the entity open for write, hence its own close.
AcDbObjectId appendToModelSpace(AcDbDatabase& db, AcDbEntity* entity) {
  AcDbBlockTable* table = nullptr;
  EXPECT_EQ(db.getSymbolTable(table, AcDb::kForRead), Acad::eOk);
  AcDbBlockTableRecord* space = nullptr;
  EXPECT_EQ(table->getAt(ACDB_MODEL_SPACE, space, AcDb::kForWrite), Acad::eOk);
  table->close();
  AcDbObjectId id;
  EXPECT_EQ(space->appendAcDbEntity(id, entity), Acad::eOk);
  entity->close();
  space->close();
  return id;
}

TEST(Database, NewDrawingHasLayerZeroAndBothSpaces) {
  AcDbDatabase db;
  AcDbLayerTable* layers = nullptr;
  ASSERT_EQ(db.getSymbolTable(layers, AcDb::kForRead), Acad::eOk);
  EXPECT_TRUE(layers->has("0"));
  layers->close();
  AcDbBlockTable* blocks = nullptr;
  ASSERT_EQ(db.getSymbolTable(blocks, AcDb::kForRead), Acad::eOk);
  EXPECT_TRUE(blocks->has("*MODEL_SPACE"));  // names ignore ASCII letter case
  EXPECT_TRUE(blocks->has(ACDB_PAPER_SPACE));
  blocks->close();
  EXPECT_TRUE(db.checkLedger());
}

TEST(Database, OpenRulesManyReadersOneWriter) {
  AcDbDatabase db;
  const AcDbObjectId id =
      appendToModelSpace(db, new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(1, 0, 0)));
  AcDbEntity* a = nullptr;
  AcDbEntity* b = nullptr;
  AcDbEntity* w = nullptr;
  ASSERT_EQ(acdbOpenAcDbEntity(a, id, AcDb::kForRead), Acad::eOk);
  ASSERT_EQ(acdbOpenAcDbEntity(b, id, AcDb::kForRead), Acad::eOk);
  // A refused open does not count as an open, so only a and b need closing before the write open
  // can succeed.
  EXPECT_EQ(acdbOpenAcDbEntity(w, id, AcDb::kForWrite), Acad::eWasOpenForRead);
  a->close();
  b->close();
  ASSERT_EQ(acdbOpenAcDbEntity(w, id, AcDb::kForWrite), Acad::eOk);
  EXPECT_EQ(acdbOpenAcDbEntity(a, id, AcDb::kForRead), Acad::eWasOpenForWrite);
  EXPECT_EQ(w->erase(), Acad::eOk);
  w->close();
  EXPECT_EQ(acdbOpenAcDbEntity(a, id, AcDb::kForRead), Acad::eWasErased);
  ASSERT_EQ(acdbOpenAcDbEntity(a, id, AcDb::kForRead, true), Acad::eOk);
  a->close();
  EXPECT_TRUE(db.checkLedger());
}

TEST(Database, LedgerCatchesDoubleCloseLeakAndClosedRead) {
  // Each misuse gets an entity already opened for read; expected is a piece of the first line that
  // checkLedger must report for it.
  struct Case {
    const char* name;
    void (*misuse)(AcDbEntity* entity);
    const char* expected;
  };
  const Case cases[] = {
      {"double close",
       [](AcDbEntity* e) {
         e->close();
         e->close();
       },
       "not open"},
      {"leak", [](AcDbEntity*) {}, "left open"},
      {"read after close",
       [](AcDbEntity* e) {
         // The pointer stays valid after the close because the database owns the object, so the
         // read reaches the getter's own check and is recorded as a fault.
         e->close();
         (void)static_cast<AcDbLine*>(e)->startPoint();
       },
       "while it is not open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AcDbDatabase db;
    const AcDbObjectId id = appendToModelSpace(db, new AcDbLine());
    AcDbEntity* entity = nullptr;
    ASSERT_EQ(acdbOpenAcDbEntity(entity, id, AcDb::kForRead), Acad::eOk);
    c.misuse(entity);
    std::vector<std::string> report;
    EXPECT_FALSE(db.checkLedger(&report));
    ASSERT_FALSE(report.empty());
    EXPECT_NE(report.front().find(c.expected), std::string::npos) << report.front();
    // For the leak this also shows that the first check ended the open left behind; otherwise the
    // entity would be reported again.
    EXPECT_TRUE(db.checkLedger()) << "a check leaves the ledger clean for the next command";
  }
}

TEST(Database, AppendNeedsWriteAndGivesFreshHandles) {
  AcDbDatabase db;
  db.reserveHandlesBelow(0x100);
  AcDbBlockTable* table = nullptr;
  ASSERT_EQ(db.getSymbolTable(table, AcDb::kForRead), Acad::eOk);
  AcDbBlockTableRecord* space = nullptr;
  ASSERT_EQ(table->getAt(ACDB_MODEL_SPACE, space, AcDb::kForRead), Acad::eOk);
  table->close();
  auto* text = new AcDbText();
  EXPECT_EQ(space->appendAcDbEntity(text), Acad::eNotOpenForWrite);
  space->close();
  // This check also uses up the recorded fault, so the one at the end of the test sees only what
  // follows.
  EXPECT_FALSE(db.checkLedger()) << "appending to a record open for read is a fault";
  // A refused append leaves the entity with the caller, who must delete it.
  delete text;

  const AcDbObjectId id = appendToModelSpace(db, new AcDbText());
  // The refused append consumed no handle, so the first accepted entity gets the reserved bound
  // itself, 0x100.
  EXPECT_EQ(id.handle().value(), 0x100u);
  EXPECT_EQ(id.handle().toString(), "100");
  EXPECT_EQ(db.findByHandle(AcDbHandle(0x100)), id);
  EXPECT_FALSE(db.wasLoaded(id));
  {
    AcDbEntity* entity = nullptr;
    ASSERT_EQ(acdbOpenAcDbEntity(entity, id, AcDb::kForRead), Acad::eOk);
    EXPECT_EQ(entity->ownerId(), db.modelSpaceId());
    entity->close();
  }
  AcDbObjectId back;
  back.setFromOldId(id.asOldId());
  EXPECT_EQ(back, id);
  EXPECT_TRUE(db.checkLedger());
}

TEST(Database, LayerTableAddAndIterateInOrderSkippingErased) {
  AcDbDatabase db;
  AcDbLayerTable* layers = nullptr;
  ASSERT_EQ(db.getSymbolTable(layers, AcDb::kForWrite), Acad::eOk);
  for (const char* name : {"A", "B", "C"}) {
    auto* record = new AcDbLayerTableRecord();
    record->setName(name);
    ASSERT_EQ(layers->add(record), Acad::eOk);
    record->close();
  }
  auto* duplicate = new AcDbLayerTableRecord();
  // Differs from the existing "B" only in letter case, so it counts as a duplicate; the refused
  // record still belongs to the test.
  duplicate->setName("b");
  EXPECT_EQ(layers->add(duplicate), Acad::eDuplicateRecordName);
  delete duplicate;
  AcDbLayerTableRecord* b = nullptr;
  ASSERT_EQ(layers->getAt("B", b, AcDb::kForWrite), Acad::eOk);
  // Erasing marks the record but leaves it in the table's list, so the iterator has to step over
  // it.
  b->erase();
  b->close();
  AcDbLayerTableIterator* it = nullptr;
  layers->newIterator(it);
  layers->close();
  std::string seen;
  for (; !it->done(); it->step()) {
    AcDbLayerTableRecord* record = nullptr;
    ASSERT_EQ(it->getRecord(record, AcDb::kForRead), Acad::eOk);
    const char* name = nullptr;
    record->getName(name);
    seen += name;
    record->close();
  }
  delete it;
  // Layer "0" comes first because the database's constructor made it; A and C follow in the order
  // added, with the erased B left out.
  EXPECT_EQ(seen, "0AC");
  EXPECT_TRUE(db.checkLedger());
}

TEST(Database, LayerNameCaseFoldingLeavesTwoByteCharactersAlone) {
  // 0x82 0x61 and 0x82 0x41 are two different characters whose trail bytes
  // happen to be 'a' and 'A'.
  AcDbDatabase db;
  AcDbLayerTable* layers = nullptr;
  ASSERT_EQ(db.getSymbolTable(layers, AcDb::kForWrite), Acad::eOk);
  auto* record = new AcDbLayerTableRecord();
  record->setName("\x82\x61");
  ASSERT_EQ(layers->add(record), Acad::eOk);
  record->close();
  // Folding case byte by byte would make 0x61 and 0x41 equal and wrongly find the layer.
  EXPECT_FALSE(layers->has("\x82\x41"));
  EXPECT_TRUE(layers->has("\x82\x61"));
  layers->close();
  EXPECT_TRUE(db.checkLedger());
}

TEST(Database, SetLayerRefusesAnUnknownLayer) {
  AcDbDatabase db;
  // The text is never added to db, so the working database is the only link between the two.
  acdbHostApplicationServices()->setWorkingDatabase(&db);
  AcDbText text;
  EXPECT_EQ(text.setLayer("nowhere"), Acad::eKeyNotFound);
  EXPECT_EQ(text.setLayer("0"), Acad::eOk);
  // The services hold a bare pointer, which would dangle for later tests once db is destroyed.
  acdbHostApplicationServices()->setWorkingDatabase(nullptr);
}

TEST(Database, RunTimeClassesFollowTheParentChain) {
  AcDbLine line;
  AcDbPolyline polyline;
  EXPECT_TRUE(line.isKindOf(AcDbLine::desc()));
  EXPECT_TRUE(line.isKindOf(AcDbCurve::desc()));
  EXPECT_TRUE(line.isKindOf(AcDbEntity::desc()));
  EXPECT_FALSE(line.isKindOf(AcDbArc::desc()));
  EXPECT_FALSE(polyline.isKindOf(AcDbLine::desc()));
  EXPECT_STREQ(polyline.isA()->name(), "AcDbPolyline");
  AcDbCircle circle;
  EXPECT_FALSE(circle.isKindOf(AcDbArc::desc()));
}

// The handle map against std::map, through the cases its two parts make
// hard: dense handles, huge ones, sparse entries the array later grows over,
// a repeated handle (the first object wins), erasing with the wrong object,
// and erasing from the middle of a probe run.
TEST(Database, HandleTableAgreesWithAMap) {
  // The records serve only as distinct addresses. The vector is never resized, so pointers into it
  // hold for all rounds.
  std::vector<AcDbLayerTableRecord> pool(64);
  // The fixed seed makes a failing step repeat on the next run.
  std::mt19937_64 random(7);
  for (int round = 0; round < 4; ++round) {
    host::database::HandleTable table;
    std::map<std::uint64_t, AcDbObject*> model;
    if (round == 1) table.reserve(5000);
    const auto pick = [&]() -> std::uint64_t {
      switch (random() % 4) {
        case 0:
          return random() % 300;  // dense, repeats
        case 1:
          return 1000 + random() % 40000;  // sparse until the array grows
        case 2:
          return random() | (std::uint64_t{1} << 63);  // always sparse
        default:
          // Multiples of 2^40, zero included: all 64 values have the same low 40 bits.
          return (random() % 64) << 40;  // sparse, collide in low bits
      }
    };
    std::vector<std::uint64_t> used;
    for (int step = 0; step < 20000; ++step) {
      AcDbObject* object = &pool[random() % pool.size()];
      if (random() % 3 != 0 || used.empty()) {
        const std::uint64_t handle = pick();
        table.insert(handle, object);
        // Like the table's insert, emplace leaves an existing entry alone, so both keep the first
        // object.
        model.emplace(handle, object);
        // Handles stay here after being erased, so the comparison below also covers ones that must
        // no longer be found.
        used.push_back(handle);
      } else {
        const std::uint64_t handle = used[random() % used.size()];
        auto it = model.find(handle);
        // Half the time the object that holds it, else maybe a wrong one.
        AcDbObject* victim = (random() % 2 == 0 && it != model.end()) ? it->second : object;
        table.erase(handle, victim);
        // Mirrors the table's rule: an erase naming another object changes nothing.
        if (it != model.end() && it->second == victim) model.erase(it);
      }
      if (step % 500 == 0 || step == 19999) {
        for (const std::uint64_t handle : used) {
          auto it = model.find(handle);
          ASSERT_EQ(table.find(handle), it == model.end() ? nullptr : it->second)
              << "round " << round << " step " << step << " handle " << handle;
        }
        // No branch of pick can yield this number: it lies above 40999, below 2^63, and is no
        // multiple of 2^40.
        ASSERT_EQ(table.find(123456789), nullptr);
      }
    }
  }
}

TEST(Database, HandlesOfLoadedObjectsAreFoundAfterRenumbering) {
  AcDbDatabase db;
  db.reserveObjects(100);
  std::vector<AcDbObjectId> ids;
  for (std::uint64_t handle : {0x20ull, 0x21ull, 0xFFFFFFFFFFull, 0x22ull}) {
    auto line = std::make_unique<AcDbLine>(AcGePoint3d(0, 0, 0), AcGePoint3d(1, 0, 0));
    ids.push_back(db.addLoadedEntity(db.modelSpaceId(), std::move(line), AcDbHandle(handle)));
  }
  EXPECT_EQ(db.findByHandle(AcDbHandle(0xFFFFFFFFFFull)), ids[2]);
  // Renumbering must drop the old entry as well as add the new one.
  db.setHandle(ids[2], AcDbHandle(0x23));
  EXPECT_TRUE(db.findByHandle(AcDbHandle(0xFFFFFFFFFFull)).isNull());
  EXPECT_EQ(db.findByHandle(AcDbHandle(0x23)), ids[2]);
  // A handle already taken keeps its first object.
  db.setHandle(ids[3], AcDbHandle(0x20));
  EXPECT_EQ(db.findByHandle(AcDbHandle(0x20)), ids[0]);
  // The object gave up 0x22 but could not take over 0x20, so no handle leads to it now.
  EXPECT_TRUE(db.findByHandle(AcDbHandle(0x22)).isNull());
  // The bound is one past 0xFFFFFFFFFF, the highest handle loaded; renumbering that object to 0x23
  // does not lower it.
  EXPECT_GE(db.nextHandle(), 0x10000000000ull);
}

}  // namespace

#include "host/database/database.h"

#include <gtest/gtest.h>

#include "host/database/entities.h"

namespace {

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
  const AcDbObjectId id = appendToModelSpace(db, new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(1, 0, 0)));
  AcDbEntity* a = nullptr;
  AcDbEntity* b = nullptr;
  AcDbEntity* w = nullptr;
  ASSERT_EQ(acdbOpenAcDbEntity(a, id, AcDb::kForRead), Acad::eOk);
  ASSERT_EQ(acdbOpenAcDbEntity(b, id, AcDb::kForRead), Acad::eOk);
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
  struct Case {
    const char* name;
    void (*misuse)(AcDbEntity* entity);
    const char* expected;
  };
  const Case cases[] = {
      {"double close", [](AcDbEntity* e) { e->close(); e->close(); }, "not open"},
      {"leak", [](AcDbEntity*) {}, "left open"},
      {"read after close",
       [](AcDbEntity* e) {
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
  EXPECT_FALSE(db.checkLedger()) << "appending to a record open for read is a fault";
  delete text;

  const AcDbObjectId id = appendToModelSpace(db, new AcDbText());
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
  duplicate->setName("b");
  EXPECT_EQ(layers->add(duplicate), Acad::eDuplicateRecordName);
  delete duplicate;
  AcDbLayerTableRecord* b = nullptr;
  ASSERT_EQ(layers->getAt("B", b, AcDb::kForWrite), Acad::eOk);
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
  EXPECT_FALSE(layers->has("\x82\x41"));
  EXPECT_TRUE(layers->has("\x82\x61"));
  layers->close();
  EXPECT_TRUE(db.checkLedger());
}

TEST(Database, SetLayerRefusesAnUnknownLayer) {
  AcDbDatabase db;
  acdbHostApplicationServices()->setWorkingDatabase(&db);
  AcDbText text;
  EXPECT_EQ(text.setLayer("nowhere"), Acad::eKeyNotFound);
  EXPECT_EQ(text.setLayer("0"), Acad::eOk);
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

}  // namespace

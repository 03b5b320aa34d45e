// Undo and redo of the session's additions, judged by what a save writes: a
// drawing saved after an undo is byte for byte the drawing saved by a
// session that never added what was undone.
#include <gtest/gtest.h>

#include <memory>

#include "host/database/database.h"
#include "host/database/entities.h"
#include "host/database/undo.h"
#include "host/dxf/dxf.h"
#include "host/dxf/dxf_test_support.h"
#include "tests/support/whole_file.h"

namespace {

const dxftest::Label kA{"No.1+1.000", 1000, 2000, 1000, 2500, 0.5};
const dxftest::Label kB{"No.2+2.000", 3000, 2000, 3000, 2500, -0.5};
const dxftest::Label kC{"No.3+3.000", 5000, 2000, 5000, 2500, 0.25};

std::string exampleBytes() {
  return tav::testsupport::readFile(dxftest::sourceDir() + "/examples/road/road.dxf");
}

// A loaded drawing and its database, labels added one call at a time.
struct Session {
  AcDbDatabase database;
  std::unique_ptr<host::dxf::Drawing> drawing;
  explicit Session(const std::string& bytes) {
    host::dxf::Diagnostics diagnostics;
    drawing = host::dxf::readDxf(bytes, "road.dxf", database, diagnostics);
    EXPECT_NE(drawing, nullptr) << diagnostics.error;
  }
  void add(const dxftest::Label& label) { dxftest::addLabels(database, "測点", {label}); }
  std::string saved() const { return host::dxf::writeDxf(*drawing, database); }
};

AcDbObjectId lastEntity(const AcDbDatabase& database) {
  HostAccess access;
  return static_cast<const AcDbBlockTableRecord*>(database.modelSpaceId().hostObject())
      ->entityIds()
      .back();
}

std::string savedWith(const std::vector<dxftest::Label>& labels) {
  Session session(exampleBytes());
  for (const dxftest::Label& label : labels) session.add(label);
  return session.saved();
}

TEST(Undo, ASaveAfterUndoIsTheSaveThatNeverHadIt) {
  const std::string original = exampleBytes();
  Session s(original);
  s.add(kA);
  s.add(kB);
  EXPECT_EQ(host::undo::undoSteps(s.database), 2);

  EXPECT_EQ(host::undo::undo(s.database), 1);
  EXPECT_EQ(s.saved(), savedWith({kA}));
  // The freed handle goes to the next label.
  s.add(kC);
  EXPECT_EQ(s.saved(), savedWith({kA, kC}));
  EXPECT_EQ(host::undo::redoSteps(s.database), 0) << "a new label ends redo";

  // Back to the start: the label layer the session made goes with the last label.
  EXPECT_EQ(host::undo::undo(s.database, 5), 2);
  EXPECT_EQ(s.saved(), original);
  EXPECT_EQ(host::dxf::countAdditions(s.database).layers, 0);

  // Redo puts everything back where it was.
  EXPECT_EQ(host::undo::redo(s.database, 5), 2);
  EXPECT_EQ(s.saved(), savedWith({kA, kC}));
  EXPECT_TRUE(s.database.checkLedger());
}

TEST(Undo, UndoneLabelsCannotBePickedOrFoundByHandle) {
  Session s(exampleBytes());
  s.add(kA);
  const AcDbObjectId label = lastEntity(s.database);
  const AcDbHandle handle = label.handle();
  ASSERT_EQ(s.database.findByHandle(handle), label);
  std::vector<AcDbObjectId> taken;
  ASSERT_EQ(host::undo::undo(s.database, 1, &taken), 1);
  EXPECT_EQ(taken, std::vector<AcDbObjectId>{label});
  EXPECT_TRUE(s.database.findByHandle(handle).isNull());
  AcDbEntity* entity = nullptr;
  EXPECT_EQ(acdbOpenAcDbEntity(entity, label, AcDb::kForRead), Acad::eWasErased);
  EXPECT_TRUE(pickNearestEntity(s.database, kA.x, kA.y, 50.0) != label);
  ASSERT_EQ(host::undo::redo(s.database), 1);
  EXPECT_EQ(s.database.findByHandle(handle), label);
}

TEST(Undo, WhileACommandRunsTheLayerWaitsForItsEnd) {
  const std::string original = exampleBytes();
  Session s(original);
  s.database.undoLog().commandStarted();
  s.add(kA);
  ASSERT_EQ(host::undo::undo(s.database), 1);
  EXPECT_EQ(host::dxf::countAdditions(s.database).layers, 1) << "the command may write on it again";
  s.database.undoLog().commandEnded(s.database);
  EXPECT_EQ(s.saved(), original);
  ASSERT_EQ(host::undo::redo(s.database), 1);
  EXPECT_EQ(s.saved(), savedWith({kA}));

  // A label written after the undo keeps the layer, and takes the freed handle.
  s.database.undoLog().commandStarted();
  ASSERT_EQ(host::undo::undo(s.database), 1);
  s.add(kB);
  s.database.undoLog().commandEnded(s.database);
  EXPECT_EQ(s.saved(), savedWith({kB}));
  // That label's undo takes the layer with it.
  ASSERT_EQ(host::undo::undo(s.database), 1);
  EXPECT_EQ(s.saved(), original);
}

TEST(Undo, AScopeMakesManyLabelsOneStep) {
  Session s(exampleBytes());
  s.add(kA);
  {
    host::undo::StepScope step(s.database);
    s.add(kB);
    s.add(kC);
    EXPECT_EQ(host::undo::undo(s.database), 0) << "no undo while a step is being recorded";
  }
  EXPECT_EQ(host::undo::undoSteps(s.database), 2);
  EXPECT_EQ(host::undo::undo(s.database), 1);
  EXPECT_EQ(s.saved(), savedWith({kA}));
}

TEST(Undo, RefusedWhileTheLabelIsOpenAndLayerKeptWhileInUse) {
  Session s(exampleBytes());
  s.add(kA);
  const AcDbObjectId label = lastEntity(s.database);
  AcDbEntity* entity = nullptr;
  ASSERT_EQ(acdbOpenAcDbEntity(entity, label, AcDb::kForRead), Acad::eOk);
  EXPECT_EQ(host::undo::undo(s.database), 0);
  entity->close();

  // A loaded line moved onto the new layer keeps the layer when its label goes.
  AcDbObjectId line;
  {
    HostAccess access;
    for (AcDbObjectId id :
         static_cast<const AcDbBlockTableRecord*>(s.database.modelSpaceId().hostObject())
             ->entityIds()) {
      if (id.hostObject()->isKindOf(AcDbLine::desc())) line = id;
    }
  }
  ASSERT_FALSE(line.isNull());
  ASSERT_EQ(acdbOpenAcDbEntity(entity, line, AcDb::kForWrite), Acad::eOk);
  entity->setLayer(dxftest::cp932("測点").c_str());
  entity->close();
  EXPECT_EQ(host::undo::undo(s.database), 1);
  EXPECT_EQ(host::dxf::countAdditions(s.database).layers, 1);
  EXPECT_TRUE(s.database.checkLedger());
}

}  // namespace

// The test helpers: drawings built in a few lines, and runCommand failing a
// test on every fault of the open ledger.
#include "host/testing/fixture.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "host/input/paths.h"
#include "host/runtime/runtime.h"

namespace {

// The entity the commands below open. Commands are plain functions without arguments, so SetUp
// passes it to them through this variable.
AcDbObjectId target;

// Returns with the entity still open on purpose, to give the ledger something to report.
void leaveOpen() {
  AcDbEntity* entity = nullptr;
  acdbOpenAcDbEntity(entity, target, AcDb::kForRead);
}

// The first close() ends the open, so the second is the deliberate fault.
void closeTwice() {
  AcDbEntity* entity = nullptr;
  if (acdbOpenAcDbEntity(entity, target, AcDb::kForRead) != Acad::eOk) return;
  entity->close();
  entity->close();
}

void behave() {
  AcDbEntity* entity = nullptr;
  if (acdbOpenAcDbEntity(entity, target, AcDb::kForRead) == Acad::eOk) entity->close();
}

class RunCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    acedRegCmds->addCommand("FIXTURETEST", "LEAVEOPEN", "LEAVEOPEN", 0, leaveOpen);
    acedRegCmds->addCommand("FIXTURETEST", "CLOSETWICE", "CLOSETWICE", 0, closeTwice);
    acedRegCmds->addCommand("FIXTURETEST", "BEHAVE", "BEHAVE", 0, behave);
    // GoogleTest makes a new fixture object for each test, so the id has to be taken again from
    // the current drawing_.
    target = drawing_.line(0, 0, 1, 0);
  }
  void TearDown() override { acedRegCmds->removeGroup("FIXTURETEST"); }
  host::testing::DrawingBuilder drawing_;
};

TEST_F(RunCommand, AnEntityLeftOpenFailsTheTest) {
  host::testing::CommandRun run;
  // Passes only if the statement yields exactly one non-fatal failure containing the given text,
  // so a second fault would fail this test. The run is declared outside to keep its faults for the
  // check below.
  EXPECT_NONFATAL_FAILURE(
      run = host::testing::runCommand(drawing_.database(), "LEAVEOPEN", "", "/tmp"), "left open");
  EXPECT_EQ(run.faults.size(), 1u);
}

TEST_F(RunCommand, ASecondCloseFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(host::testing::runCommand(drawing_.database(), "CLOSETWICE", "", "/tmp"),
                          "not open");
}

TEST_F(RunCommand, ACleanCommandPassesAndTheWorkFolderIsSet) {
  host::testing::CommandRun run =
      host::testing::runCommand(drawing_.database(), "behave", "", "/some/work");
  EXPECT_TRUE(run.faults.empty());
  EXPECT_EQ(host::workDirectory(), "/some/work");
}

TEST(DrawingBuilder, NamesAndTextsAreStoredAsCp932) {
  host::testing::DrawingBuilder drawing;
  AcDbObjectId off = drawing.layer("測点", true);
  AcDbObjectId line = drawing.line(0, 0, 1, 0, "測点");
  // This layer does not exist yet, so add() has to create it; the line above uses one that is
  // already there and off.
  AcDbObjectId text = drawing.text(1, 2, "No.1+2.000", "道路中心");
  HostAccess access;
  // 測点 is 0x91 0xAA 0x93 0x5F in code page 932.
  EXPECT_STREQ(static_cast<AcDbEntity*>(line.hostObject())->layer(), "\x91\xaa\x93\x5f");
  // Using an existing layer does not turn it on.
  EXPECT_TRUE(static_cast<AcDbLayerTableRecord*>(off.hostObject())->isOff());
  EXPECT_STREQ(static_cast<AcDbText*>(text.hostObject())->textString(), "No.1+2.000");
  AcDbLayerTable* layers =
      static_cast<AcDbLayerTable*>(drawing.database().layerTableId().hostObject());
  // 道路中心
  EXPECT_TRUE(layers->has("\x93\xb9\x98\x48\x92\x86\x90\x53"));
  EXPECT_EQ(static_cast<AcDbEntity*>(line.hostObject())->ownerId(),
            drawing.database().modelSpaceId());
}

}  // namespace

// The host's commands at the command prompt: U, UNDO, REDO, HELP, SAVE,
// QUIT, with a test command that writes a label the way the module does.
#include "host/session/host_commands.h"

#include <gtest/gtest.h>

#include <sstream>

#include "host/database/entities.h"
#include "host/database/undo.h"
#include "host/input/input_source.h"
#include "host/runtime/runtime.h"
#include "host/session/session.h"
#include "host/testing/fixture.h"

namespace {

// Commands are registered as plain function pointers and cannot carry state, so the number lives
// here. Undo does not lower it: a label written after an undo gets the next number.
int labelsWritten = 0;

// Adds the layer "L" when missing and a text "T<n>" at (n, 0).
void labelCommand() {
  AcDbDatabase* database = acdbHostApplicationServices()->workingDatabase();
  AcDbLayerTable* layers = nullptr;
  database->getLayerTable(layers, AcDb::kForWrite);
  // The layer is made before the text that names it, and only by the first label of a drawing;
  // later calls find it and add none.
  if (!layers->has("L")) {
    auto* layer = new AcDbLayerTableRecord();
    layer->setName("L");
    layers->add(layer);
    layer->close();
  }
  layers->close();
  ++labelsWritten;
  auto* text = new AcDbText();
  // The number is used as x and in the text, so a transcript line such as "Label T2 at
  // 2.000,0.000" shows which call wrote it.
  text->setPosition(AcGePoint3d(labelsWritten, 0.0, 0.0));
  text->setLayer("L");
  text->setTextString(("T" + std::to_string(labelsWritten)).c_str());
  AcDbBlockTable* blocks = nullptr;
  database->getBlockTable(blocks, AcDb::kForRead);
  AcDbBlockTableRecord* space = nullptr;
  blocks->getAt(ACDB_MODEL_SPACE, space, AcDb::kForWrite);
  space->appendAcDbEntity(text);
  text->close();
  space->close();
  blocks->close();
}

// Three labels as one undo step, as a command that labels a whole road would.
void threeLabelsCommand() {
  // The scope lasts until the function returns, so all three calls fall into one step.
  host::undo::StepScope step(*acdbHostApplicationServices()->workingDatabase());
  for (int i = 0; i < 3; ++i) labelCommand();
}

class HostCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts each test at T1, which the expected transcripts rely on.
    labelsWritten = 0;
    acedRegCmds->addCommand("HOSTTEST", "LABEL", "LABEL", ACRX_CMD_MODAL, labelCommand);
    acedRegCmds->addCommand("HOSTTEST", "LABEL3", "LABEL3", ACRX_CMD_MODAL, threeLabelsCommand);
  }
  // Takes both commands off the shared stack. Left there, they would make the next SetUp register
  // duplicates, which the stack refuses.
  void TearDown() override { acedRegCmds->removeGroup("HOSTTEST"); }

  // Plays the script through a session and returns all that was printed. The drawing belongs to
  // the fixture and outlives the session, so a test can go on undoing labels, or run a second
  // script, on the same drawing.
  std::string run(const std::string& script, host::HostCommandHooks hooks = {}) {
    std::unique_ptr<host::InputSource> input = host::makeScriptSource(script, "s.scr");
    std::ostringstream transcript;
    host::SessionOptions options;
    options.hostCommands = std::move(hooks);
    {
      // The session is destroyed at the end of this block, before the transcript is read, so
      // anything it still prints while ending is included.
      host::Session session(drawing_.database(), *input, transcript, options);
      session.run();
      EXPECT_TRUE(session.ledgerFaults().empty());
    }
    return transcript.str();
  }
  int liveTexts() {
    HostAccess access;
    int count = 0;
    const auto* space =
        static_cast<const AcDbBlockTableRecord*>(drawing_.database().modelSpaceId().hostObject());
    for (const AcDbObjectId& id : space->entityIds()) {
      // Erased entities are passed over, so a label taken out by undo or deleted does not count.
      if (!id.hostObject()->isErased() && id.hostObject()->isKindOf(AcDbText::desc())) ++count;
    }
    return count;
  }

  host::testing::DrawingBuilder drawing_;
};

TEST_F(HostCommands, UndoAndRedoStepThroughTheLabelsOfThisRun) {
  drawing_.text(0, 0, "before the run");
  // The second REDO has nothing left to restore. UNDO 5 then takes both steps, newest first, and
  // the final REDO brings back T1, the one undone last. The text drawn before the run is never
  // touched.
  const std::string transcript = run("LABEL\nLABEL\nu\nREDO\nREDO\nUNDO 5\nU\nREDO\n");
  EXPECT_EQ(transcript,
            "Command: LABEL\n"
            "Label T1 at 1.000,0.000\n"
            "Command: LABEL\n"
            "Label T2 at 2.000,0.000\n"
            "Command: u\n"
            "Undone: label \"T2\".\n"
            "Command: REDO\n"
            "Redone: label \"T2\".\n"
            "Command: REDO\n"
            "Nothing to redo.\n"
            "Command: UNDO 5\n"
            "Undone: label \"T2\".\n"
            "Undone: label \"T1\".\n"
            "Everything added in this run has been undone.\n"
            "Command: U\n"
            "Nothing to undo.\n"
            "Command: REDO\n"
            "Redone: label \"T1\".\n"
            "Command: \n");
  EXPECT_EQ(liveTexts(), 2);  // the one from before the run and T1
  EXPECT_TRUE(drawing_.database().checkLedger());
}

TEST_F(HostCommands, ThePagesButtonsGetTheSameLinesAndTheHandles) {
  run("LABEL\n");
  const host::UndoOutcome undone = host::undoLastLabel(drawing_.database());
  EXPECT_TRUE(undone.done);
  EXPECT_EQ(undone.message, "Undone: label \"T1\".");
  ASSERT_EQ(undone.handles.size(), 1u);
  // While the label is undone its handle finds nothing. The redo further down reports the same
  // handle, so a page can keep using it for the restored label.
  EXPECT_TRUE(drawing_.database()
                  .findByHandle(AcDbHandle(std::stoull(undone.handles[0], nullptr, 16)))
                  .isNull());
  EXPECT_EQ(host::undoLastLabel(drawing_.database()).message, "Nothing to undo.");
  const host::UndoOutcome redone = host::redoLabel(drawing_.database());
  EXPECT_EQ(redone.message, "Redone: label \"T1\".");
  EXPECT_EQ(redone.handles, undone.handles);
  EXPECT_FALSE(host::redoLabel(drawing_.database()).done);
}

TEST_F(HostCommands, ACommandThatHoldsAStepScopeIsUndoneByOneU) {
  // LABEL3 writes T1 to T3 and LABEL writes T4. The first U takes T4 alone, the second takes the
  // other three together, last written first.
  const std::string transcript = run("LABEL3\nLABEL\nU\nU\n");
  EXPECT_NE(
      transcript.find("Command: U\nUndone: label \"T4\".\nCommand: U\n"
                      "Undone: label \"T3\".\nUndone: label \"T2\".\nUndone: label \"T1\".\n"),
      std::string::npos)
      << transcript;
  EXPECT_EQ(liveTexts(), 0);
}

TEST_F(HostCommands, UndoAsksForItsCountAndRefusesABadOne) {
  // The first UNDO is answered with 2 and removes T3 and T2. "UNDO x" is refused and removes
  // nothing, the empty line stands for 1 and removes T1, and the last UNDO is cancelled at its
  // prompt.
  const std::string transcript = run("LABEL\nLABEL\nLABEL\nUNDO\n2\nUNDO x\nUNDO\n\nUNDO\nESC\n");
  EXPECT_NE(transcript.find("Enter the number of labels to undo <1>: 2\n"
                            "Undone: label \"T3\".\nUndone: label \"T2\".\n"),
            std::string::npos)
      << transcript;
  EXPECT_NE(transcript.find("UNDO x: the count is a whole number from 1.\n"), std::string::npos);
  EXPECT_NE(transcript.find("<1>: \nUndone: label \"T1\".\n"), std::string::npos) << "Enter is 1";
  EXPECT_EQ(liveTexts(), 0);
}

TEST_F(HostCommands, HelpSaveAndQuit) {
  int saves = 0;
  host::HostCommandHooks hooks;
  hooks.save = [&saves] {
    ++saves;
    return std::string("saved road.dxf");
  };
  // Two keys in one string: HELP has to split them at the line break and indent each one.
  hooks.keysHelp = "Esc  cancel\nCtrl-C  cancel";
  const std::string transcript = run("?\nSAVE\nquit\nLABEL\n", hooks);
  EXPECT_NE(transcript.find("  LABEL  (HOSTTEST)\n"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("  U          undo the last label added in this run\n"),
            std::string::npos);
  EXPECT_NE(transcript.find("Keys:\n  Esc  cancel\n  Ctrl-C  cancel\n"), std::string::npos);
  EXPECT_NE(transcript.find("Command: SAVE\nsaved road.dxf\n"), std::string::npos);
  EXPECT_EQ(saves, 1);
  // QUIT ends the run: the LABEL after it is never read.
  const std::string last = "Command: quit\n";
  // Stops the test if the transcript is too short, since the unsigned subtraction below would wrap
  // around.
  ASSERT_GE(transcript.size(), last.size());
  EXPECT_EQ(transcript.substr(transcript.size() - last.size()), last);
  EXPECT_EQ(liveTexts(), 0);
  // This run passes no hooks, so SAVE has nothing to call and says so. FROB is no host command and
  // falls through to the session, which reports it as unknown.
  EXPECT_NE(run("SAVE\nFROB\n")
                .find("SAVE: this run has no drawing file to save to.\n"
                      "Command: FROB\nUnknown command \"FROB\".\n"),
            std::string::npos);
}

}  // namespace

namespace {

// Returns the handle of the first live text with exactly this content, or an empty string when
// there is none. The test below uses the empty string to show that a label is gone.
std::string handleOfText(AcDbDatabase& database, const std::string& text) {
  HostAccess access;
  const auto* space =
      static_cast<const AcDbBlockTableRecord*>(database.modelSpaceId().hostObject());
  for (const AcDbObjectId& id : space->entityIds()) {
    const AcDbObject* object = id.hostObject();
    if (!object->isErased() && object->isKindOf(AcDbText::desc()) &&
        static_cast<const AcDbText*>(object)->textString() == text) {
      return id.handle().toString();
    }
  }
  return "";
}

// The page deletes one label of the run as an undo step of its own: U
// brings it back, REDO takes it out again; a label that came with the
// drawing, anything that is no text, and handles that name nothing are
// refused and change nothing.
TEST_F(HostCommands, DeletingALabelOfTheRunIsAnUndoStep) {
  drawing_.text(0, 0, "before the run");
  drawing_.line(0, 0, 10, 0);
  run("LABEL\nLABEL3\n");
  AcDbDatabase& database = drawing_.database();
  // One text from before the run, T1, and T2 to T4 from the three-label step; the line is no text
  // and is not counted.
  ASSERT_EQ(liveTexts(), 5);
  struct Refused {
    std::string handle;
    const char* says;
  };
  const std::string loadedText = handleOfText(database, "before the run");
  // Three ways to be refused: a text that was there before the run, with no callback to allow it;
  // a well-formed handle that names nothing; and a string that is not hexadecimal.
  for (const Refused& refused : {Refused{loadedText, "came with the drawing"},
                                 Refused{"FFFFFF", "No label"}, Refused{"zz", "No label"}}) {
    const host::UndoOutcome outcome = host::deleteLabel(database, refused.handle);
    EXPECT_FALSE(outcome.done) << refused.handle;
    EXPECT_NE(outcome.message.find(refused.says), std::string::npos) << outcome.message;
  }
  EXPECT_EQ(liveTexts(), 5);

  // T3, in the middle of the three-label step.
  const std::string t3 = handleOfText(database, "T3");
  const host::UndoOutcome deleted = host::deleteLabel(database, t3);
  ASSERT_TRUE(deleted.done) << deleted.message;
  EXPECT_EQ(deleted.message, "Deleted: label \"T3\".");
  EXPECT_EQ(liveTexts(), 4);
  EXPECT_EQ(handleOfText(database, "T3"), "");
  EXPECT_FALSE(host::deleteLabel(database, t3).done);  // already gone

  // As the page's Undo and Redo (and U and REDO) take them.
  std::vector<std::string> said;
  // Undoing the deletion brings T3 back although the message reads "Undone", so the number of live
  // texts goes from 4 to 5, to 4 with the redo, to 5 again, and to 2 with the last undo. That last
  // one takes T3 along with T4 and T2: once restored, it belongs to its old step again.
  for (const bool redo : {false, true, false, false}) {
    said.push_back((redo ? host::redoLabel(database) : host::undoLastLabel(database)).message);
  }
  EXPECT_EQ(said, (std::vector<std::string>{
                      "Undone: label \"T3\".", "Redone: label \"T3\".", "Undone: label \"T3\".",
                      "Undone: label \"T4\".\nUndone: label \"T3\".\nUndone: label \"T2\"."}));
  // The delete undone, then the three-label step: T1 and the drawing's own.
  EXPECT_EQ(liveTexts(), 2);
  // T3 is missing now because its own step was undone, not because of the deletion. T1 was a step
  // of its own and stays.
  EXPECT_EQ(handleOfText(database, "T3"), "");
  EXPECT_NE(handleOfText(database, "T1"), "");
}

}  // namespace

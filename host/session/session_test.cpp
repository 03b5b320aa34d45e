// Sessions: command names read from the input and run through the command
// stack, the terminal source as a session reads it, and the ledger check
// after commands. The sources on their own: host/input/input_source_test.cpp.
#include "host/session/session.h"

#include <gtest/gtest.h>

#include <sstream>

#include "host/database/entities.h"
#include "host/input/editor.h"
#include "host/input/input_source.h"
#include "host/runtime/runtime.h"
#include "host/testing/fixture.h"

namespace {

// Commands are plain functions without arguments or results, so they leave what they saw in these
// globals for the tests to compare.
AcDbDatabase* databaseSeen = nullptr;
AcDbDatabase* documentDatabaseSeen = nullptr;
// To be set before LEAK runs.
AcDbObjectId toLeaveOpen;

void helloCommand() {
  databaseSeen = acdbHostApplicationServices()->workingDatabase();
  AcApDocument* document = acDocManagerPtr()->curDocument();
  documentDatabaseSeen = document != nullptr ? document->database() : nullptr;
  MessageBoxA(nullptr, "there", "hi", MB_OK);
}

// The number itself is dropped; what counts is that the prompt takes its answer from the session's
// input.
void askCommand() {
  int value = 0;
  acedGetInt("\nnumber: ", &value);
}

// Returns without closing the entity on purpose, so that the ledger check after the command has a
// fault to find.
void leakCommand() {
  AcDbEntity* entity = nullptr;
  acdbOpenAcDbEntity(entity, toLeaveOpen, AcDb::kForRead);
}

class Sessions : public ::testing::Test {
 protected:
  void SetUp() override {
    acedRegCmds->addCommand("SESSIONTEST", "HELLO", "HELLO", ACRX_CMD_MODAL, helloCommand);
    acedRegCmds->addCommand("SESSIONTEST", "ASK", "ASK", ACRX_CMD_MODAL, askCommand);
    acedRegCmds->addCommand("SESSIONTEST", "LEAK", "LEAK", ACRX_CMD_MODAL, leakCommand);
  }
  // The command stack outlives the fixture, so the group is taken off again after each test.
  void TearDown() override { acedRegCmds->removeGroup("SESSIONTEST"); }

  host::testing::DrawingBuilder drawing_;
};

TEST_F(Sessions, RunsCommandsByNameUntilTheInputEnds) {
  // Four commands run: hello, 'Hello, _HELLO and ask. NOPE is unknown, the empty line and ESC
  // start nothing, and 5 is consumed by ask's prompt, not read as a command name.
  std::unique_ptr<host::InputSource> input =
      host::makeScriptSource("# start\nhello\nNOPE\n'Hello\n\nESC\n_HELLO\nask\n5\n", "s.scr");
  std::ostringstream transcript;
  int commands = 0;
  {
    host::Session session(drawing_.database(), *input, transcript);
    commands = session.run();
  }
  EXPECT_EQ(commands, 4);
  EXPECT_EQ(transcript.str(),
            "Command: hello\n"
            "[hi] there\n"
            "Command: NOPE\n"
            "Unknown command \"NOPE\".\n"
            "Command: 'Hello\n"
            "[hi] there\n"
            "Command: \n"
            "Command: ESC\n"
            "Command: _HELLO\n"
            "[hi] there\n"
            "Command: ask\n"
            "number: 5\n"
            "Command: \n");
}

TEST_F(Sessions, TheSessionIsTheWorkingDrawingAndTheCurrentDocumentWhileItLasts) {
  AcDbDatabase* before = acdbHostApplicationServices()->workingDatabase();
  std::unique_ptr<host::InputSource> input = host::makeScriptSource("", "s.scr");
  std::ostringstream transcript;
  {
    // The inner block ends the session, so that the checks after it see what the destructor
    // restored.
    host::Session session(drawing_.database(), *input, transcript);
    databaseSeen = nullptr;
    // Called directly, without run(); the script is empty because HELLO asks for nothing.
    session.runCommand("HELLO");
  }
  EXPECT_EQ(databaseSeen, &drawing_.database());
  EXPECT_EQ(documentDatabaseSeen, &drawing_.database());
  EXPECT_EQ(acdbHostApplicationServices()->workingDatabase(), before);
  EXPECT_EQ(acDocManagerPtr()->curDocument(), nullptr);
}

TEST_F(Sessions, LedgerFaultsAreKeptAndTheNextCommandStartsClean) {
  toLeaveOpen = drawing_.line(0, 0, 1, 1);
  std::unique_ptr<host::InputSource> input = host::makeScriptSource("LEAK\nHELLO\n", "s.scr");
  std::ostringstream transcript;
  host::Session session(drawing_.database(), *input, transcript);
  EXPECT_EQ(session.run(), 2);
  // Two commands ran but only LEAK left a fault; HELLO's check does not report the same object
  // again.
  ASSERT_EQ(session.ledgerFaults().size(), 1u);
  EXPECT_NE(session.ledgerFaults()[0].find("left open"), std::string::npos);
  EXPECT_TRUE(drawing_.database().openObjects().empty());
}

TEST_F(Sessions, TheTerminalDoesNotEchoAndCountsItsLines) {
  std::istringstream typed("ask\nx\r\n7\n");
  std::unique_ptr<host::InputSource> input = host::makeTerminalSource(typed);
  std::ostringstream transcript;
  {
    host::Session session(drawing_.database(), *input, transcript);
    session.run();
  }
  // The terminal showed the typed text itself; the transcript has the rest.
  EXPECT_EQ(transcript.str(),
            "Command: number: input line 2: \"x\": requires an integer value\n"
            "number: Command: \n");
  EXPECT_FALSE(input->echoes());
}

}  // namespace

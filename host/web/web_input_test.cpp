// The page as the session's input source: the command thread waits at each
// prompt until the page answers, clicks pick with the page's pick box
// through the host's own hit-test, refused answers change nothing, dialogs
// and message boxes are published, and ending the run ends a waiting
// command as Esc does.
#include "host/web/web_input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/database/entities.h"
#include "host/database/undo.h"
#include "host/dialogs/dialog.h"
#include "host/input/editor.h"
#include "host/input/paths.h"
#include "host/runtime/runtime.h"
#include "host/testing/fixture.h"
#include "host/web/web_test_support.h"

namespace {

namespace fs = std::filesystem;
using host::web::PageAnswer;
using host::web::testing::ServedSession;

// What the probe commands saw, written on the command thread and read by
// the test after the next prompt has come (the event log orders them).
struct Seen {
  int status = 0;
  std::string handle;
  double point[3] = {0, 0, 0};
  int integer = 0;
  int dialogStatus = -1;
  std::string tileValue;
};
Seen seen;

void pickCommand() {
  ads_name name = {0, 0};
  ads_point picked = {0, 0, 0};
  seen.status = acedEntSel("\npick: ", name, picked);
  seen.handle.clear();
  AcDbObjectId id;
  if (seen.status == RTNORM && acdbGetObjectId(id, name) == Acad::eOk)
    seen.handle = id.handle().toString();
}

void pointCommand() { seen.status = acedGetPoint(nullptr, "\npoint: ", seen.point); }

void intCommand() { seen.status = acedGetInt("\nnumber: ", &seen.integer); }

void twoPromptsCommand() {
  ads_name name = {0, 0};
  ads_point picked = {0, 0, 0};
  seen.status = acedEntSel("\nfirst: ", name, picked);
  seen.integer = acedGetPoint(nullptr, "\nsecond: ", seen.point);
}

void boxThenAddCommand() {
  // 注意 / 測点
  MessageBoxA(nullptr, "\x91\xaa\x93\x5f", "\x92\x8d\x88\xd3", MB_OK);
  AcDbBlockTable* blocks = nullptr;
  acdbHostApplicationServices()->workingDatabase()->getBlockTable(blocks, AcDb::kForRead);
  AcDbBlockTableRecord* modelSpace = nullptr;
  blocks->getAt(ACDB_MODEL_SPACE, modelSpace, AcDb::kForWrite);
  blocks->close();
  auto* line = new AcDbLine(AcGePoint3d(0, 10, 0), AcGePoint3d(5, 10, 0));
  modelSpace->appendAcDbEntity(line);
  line->close();
  modelSpace->close();
  int ignored = 0;
  acedGetInt("\nafter: ", &ignored);
}

// Writes three lines, telling of each in the transcript as TAVALL tells of
// its labels: two once closed, the third while it is still open for write.
void writeLinesCommand() {
  AcDbBlockTable* blocks = nullptr;
  acdbHostApplicationServices()->workingDatabase()->getBlockTable(blocks, AcDb::kForRead);
  AcDbBlockTableRecord* modelSpace = nullptr;
  blocks->getAt(ACDB_MODEL_SPACE, modelSpace, AcDb::kForWrite);
  blocks->close();
  for (int i = 0; i < 2; ++i) {
    auto* line = new AcDbLine(AcGePoint3d(0, 20 + i, 0), AcGePoint3d(5, 20 + i, 0));
    modelSpace->appendAcDbEntity(line);
    line->close();
    acutPrintf("\nwritten %d", i);
  }
  auto* open = new AcDbLine(AcGePoint3d(0, 30, 0), AcGePoint3d(5, 30, 0));
  modelSpace->appendAcDbEntity(open);
  acutPrintf("\nstill open");
  open->close();
  modelSpace->close();
  acutPrintf("\nclosed");
  int ignored = 0;
  acedGetInt("\nafter: ", &ignored);
}

void dialogCommand() {
  int file = -1;
  ads_hdlg dialog = nullptr;
  seen.dialogStatus = -1;
  if (ads_load_dialog("webprobe.dcl", &file) != RTNORM) return;
  if (ads_new_dialog("probe", file, NULLCB, &dialog) == RTNORM) {
    ads_set_tile(dialog, "Name", "x");
    ads_start_dialog(dialog, &seen.dialogStatus);
  }
  ads_unload_dialog(file);
}

class WebInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    acedRegCmds->addCommand("WEBTEST", "PICK", "PICK", ACRX_CMD_MODAL, pickCommand);
    acedRegCmds->addCommand("WEBTEST", "POINT", "POINT", ACRX_CMD_MODAL, pointCommand);
    acedRegCmds->addCommand("WEBTEST", "INT", "INT", ACRX_CMD_MODAL, intCommand);
    acedRegCmds->addCommand("WEBTEST", "TWO", "TWO", ACRX_CMD_MODAL, twoPromptsCommand);
    acedRegCmds->addCommand("WEBTEST", "BOXADD", "BOXADD", ACRX_CMD_MODAL, boxThenAddCommand);
    acedRegCmds->addCommand("WEBTEST", "DLG", "DLG", ACRX_CMD_MODAL, dialogCommand);
    acedRegCmds->addCommand("WEBTEST", "WRITE", "WRITE", ACRX_CMD_MODAL, writeLinesCommand);
  }
  static void TearDownTestSuite() { acedRegCmds->removeGroup("WEBTEST"); }

  void SetUp() override {
    seen = Seen();
    line_ = drawing_.line(0, 0, 100, 0);
  }

  // Starts `command` at the command prompt and returns its first prompt.
  host::web::JsonValue start(ServedSession& run, const std::string& command) {
    EXPECT_EQ(run.nextPrompt().find("kind")->string, "command");
    EXPECT_EQ(run.answerLine(command).status, 0);
    return run.nextPrompt();
  }

  host::testing::DrawingBuilder drawing_;
  AcDbObjectId line_;
};

TEST_F(WebInput, AClickPicksWithThePageBoxAndATypedPointWithTheSessionRadius) {
  struct Case {
    const char* what;
    PageAnswer answer;
    int refusal;  // 0: taken
    int status;   // what the command saw
  };
  const Case cases[] = {
      {"click 3 units off, box 5", {{}, PageAnswer::Click{50, 3, 5}}, 0, RTNORM},
      // A click beside everything is a miss: refused, the prompt waits on
      // (and Esc then answers it).
      {"click 3 units off, box 1", {{}, PageAnswer::Click{50, 3, 1}}, 409, RTCAN},
      // After a click the session's own radius (10) holds again; a typed
      // point that selects nothing is an answer, as in a script.
      {"typed 8 units off", {{"50,8"}, std::nullopt}, 0, RTNORM},
      {"typed 12 units off", {{"50,12"}, std::nullopt}, 0, RTNONE},
      {"Enter", {{""}, std::nullopt}, 0, RTNONE},
      {"Esc", {{"ESC"}, std::nullopt}, 0, RTCAN},
  };
  ServedSession run(drawing_.database(), 10.0);
  for (const Case& c : cases) {
    const host::web::JsonValue prompt = start(run, "PICK");
    EXPECT_EQ(prompt.find("kind")->string, "entity") << c.what;
    EXPECT_EQ(prompt.find("text")->string, "\npick: ");
    const host::web::Refusal refusal = run.answer(c.answer);
    EXPECT_EQ(refusal.status, c.refusal) << c.what;
    if (c.refusal != 0) {
      EXPECT_NE(refusal.message.find("nothing is there at 50,3"), std::string::npos)
          << refusal.message;
      auto lock = run.input.lock();
      ASSERT_TRUE(run.input.waitingPrompt()) << c.what;
      EXPECT_EQ(run.input.waitingPrompt()->id,
                static_cast<std::uint64_t>(prompt.find("id")->number));
      lock.unlock();
      EXPECT_EQ(run.answerLine("ESC").status, 0);
    } else if (c.answer.click) {
      auto lock = run.input.lock();
      EXPECT_EQ(run.input.clickPicked(), line_.handle().toString()) << c.what;
    }
    run.untilPrompt();  // back at the command prompt: the command has returned
    EXPECT_EQ(seen.status, c.status) << c.what;
    if (c.status == RTNORM) {
      EXPECT_EQ(seen.handle, line_.handle().toString()) << c.what;
    }
    run.answerLine("");  // the command prompt asks again
  }
  run.end();
  run.join();
  EXPECT_NE(run.transcript().find("pick: 50,12\nnothing selected at 50,12"), std::string::npos)
      << run.transcript();
}

// Every answer at an entity prompt tells the page what it picks: a click,
// a typed point (the session's radius) or a handle; Enter and a miss tell
// nothing. The running command's picks are in picksJson() for a page that
// loads afresh, until the next command prompt.
TEST_F(WebInput, WhatAnEntityAnswerPicksIsPublished) {
  const std::string h = line_.handle().toString();
  struct Case {
    const char* what;
    PageAnswer answer;
    std::string picked;  // the event's data, or empty for none
  };
  const Case cases[] = {
      {"a click", {{}, PageAnswer::Click{50, 3, 5}}, "\"handle\":\"" + h + "\",\"x\":50,\"y\":3}"},
      {"a typed point", {{"50,8"}, std::nullopt}, "\"handle\":\"" + h + "\",\"x\":50,\"y\":8}"},
      {"a handle",
       {{"HANDLE:" + h + "@1,2"}, std::nullopt},
       "\"handle\":\"" + h + "\",\"x\":1,\"y\":2}"},
      {"a typed miss", {{"50,30"}, std::nullopt}, ""},
      {"Enter", {{""}, std::nullopt}, ""},
  };
  ServedSession run(drawing_.database(), 10.0);
  for (const Case& c : cases) {
    start(run, "PICK");
    run.answer(c.answer);
    std::string picked;
    for (const host::web::Event& e : run.untilPrompt()) {
      if (e.type == "picked") picked = e.json;
    }
    if (c.picked.empty()) {
      EXPECT_EQ(picked, "") << c.what;
    } else {
      EXPECT_NE(picked.find("\"text\":\"\\npick: \"," + c.picked), std::string::npos)
          << c.what << ": " << picked;
    }
    run.answerLine("");
  }
  {
    auto lock = run.input.lock();
    EXPECT_EQ(run.input.picksJson(), "[]");  // a command prompt has come since
  }
  start(run, "TWO");
  run.answer({{}, PageAnswer::Click{50, 3, 5}});
  run.untilPrompt();  // "second: "
  {
    auto lock = run.input.lock();
    EXPECT_NE(run.input.picksJson().find("\"handle\":\"" + h + "\""), std::string::npos)
        << run.input.picksJson();
  }
  run.end();
  run.join();
}

// The entities under a pick box, as the page steps through them with Tab:
// nearest first; at equal distance a curve before a text's box, then the
// one drawn last.
TEST(PickCandidates, NearestFirstCurvesBeforeTextsThenTheLastDrawn) {
  host::testing::DrawingBuilder drawing;
  const AcDbObjectId road = drawing.line(-100, 0, 100, 0);
  const AcDbObjectId circle = drawing.circle(0, 0, 10);
  const AcDbObjectId over = drawing.line(-100, 10, 100, 10);  // touches the circle's top
  const AcDbObjectId text = drawing.text(20, -1, "No.1");     // its box (2.5 high) covers the road
  const auto handles = [&](double x, double y, double r) {
    std::vector<std::string> out;
    for (const AcDbObjectId& id : host::web::pickCandidates(drawing.database(), x, y, r)) {
      out.push_back(id.handle().toString());
    }
    return out;
  };
  const std::string R = road.handle().toString(), C = circle.handle().toString(),
                    O = over.handle().toString(), T = text.handle().toString();
  // At the circle's centre the road passes through; the circle and the
  // line over it are both 10 off, and the one drawn later comes first.
  EXPECT_EQ(handles(0, 0, 12), (std::vector<std::string>{R, O, C}));
  EXPECT_EQ(handles(0, -9.8, 0.5), (std::vector<std::string>{C}));
  // Inside the text's box (distance 0) and on the road (distance 0): the road.
  EXPECT_EQ(handles(22, 0, 0.5), (std::vector<std::string>{R, T}));
  EXPECT_TRUE(handles(0, 50, 1).empty());
}

TEST_F(WebInput, AClickAnswersAPointPromptWithItsCoordinates) {
  ServedSession run(drawing_.database());
  start(run, "POINT");
  ASSERT_EQ(run.answer({{}, PageAnswer::Click{1.25, -2e-7, 0.5}}).status, 0);
  run.untilPrompt();
  EXPECT_EQ(seen.status, RTNORM);
  EXPECT_EQ(seen.point[0], 1.25);
  EXPECT_EQ(seen.point[1], -2e-7);
}

TEST_F(WebInput, RefusedAnswersChangeNothing) {
  ServedSession run(drawing_.database());
  const host::web::JsonValue prompt = start(run, "INT");
  const auto id = static_cast<std::uint64_t>(prompt.find("id")->number);
  struct Case {
    const char* what;
    std::uint64_t prompt;
    PageAnswer answer;
    int status;
  };
  const Case cases[] = {
      {"an earlier prompt", id - 1, {{"7"}, std::nullopt}, 409},
      {"a later prompt", id + 1, {{"7"}, std::nullopt}, 409},
      {"a click at an integer prompt", id, {{}, PageAnswer::Click{1, 2, 3}}, 400},
      {"two lines outside a dialog", id, {{"7", "8"}, std::nullopt}, 400},
      {"no line", id, {{}, std::nullopt}, 400},
      {"a line feed inside", id, {{"7\n8"}, std::nullopt}, 400},
      {"bytes that are not UTF-8", id, {{"\xff"}, std::nullopt}, 400},
      {"a very long line", id, {{std::string(5000, '7')}, std::nullopt}, 400},
  };
  for (const Case& c : cases) {
    auto lock = run.input.lock();
    EXPECT_EQ(run.input.answer(c.prompt, c.answer).status, c.status) << c.what;
    ASSERT_TRUE(run.input.waitingPrompt()) << c.what;
    EXPECT_EQ(run.input.waitingPrompt()->id, id) << c.what;
  }
  EXPECT_EQ(run.answerLine("7").status, 0);
  {
    // Answered already: whether the command has taken the answer yet or not.
    auto lock = run.input.lock();
    EXPECT_EQ(run.input.answer(id, {{"8"}, std::nullopt}).status, 409);
  }
  run.untilPrompt();
  EXPECT_EQ(seen.status, RTNORM);
  EXPECT_EQ(seen.integer, 7);
}

TEST_F(WebInput, MessageBoxesAndAddedEntitiesArePublished) {
  ServedSession run(drawing_.database());
  start(run, "BOXADD");  // the box comes before the prompt "after: "
  run.answerLine("1");
  run.untilPrompt();
  run.end();
  run.join();
  // The whole log: the box as it was shown, the new line before the prompt
  // that followed it.
  std::vector<host::web::Event> all = run.events.waitAfter(0, std::chrono::milliseconds(0)).events;
  std::string log = host::web::testing::describe(all);
  EXPECT_NE(log.find("message {\"caption\":\"注意\",\"text\":\"測点\"}"), std::string::npos) << log;
  const std::size_t entities = log.find("entities ");
  const std::size_t after = log.find("\"text\":\"\\nafter: \"");
  ASSERT_NE(entities, std::string::npos) << log;
  EXPECT_LT(entities, after);
  // Only the added line, marked added.
  EXPECT_NE(
      log.find("\"count\":1,\"kind\":[0],\"layer\":[0],\"colour\":[7],\"size\":[4]", entities),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("\"numbers\":[0,10,5,10],\"added\":[0]", entities), std::string::npos) << log;
}

// A command that works on between prompts: each entity reaches the page
// with the transcript line written after it, before the line; one still
// open for write waits until a line after its close.
TEST_F(WebInput, WhatACommandAddsReachesThePageLineByLineBeforeItsNextPrompt) {
  ServedSession run(drawing_.database());
  start(run, "WRITE");  // its prompt "after: "
  std::vector<host::web::Event> all = run.events.waitAfter(0, std::chrono::milliseconds(0)).events;
  const std::string log = host::web::testing::describe(all);
  const char* inOrder[] = {
      "\"numbers\":[0,20,5,20]", "written 0", "\"numbers\":[0,21,5,21]", "written 1", "still open",
      "\"numbers\":[0,30,5,30]", "closed",    "\"text\":\"\\nafter: \"",
  };
  std::size_t at = 0;
  for (const char* next : inOrder) {
    const std::size_t found = log.find(next, at);
    ASSERT_NE(found, std::string::npos) << "\"" << next << "\" not after the one before:\n" << log;
    at = found;
  }
  int entityEvents = 0;
  for (const host::web::Event& e : all) entityEvents += e.type == "entities";
  EXPECT_EQ(entityEvents, 3) << log;  // one each, none again at the prompt
  run.end();
  run.join();
}

// An undo while a prompt waits (the page's button) and one typed as a
// command both reach the page as the entities taken out or put back.
TEST_F(WebInput, UndoAndRedoArePublishedAsTheEntitiesTheyTookOutOrPutBack) {
  ServedSession run(drawing_.database());
  start(run, "BOXADD");
  run.answerLine("1");
  run.untilPrompt();  // the command prompt; the added line was published
  const auto lastUndoEvent = [&run] {
    std::string last;
    for (const host::web::Event& e : run.events.waitAfter(0, std::chrono::milliseconds(0)).events) {
      if (e.type == "undo") last = e.json;
    }
    return last;
  };
  std::string handle;
  {
    auto lock = run.input.lock();
    std::vector<AcDbObjectId> entities;
    ASSERT_EQ(host::undo::undo(drawing_.database(), 1, &entities), 1);
    ASSERT_EQ(entities.size(), 1u);
    handle = entities.front().handle().toString();
    run.input.publishUndoChanges("Undone.");
    // Nothing changed since: no second event.
    run.input.publishUndoChanges("again");
  }
  EXPECT_EQ(lastUndoEvent(),
            "{\"erased\":[\"" + handle +
                "\"],\"restored\":[],\"unsaved\":0,\"message\":\"Undone.\",\"undo\":0,"
                "\"redo\":1}");
  // REDO typed at the command prompt: told at the next prompt.
  run.answerLine("REDO");
  run.untilPrompt();
  EXPECT_EQ(lastUndoEvent(), "{\"erased\":[],\"restored\":[\"" + handle +
                                 "\"],\"unsaved\":0,\"message\":\"\",\"undo\":1,\"redo\":0}");
  // Prompts tell what Undo and Redo could do.
  std::string lastPrompt;
  for (const host::web::Event& e : run.events.waitAfter(0, std::chrono::milliseconds(0)).events) {
    if (e.type == "prompt") lastPrompt = e.json;
  }
  EXPECT_NE(lastPrompt.find("\"undo\":1,\"redo\":0}"), std::string::npos) << lastPrompt;
  run.end();
  run.join();
}

TEST_F(WebInput, ADialogIsPublishedAndTakesAFormsLinesAtOnce) {
  const fs::path folder = fs::temp_directory_path() / "tav-web-dialog";
  fs::create_directories(folder);
  std::ofstream(folder / "webprobe.dcl")
      << "probe : dialog { label = \"Probe\"; : edit_box { key = \"Name\"; edit_limit = 8; } ok_cancel; }\n";
  host::setSearchPath({folder.u8string()});
  ServedSession run(drawing_.database());
  start(run, "DLG");  // the dialog's own prompt
  std::vector<host::web::Event> opening =
      run.events.waitAfter(0, std::chrono::milliseconds(0)).events;
  const std::string log = host::web::testing::describe(opening);
  EXPECT_NE(
      log.find("dialog {\"name\":\"probe\",\"label\":\"Probe\",\"root\":{\"kind\":\"dialog\""),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("{\"kind\":\"edit_box\",\"key\":\"Name\",\"value\":\"x\",\"limit\":8}"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\"key\":\"accept\""), std::string::npos) << log;
  {
    auto lock = run.input.lock();
    ASSERT_TRUE(run.input.dialogJson());
  }
  ASSERT_EQ(run.answer({{"Name=abc", "accept"}, std::nullopt}).status, 0);
  run.untilPrompt();
  EXPECT_EQ(seen.dialogStatus, DLGOK);
  {
    auto lock = run.input.lock();
    EXPECT_FALSE(run.input.dialogJson());
  }
  run.end();
  run.join();
  EXPECT_NE(run.transcript().find("  > Name=abc\n  > accept\n[dialog probe: OK]"),
            std::string::npos)
      << run.transcript();
  fs::remove_all(folder);
}

TEST_F(WebInput, EndingTheRunEndsTheWaitingCommandAsEscAndEveryLaterPrompt) {
  ServedSession run(drawing_.database());
  start(run, "TWO");
  run.end();
  run.join();
  EXPECT_EQ(seen.status, RTCAN);
  EXPECT_EQ(seen.integer, RTCAN);
  EXPECT_NE(run.transcript().find("first: *Cancel*\nsecond: *Cancel*\nCommand: "),
            std::string::npos)
      << run.transcript();
  auto lock = run.input.lock();
  EXPECT_EQ(run.input.answer(1, {{"TWO"}, std::nullopt}).status, 409);
}

}  // namespace

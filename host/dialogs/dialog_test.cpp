// DCL files and the dialog runner, driven the way a module drives them: a
// probe command loads a definition from a folder on the search path, fills
// its tiles, attaches callbacks and runs it against script lines.
#include "host/dialogs/dialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "host/dialogs/dcl.h"
#include "host/input/editor.h"
#include "host/input/input_source.h"
#include "host/input/paths.h"
#include "host/runtime/runtime.h"
#include "host/session/session.h"
#include "host/testing/fixture.h"

namespace {

namespace fs = std::filesystem;

// Runs DCL dialogs end to end from lines of script text, then feeds the DCL parser directly. The
// fixture writes the definitions below to a temporary folder, makes that the search path and runs
// a test's lambda as a registered command inside a session. The lambda opens a dialog, the
// script's lines set tiles or press buttons, and the callbacks note what they read back. Callbacks
// and command are plain functions, so lambda and notes reach them through the globals probeBody
// and seen, which must be set before the command runs. Checks then compare statuses, notes and the
// transcript.
const char kSettingsDcl[] = R"DCL(
// A settings dialog shaped like the module's.
probe : dialog {
  label = "設定";
  : row {
    : popup_list { key = "Dscale"; label = "縮尺"; edit_width = 8; }
    : edit_box { key = "Place"; label = "桁数"; edit_width = 4; edit_limit = 19; }
  }
  : edit_box { key = "Number"; edit_limit = 5; }
  : text { key = "note"; label = "note"; }
  : row {
    : button { key = "accept"; label = "OK"; is_default = true; }
    : button { key = "Save"; label = "保存"; }
    : button { key = "Cancel"; label = "キャンセル"; is_cancel = true; }
  }
}
/* A dialog with the predefined buttons and no callbacks. */
plain : dialog { label = "plain"; : edit_box { key = "Name"; value = "x"; } ok_cancel; }
)DCL";

// Points at the parameter of the run() in progress and is null otherwise, so probeCommand may only
// be called from within run().
std::function<void()>* probeBody = nullptr;
void probeCommand() { (*probeBody)(); }

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name in the path keeps tests of different names out of each other's files.
    folder_ = fs::temp_directory_path() /
              ("tav-dialogs-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(folder_);
    writeFile("probe.dcl", kSettingsDcl);
    host::setSearchPath({folder_.u8string()});
  }
  void TearDown() override {
    // The path is cleared before the folder goes, so it does not name a deleted folder between
    // tests.
    host::setSearchPath({});
    fs::remove_all(folder_);
  }
  void writeFile(const std::string& name, const std::string& content) {
    // Binary mode keeps the bytes and line ends as given. The temporary stream closes at the end
    // of the statement, so the file is complete before a dialog loads it.
    std::ofstream(folder_ / fs::u8path(name), std::ios::binary) << content;
  }

  // Runs body as a command with the script as its input; the transcript.
  std::string run(const std::string& script, std::function<void()> body) {
    // The body outlives the command, which runs before this function returns, so lambdas may
    // capture a test's locals by reference.
    probeBody = &body;
    // Registered anew on each call and removed below, because several tests call run() in a loop.
    acedRegCmds->addCommand("DIALOGTEST", "PROBE", "PROBE", ACRX_CMD_MODAL, probeCommand);
    // This name is the prefix of reports about a script line, as in "dlg.scr:1:".
    std::unique_ptr<host::InputSource> input = host::makeScriptSource(script, "dlg.scr");
    std::ostringstream transcript;
    {
      // The inner block ends the session while its input and transcript still exist, and before
      // the command group is removed and the text is taken.
      host::Session session(drawing_.database(), *input, transcript);
      session.runCommand("PROBE");
    }
    acedRegCmds->removeGroup("DIALOGTEST");
    probeBody = nullptr;
    return transcript.str();
  }

  fs::path folder_;
  host::testing::DrawingBuilder drawing_;
};

// What the callbacks of the settings dialog saw.
struct Seen {
  // In order of the presses; a Save entry also carries the value of Place at that moment. The
  // three strings below are filled only by onAccept and stay empty when it does not run.
  std::vector<std::string> calls;
  std::string place;
  std::string number;
  std::string scale;
  // When false, onCancel records the press but leaves the dialog open.
  bool cancelFinishes = true;
};
// A test points this at a local record, so each test that attaches these callbacks must set it
// again before run().
Seen* seen = nullptr;

// The length passed on counts the terminator: 20 reads at most 19 bytes of text. The '#' fill
// keeps bytes that were not written from passing for a terminator.
std::string tile(ads_hdlg dialog, const char* key, int length = 20) {
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '#');
  if (ads_get_tile(dialog, key, buffer.data(), length) != RTNORM) return "<error>";
  return buffer.data();
}

void onAccept(ads_callback_packet* packet) {
  seen->calls.push_back("accept");
  seen->place = tile(packet->dialog, "Place");
  seen->number = tile(packet->dialog, "Number");
  // Room for one digit and the terminator, enough for the list's indices 0 to 3.
  seen->scale = tile(packet->dialog, "Dscale", 2);
  // The tiles are read first, while the dialog is still running.
  ads_done_dialog(packet->dialog, DLGOK);
}
// Does not call ads_done_dialog, so the dialog stays open and goes on to the next script line.
void onSave(ads_callback_packet* packet) {
  seen->calls.push_back("Save:" + tile(packet->dialog, "Place"));
}
void onCancel(ads_callback_packet* packet) {
  seen->calls.push_back("Cancel");
  // 7 is neither DLGOK nor DLGCANCEL, so a test can tell that the status came from this call.
  if (seen->cancelFinishes) ads_done_dialog(packet->dialog, 7);
}

// Opens the settings dialog as the module does and runs it. The status of
// ads_start_dialog, or -1 when it could not start.
int runSettingsDialog() {
  int dclId = -1;
  if (ads_load_dialog("probe.dcl", &dclId) != RTNORM) return -1;
  ads_hdlg dialog = nullptr;
  if (ads_new_dialog("probe", dclId, NULLCB, &dialog) != RTNORM) {
    // The definition file is already loaded here and has to be released on this way out too.
    ads_unload_dialog(dclId);
    return -1;
  }
  ads_set_tile(dialog, "Number", "12");
  ads_set_tile(dialog, "Place", "3");
  // The list is filled before its value is set: the index "2" below then stands for the third
  // item, 10cm.
  ads_start_list(dialog, "Dscale", LIST_NEW, 0);
  for (const char* label : {"1mm", "1cm", "10cm", "1m"}) ads_add_list(label);
  ads_end_list();
  ads_set_tile(dialog, "Dscale", "2");
  ads_action_tile(dialog, "accept", onAccept);
  ads_action_tile(dialog, "Save", onSave);
  ads_action_tile(dialog, "Cancel", onCancel);
  int status = -1;
  // EXPECT rather than ASSERT, so the unload below runs even after a failure; ASSERT would not
  // compile in a function returning int.
  EXPECT_EQ(ads_start_dialog(dialog, &status), RTNORM);
  ads_unload_dialog(dclId);
  return status;
}

TEST_F(Dialogs, TypedValuesAndButtonsReachTheCallbacks) {
  Seen record;
  seen = &record;
  int status = -1;
  // Place goes from 3 to 2 before Save is pressed, hence "Save:2". The spaces around 15 are gone
  // in the value the callback reads, while the transcript echoes the line as typed.
  std::string transcript =
      run("Place=2\nSave\nDscale=3\nNumber=  15 \naccept\n", [&] { status = runSettingsDialog(); });
  EXPECT_EQ(status, DLGOK);
  EXPECT_EQ(record.calls, (std::vector<std::string>{"Save:2", "accept"}));
  EXPECT_EQ(record.place, "2");
  EXPECT_EQ(record.number, "15");
  EXPECT_EQ(record.scale, "3");
  // The listing at the top shows the values set before the start, not the typed ones, and leaves
  // out the text tile "note".
  EXPECT_EQ(transcript,
            "[dialog probe] 設定\n"
            "  Dscale = 2 (10cm) of [1mm | 1cm | 10cm | 1m]\n"
            "  Place = \"3\"\n"
            "  Number = \"12\"\n"
            "  buttons: accept (default), Save, Cancel (cancel)\n"
            "  > Place=2\n"
            "  > Save\n"
            "  > Dscale=3\n"
            "  > Number=  15 \n"
            "  > accept\n"
            "[dialog probe: OK]\n");
}

TEST_F(Dialogs, EscAndTheEndOfInputTriggerTheCancelTile) {
  struct Case {
    const char* script;
    bool cancelFinishes;
    int status;
    const char* closing;  // the transcript's last line
  };
  const Case cases[] = {
      // The cancel action's own status; the transcript says cancelled.
      {"Place=1\nESC\naccept\n", true, 7, "[dialog probe: cancelled]"},
      {"esc\n", true, 7, "[dialog probe: cancelled]"},
      {"Place=1\n", true, 7, "[dialog probe: cancelled]"},  // the end of input
      // A cancel action that does not end the dialog: Esc leaves it open, the
      // end of the input closes it anyway.
      {"ESC\naccept\n", false, DLGOK, "[dialog probe: OK]"},
      {"ESC\n", false, DLGCANCEL, "[dialog probe: cancelled]"},
  };
  for (const Case& c : cases) {
    // A fresh record for each case, since calls only grows.
    Seen record;
    record.cancelFinishes = c.cancelFinishes;
    seen = &record;
    int status = -1;
    const std::string transcript = run(c.script, [&] { status = runSettingsDialog(); });
    EXPECT_NE(transcript.find(std::string(c.closing) + "\n"), std::string::npos) << c.script << "\n"
                                                                                 << transcript;
    EXPECT_EQ(status, c.status) << c.script;
    // front() on an empty vector is undefined, so the test stops here if nothing was called.
    ASSERT_FALSE(record.calls.empty()) << c.script;
    // Only the first call is compared: with cancelFinishes false, "ESC" then "accept" records a
    // second one.
    EXPECT_EQ(record.calls.front(), "Cancel") << c.script;
  }
}

TEST_F(Dialogs, ButtonsWithoutActionsCloseAsCancelOrDefault) {
  struct Case {
    const char* script;
    int status;
  };
  // No tile has a callback, so the status comes from the button itself. A script of one empty line
  // presses the default button, while an empty script is the end of input and cancels.
  const Case cases[] = {
      {"accept\n", DLGOK},  {"cancel\n", DLGCANCEL},
      {"ESC\n", DLGCANCEL}, {"\n", DLGOK},  // Enter presses the default button
      {"", DLGCANCEL},
  };
  for (const Case& c : cases) {
    int status = -1;
    run(c.script, [&] {
      int dclId = -1;
      // A failed ASSERT leaves only the lambda; status then stays -1 and the check after run()
      // fails as well.
      ASSERT_EQ(ads_load_dialog("probe", &dclId), RTNORM);  // ".dcl" is added
      ads_hdlg dialog = nullptr;
      ASSERT_EQ(ads_new_dialog("plain", dclId, NULLCB, &dialog), RTNORM);
      ads_start_dialog(dialog, &status);
      ads_unload_dialog(dclId);
    });
    EXPECT_EQ(status, c.status) << c.script;
  }
}

TEST_F(Dialogs, UnfitLinesAreReportedAndTheDialogGoesOn) {
  Seen record;
  seen = &record;
  int status = -1;
  std::string transcript =
      run("Nope=1\nDscale=9\nDscale=x\nDscale=1 2\nPlace\naccept=1\nnote=hi\n"
          "Number=123456789\naccept\n",
          [&] { status = runSettingsDialog(); });
  EXPECT_EQ(status, DLGOK);
  const char* reports[] = {
      "dlg.scr:1: no tile \"Nope\" in the dialog probe",
      "dlg.scr:2: \"9\" is not an index of the list \"Dscale\" (0 to 3)",
      "dlg.scr:3: \"x\" is not an index of the list \"Dscale\" (0 to 3)",
      "dlg.scr:4: the list \"Dscale\" takes one index",
      "dlg.scr:5: the tile \"Place\" takes a value: Place=VALUE",
      "dlg.scr:6: \"accept\" is a button: press it with a line holding just its key",
      "dlg.scr:7: the tile \"note\" takes no value",
      "  (Number holds at most 5 characters; the rest was not typed)",
  };
  for (const char* report : reports) {
    // The line breaks on both sides make the report match a whole transcript line.
    EXPECT_NE(transcript.find(std::string("\n") + report + "\n"), std::string::npos)
        << report << "\n"
        << transcript;
  }
  // Still the index set before the start: none of the three bad Dscale lines changed it.
  EXPECT_EQ(record.scale, "2");
  EXPECT_EQ(record.number, "12345");
}

TEST_F(Dialogs, GetTileNeverSplitsATwoByteCharacter) {
  int dclId = -1;
  run("", [&] {
    ASSERT_EQ(ads_load_dialog("probe.dcl", &dclId), RTNORM);
    ads_hdlg dialog = nullptr;
    ASSERT_EQ(ads_new_dialog("probe", dclId, NULLCB, &dialog), RTNORM);
    // a表b: 表 is 0x95 0x5C.
    ASSERT_EQ(ads_set_tile(dialog, "Place",
                           "a\x95\x5c"
                           "b"),
              RTNORM);
    struct Case {
      int maxLength;
      const char* expected;
    };
    // The tile holds four bytes and maxLength counts the terminator. With 3 there is room for two
    // bytes, "a" and the lead byte 0x95; half a character is not returned, so the result is "a".
    // With 4 the whole character fits, with 5 the "b" too.
    const Case cases[] = {{1, ""},
                          {2, "a"},
                          {3, "a"},
                          {4, "a\x95\x5c"},
                          {5,
                           "a\x95\x5c"
                           "b"},
                          {40,
                           "a\x95\x5c"
                           "b"}};
    for (const Case& c : cases) {
      char buffer[64];
      std::memset(buffer, '#', sizeof buffer);
      ASSERT_EQ(ads_get_tile(dialog, "Place", buffer, c.maxLength), RTNORM);
      EXPECT_STREQ(buffer, c.expected) << c.maxLength;
    }
    char buffer[8];
    // Zero leaves no room even for the terminator, which is an error, unlike 1, which gives an
    // empty string.
    EXPECT_EQ(ads_get_tile(dialog, "Place", buffer, 0), RTERROR);
    EXPECT_EQ(ads_get_tile(dialog, "Missing", buffer, 8), RTERROR);
    EXPECT_EQ(ads_set_tile(dialog, "Missing", "1"), RTERROR);
    EXPECT_EQ(ads_action_tile(dialog, "Missing", onAccept), RTERROR);
    // A null status pointer is accepted when the caller does not want the result.
    ads_start_dialog(dialog, nullptr);  // the end of input closes it
    ads_unload_dialog(dclId);
  });
}

TEST_F(Dialogs, ListsAreBuiltNewAppendedAndChanged) {
  std::string transcript = run("", [&] {
    int dclId = -1;
    ASSERT_EQ(ads_load_dialog("probe.dcl", &dclId), RTNORM);
    ads_hdlg dialog = nullptr;
    ASSERT_EQ(ads_new_dialog("probe", dclId, NULLCB, &dialog), RTNORM);
    EXPECT_EQ(ads_add_list("orphan"), RTERROR);                        // no list started
    EXPECT_EQ(ads_start_list(dialog, "Place", LIST_NEW, 0), RTERROR);  // not a list
    ads_start_list(dialog, "Dscale", LIST_NEW, 0);
    ads_add_list("a");
    ads_add_list("b");
    ads_end_list();
    // Appending keeps a and b, so the list becomes a, b, c.
    ads_start_list(dialog, "Dscale", LIST_APPEND, 0);
    ads_add_list("c");
    ads_end_list();
    // The list has indices 0 to 2, so 3 cannot be changed.
    EXPECT_EQ(ads_start_list(dialog, "Dscale", LIST_CHANGE, 3), RTERROR);
    // Replaces b and leaves its neighbours as they are.
    ads_start_list(dialog, "Dscale", LIST_CHANGE, 1);
    // 測点
    ads_add_list("\x91\xaa\x93\x5f");
    ads_end_list();
    EXPECT_EQ(ads_end_list(), RTERROR);
    ads_start_dialog(dialog, nullptr);
    ads_unload_dialog(dclId);
  });
  // No index was set, so the first item shows as chosen. The changed item went in as code page 932
  // and comes out in the transcript as UTF-8.
  EXPECT_NE(transcript.find("  Dscale = 0 (a) of [a | 測点 | c]\n"), std::string::npos)
      << transcript;
}

TEST_F(Dialogs, FailuresToStartAreReported) {
  // The missing ';' after "a" is on the second line, which the report must name.
  writeFile("broken.dcl", "good : dialog { label = \"x\";\n  : edit_box { key = \"a\" }\n}\n");
  std::string transcript = run("", [&] {
    // Starts positive to show that a failed load overwrites it with a negative id.
    int dclId = 5;
    EXPECT_EQ(ads_load_dialog("broken.dcl", &dclId), RTERROR);
    EXPECT_LT(dclId, 0);
    EXPECT_EQ(ads_load_dialog("absent.dcl", &dclId), RTERROR);
    ASSERT_EQ(ads_load_dialog("probe.dcl", &dclId), RTNORM);
    // Any non-null pointer will do: the failed call must reset it to null.
    ads_hdlg dialog = &dclId;
    EXPECT_EQ(ads_new_dialog("hello", dclId, NULLCB, &dialog), RTERROR);
    EXPECT_EQ(dialog, nullptr);
    EXPECT_EQ(ads_new_dialog("probe", dclId + 100, NULLCB, &dialog), RTERROR);
    EXPECT_EQ(ads_start_dialog(nullptr, nullptr), RTERROR);
    EXPECT_EQ(ads_unload_dialog(dclId), RTNORM);
    // The id is no longer valid after the first unload.
    EXPECT_EQ(ads_unload_dialog(dclId), RTERROR);
    acdbFail("Unable to initialize dialog box called\"hello\"\n");
  });
  const std::string brokenPath = (folder_ / "broken.dcl").u8string();
  EXPECT_NE(transcript.find("dialog file not loaded: " + brokenPath +
                            ":2: expected ';' after the value of \"key\", found '}'\n"),
            std::string::npos)
      << transcript;
  EXPECT_NE(transcript.find("dialog file \"absent.dcl\" not found on the search path\n"),
            std::string::npos);
  EXPECT_NE(transcript.find("no dialog \"hello\" in "), std::string::npos);
  EXPECT_NE(transcript.find("\nerror: Unable to initialize dialog box called\"hello\"\n"),
            std::string::npos)
      << transcript;
}

TEST(DclReader, ErrorsNameTheFileAndLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"a : dialog { label = \"x\" }",
       "t.dcl:1: expected ';' after the value of \"label\", found '}'"},
      {"a : dialog {\n label = \"open\n}", "t.dcl:2: string not closed on its line"},
      {"a : dialog {\n : edit_bx { key = \"k\"; }\n}", "t.dcl:2: unknown tile type \"edit_bx\""},
      {"a : dialog {\n : row {\n", "t.dcl:3: '}' missing for the tile \"row\" of line 2"},
      {"a : b { }\nb : a { }\n",
       "t.dcl:1: the definitions of \"b\" derive from each other in a circle"},
      {"a : row { a; }\n", "t.dcl:1: the tile \"a\" contains itself"},
      {"a : dialog { }\na : dialog { }\n", "t.dcl:2: \"a\" is defined twice"},
      {"@include \"base.dcl\"\n",
       "t.dcl:1: @include is not supported: put the definitions in one file"},
      {"/* never closed\n a : dialog {}", "t.dcl:1: comment not closed"},
      {"a : dialog { label = ; }", "t.dcl:1: expected a value for \"label\", found ';'"},
      {"a : dialog { \x01 }", "t.dcl:1: unexpected byte 0x01"},
      {"a : dialog { key = \"k\" ; } ;;",
       "t.dcl:1: expected a definition (name : type { ... }), found ';'"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(host::dcl::parse(c.text, "t.dcl", &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(DclReader, PrototypesAndPredefinedTilesAreResolved) {
  const char text[] =
      "wide_box : edit_box { edit_width = 30; label = \"base\"; }\n"
      "d : dialog { : wide_box { key = \"k\"; label = \"own\"; } ok_cancel_help_errtile; }\n";
  std::string error;
  std::optional<host::dcl::File> file = host::dcl::parse(text, "t.dcl", &error);
  ASSERT_TRUE(file) << error;
  std::optional<host::dcl::Tile> dialog = host::dcl::instantiateDialog(*file, "d");
  ASSERT_TRUE(dialog);
  ASSERT_EQ(dialog->children.size(), 2u);
  // The kind is the built-in type at the root of the derivation, not the name wide_box; edit_width
  // comes from the prototype.
  const host::dcl::Tile& box = dialog->children[0];
  EXPECT_EQ(box.kind, "edit_box");
  EXPECT_EQ(*box.attribute("edit_width"), "30");
  EXPECT_EQ(*box.attribute("label"), "own");  // the tile's own value wins
  // The predefined cluster is one child of the dialog, and its first child holds the three
  // buttons.
  const host::dcl::Tile& buttons = dialog->children[1].children[0];
  ASSERT_EQ(buttons.children.size(), 3u);
  EXPECT_EQ(*buttons.children[0].attribute("key"), "accept");
  EXPECT_TRUE(buttons.children[0].flag("is_default"));
  EXPECT_TRUE(buttons.children[1].flag("is_cancel"));
  EXPECT_FALSE(host::dcl::instantiateDialog(*file, "wide_box"));  // not a dialog
}

TEST(DclReader, ReadsCp932FilesAsWellAsUtf8) {
  // label = "測点表" in code page 932: not UTF-8, and the trail byte of 表 is
  // 0x5C, which must not escape the closing quote.
  std::string error;
  // Read byte by byte, the trail byte 0x5C and the quote after it would look like an escaped
  // quote, and the string would run on past its end.
  std::optional<host::dcl::File> file =
      host::dcl::parse("d : dialog { label = \"\x91\xaa\x93\x5f\x95\x5c\"; }", "t.dcl", &error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(*host::dcl::instantiateDialog(*file, "d")->attribute("label"), "測点表");
}

}  // namespace

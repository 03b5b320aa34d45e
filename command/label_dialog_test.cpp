// The settings dialog on its own, driven through the host's dialog runner:
// what OK, Save and Cancel hand back and which messages appear.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "command/command_test_support.h"
#include "command/label_dialog.h"
#include "host/testing/fixture.h"
#include "hostapi/host.h"

namespace tav {
namespace {

using Events = std::vector<std::string>;

// What the test command hands the dialog and what came back.
LabelDialogValues dialogInput;
// Starts as a copy of dialogInput and is then edited in place by the dialog, so after a run it
// holds the accepted and saved values next to those the dialog left alone.
LabelDialogValues dialogOutput;
int dialogStatus = -1;

// Runs inside the host as the command DLG. A command function takes no arguments and returns
// nothing, so the test passes its input and reads its results through the variables above.
void dialogCommand() {
  dialogOutput = dialogInput;
  // -1 is none of the statuses the dialog reports (0, 1, 2), so a call that sets no status cannot
  // pass for the result of an earlier row.
  dialogStatus = -1;
  runLabelDialog(dialogOutput, dialogStatus);
}

// One dialog session: the values it opens with, the user's actions, and what must come back. `out`
// is given in full even on Cancel, so a row also proves which values stay unchanged.
struct DialogCase {
  const char* name;
  // plusDistance and counted are left out of the rows and keep their defaults. Read in this order,
  // {3, 2, 12, 1.0, 0.001} means 3 places, 2 saved places, number 12, scale 1.0 and saved scale
  // 0.001.
  LabelDialogValues in;  // digits, savedDigits, stationNumber, scale, savedScale
  // Each entry is one action: "Tile=text" fills a tile, "accept", "Save" and "Cancel" press a
  // button, "ESC" leaves. "Dscale=" takes a zero-based position in scaleChoices, so "Dscale=3" is
  // the fourth entry, "1m", with the value 0.001.
  std::vector<std::string> script;
  int status;
  LabelDialogValues out;
  // The complete list in order, so a message too many fails the row just as a missing one does.
  Events messages;
};

// Rows show by name in failure messages.
void PrintTo(const DialogCase& row, std::ostream* os) { *os << row.name; }

// Registers the command once for the whole suite; the rows differ in the globals and the script,
// not in the command.
class LabelDialogTest : public ::testing::TestWithParam<DialogCase> {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(acedRegCmds->addCommand("TAVTEST", "DLG", "DLG", ACRX_CMD_MODAL, dialogCommand),
              Acad::eOk);
  }
  // Removes the command by its group, so that it does not outlive this suite in the test process.
  static void TearDownTestSuite() { acedRegCmds->removeGroup("TAVTEST"); }
};

TEST_P(LabelDialogTest, HandsBackTheValues) {
  const DialogCase& c = GetParam();
  host::testing::DrawingBuilder drawing;
  testing::TempFolder work;
  // Has to be set before the run, because the command copies it as soon as it starts.
  dialogInput = c.in;
  std::string script;
  // Ends every action with a newline: {"Place=2", "Save"} becomes "Place=2\nSave\n". An empty list
  // gives an empty script, which is how the end of input is tested.
  for (const std::string& line : c.script) script += line + "\n";
  host::testing::CommandRun run =
      host::testing::runCommand(drawing.database(), "DLG", script, work.path());

  EXPECT_EQ(testing::moduleEvents(run.transcript), c.messages) << run.transcript;
  EXPECT_EQ(dialogStatus, c.status);
  // Compared field by field, since the struct has no equality operator; plusDistance and counted
  // are inputs and are not checked.
  EXPECT_EQ(dialogOutput.digits, c.out.digits);
  EXPECT_EQ(dialogOutput.savedDigits, c.out.savedDigits);
  EXPECT_EQ(dialogOutput.stationNumber, c.out.stationNumber);
  EXPECT_DOUBLE_EQ(dialogOutput.scale, c.out.scale);
  EXPECT_DOUBLE_EQ(dialogOutput.savedScale, c.out.savedScale);
}

// Asks for a one-digit number. It answers a Place that is not exactly one character long, such as
// "12" or an empty field.
const std::string kOneDigit = "!1桁の数字で指定してください。";
// Says that the places must lie between 0 and 3. It answers a single digit above 3; a letter reads
// as 0 and therefore passes.
const std::string kDigitsRange = "!桁数は 0 と 3 の間で指定してください。";
// Says that no station number is given. An emptied field gets this message and not the range
// message.
const std::string kNumberEmpty = "!側点番号が指定されていません。";
// Says that the station number must lie between 0 and 9999. Typed numbers and an untouched
// proposal, such as 12000, are both held to it.
const std::string kNumberRange = "!側点番号は 0 と 9999 の間で指定してください。";

// A row that expects kUsual back as well states that the session changed nothing, or, in
// TheSecondSaveIsKept, that the last save returned to the opening value.
const LabelDialogValues kUsual{3, 3, 12, 1.0, 1.0};

// A refused OK leaves the dialog open, so those rows go on with a correction or "Cancel". With
// both fields wrong, one OK gives both messages, Place first. TheSecondSaveIsKept stores 2, then
// 3: measured against the opening 3, the second Save would see no change and leave 2.
// OkTakesThePlaceShownAfterARefusal does the same for OK. In UnmatchedScaleOpensOnTheFirstEntry,
// 0.5 is not in the list, so OK returns the first entry's 1.0 while the saved 0.5 stays.
INSTANTIATE_TEST_SUITE_P(
    Dialog, LabelDialogTest,
    ::testing::Values(
        // Untouched fields are taken without validation, but for a proposed
        // number no typed one could be: said, and not taken.
        DialogCase{"OkUntouchedKeepsDigitsOutsideTheRange",
                   {7, 7, 12, 1.0, 1.0},
                   {"accept"},
                   0,
                   {7, 7, 12, 1.0, 1.0},
                   {}},
        DialogCase{"AProposedNumberPastTheRangeIsNotTaken",
                   {3, 3, 12000, 1.0, 1.0},
                   {"accept", "Cancel"},
                   1,
                   {3, 3, 12000, 1.0, 1.0},
                   {kNumberRange}},
        DialogCase{"AProposedNumberOfNoRoadIsCorrected",
                   {3, 3, 2147483647, 1.0, 1.0},
                   {"accept", "Number=12", "accept"},
                   0,
                   {3, 3, 12, 1.0, 1.0},
                   {kNumberRange}},
        DialogCase{"ANegativeProposalIsNotTaken",
                   {3, 3, -1, 1.0, 1.0},
                   {"accept", "Cancel"},
                   1,
                   {3, 3, -1, 1.0, 1.0},
                   {kNumberRange}},
        DialogCase{"OpensOnTheMatchingScale",
                   {3, 3, 12, 0.01, 0.01},
                   {"accept"},
                   0,
                   {3, 3, 12, 0.01, 0.01},
                   {}},
        DialogCase{"UnmatchedScaleOpensOnTheFirstEntry",
                   {3, 3, 12, 0.5, 0.5},
                   {"accept"},
                   0,
                   {3, 3, 12, 1.0, 0.5},
                   {}},
        DialogCase{
            "ScaleFromTheList", kUsual, {"Dscale=3", "accept"}, 0, {3, 3, 12, 0.001, 1.0}, {}},
        DialogCase{
            "PlaceLetterReadsAsZero", kUsual, {"Place=a", "accept"}, 0, {0, 3, 12, 1.0, 1.0}, {}},
        DialogCase{"PlaceOfTwoCharacters",
                   kUsual,
                   {"Place=12", "accept", "Cancel"},
                   1,
                   kUsual,
                   {kOneDigit}},
        DialogCase{"PlaceEmptied", kUsual, {"Place=", "accept", "Cancel"}, 1, kUsual, {kOneDigit}},
        DialogCase{
            "PlaceAboveThree", kUsual, {"Place=4", "accept", "Cancel"}, 1, kUsual, {kDigitsRange}},
        DialogCase{
            "NumberEmptied", kUsual, {"Number=", "accept", "Cancel"}, 1, kUsual, {kNumberEmpty}},
        DialogCase{"NumberBelowZero",
                   kUsual,
                   {"Number=-1", "accept", "Cancel"},
                   1,
                   kUsual,
                   {kNumberRange}},
        DialogCase{"NumberAboveTheRange",
                   kUsual,
                   {"Number=10000", "accept", "Cancel"},
                   1,
                   kUsual,
                   {kNumberRange}},
        DialogCase{"NumberFollowedByLetters",
                   kUsual,
                   {"Number=12ab", "accept"},
                   0,
                   {3, 3, 12, 1.0, 1.0},
                   {}},
        DialogCase{"NumberAtTheTopOfTheRange",
                   kUsual,
                   {"Number=9999", "accept"},
                   0,
                   {3, 3, 9999, 1.0, 1.0},
                   {}},
        DialogCase{"BothWrongPlaceFirst",
                   kUsual,
                   {"Place=9", "Number=-2", "accept", "Cancel"},
                   1,
                   kUsual,
                   {kDigitsRange, kNumberRange}},
        DialogCase{"WrongNumberThenCorrected",
                   kUsual,
                   {"Place=1", "Number=-5", "accept", "Number=3", "accept"},
                   0,
                   {1, 3, 3, 1.0, 1.0},
                   {kNumberRange}},
        DialogCase{"SaveThenCancel",
                   kUsual,
                   {"Place=2", "Dscale=3", "Save", "Cancel"},
                   1,
                   {3, 2, 12, 1.0, 0.001},
                   {}},
        DialogCase{"SaveOfAWrongPlaceStillTakesTheScale",
                   kUsual,
                   {"Place=5", "Dscale=1", "Save", "Cancel"},
                   1,
                   {3, 3, 12, 1.0, 0.1},
                   {kDigitsRange}},
        // Save compares Place with the saved digits, not with what it showed.
        DialogCase{"SaveOfTheShownPlace",
                   {2, 3, 12, 1.0, 1.0},
                   {"Save", "Cancel"},
                   1,
                   {2, 2, 12, 1.0, 1.0},
                   {}},
        DialogCase{"SaveThenOk",
                   kUsual,
                   {"Place=0", "Dscale=2", "Save", "accept"},
                   0,
                   {0, 0, 12, 0.01, 0.01},
                   {}},
        // Each field is compared with what was last taken from it.
        DialogCase{"TheSecondSaveIsKept",
                   kUsual,
                   {"Place=2", "Save", "Place=3", "Save", "Cancel"},
                   1,
                   kUsual,
                   {}},
        DialogCase{"OkTakesThePlaceShownAfterARefusal",
                   kUsual,
                   {"Place=2", "Number=-1", "accept", "Place=3", "Number=5", "accept"},
                   0,
                   {3, 3, 5, 1.0, 1.0},
                   {kNumberRange}},
        DialogCase{"EscCancels", kUsual, {"Place=1", "ESC"}, 1, kUsual, {}},
        DialogCase{"EndOfInputCancels", kUsual, {}, 1, kUsual, {}}),
    [](const ::testing::TestParamInfo<DialogCase>& row) { return row.param.name; });

}  // namespace
}  // namespace tav

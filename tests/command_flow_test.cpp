// The command run end to end through the stand-in host: start-up, every way
// through the label loop with its prompts and messages, the dialog's effect
// on the label and on the settings file, and a run of three labels along a
// road of a line, an arc and a line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/module_entry.h"
#include "command/command_test_support.h"
#include "command/station_label_command.h"
#include "host/input/paths.h"
#include "host/testing/fixture.h"
#include "host/text/codepage.h"
#include "roadcentre/road_centre_state.h"
#include "tests/support/whole_file.h"
#include "tests/support/written_labels.h"

namespace tav {
namespace {

using host::testing::CommandRun;
using host::testing::DrawingBuilder;
using testing::moduleEvents;
using testing::TempFolder;
using testing::writeBytes;
using testsupport::modelSpaceTexts;
using testsupport::readBytes;
using Events = std::vector<std::string>;
using Texts = std::vector<std::string>;

constexpr char kRoadLayer[] = "道路中心線";
const std::string kDefaultSettings = "HYOUJI_KETA,3\nEPS,0.005000\nSCALE,1.000000\n";

// Message boxes as moduleEvents shows them.
const std::string kNotRoad = "!道路中心ではありません。";
const std::string kKindNotAllowed = "!道路中心として許されない種類の要素を指定しました。";
const std::string kNoFoot = "!道路中心は直行する位置にありません。";
const std::string kNotCircle = "!選択したものは円ではありません。";
const std::string kCircleOff = "!円が道路中心上にありません。";
// With the reason: the circle 30 m off the road, the tolerance and its file;
// the kind of the element picked as road centre.
const std::string kCircleOff30m =
    kCircleOff +
    "円の中心は道路中心から30000の位置にあります(許容差EPS 0.005、C:\\work\\TAV.envで設定)。";
const std::string kKindNotAllowedCircle =
    kKindNotAllowed + "(CIRCLE: 道路中心には線分、円弧、ポリラインが使えます)";
const std::string kDialogNotShown = "!ダイアログが表示できませんでした";

std::string joinLines(const std::vector<std::string>& lines) {
  std::string script;
  for (const std::string& line : lines) script += line + "\n";
  return script;
}

class CommandFlowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string reason;
    ASSERT_TRUE(host::loadModule(acrxEntryPoint, DllMain, &reason)) << reason;
  }
  static void TearDownTestSuite() { host::unloadModule(acrxEntryPoint); }

  void writeLayerList(const std::string& utf8) {
    writeBytes(work_.file(testing::kLayerListName), host::text::utf8ToCp932(utf8));
  }
  std::optional<std::string> settingsFile() const {
    return readBytes(work_.file(testing::kSettingsName));
  }
  void writeSettingsFile(const std::string& bytes) {
    writeBytes(work_.file(testing::kSettingsName), bytes);
  }
  CommandRun run(const std::vector<std::string>& script, const std::string& command = "TAV") {
    CommandRun result =
        host::testing::runCommand(drawing_.database(), command, joinLines(script), work_.path());
    EXPECT_TRUE(result.faults.empty());
    return result;
  }

  TempFolder work_;
  DrawingBuilder drawing_;
};

// --- Start-up. ---

TEST_F(CommandFlowTest, MissingLayerListEndsTheRunWithoutTouchingSettings) {
  writeSettingsFile("SCALE,0.01\n");
  CommandRun result = run({"ESC"});
  EXPECT_EQ(moduleEvents(result.transcript),
            Events{"!レイヤファイル[C:\\work\\レイヤ名一覧.csv]が読込めません。"});
  EXPECT_EQ(settingsFile(), "SCALE,0.01\n");
}

TEST_F(CommandFlowTest, MissingLayerListCreatesNoSettingsFile) {
  run({"ESC"});
  EXPECT_EQ(settingsFile(), std::nullopt);
}

TEST_F(CommandFlowTest, LayerListWithoutClGivesItsOwnMessage) {
  writeLayerList("WL,白線\ncl,道路中心線\n");
  CommandRun result = run({"ESC"});
  EXPECT_EQ(moduleEvents(result.transcript),
            Events{"!レイヤファイル内に「道路中心」に対するキーワード[CL]がありません。"});
  EXPECT_EQ(settingsFile(), std::nullopt);
}

TEST_F(CommandFlowTest, EscAtFirstPromptCreatesDefaultSettingsAndTheLayer) {
  writeLayerList("CL,道路中心線\n");
  CommandRun result = run({"ESC"});
  EXPECT_EQ(moduleEvents(result.transcript), Events{"leader"});
  EXPECT_EQ(settingsFile(), kDefaultSettings);
  EXPECT_TRUE(modelSpaceTexts(drawing_.database()).empty());

  HostAccess access;
  auto* layers = static_cast<AcDbLayerTable*>(drawing_.database().layerTableId().hostObject());
  EXPECT_TRUE(layers->has(host::text::utf8ToCp932("測点").c_str()));
}

// --- The label loop on a straight road. ---

// A road along the x axis from 0 to 100 m (millimetre drawing), a station
// circle at 20 m, a leader at 33.456 m, and the entities that make each
// failure: a circle off the road, a circle on the road layer, a leader
// beyond the road's end.
class LabelLoopTest : public CommandFlowTest {
 protected:
  void SetUp() override {
    writeLayerList("CL,道路中心線\n");
    writeSettingsFile(kDefaultSettings);
    drawing_.line(0, 0, 100000, 0, kRoadLayer);
    drawing_.circle(20000, 0, 500);
    drawing_.line(33456, 0, 33456, 5000);
    drawing_.circle(50000, 30000, 500);
    drawing_.circle(0, -50000, 500, kRoadLayer);
    drawing_.line(150000, 0, 150000, 5000);
  }
};

// Picks, by the point clicked.
const std::string kLeader = "33456,4000";
const std::string kRoad = "10000,0";
const std::string kCircle = "20000,500";
const std::string kCircleOffRoad = "50000,30500";
const std::string kCircleOnRoadLayer = "0,-49500";
const std::string kLeaderBeyondRoad = "150000,4000";
const std::string kTextPoint = "30000,3000";

struct LoopCase {
  const char* name;
  std::vector<std::string> script;
  Events events;
  Texts labels;
};

// Rows show by name in failure messages.
void PrintTo(const LoopCase& row, std::ostream* os) { *os << row.name; }

class LabelLoopPathTest : public LabelLoopTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(LabelLoopPathTest, PromptsMessagesAndLabels) {
  const LoopCase& c = GetParam();
  CommandRun result = run(c.script);
  EXPECT_EQ(moduleEvents(result.transcript), c.events) << result.transcript;
  EXPECT_EQ(modelSpaceTexts(drawing_.database()), c.labels);
}

// Esc at the circle prompt, then the go-back question.
const Events kCircleEscThenQuestion = {"leader", "road", "circle", kNotCircle, "goback"};

Events concat(Events head, const Events& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

INSTANTIATE_TEST_SUITE_P(
    Command, LabelLoopPathTest,
    ::testing::Values(
        LoopCase{"EscAtLeader", {"ESC"}, {"leader"}, {}},
        LoopCase{"EnterAtLeader", {""}, {"leader"}, {}},
        LoopCase{"EndOfInputAtLeader", {}, {"leader"}, {}},
        LoopCase{"LeaderNotStraightAsksAgain", {kCircle, "ESC"}, {"leader", "leader"}, {}},
        LoopCase{
            "EscAtRoadGoesBackToLeader", {kLeader, "ESC", "ESC"}, {"leader", "road", "leader"}, {}},
        LoopCase{"RoadOnOtherLayer",
                 {kLeader, kLeader, "ESC"},
                 {"leader", "road", kNotRoad, "leader"},
                 {}},
        LoopCase{"RoadOfKindNotAllowed",
                 {kLeader, kCircleOnRoadLayer, "ESC"},
                 {"leader", "road", kKindNotAllowedCircle, "leader"},
                 {}},
        LoopCase{"NoFootOnTheRoad",
                 {kLeaderBeyondRoad, kRoad, "ESC"},
                 {"leader", "road", kNoFoot, "leader"},
                 {}},
        LoopCase{"EscAtCircleThenEscAtQuestion",
                 {kLeader, kRoad, "ESC", "ESC", "ESC"},
                 concat(kCircleEscThenQuestion, {"leader"}),
                 {}},
        LoopCase{"CircleOffTheRoad",
                 {kLeader, kRoad, kCircleOffRoad, "2", "ESC"},
                 {"leader", "road", "circle", kCircleOff30m, "goback", "leader"},
                 {}},
        LoopCase{"GoBack0ToRoad",
                 {kLeader, kRoad, "ESC", "0", "ESC", "ESC"},
                 concat(kCircleEscThenQuestion, {"road", "leader"}),
                 {}},
        LoopCase{"GoBack5ToRoad",
                 {kLeader, kRoad, "ESC", "5", "ESC", "ESC"},
                 concat(kCircleEscThenQuestion, {"road", "leader"}),
                 {}},
        LoopCase{"GoBackMinus3ToRoad",
                 {kLeader, kRoad, "ESC", "-3", "ESC", "ESC"},
                 concat(kCircleEscThenQuestion, {"road", "leader"}),
                 {}},
        LoopCase{"GoBack2ToLeader",
                 {kLeader, kRoad, "ESC", "2", "ESC"},
                 concat(kCircleEscThenQuestion, {"leader"}),
                 {}},
        LoopCase{"GoBackTextIsAskedAgain",
                 {kLeader, kRoad, "ESC", "two", "2", "ESC"},
                 concat(kCircleEscThenQuestion, {"goback", "leader"}),
                 {}},
        // The road element and the foot stay: the label still measures from them.
        LoopCase{"GoBack1KeepsRoadAndFoot",
                 {kLeader, kRoad, "ESC", "1", kCircle, "accept", kTextPoint, "ESC"},
                 concat(kCircleEscThenQuestion, {"circle", "point", "leader"}),
                 {"No.1+13.456"}},
        LoopCase{"GoBack0ThenNewRoadPick",
                 {kLeader, kRoad, "ESC", "0", "60000,0", kCircle, "accept", kTextPoint, "ESC"},
                 concat(kCircleEscThenQuestion, {"road", "circle", "point", "leader"}),
                 {"No.1+13.456"}},
        LoopCase{"DialogOkWritesTheLabel",
                 {kLeader, kRoad, kCircle, "accept", kTextPoint, "ESC"},
                 {"leader", "road", "circle", "point", "leader"},
                 {"No.1+13.456"}},
        LoopCase{
            "TwoLabelsInOneRun",
            {kLeader, kRoad, kCircle, "accept", kTextPoint, kLeader, kRoad, kCircle, "accept",
             kTextPoint, "ESC"},
            {"leader", "road", "circle", "point", "leader", "road", "circle", "point", "leader"},
            {"No.1+13.456", "No.1+13.456"}},
        LoopCase{"DialogCancelGoesBackToCircle",
                 {kLeader, kRoad, kCircle, "Cancel", "ESC", "ESC", "ESC"},
                 {"leader", "road", "circle", "circle", kNotCircle, "goback", "leader"},
                 {}},
        LoopCase{"DialogEscGoesBackToCircle",
                 {kLeader, kRoad, kCircle, "ESC", kCircle, "accept", kTextPoint, "ESC"},
                 {"leader", "road", "circle", "circle", "point", "leader"},
                 {"No.1+13.456"}},
        LoopCase{"InvalidPlaceAndNumberBothShownPlaceFirst",
                 {kLeader, kRoad, kCircle, "Place=5", "Number=-1", "accept", "Place=2", "Number=7",
                  "accept", kTextPoint, "ESC"},
                 {"leader", "road", "circle", "!桁数は 0 と 3 の間で指定してください。",
                  "!側点番号は 0 と 9999 の間で指定してください。", "point", "leader"},
                 {"No.7+13.46"}},
        LoopCase{
            "PlaceOfTwoCharacters",
            {kLeader, kRoad, kCircle, "Place=12", "accept", "Place=0", "accept", kTextPoint, "ESC"},
            {"leader", "road", "circle", "!1桁の数字で指定してください。", "point", "leader"},
            {"No.1+13"}},
        LoopCase{"NumberEmptied",
                 {kLeader, kRoad, kCircle, "Number=", "accept", "Cancel", "ESC", "ESC", "ESC"},
                 {"leader", "road", "circle", "!側点番号が指定されていません。", "circle",
                  kNotCircle, "goback", "leader"},
                 {}},
        // The number shown was computed with the old scale; the distance
        // takes the new one.
        LoopCase{"ScaleChangedInTheDialog",
                 {kLeader, kRoad, kCircle, "Dscale=1", "accept", kTextPoint, "ESC"},
                 {"leader", "road", "circle", "point", "leader"},
                 {"No.1+134.560"}},
        LoopCase{"TextPointCancelledWritesNothing",
                 {kLeader, kRoad, kCircle, "accept", "ESC", "ESC"},
                 {"leader", "road", "circle", "point", "leader"},
                 {}},
        // Digits and scale taken with OK stay for the next label even when
        // its text point was cancelled.
        LoopCase{
            "OkValuesOutliveACancelledTextPoint",
            {kLeader, kRoad, kCircle, "Place=1", "accept", "ESC", kLeader, kRoad, kCircle, "accept",
             kTextPoint, "ESC"},
            {"leader", "road", "circle", "point", "leader", "road", "circle", "point", "leader"},
            {"No.1+13.5"}}),
    [](const ::testing::TestParamInfo<LoopCase>& row) { return row.param.name; });

// --- A road whose first part is a polyline. ---

// The polyline (0,0)-(30000,0)-(60000,0) and the line (60000,0)-(100000,0),
// both road centre; the station circle at 20 m lies on the polyline. A
// polyline element holds its entity open, so every way through the loop
// must drop it exactly once: the ledger check of each run catches a leak or
// a second close.
class PolylineRoadTest : public CommandFlowTest, public ::testing::WithParamInterface<LoopCase> {
 protected:
  void SetUp() override {
    writeLayerList("CL,道路中心線\n");
    writeSettingsFile(kDefaultSettings);
    drawing_.polyline({{0, 0}, {30000, 0}, {60000, 0}}, false, kRoadLayer);
    drawing_.line(60000, 0, 100000, 0, kRoadLayer);
    drawing_.circle(20000, 0, 500);
    drawing_.circle(50000, 30000, 500);
    drawing_.line(33456, 0, 33456, 5000);
    drawing_.line(73456, 0, 73456, 5000);
    drawing_.line(150000, 0, 150000, 5000);
  }
};

TEST_P(PolylineRoadTest, DropsEveryElementOnce) {
  const LoopCase& c = GetParam();
  CommandRun result = run(c.script);
  EXPECT_EQ(moduleEvents(result.transcript), c.events) << result.transcript;
  EXPECT_EQ(modelSpaceTexts(drawing_.database()), c.labels);
}

const std::string kPolylinePick = "10000,0";
const std::string kLineBeyondPick = "90000,0";
const std::string kLeaderOnLine = "73456,4000";

INSTANTIATE_TEST_SUITE_P(
    Command, PolylineRoadTest,
    ::testing::Values(
        LoopCase{"LabelOnThePolyline",
                 {kLeader, kPolylinePick, kCircle, "accept", kTextPoint, "ESC"},
                 {"leader", "road", "circle", "point", "leader"},
                 {"No.1+13.456"}},
        // The foot lies on the line beyond the picked polyline, the circle
        // on the polyline again.
        LoopCase{"FootMovesToTheNextElement",
                 {kLeaderOnLine, kPolylinePick, kCircle, "accept", kTextPoint, "ESC"},
                 {"leader", "road", "circle", "point", "leader"},
                 {"No.1+53.456"}},
        LoopCase{"FootOnThePolylineFromTheLine",
                 {kLeader, kLineBeyondPick, kCircle, "accept", kTextPoint, "ESC"},
                 {"leader", "road", "circle", "point", "leader"},
                 {"No.1+13.456"}},
        LoopCase{"NoFootDropsThePolyline",
                 {kLeaderBeyondRoad, kPolylinePick, "ESC"},
                 {"leader", "road", kNoFoot, "leader"},
                 {}},
        LoopCase{
            "GoBack1KeepsThePolyline",
            {kLeader, kPolylinePick, kCircleOffRoad, "1", kCircle, "accept", kTextPoint, "ESC"},
            {"leader", "road", "circle", kCircleOff30m, "goback", "circle", "point", "leader"},
            {"No.1+13.456"}},
        LoopCase{"GoBack1AfterTheFootMoved",
                 {kLeaderOnLine, kPolylinePick, "ESC", "1", kCircle, "accept", kTextPoint, "ESC"},
                 concat(kCircleEscThenQuestion, {"circle", "point", "leader"}),
                 {"No.1+53.456"}},
        LoopCase{"GoBack0DropsThePolyline",
                 {kLeader, kPolylinePick, "ESC", "0", kPolylinePick, kCircle, "accept", kTextPoint,
                  "ESC"},
                 concat(kCircleEscThenQuestion, {"road", "circle", "point", "leader"}),
                 {"No.1+13.456"}},
        LoopCase{"GoBackEscDropsThePolyline",
                 {kLeader, kPolylinePick, "ESC", "ESC", "ESC"},
                 concat(kCircleEscThenQuestion, {"leader"}),
                 {}},
        LoopCase{"DialogCancelKeepsThePolyline",
                 {kLeaderOnLine, kPolylinePick, kCircle, "Cancel", kCircle, "accept", "ESC", "ESC"},
                 {"leader", "road", "circle", "circle", "point", "leader"},
                 {}}),
    [](const ::testing::TestParamInfo<LoopCase>& row) { return row.param.name; });

// --- The dialog that cannot be shown. ---

TempFolder* resourceFolder = nullptr;

// The command with the search path on a folder of the test's making.
void commandWithOwnResources() {
  host::setSearchPath({resourceFolder->path()});
  RoadCentre centre;  // this command's own, released as it returns
  stationLabelCommand(centre);
}

struct UnusableDialogCase {
  const char* name;
  std::optional<std::string> dialogFile;  // TAV_D1.dcl in the folder, or none
};

void PrintTo(const UnusableDialogCase& row, std::ostream* os) { *os << row.name; }

class UnusableDialogTest : public LabelLoopTest,
                           public ::testing::WithParamInterface<UnusableDialogCase> {};

TEST_P(UnusableDialogTest, GoesBackToTheCircle) {
  TempFolder resources;
  if (GetParam().dialogFile) writeBytes(resources.file("TAV_D1.dcl"), *GetParam().dialogFile);
  resourceFolder = &resources;
  ASSERT_EQ(acedRegCmds->addCommand("TAVTEST", "TAVRES", "TAVRES", ACRX_CMD_MODAL,
                                    commandWithOwnResources),
            Acad::eOk);
  CommandRun result = run({kLeader, kRoad, kCircle, "ESC", "ESC", "ESC"}, "TAVRES");
  acedRegCmds->removeGroup("TAVTEST");
  resourceFolder = nullptr;
  EXPECT_EQ(moduleEvents(result.transcript),
            (Events{"leader", "road", "circle", "fail:dialog", kDialogNotShown, "circle",
                    kNotCircle, "goback", "leader"}))
      << result.transcript;
  EXPECT_TRUE(modelSpaceTexts(drawing_.database()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Command, UnusableDialogTest,
    ::testing::Values(UnusableDialogCase{"NoDialogFile", std::nullopt},
                      UnusableDialogCase{"MalformedDialogFile", "TAV : dialog { : edit_box {"},
                      UnusableDialogCase{"NoDialogNamedTav", "other : dialog { ok_only; }"}),
    [](const ::testing::TestParamInfo<UnusableDialogCase>& row) { return row.param.name; });

// --- The station number. ---

struct StationNumberCase {
  double chainage;
  double scale;
  int station;
};

class StationNumberTest : public ::testing::TestWithParam<StationNumberCase> {};

TEST_P(StationNumberTest, CountsStationsOf20Metres) {
  EXPECT_EQ(stationNumberFor(GetParam().chainage, GetParam().scale), GetParam().station);
}

INSTANTIATE_TEST_SUITE_P(
    Command, StationNumberTest,
    ::testing::Values(StationNumberCase{18999, 1.0, 0},  // 0.99995
                      StationNumberCase{19000, 1.0, 1}, StationNumberCase{59000, 1.0, 3},
                      StationNumberCase{40, 0.001, 2},  // a drawing in metres
                      StationNumberCase{0, 1.0, 0},
                      // A scale of 0 read from the settings file: clamped, not undefined.
                      StationNumberCase{20000, 0.0, 2147483647}, StationNumberCase{0, 0.0, 0}));

// --- The settings across runs. ---

TEST_F(LabelLoopTest, SaveThenCancelWritesTheSavedValuesAtTheEnd) {
  run({kLeader, kRoad, kCircle, "Place=2", "Dscale=3", "Save", "Cancel", "ESC", "ESC", "ESC"});
  EXPECT_EQ(settingsFile(), "HYOUJI_KETA,2\nEPS,0.005000\nSCALE,0.001000\n");
  EXPECT_TRUE(modelSpaceTexts(drawing_.database()).empty());
}

TEST_F(LabelLoopTest, OkWithoutSaveLeavesTheFileAlone) {
  run({kLeader, kRoad, kCircle, "Place=1", "Dscale=2", "accept", kTextPoint, "ESC"});
  EXPECT_EQ(settingsFile(), kDefaultSettings);
  EXPECT_EQ(modelSpaceTexts(drawing_.database()), Texts{"No.1+1345.6"});
}

TEST_F(LabelLoopTest, SavedValuesServeTheNextRun) {
  run({kLeader, kRoad, kCircle, "Place=2", "Save", "accept", kTextPoint, "ESC"});
  EXPECT_EQ(settingsFile(), "HYOUJI_KETA,2\nEPS,0.005000\nSCALE,1.000000\n");
  run({kLeader, kRoad, kCircle, "accept", kTextPoint, "ESC"});
  EXPECT_EQ(modelSpaceTexts(drawing_.database()), (Texts{"No.1+13.46", "No.1+13.46"}));
}

// Save stores, and OK uses, what the dialog shows when it is pressed, not
// what it showed at opening.
TEST_F(LabelLoopTest, TheLastSaveIsTheOneKept) {
  run({kLeader, kRoad, kCircle, "Place=2", "Save", "Place=3", "Save", "Cancel", "ESC", "ESC",
       "ESC"});
  EXPECT_EQ(settingsFile(), kDefaultSettings);  // HYOUJI_KETA,3
}

TEST_F(LabelLoopTest, OkAfterARefusedNumberUsesThePlaceShown) {
  const CommandRun result = run({kLeader, kRoad, kCircle, "Place=2", "Number=-1", "accept",
                                 "Place=3", "Number=5", "accept", kTextPoint, "ESC"});
  const std::vector<std::string> events = testing::moduleEvents(result.transcript);
  EXPECT_NE(
      std::find(events.begin(), events.end(), "!側点番号は 0 と 9999 の間で指定してください。"),
      events.end())
      << result.transcript;
  EXPECT_EQ(modelSpaceTexts(drawing_.database()), Texts{"No.5+13.456"});
}

// The dialog shows the distance and the label it will write, following
// Place, Number and the scale.
TEST_F(LabelLoopTest, TheDialogPreviewsTheLabel) {
  const CommandRun result = run({kLeader, kRoad, kCircle, "Place=1", "Number=7", "Dscale=1",
                                 "Place=x9", "accept", "ESC", "ESC", "ESC"});
  const std::string& t = result.transcript;
  const std::vector<std::string> expected = {"  Distance: 13.456 m\n  Preview: No.1+13.456\n",
                                             "  Preview: No.1+13.5\n", "  Preview: No.7+13.5\n",
                                             "  Distance: 134.560 m\n  Preview: No.7+134.6\n",
                                             // A Place that OK would refuse: the decimals in force.
                                             "> Place=x9\n  Preview: No.7+134.560\n"};
  std::size_t at = 0;
  for (const std::string& piece : expected) {
    at = t.find(piece, at);
    ASSERT_NE(at, std::string::npos) << piece << " in\n" << t;
  }
}

TEST_F(LabelLoopTest, SettingsScaleSetsTheStationNumber) {
  // 0.1 drawing units per millimetre: the circle lies 200 m along, station 10.
  writeSettingsFile("HYOUJI_KETA,3\nEPS,0.005\nSCALE,0.1\n");
  run({kLeader, kRoad, kCircle, "accept", kTextPoint, "ESC"});
  EXPECT_EQ(modelSpaceTexts(drawing_.database()), Texts{"No.10+134.560"});
  EXPECT_EQ(settingsFile(), "HYOUJI_KETA,3\nEPS,0.005\nSCALE,0.1\n");
}

// --- A road of a line, a tangent arc and a line. ---

TEST_F(CommandFlowTest, ThreeLabelsAlongLineArcLine) {
  writeLayerList("CL,道路中心線\n");
  const double halfPi = std::acos(0.0);
  // Line A (0,0)-(30000,0); arc B about (30000,20000), radius 20000, from
  // straight below the centre to straight right of it; line C up from
  // (50000,20000). The road is 30000 + 10000*pi + 40000 long.
  drawing_.line(0, 0, 30000, 0, kRoadLayer);
  drawing_.arc(30000, 20000, 20000, 3 * halfPi, 0.0, kRoadLayer);
  drawing_.line(50000, 20000, 50000, 60000, kRoadLayer);
  drawing_.circle(20000, 0, 500);
  drawing_.circle(50000, 40000, 500);

  // 1: on line A, 3.456 m past the circle at 20 m.
  drawing_.line(23456, 0, 23456, 5000);
  // 2: on the arc, 5000 along it: 10000 + 5000 past the circle at 20 m.
  const double angle = -halfPi + 0.25;
  const double footX = 30000 + 20000 * std::cos(angle);
  const double footY = 20000 + 20000 * std::sin(angle);
  const double outX = 30000 + 15000 * std::cos(angle);
  const double outY = 20000 + 15000 * std::sin(angle);
  drawing_.line(footX, footY, outX, outY);
  // 3: on line C, 5 m past the circle at (50000,40000), whose chainage back
  // to the road's start is 20000 + 10000*pi + 30000 (station 4).
  drawing_.line(50000, 45000, 55000, 45000);

  auto point = [](double x, double y) { return std::to_string(x) + "," + std::to_string(y); };
  const std::string arcLeader = point((footX + outX) / 2, (footY + outY) / 2);
  CommandRun result =
      run({"23456,4000", "10000,0", "20000,500", "accept", "23000,3000", arcLeader,
           point(30000 + 20000 * std::cos(-halfPi + 1.0), 20000 + 20000 * std::sin(-halfPi + 1.0)),
           "20000,500", "accept", arcLeader, "52500,45000", "50000,55000", "50500,40000", "Place=2",
           "accept", "53000,46000", "ESC"});
  EXPECT_EQ(moduleEvents(result.transcript),
            (Events{"leader", "road", "circle", "point", "leader", "road", "circle", "point",
                    "leader", "road", "circle", "point", "leader"}))
      << result.transcript;
  EXPECT_EQ(modelSpaceTexts(drawing_.database()),
            (Texts{"No.1+3.456", "No.1+15.000", "No.4+5.00"}));
}

}  // namespace
}  // namespace tav

// TAVALL end to end through the stand-in host: its start-up and picks, what
// it leaves out and why, its report, a second run, and the labels it writes
// compared byte for byte with those of a scripted TAV run given the same
// picks, on generated roads and on the bundled example.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/module_entry.h"
#include "command/command_test_support.h"
#include "host/dxf/dxf.h"
#include "host/dxf/dxf_test_support.h"
#include "host/input/paths.h"
#include "host/testing/fixture.h"
#include "host/text/codepage.h"
#include "tests/support/road_drawing.h"
#include "tests/support/smooth_curve.h"
#include "tests/support/whole_file.h"
#include "tests/support/written_labels.h"

namespace tav {
namespace {

using host::testing::CommandRun;
using host::testing::DrawingBuilder;
using testing::TempFolder;
using testing::writeBytes;
using testsupport::readBytes;
using Curve = testsupport::SmoothCurve;

constexpr double kPi = 3.14159265358979323846;
const std::string kDefaultSettings = "HYOUJI_KETA,3\nEPS,0.005000\nSCALE,1.000000\n";

std::string joinLines(const std::vector<std::string>& lines) {
  std::string script;
  for (const std::string& line : lines) script += line + "\n";
  return script;
}

std::string shortest(double value) {
  char buffer[40];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

std::string handleOf(AcDbObjectId id) { return "handle:" + id.handle().toString(); }

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The bits of a double, so that -0 and 0 differ as in the file.
std::uint64_t bitsOf(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// A label as it stands in the drawing, compared bit for bit.
struct Label {
  std::string text;  // UTF-8
  double x, y, alignX, alignY, rotation;
  bool operator==(const Label& o) const {
    return text == o.text && bitsOf(x) == bitsOf(o.x) && bitsOf(y) == bitsOf(o.y) &&
           bitsOf(alignX) == bitsOf(o.alignX) && bitsOf(alignY) == bitsOf(o.alignY) &&
           bitsOf(rotation) == bitsOf(o.rotation);
  }
};

std::ostream& operator<<(std::ostream& out, const Label& label) {
  return out << label.text << " at " << shortest(label.x) << "," << shortest(label.y) << " align "
             << shortest(label.alignX) << "," << shortest(label.alignY) << " rot "
             << shortest(label.rotation);
}

std::vector<Label> labelsOf(AcDbDatabase& database) {
  std::vector<Label> labels;
  for (const testsupport::WrittenText& t : testsupport::writtenTexts(database))
    labels.push_back({t.text, t.x, t.y, t.alignX, t.alignY, t.rotation});
  return labels;
}

struct ReportRow {
  std::string leader, label, station, plus, footX, footY, nearEnd, status, circle, road, fromX,
      fromY;
};

std::vector<ReportRow> parseReport(const std::string& text, std::string& header) {
  std::vector<ReportRow> rows;
  std::istringstream lines(text);
  std::getline(lines, header);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
      std::size_t comma = line.find(',', start);
      fields.push_back(line.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    EXPECT_EQ(fields.size(), 12u) << line;
    fields.resize(12);
    rows.push_back({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6],
                    fields[7], fields[8], fields[9], fields[10], fields[11]});
  }
  return rows;
}

// A LINE's two ends, read as the host.
struct Ends {
  double x1, y1, x2, y2;
};
Ends lineEnds(AcDbDatabase& database, const std::string& hexHandle) {
  HostAccess access;
  AcDbObjectId id = database.findByHandle(AcDbHandle(std::stoull(hexHandle, nullptr, 16)));
  const auto* line = static_cast<const AcDbLine*>(id.hostObject());
  return {line->startPoint().x, line->startPoint().y, line->endPoint().x, line->endPoint().y};
}

class LabelAllTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string reason;
    ASSERT_TRUE(host::loadModule(acrxEntryPoint, DllMain, &reason)) << reason;
  }
  static void TearDownTestSuite() { host::unloadModule(acrxEntryPoint); }

  void writeLayerList(const std::string& utf8) {
    writeBytes(work_.file(testing::kLayerListName), host::text::utf8ToCp932(utf8));
  }
  CommandRun run(AcDbDatabase& database, const std::string& command,
                 const std::vector<std::string>& script) {
    CommandRun result =
        host::testing::runCommand(database, command, joinLines(script), work_.path());
    EXPECT_TRUE(result.faults.empty());
    return result;
  }
  std::vector<ReportRow> report() {
    std::optional<std::string> bytes = readBytes(work_.file("TAVALL.csv"));
    EXPECT_TRUE(bytes.has_value());
    std::string header;
    std::vector<ReportRow> rows = parseReport(bytes.value_or(""), header);
    EXPECT_EQ(header,
              "leader,label,station,plus_m,foot_x,foot_y,near_end_distance,status,circle,"
              "road_element,counted_from_x,counted_from_y");
    return rows;
  }

  // Runs TAV with the picks TAVALL reports for each labelled leader and
  // checks it refuses the leaders TAVALL left out for a reason TAV has.
  // Returns TAV's labels.
  // A leader with no foot on the road TAVALL walked may have one on
  // another branch, where TAV's search also looks: `noFootToo` false leaves
  // those out of TAV's run.
  std::vector<Label> labelsOfTav(AcDbDatabase& database, const std::vector<ReportRow>& rows,
                                 const std::string& pickedRoad, bool noFootToo = true) {
    std::vector<std::string> script;
    std::size_t noFoot = 0, circleOff = 0;
    for (const ReportRow& row : rows) {
      if (row.status == "labelled") {
        // The text point: the leader's end farther from the foot.
        const Ends ends = lineEnds(database, row.leader);
        const double fx = std::stod(row.footX), fy = std::stod(row.footY);
        // A tick across the road: its end point (the foot is rounded here).
        const bool second =
            std::hypot(ends.x2 - fx, ends.y2 - fy) >= std::hypot(ends.x1 - fx, ends.y1 - fy) - 0.01;
        script.insert(script.end(),
                      {"handle:" + row.leader, "handle:" + row.road, "handle:" + row.circle});
        // A foot on its circle: TAV's proposal has no side to count from, so
        // the user types the circle's number, which TAVALL takes from the
        // road's start. Every other label takes TAV's proposal as it is.
        if (typeEveryNumber_ || std::abs(std::stod(row.plus)) * 1000.0 <= 0.005) {
          script.push_back("Number=" + row.station);
        }
        script.insert(script.end(),
                      {"accept", second ? shortest(ends.x2) + "," + shortest(ends.y2)
                                        : shortest(ends.x1) + "," + shortest(ends.y1)});
      } else if (row.status == "no foot" && noFootToo) {
        script.insert(script.end(), {"handle:" + row.leader, pickedRoad});
        ++noFoot;
      } else if (row.status == "circle off road") {
        script.insert(script.end(),
                      {"handle:" + row.leader, "handle:" + row.road, "handle:" + row.circle, "2"});
        ++circleOff;
      }
    }
    script.push_back("ESC");
    CommandRun result = run(database, "TAV", script);
    EXPECT_EQ(countOf(result.transcript, "[注意] 道路中心は直行する位置にありません。"), noFoot);
    EXPECT_EQ(countOf(result.transcript, "[注意] 円が道路中心上にありません。"), circleOff);
    return labelsOf(database);
  }

  TempFolder work_;
  // On a ring TAV proposes a number counted round it and says so: the user
  // types TAVALL's.
  bool typeEveryNumber_ = false;
};

// --- A small road drawn by hand. ---

// A road along the x axis from -10 m to 100 m, then a quarter arc of 50 m
// radius to the left: a straight of two lines, the arc. Station circles on
// 測点円 every 20 m from 0 (No.0 inside the first line), a manhole circle on
// the road on another layer, leaders on 引出線, and a text that is not a
// label.
struct SmallRoad {
  AcDbObjectId firstLine;
  std::vector<AcDbObjectId> circles;
  std::vector<AcDbObjectId> leaders;
};

SmallRoad buildSmallRoad(DrawingBuilder& drawing) {
  SmallRoad road;
  road.firstLine = drawing.line(-10000.0, 0.0, 45000.0, 0.0, "道路中心線");
  drawing.line(100000.0, 0.0, 45000.0, 0.0, "道路中心線");  // drawn backwards
  drawing.arc(100000.0, 50000.0, 50000.0, 1.5 * kPi, 2.0 * kPi, "道路中心線");
  for (int station = 0; station <= 5; ++station) {
    road.circles.push_back(drawing.circle(station * 20000.0, 0.0, 500.0, "測点円"));
  }
  drawing.circle(30000.0, 0.0, 400.0, "人孔");  // a manhole: not a station
  // 20 m of arc from x = 100 m: station 6.
  const double a6 = 1.5 * kPi + 20000.0 / 50000.0;
  road.circles.push_back(drawing.circle(100000.0 + 50000.0 * std::cos(a6),
                                        50000.0 + 50000.0 * std::sin(a6), 500.0, "測点円"));
  auto leader = [&](double x1, double y1, double x2, double y2) {
    road.leaders.push_back(drawing.line(x1, y1, x2, y2, "引出線"));
  };
  leader(33456.0, 0.0, 33456.0, 5000.0);           // No.1+13.456
  leader(-5000.0, -5000.0, -5000.0, 0.0);          // before No.0
  leader(75000.0, 4000.0, 75000.0, 0.0);           // No.3+15.000
  leader(-50000.0, 3000.0, -50000.0, 8000.0);      // off the road
  const double a = 1.5 * kPi + 30000.0 / 50000.0;  // 130 m along: No.6+10.000
  leader(100000.0 + 47000.0 * std::cos(a), 50000.0 + 47000.0 * std::sin(a),
         100000.0 + 44000.0 * std::cos(a), 50000.0 + 44000.0 * std::sin(a));
  leader(75000.0, 4000.0, 75000.0, 0.0);                  // drawn twice
  drawing.line(50000.0, 0.0, 50000.0, 5000.0, "寸法線");  // a line on another layer
  drawing.text(20000.0, 2000.0, "No.1");
  return road;
}

// A road along the x axis from -10 m to 100 m, then a quarter arc of 50 m
// radius to the left: two lines (one drawn backwards) and the arc. Station
// circles on 測点円 every 20 m from 0 (No.0 inside the first line), a
// manhole circle on the road on another layer, leaders on 引出線, and a text
// that is not a label.
class SmallRoadTest : public LabelAllTest {
 protected:
  void SetUp() override {
    writeLayerList("CL,道路中心線\nHIKIDASHI,引出線\n");
    road_ = buildSmallRoad(drawing_);
    firstLine_ = road_.firstLine;
    circles_ = road_.circles;
    leaders_ = road_.leaders;
  }

  std::vector<std::string> picks() const { return {handleOf(firstLine_), handleOf(circles_[0])}; }

  DrawingBuilder drawing_;
  SmallRoad road_;
  AcDbObjectId firstLine_;
  std::vector<AcDbObjectId> circles_;
  std::vector<AcDbObjectId> leaders_;
};

TEST_F(SmallRoadTest, LabelsEveryLeaderInOrderAlongTheRoadAndReportsTheRest) {
  CommandRun result = run(drawing_.database(), "TAVALL", picks());
  std::vector<Label> labels = labelsOf(drawing_.database());
  std::vector<std::string> texts;
  for (const Label& label : labels) texts.push_back(label.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"No.1+13.456", "No.3+15.000", "No.6+10.000"}));

  std::vector<ReportRow> rows = report();
  ASSERT_EQ(rows.size(), 6u);
  std::vector<std::string> statuses;
  for (const ReportRow& row : rows) statuses.push_back(row.leader + " " + row.status);
  auto h = [&](int i) { return leaders_[static_cast<std::size_t>(i)].handle().toString(); };
  EXPECT_EQ(statuses, (std::vector<std::string>{h(1) + " no circle behind", h(0) + " labelled",
                                                h(2) + " labelled", h(5) + " already labelled",
                                                h(4) + " labelled", h(3) + " no foot"}));
  EXPECT_EQ(rows[1].label, "No.1+13.456");
  EXPECT_EQ(rows[1].station, "1");
  EXPECT_EQ(rows[1].plus, "13.456000");
  EXPECT_EQ(rows[1].footX, "33456.0000");
  EXPECT_EQ(rows[1].footY, "0.0000");
  EXPECT_EQ(rows[1].nearEnd, "0.0000");
  EXPECT_EQ(rows[1].circle, circles_[1].handle().toString());
  EXPECT_EQ(rows[1].road, firstLine_.handle().toString());
  EXPECT_EQ(rows[4].nearEnd, "3000.0000");
  EXPECT_EQ(rows[5].footX, "");  // no foot: nothing measured

  // The transcript: how many leaders come, then a line per label and per
  // leader left out (what a page counts to show progress), a summary.
  {
    const std::string count = "引き出し線 6 本を処理します\n";
    const std::size_t from = result.transcript.find(count);
    const std::size_t to = result.transcript.find("記入 3 件");
    ASSERT_NE(from, std::string::npos) << result.transcript;
    ASSERT_NE(to, std::string::npos) << result.transcript;
    ASSERT_LT(from, to);
    const std::string perLeader =
        result.transcript.substr(from + count.size(), to - from - count.size());
    EXPECT_EQ(std::count(perLeader.begin(), perLeader.end(), '\n'), 6) << perLeader;
  }
  EXPECT_NE(result.transcript.find("No.1+13.456 を記入しました (33456.000, 5000.000)"),
            std::string::npos)
      << result.transcript;
  EXPECT_NE(result.transcript.find("引き出し線 " + h(1) + ": 手前に測点の円がありません"),
            std::string::npos);
  EXPECT_NE(result.transcript.find("引き出し線 " + h(3) + ": 道路中心に直行する位置がありません"),
            std::string::npos);
  EXPECT_NE(result.transcript.find("引き出し線 " + h(5) + ": 記入済みです"), std::string::npos);
  EXPECT_NE(result.transcript.find("記入 3 件、記入済み 1 件、対象外 2 件 (引き出し線 6 本)"),
            std::string::npos);
  EXPECT_EQ(readBytes(work_.file(testing::kSettingsName)), kDefaultSettings);
}

// A leader whose foot is the station circle itself counts from that circle
// with the circle's own number, whichever way the element under it is drawn
// and also on a joint: the road behind the circle is the side of the start.
TEST_F(SmallRoadTest, ALeaderAtAStationCircleTakesThatCirclesNumber) {
  for (const double x : {40000.0, 80000.0, 100000.0}) {
    drawing_.line(x, 3000.0, x, 8000.0, "引出線");
  }
  run(drawing_.database(), "TAVALL", picks());
  std::vector<std::string> texts;
  for (const Label& label : labelsOf(drawing_.database())) texts.push_back(label.text);
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"No.1+13.456", "No.2+0.000", "No.3+15.000",
                                             "No.4+0.000", "No.5+0.000", "No.6+10.000"}));
}

TEST_F(SmallRoadTest, MatchesTavAndASecondRunAddsNothing) {
  run(drawing_.database(), "TAVALL", picks());
  std::vector<Label> all = labelsOf(drawing_.database());
  std::vector<ReportRow> rows = report();

  // The same drawing again, for TAV.
  DrawingBuilder forTav;
  buildSmallRoad(forTav);
  EXPECT_EQ(labelsOfTav(forTav.database(), rows, handleOf(firstLine_)), all);

  // A second TAVALL on the labelled drawing writes nothing and says why.
  CommandRun again = run(drawing_.database(), "TAVALL", picks());
  EXPECT_EQ(labelsOf(drawing_.database()).size(), all.size());
  EXPECT_NE(again.transcript.find("記入 0 件、記入済み 4 件、対象外 2 件 (引き出し線 6 本)"),
            std::string::npos)
      << again.transcript;
}

TEST_F(SmallRoadTest, PicksTheEndBehindTheFirstCircleWhicheverElementIsPicked) {
  // The arc picked, and No.0 given by a point on it: the same labels.
  run(drawing_.database(), "TAVALL", {"150000,50000", "0,-500"});
  std::vector<std::string> texts;
  for (const Label& label : labelsOf(drawing_.database())) texts.push_back(label.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"No.1+13.456", "No.3+15.000", "No.6+10.000"}));
}

TEST_F(SmallRoadTest, TheFirstCircleMayStandAtTheRoadsOpenEnd) {
  // The far end of the arc carries a circle: picked as "the first", it
  // turns the road round. Its own label counts are TAV's: the circle check
  // does not take a circle at a line's end, which here is none.
  AcDbObjectId atEnd = drawing_.circle(150000.0, 50000.0, 500.0, "測点円");
  run(drawing_.database(), "TAVALL", {handleOf(firstLine_), handleOf(atEnd)});
  std::vector<ReportRow> rows = report();
  ASSERT_EQ(rows.size(), 6u);
  // Reversed: the arc's leader comes first.
  EXPECT_EQ(rows[0].leader, leaders_[4].handle().toString());
}

TEST_F(SmallRoadTest, PickMistakesAreShownAndAskedAgainAndEscEndsTheRun) {
  CommandRun result = run(drawing_.database(), "TAVALL",
                          {handleOf(leaders_[0]), handleOf(firstLine_), handleOf(leaders_[0]),
                           handleOf(drawing_.circle(0, 90000, 10, "測点円")), "ESC"});
  EXPECT_NE(result.transcript.find("[注意] 道路中心ではありません。"), std::string::npos);
  EXPECT_NE(result.transcript.find("[注意] 選択したものは円ではありません。"), std::string::npos);
  EXPECT_NE(result.transcript.find("[注意] 円が道路中心上にありません。"), std::string::npos);
  EXPECT_TRUE(labelsOf(drawing_.database()).empty());
  EXPECT_EQ(readBytes(work_.file("TAVALL.csv")), std::nullopt);
  EXPECT_EQ(readBytes(work_.file(testing::kSettingsName)), kDefaultSettings);
}

TEST_F(SmallRoadTest, WithoutHikidashiTheLeaderLayerComesFromAPickedLeader) {
  writeLayerList("CL,道路中心線\nLEADER,引出線\n");
  CommandRun result = run(
      drawing_.database(), "TAVALL",
      {handleOf(circles_[0]), handleOf(leaders_[0]), handleOf(firstLine_), handleOf(circles_[0])});
  EXPECT_EQ(countOf(result.transcript, "引き出し線を1本指定してください。"), 2u)
      << result.transcript;
  EXPECT_EQ(labelsOf(drawing_.database()).size(), 3u);
}

TEST_F(SmallRoadTest, StartUpEndsAsTavDoes) {
  struct Case {
    const char* layerList;  // nullptr: no file
    const char* message;
  };
  const Case cases[] = {
      {nullptr, "[注意] レイヤファイル[C:\\work\\レイヤ名一覧.csv]が読込めません。"},
      {"HIKIDASHI,引出線\n",
       "[注意] レイヤファイル内に「道路中心」に対するキーワード[CL]がありません。"},
  };
  for (const Case& c : cases) {
    TempFolder work;
    if (c.layerList != nullptr) {
      writeBytes(work.file(testing::kLayerListName), host::text::utf8ToCp932(c.layerList));
    }
    CommandRun result = host::testing::runCommand(drawing_.database(), "TAVALL", "", work.path());
    EXPECT_NE(result.transcript.find(c.message), std::string::npos) << result.transcript;
    EXPECT_EQ(readBytes(work.file(testing::kSettingsName)), std::nullopt);
  }
  // Esc at the first prompt: the settings file is created as TAV creates it.
  run(drawing_.database(), "TAVALL", {"ESC"});
  EXPECT_EQ(readBytes(work_.file(testing::kSettingsName)), kDefaultSettings);
}

TEST_F(SmallRoadTest, AReportThatCannotBeWrittenIsNamedInAMessage) {
  // A folder where the report should go: the rename fails.
  std::filesystem::create_directory(work_.file("TAVALL.csv"));
  writeBytes(work_.file("TAVALL.csv/keep"), "x");
  CommandRun result = run(drawing_.database(), "TAVALL", picks());
  EXPECT_NE(result.transcript.find("[注意] ファイル[C:\\work\\TAVALL.csv]に書き込めません。"),
            std::string::npos)
      << result.transcript;
  EXPECT_EQ(labelsOf(drawing_.database()).size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(work_.file("TAVALL.csv.tmp")));
}

// --- Several roads on one layer. ---

// Two parallel roads 30 m apart along x (A at y = 0, B at y = 30 m, each
// 200 m of two lines, circles every 20 m on one layer), a side road C
// leaving A at x = 100 m toward -y, and leaders: three beside A (one from
// 12 m out, as from the edge of a wide road), two beside B
// (one of them between the roads, its far end halfway to A), one beside C
// near the junction, and one 1.6 km away whose perpendicular lands on A.
struct ThreeRoads {
  AcDbObjectId roadA, roadB;
  AcDbObjectId firstA, firstB;
  std::vector<AcDbObjectId> leadersA, leadersB;
  AcDbObjectId leaderC, farLeader;
};

ThreeRoads buildThreeRoads(DrawingBuilder& drawing) {
  ThreeRoads roads;
  roads.roadA = drawing.line(0.0, 0.0, 120000.0, 0.0, "CL");
  drawing.line(120000.0, 0.0, 200000.0, 0.0, "CL");
  drawing.line(200000.0, 30000.0, 90000.0, 30000.0, "CL");
  roads.roadB = drawing.line(90000.0, 30000.0, 0.0, 30000.0, "CL");
  drawing.line(100000.0, 0.0, 100000.0, -100000.0, "CL");
  for (int station = 0; station <= 10; ++station) {
    const AcDbObjectId a = drawing.circle(station * 20000.0, 0.0, 500.0, "STATION");
    const AcDbObjectId b = drawing.circle(station * 20000.0, 30000.0, 500.0, "STATION");
    if (station == 0) {
      roads.firstA = a;
      roads.firstB = b;
    }
  }
  roads.leadersA.push_back(drawing.line(35000.0, -3000.0, 35000.0, -6000.0, "LEADER"));
  roads.leadersA.push_back(drawing.line(151000.0, 3000.0, 151000.0, 6000.0, "LEADER"));
  // From the edge of a wide road, 12 m out.
  roads.leadersA.push_back(drawing.line(83000.0, -12000.0, 83000.0, -15000.0, "LEADER"));
  roads.leadersB.push_back(drawing.line(47000.0, 33000.0, 47000.0, 36000.0, "LEADER"));
  // Between the roads, reaching halfway to A.
  roads.leadersB.push_back(drawing.line(172000.0, 27000.0, 172000.0, 15000.0, "LEADER"));
  roads.leaderC = drawing.line(103000.0, -5000.0, 106000.0, -5000.0, "LEADER");
  roads.farLeader = drawing.line(60000.0, 1600000.0, 60000.0, 1603000.0, "LEADER");
  return roads;
}

class ThreeRoadsTest : public LabelAllTest {
 protected:
  void SetUp() override {
    writeLayerList("CL,CL\nHIKIDASHI,LEADER\n");
    roads_ = buildThreeRoads(drawing_);
  }
  // Each leader's status in the report, by handle.
  std::map<std::string, std::string> statuses() {
    std::map<std::string, std::string> byLeader;
    for (const ReportRow& row : report()) byLeader[row.leader] = row.status;
    return byLeader;
  }
  static std::string hex(AcDbObjectId id) { return id.handle().toString(); }

  DrawingBuilder drawing_;
  ThreeRoads roads_;
};

TEST_F(ThreeRoadsTest, EachRoadLabelsItsOwnLeadersOnly) {
  CommandRun a =
      run(drawing_.database(), "TAVALL", {handleOf(roads_.roadA), handleOf(roads_.firstA)});
  std::map<std::string, std::string> status = statuses();
  EXPECT_EQ(status[hex(roads_.leadersA[0])], "labelled");
  EXPECT_EQ(status[hex(roads_.leadersA[1])], "labelled");
  EXPECT_EQ(status[hex(roads_.leadersA[2])], "labelled");
  EXPECT_EQ(status[hex(roads_.leadersB[0])], "another road is nearer");
  EXPECT_EQ(status[hex(roads_.leadersB[1])], "another road is nearer");
  EXPECT_EQ(status[hex(roads_.leaderC)], "another road is nearer");
  EXPECT_EQ(status[hex(roads_.farLeader)], "too far from the road");
  EXPECT_NE(
      a.transcript.find("引き出し線 " + hex(roads_.farLeader) + ": 道路中心から離れすぎています"),
      std::string::npos)
      << a.transcript;
  EXPECT_NE(a.transcript.find("引き出し線 " + hex(roads_.leaderC) +
                              ": ほかの道路中心のほうが近くにあります"),
            std::string::npos);
  std::vector<std::string> texts;
  for (const Label& label : labelsOf(drawing_.database())) texts.push_back(label.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"No.1+15.000", "No.4+3.000", "No.7+11.000"}));
  {
    // The same labels as TAV's with the same picks, on a copy.
    DrawingBuilder forTav;
    buildThreeRoads(forTav);
    EXPECT_EQ(labelsOfTav(forTav.database(), report(), handleOf(roads_.roadA)),
              labelsOf(drawing_.database()));
  }

  // Road B picked from its far end's side: its own two leaders.
  run(drawing_.database(), "TAVALL", {handleOf(roads_.roadB), handleOf(roads_.firstB)});
  status = statuses();
  EXPECT_EQ(status[hex(roads_.leadersB[0])], "labelled");
  EXPECT_EQ(status[hex(roads_.leadersB[1])], "labelled");
  EXPECT_EQ(status[hex(roads_.leadersA[0])], "another road is nearer");
  EXPECT_EQ(status[hex(roads_.leadersA[1])], "another road is nearer");
  EXPECT_EQ(status[hex(roads_.leadersA[2])], "another road is nearer");
  EXPECT_EQ(status[hex(roads_.farLeader)], "too far from the road");
  texts.clear();
  for (const Label& label : labelsOf(drawing_.database())) texts.push_back(label.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"No.1+15.000", "No.4+3.000", "No.7+11.000",
                                             "No.2+7.000", "No.8+12.000"}));
}

// --- A ring road, ticks across the road, a road past any station. ---

// A ring of four tangent quarter arcs of 100 m radius round the origin,
// stations every 20 m counter-clockwise from No.0 at (100 m, 0), leaders
// outside the ring at the given distances along it.
struct RingRoad {
  std::vector<AcDbObjectId> arcs;  // from 0, 90, 180 and 270 degrees
  AcDbObjectId first;
};

// As one closed polyline of four bulged segments instead (`way` 1
// counter-clockwise, -1 clockwise; the stations run the way it is drawn).
RingRoad buildRingRoad(DrawingBuilder& drawing, const std::vector<double>& leadersAt,
                       bool polyline = false, int way = 1) {
  RingRoad ring;
  const double radius = 100000.0;
  if (polyline) {
    const double bulge = way * std::tan(kPi / 8.0);
    ring.arcs.push_back(drawing.polyline({{radius, 0.0, bulge},
                                          {0.0, way * radius, bulge},
                                          {-radius, 0.0, bulge},
                                          {0.0, -way * radius, bulge}},
                                         true, "CL"));
  } else {
    for (int quarter = 0; quarter < 4; ++quarter) {
      ring.arcs.push_back(
          drawing.arc(0.0, 0.0, radius, quarter * kPi / 2.0, (quarter + 1) * kPi / 2.0, "CL"));
    }
  }
  for (double s = 0.0; s < 2.0 * kPi * radius; s += 20000.0) {
    const AcDbObjectId id = drawing.circle(radius * std::cos(s / radius),
                                           way * radius * std::sin(s / radius), 500.0, "STATION");
    if (ring.first.isNull()) ring.first = id;
  }
  for (double s : leadersAt) {
    const double a = way * s / radius;
    drawing.line(103000.0 * std::cos(a), 103000.0 * std::sin(a), 106000.0 * std::cos(a),
                 106000.0 * std::sin(a), "LEADER");
  }
  return ring;
}

class RoadShapesTest : public LabelAllTest {
 protected:
  void SetUp() override { writeLayerList("CL,CL\nHIKIDASHI,LEADER\n"); }
  static std::vector<std::string> textsOf(AcDbDatabase& database) {
    std::vector<std::string> texts;
    for (const Label& label : labelsOf(database)) texts.push_back(label.text);
    return texts;
  }
};

// Once round from the first circle, the way the road is drawn, whichever
// arc is picked; a leader just short of the first circle is past the last.
TEST_F(RoadShapesTest, ARingRoadIsCountedOnceRoundFromTheFirstCircle) {
  // 158 m and 316 m lie just past a quarter's end (157.08 m, 314.16 m),
  // their circles just before it: the way back crosses where the ring is
  // cut for some picks.
  const std::vector<double> at = {3000.0,   130000.0, 158000.0, 165000.0,
                                  316000.0, 400000.0, 625000.0, 628000.0};
  const std::vector<std::string> expected = {"No.0+3.000",  "No.6+10.000",  "No.7+18.000",
                                             "No.8+5.000",  "No.15+16.000", "No.20+0.000",
                                             "No.31+5.000", "No.31+8.000"};
  for (int pick : {0, 1, 2, 3}) {
    SCOPED_TRACE(pick);
    DrawingBuilder drawing;
    const RingRoad ring = buildRingRoad(drawing, at);
    CommandRun result =
        run(drawing.database(), "TAVALL",
            {handleOf(ring.arcs[static_cast<std::size_t>(pick)]), handleOf(ring.first)});
    EXPECT_EQ(textsOf(drawing.database()), expected);
    EXPECT_NE(result.transcript.find("道路中心は閉じています。"), std::string::npos)
        << result.transcript;
    EXPECT_NE(result.transcript.find("記入 8 件、記入済み 0 件、対象外 0 件"), std::string::npos);
  }
  for (int way : {1, -1}) {
    SCOPED_TRACE(way == 1 ? "closed polyline, counter-clockwise" : "closed polyline, clockwise");
    DrawingBuilder drawing;
    const RingRoad ring = buildRingRoad(drawing, at, true, way);
    run(drawing.database(), "TAVALL", {handleOf(ring.arcs[0]), handleOf(ring.first)});
    EXPECT_EQ(textsOf(drawing.database()), expected);
  }
}

// A tick drawn across the road, its midpoint on the centre line: the label
// lies along the tick, at its end, as along any other leader.
TEST_F(RoadShapesTest, ATickAcrossTheRoadGivesTheLabelItsDirection) {
  struct Case {
    double angle;  // of the tick to the road
    double rotation;
  };
  for (const Case& c :
       {Case{kPi / 2.0, -kPi / 2.0}, Case{kPi / 6.0, kPi / 6.0}, Case{-kPi / 3.0, -kPi / 3.0}}) {
    SCOPED_TRACE(c.angle);
    DrawingBuilder drawing;
    drawing.line(0.0, 0.0, 200000.0, 0.0, "CL");
    const AcDbObjectId first = drawing.circle(0.0, 0.0, 500.0, "STATION");
    for (int station = 1; station <= 10; ++station) {
      drawing.circle(station * 20000.0, 0.0, 500.0, "STATION");
    }
    const double dx = 1500.0 * std::cos(c.angle), dy = 1500.0 * std::sin(c.angle);
    drawing.line(50000.0 - dx, -dy, 50000.0 + dx, dy, "LEADER");
    run(drawing.database(), "TAVALL", {"100000,0", handleOf(first)});
    const std::vector<Label> labels = labelsOf(drawing.database());
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].text, "No.2+10.000");
    EXPECT_NEAR(labels[0].rotation, c.rotation, 1e-9);
    EXPECT_NEAR(labels[0].x, 50000.0 + dx, 1e-6);
    EXPECT_NEAR(labels[0].y, dy, 1e-6);
  }
}

// A ramp leaving the main road tangentially at x = 100 m: the main road
// goes on straight, the ramp curves left (radius 300 m) for 150 m, station
// circles every 20 m along each from the trunk's start. The run follows one
// branch (the first continuation in drawing order) and labels its leaders
// with their stations along it; the other branch's leader is left out.
TEST_F(RoadShapesTest, AtAForkOnlyTheBranchFollowedIsLabelled) {
  const double radius = 300000.0;
  for (bool rampFirst : {false, true}) {
    SCOPED_TRACE(rampFirst ? "ramp drawn first" : "main road drawn first");
    DrawingBuilder drawing;
    const AcDbObjectId trunk = drawing.line(0.0, 0.0, 100000.0, 0.0, "CL");
    auto ramp = [&] {
      drawing.arc(100000.0, radius, radius, 1.5 * kPi, 1.5 * kPi + 150000.0 / radius, "CL");
    };
    if (rampFirst) ramp();
    drawing.line(100000.0, 0.0, 300000.0, 0.0, "CL");
    if (!rampFirst) ramp();
    AcDbObjectId first;
    for (int station = 0; station <= 15; ++station) {
      const AcDbObjectId id = drawing.circle(station * 20000.0, 0.0, 500.0, "STATION");
      if (station == 0) first = id;
    }
    auto onRamp = [&](double s, double offset, double& x, double& y) {
      const double a = 1.5 * kPi + s / radius;
      x = 100000.0 + (radius + offset) * std::cos(a);
      y = radius + (radius + offset) * std::sin(a);
    };
    for (int station = 6; station <= 12; ++station) {
      double x = 0.0, y = 0.0;
      onRamp(station * 20000.0 - 100000.0, 0.0, x, y);
      drawing.circle(x, y, 500.0, "STATION");
    }
    drawing.line(50000.0, -3000.0, 50000.0, -6000.0, "LEADER");
    const AcDbObjectId onMain = drawing.line(213000.0, -3000.0, 213000.0, -6000.0, "LEADER");
    double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
    onRamp(113000.0, 3000.0, x1, y1);  // outside the curve, toward the main road
    onRamp(113000.0, 6000.0, x2, y2);
    const AcDbObjectId onBranch = drawing.line(x1, y1, x2, y2, "LEADER");
    run(drawing.database(), "TAVALL", {handleOf(trunk), handleOf(first)});
    EXPECT_EQ(textsOf(drawing.database()),
              (std::vector<std::string>{"No.2+10.000", "No.10+13.000"}));
    std::map<std::string, std::string> status;
    for (const ReportRow& row : report()) status[row.leader] = row.status;
    const AcDbObjectId leftOut = rampFirst ? onMain : onBranch;
    EXPECT_NE(status[leftOut.handle().toString()], "labelled");
    EXPECT_NE(status[leftOut.handle().toString()], "");
  }
}

// A road that starts at a real corner, where the line before it goes on:
// the count starts at the corner, and the run says so, per leader too.
TEST_F(RoadShapesTest, ACountStartingWhereAnotherElementGoesOnSaysWhere) {
  DrawingBuilder drawing;
  drawing.line(0.0, 0.0, 100000.0, 0.0, "CL");
  const double c = std::cos(10.0 * kPi / 180.0), sn = std::sin(10.0 * kPi / 180.0);
  const AcDbObjectId after =
      drawing.line(100000.0, 0.0, 100000.0 + 100000.0 * c, 100000.0 * sn, "CL");
  AcDbObjectId first;
  for (int station = 0; station <= 5; ++station) {
    const AcDbObjectId id =
        drawing.circle(100000.0 + station * 20000.0 * c, station * 20000.0 * sn, 500.0, "STATION");
    if (station == 0) first = id;
  }
  drawing.line(100000.0 + 30000.0 * c - 3000.0 * sn, 30000.0 * sn + 3000.0 * c,
               100000.0 + 30000.0 * c - 6000.0 * sn, 30000.0 * sn + 6000.0 * c, "LEADER");
  CommandRun result = run(drawing.database(), "TAVALL", {handleOf(after), handleOf(first)});
  EXPECT_EQ(textsOf(drawing.database()), (std::vector<std::string>{"No.1+10.000"}));
  EXPECT_NE(result.transcript.find("測点番号は (100000.000, 0.000) から数えています。"),
            std::string::npos)
      << result.transcript;
  const std::vector<ReportRow> rows = report();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].fromX, "100000.0000");
  EXPECT_EQ(rows[0].fromY, "0.0000");
}

// Station marks drawn as blocks of a symbol library: a block whose circle
// lies 3 m off its base point, inserted turned and scaled at the even
// stations and mirrored at the odd ones. TAVALL counts them as circles,
// the first picked as one.
TEST_F(RoadShapesTest, StationMarksDrawnAsBlocksAreCounted) {
  using Tags = std::vector<dxftest::PlainTag>;
  auto fixed = [](double v) { return shortest(v); };
  Tags tags = {{0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"},  {8, "0"},       {2, "SOKU"},
               {70, "0"},      {10, "0"},     {20, "0"},     {30, "0"},      {3, "SOKU"},
               {0, "CIRCLE"},  {8, "0"},      {10, "3000"},  {20, "0"},      {30, "0"},
               {40, "500"},    {0, "ENDBLK"}, {0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}};
  auto line = [&](double x1, double y1, double x2, double y2, const char* layer) {
    tags.insert(tags.end(), {{0, "LINE"},
                             {8, layer},
                             {10, fixed(x1)},
                             {20, fixed(y1)},
                             {30, "0"},
                             {11, fixed(x2)},
                             {21, fixed(y2)},
                             {31, "0"}});
  };
  line(0.0, 0.0, 200000.0, 0.0, "CL");
  for (int station = 0; station <= 10; ++station) {
    const double x = station * 20000.0;
    const bool even = station % 2 == 0;
    // Even: turned 90 degrees and doubled, the circle 6 m above the base
    // point; odd: mirrored, the circle 3 m before it.
    tags.insert(tags.end(), {{0, "INSERT"},
                             {8, "STATION"},
                             {2, "SOKU"},
                             {10, fixed(even ? x : x + 3000.0)},
                             {20, fixed(even ? -6000.0 : 0.0)},
                             {30, "0"},
                             {41, even ? "2" : "-1"},
                             {42, even ? "2" : "1"},
                             {43, "1"},
                             {50, even ? "90" : "0"}});
  }
  line(35000.0, 3000.0, 35000.0, 6000.0, "LEADER");
  line(127000.0, -3000.0, 127000.0, -6000.0, "LEADER");
  tags.insert(tags.end(), {{0, "ENDSEC"}, {0, "EOF"}});
  AcDbDatabase database;
  host::dxf::Diagnostics diagnostics;
  auto drawing = host::dxf::readDxf(dxftest::dxfText(tags), "marks.dxf", database, diagnostics);
  ASSERT_TRUE(drawing) << diagnostics.error;
  // No.0 picked on the circle it shows (radius 1 m there).
  CommandRun result = run(database, "TAVALL", {"100000,0", "0,1000"});
  EXPECT_EQ(textsOf(database), (std::vector<std::string>{"No.1+15.000", "No.6+7.000"}))
      << result.transcript;
}

// A road element reaching 1e20 mm: labels near its start as on any road,
// and a leader past station 9999 is left out with the reason.
TEST_F(RoadShapesTest, AStationPastAnyNumberIsLeftOutWithTheReason) {
  DrawingBuilder drawing;
  drawing.line(0.0, 0.0, 1e20, 0.0, "CL");
  const AcDbObjectId first = drawing.circle(0.0, 0.0, 500.0, "STATION");
  drawing.circle(20000.0, 0.0, 500.0, "STATION");
  drawing.circle(5e19, 0.0, 500.0, "STATION");
  drawing.line(30000.0, 3000.0, 30000.0, 6000.0, "LEADER");
  const AcDbObjectId past = drawing.line(5e19 + 30000.0, 3000.0, 5e19 + 30000.0, 6000.0, "LEADER");
  CommandRun result = run(drawing.database(), "TAVALL", {"10000,0", handleOf(first)});
  EXPECT_EQ(textsOf(drawing.database()), (std::vector<std::string>{"No.1+10.000"}));
  std::map<std::string, std::string> status;
  for (const ReportRow& row : report()) status[row.leader] = row.status;
  EXPECT_EQ(status[past.handle().toString()], "station out of range");
  EXPECT_NE(result.transcript.find("引き出し線 " + past.handle().toString() +
                                   ": 測点番号が 0 から 9999 の範囲にありません"),
            std::string::npos)
      << result.transcript;
}

// --- Generated roads: TAVALL against TAV with the same picks. ---

// A road drawn the way users draw one: survey coordinates (tens of
// kilometres from the origin), lines cut at every station so that a vertex
// stands at each circle, arcs as arc entities, leaders on both sides, one of
// them drawn twice.
void surveyRoad(DrawingBuilder& drawing, AcDbObjectId& picked, AcDbObjectId& first,
                bool polylines) {
  Curve curve(-35250000.0, 12125000.0, 0.61);
  for (int i = 0; i < 6; ++i) {
    curve.addStraight(90000.0 + 13000.0 * i);
    curve.addArc(400000.0 + 150000.0 * i, 60000.0, i % 2 == 0 ? 1 : -1);
  }
  for (const Curve::Piece& piece : curve.pieces()) {
    if (!piece.isArc) {
      double s = piece.startS;
      const double end = piece.startS + piece.length;
      while (s < end) {
        const double next = std::min(end, (std::floor(s / 20000.0) + 1.0) * 20000.0);
        const Curve::Pose a = curve.at(s), b = curve.at(next);
        AcDbObjectId id = polylines ? drawing.polyline({{a.x, a.y}, {b.x, b.y}}, false, "CL")
                                    : drawing.line(a.x, a.y, b.x, b.y, "CL");
        if (picked.isNull()) picked = id;
        s = next;
      }
    } else {
      const Curve::Point c = Curve::centre(piece);
      const Curve::Pose a = piece.start, b = curve.at(piece.startS + piece.length);
      double angleA = std::atan2(a.y - c.y, a.x - c.x), angleB = std::atan2(b.y - c.y, b.x - c.x);
      if (angleA < 0) angleA += 2 * kPi;
      if (angleB < 0) angleB += 2 * kPi;
      if (piece.turn > 0) {
        drawing.arc(c.x, c.y, piece.radius, angleA, angleB, "CL");
      } else {
        drawing.arc(c.x, c.y, piece.radius, angleB, angleA, "CL");
      }
    }
  }
  for (double s = 0.0; s <= curve.length(); s += 20000.0) {
    const Curve::Pose p = curve.at(s);
    AcDbObjectId id = drawing.circle(p.x, p.y, 1000.0, "STATION");
    if (first.isNull()) first = id;
  }
  int side = 1;
  for (double s = 7300.0; s < curve.length(); s += 17900.0, side = -side) {
    const Curve::Pose p = curve.at(s);
    const double nx = -std::sin(p.heading) * side, ny = std::cos(p.heading) * side;
    drawing.line(p.x + 3000.0 * nx, p.y + 3000.0 * ny, p.x + 6000.0 * nx, p.y + 6000.0 * ny,
                 "LEADER");
    if (s < 30000.0) {
      drawing.line(p.x + 3000.0 * nx, p.y + 3000.0 * ny, p.x + 6000.0 * nx, p.y + 6000.0 * ny,
                   "LEADER");
    }
  }
}

class GeneratedRoadTest : public LabelAllTest {
 protected:
  void SetUp() override { writeLayerList("CL,CL\nHIKIDASHI,LEADER\n"); }

  // TAVALL on one database, TAV with its picks on another holding the same
  // drawing; then TAVALL again on the first.
  void compare(AcDbDatabase& forAll, AcDbDatabase& forTav, const std::string& road,
               const std::string& circle) {
    run(forAll, "TAVALL", {road, circle});
    const std::vector<Label> all = labelsOf(forAll);
    const std::vector<ReportRow> rows = report();
    std::size_t labelled = 0;
    for (const ReportRow& row : rows) labelled += row.status == "labelled" ? 1 : 0;
    EXPECT_EQ(all.size(), labelled);
    EXPECT_GT(labelled, rows.size() / 2);
    const std::vector<Label> tav = labelsOfTav(forTav, rows, road);
    ASSERT_EQ(tav.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(tav[i], all[i]) << "label " << i;

    CommandRun again = run(forAll, "TAVALL", {road, circle});
    EXPECT_EQ(labelsOf(forAll).size(), all.size());
    EXPECT_NE(again.transcript.find("記入 0 件"), std::string::npos);
  }
};

TEST_F(GeneratedRoadTest, BenchmarkRoadsOfLinesArcsAndBulgedPolylines) {
  for (std::uint32_t seed : {20261220u, 7u, 1234567u}) {
    SCOPED_TRACE(seed);
    bench::RoadDrawingRecipe recipe;
    recipe.roadElements = 160;
    recipe.seed = seed;
    const bench::RoadDrawing drawing = bench::generateRoadDrawing(recipe);
    AcDbDatabase forAll, forTav;
    host::dxf::Diagnostics diagnostics;
    auto a = host::dxf::readDxf(drawing.dxf, "road.dxf", forAll, diagnostics);
    auto b = host::dxf::readDxf(drawing.dxf, "road.dxf", forTav, diagnostics);
    ASSERT_TRUE(a && b) << diagnostics.error;
    char road[40];
    std::snprintf(road, sizeof road, "handle:%llX",
                  static_cast<unsigned long long>(drawing.picks.roadElementHandle));
    // The circle the benchmark label counts from: the end behind it is the start.
    std::string circle;
    {
      HostAccess access;
      auto* modelSpace = static_cast<AcDbBlockTableRecord*>(forAll.modelSpaceId().hostObject());
      for (const AcDbObjectId& id : modelSpace->entityIds()) {
        const auto* object = id.hostObject();
        if (!object->isKindOf(AcDbCircle::desc())) continue;
        const AcGePoint3d c = static_cast<const AcDbCircle*>(object)->center();
        if (std::hypot(c.x - drawing.picks.circleX, c.y - drawing.picks.circleY) < 1.0) {
          circle = handleOf(id);
        }
      }
    }
    ASSERT_FALSE(circle.empty());
    compare(forAll, forTav, road, circle);
  }
}

TEST_F(GeneratedRoadTest, SurveyCoordinatesWithAVertexAtEveryStation) {
  for (bool polylines : {false, true}) {
    SCOPED_TRACE(polylines ? "polylines" : "lines");
    DrawingBuilder forAll, forTav;
    AcDbObjectId pickedA, firstA, pickedB, firstB;
    surveyRoad(forAll, pickedA, firstA, polylines);
    surveyRoad(forTav, pickedB, firstB, polylines);
    ASSERT_EQ(handleOf(pickedA), handleOf(pickedB));
    compare(forAll.database(), forTav.database(), handleOf(pickedA), handleOf(firstA));
  }
}

// The drawings of every class of the ground-truth generator (survey
// coordinates, a vertex at every station, compound and reverse curves,
// near-axis straights, rounded coordinates, joints at stations, duplicates,
// a real corner, ...), TAVALL from the road's No.0: every label it writes
// is the station behind the leader's foot as laid out, and the same as
// TAV's with the same picks; past a corner, nothing.
// The classes whose drawings hold one road of one smooth run.
constexpr bench::RoadClass kOneRunClasses[] = {
    bench::RoadClass::kSurvey,          bench::RoadClass::kStationVertices,
    bench::RoadClass::kCompoundReverse, bench::RoadClass::kNearAxis,
    bench::RoadClass::kRounded,         bench::RoadClass::kJoints,
    bench::RoadClass::kDuplicates,      bench::RoadClass::kClothoidChords,
    bench::RoadClass::kClosedRoad,      bench::RoadClass::kEverything};

TEST_F(GeneratedRoadTest, EveryLabelOfEveryRoadClassIsTheTruthAndTavs) {
  for (bench::RoadClass roadClass : bench::allRoadClasses()) {
    // Rings in each of their four forms.
    const std::uint32_t lastSeed = roadClass == bench::RoadClass::kClosedRoad ? 104 : 102;
    for (std::uint32_t seed = 101; seed <= lastSeed; ++seed) {
      const std::string what =
          std::string(bench::roadClassName(roadClass)) + " seed " + std::to_string(seed);
      SCOPED_TRACE(what);
      const bench::RoadPlan plan = bench::generateRoadPlan(roadClass, seed);
      ASSERT_FALSE(plan.labels.empty());
      char settings[120];
      std::snprintf(settings, sizeof settings, "HYOUJI_KETA,3\nEPS,%.6f\nSCALE,%.6f\n", plan.eps,
                    plan.scale);
      writeBytes(work_.file(testing::kSettingsName), settings);
      const std::string dxf = bench::roadPlanDxf(plan);
      AcDbDatabase forAll, forTav;
      host::dxf::Diagnostics diagnostics;
      auto a = host::dxf::readDxf(dxf, "plan.dxf", forAll, diagnostics);
      auto b = host::dxf::readDxf(dxf, "plan.dxf", forTav, diagnostics);
      ASSERT_TRUE(a && b) << diagnostics.error;
      // An element of No.0's road: one a label counting from No.0 is picked
      // on, else the one under the leader nearest the road's start.
      // (Of the road's own leaders where a second road has its own.)
      const bench::LabelTruth* nearest = &plan.labels.front();
      for (const bench::LabelTruth& truth : plan.labels) {
        if (truth.road == 0 && truth.footChainage < nearest->footChainage) nearest = &truth;
      }
      for (const bench::LabelTruth& truth : plan.labels) {
        if (truth.road == 0 && truth.circleHandle == plan.startCircleHandle && !truth.refused) {
          nearest = &truth;
        }
      }
      char road[40], circle[40];
      std::snprintf(road, sizeof road, "handle:%llX",
                    static_cast<unsigned long long>(nearest->roadHandle));
      std::snprintf(circle, sizeof circle, "handle:%llX",
                    static_cast<unsigned long long>(plan.startCircleHandle));
      const bool oneRun =
          std::count(std::begin(kOneRunClasses), std::end(kOneRunClasses), roadClass) > 0;
      run(forAll, "TAVALL", {road, circle});
      const std::vector<ReportRow> rows = report();
      ASSERT_EQ(rows.size(), plan.labels.size());
      std::size_t labelled = 0;
      for (const ReportRow& row : rows) {
        const bench::LabelTruth* truth = nullptr;
        for (const bench::LabelTruth& t : plan.labels) {
          char hex[24];
          std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(t.leaderHandle));
          if (row.leader == hex) truth = &t;
        }
        ASSERT_NE(truth, nullptr) << row.leader;
        if (row.status != "labelled") {
          // On a road of one smooth run every leader is the road's; where a
          // class has more (a corner, ...) the others are left out.
          EXPECT_FALSE(oneRun) << row.leader << " " << row.status << ": " << truth->what;
          continue;
        }
        ++labelled;
        // In metres: the plan's drawing units per metre are truth->metre.
        // The label is the foot's distance from the road's start, counted
        // from a circle behind it: on a road of one run with a circle every
        // 20 m the one just behind; past a fork, the last the branch has.
        const double footMetres = truth->footChainage / truth->metre;
        const double plusMetres = std::stod(row.plus);
        EXPECT_NEAR(20.0 * std::stoi(row.station) + plusMetres, footMetres,
                    0.0005 + 1e-12 * footMetres)
            << row.label << ": " << truth->what;
        EXPECT_GE(plusMetres, -0.0005) << row.label << ": " << truth->what;
        if (oneRun) {
          const int station = static_cast<int>((footMetres + 0.001) / 20.0);
          EXPECT_EQ(row.station, std::to_string(station)) << row.label << ": " << truth->what;
        }
      }
      EXPECT_GT(labelled, 0u);
      typeEveryNumber_ = roadClass == bench::RoadClass::kClosedRoad;
      EXPECT_EQ(labelsOfTav(forTav, rows, road, oneRun), labelsOf(forAll));
      typeEveryNumber_ = false;
    }
  }
}

// A ramp leaving the road tangentially, drawn in either order, with
// leaders on both branches everywhere near the diverge, on both sides, some
// not quite square: TAVALL from No.0 says at which fork it follows which
// branch, labels that branch's leaders right and leaves the other's out
// with the reason; a leader near both branches may be left out, saying so.
TEST_F(GeneratedRoadTest, AtADivergeOneBranchIsLabelledAndTheOthersLeadersLeftOut) {
  std::size_t labelled = 0, otherBranch = 0, atFork = 0, leaders = 0;
  std::size_t followedRamp = 0;
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const bench::RoadPlan plan = bench::generateRoadPlan(bench::RoadClass::kDivergingRamp, seed);
    char settings[120];
    std::snprintf(settings, sizeof settings, "HYOUJI_KETA,3\nEPS,%.6f\nSCALE,%.6f\n", plan.eps,
                  plan.scale);
    writeBytes(work_.file(testing::kSettingsName), settings);
    const std::string dxf = bench::roadPlanDxf(plan);
    AcDbDatabase forAll;
    host::dxf::Diagnostics diagnostics;
    ASSERT_TRUE(host::dxf::readDxf(dxf, "plan.dxf", forAll, diagnostics)) << diagnostics.error;
    // Picked where the main road leader nearest its start is picked: before
    // the diverge (the road forks ahead) or past it (the ramp merges behind).
    const bench::LabelTruth* picked = nullptr;
    for (const bench::LabelTruth& truth : plan.labels) {
      if (truth.branch == 0 && (picked == nullptr || truth.footChainage < picked->footChainage)) {
        picked = &truth;
      }
    }
    ASSERT_NE(picked, nullptr);
    char road[40], circle[40];
    std::snprintf(road, sizeof road, "handle:%llX",
                  static_cast<unsigned long long>(picked->roadHandle));
    std::snprintf(circle, sizeof circle, "handle:%llX",
                  static_cast<unsigned long long>(plan.startCircleHandle));
    const CommandRun result = run(forAll, "TAVALL", {road, circle});
    const std::vector<ReportRow> rows = report();
    // Which branch the run follows: the one whose leaders it labels.
    int followed = -1;
    for (const ReportRow& row : rows) {
      for (const bench::LabelTruth& t : plan.labels) {
        char hex[24];
        std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(t.leaderHandle));
        if (row.leader == hex && row.status == "labelled" &&
            t.footChainage > picked->footChainage &&
            std::string(t.what).find("past the diverge") != std::string::npos) {
          followed = 0;
        }
        if (row.leader == hex && row.status == "labelled" && t.branch == 1) followed = 1;
      }
    }
    if (followed == 1) ++followedRamp;
    // The fork and the branch followed are named.
    EXPECT_NE(result.transcript.find("分岐点 ("), std::string::npos) << picked->what << "\n"
                                                                     << plan.summary << "\n"
                                                                     << result.transcript;
    EXPECT_NE(result.transcript.find("の枝をたどります"), std::string::npos);
    for (const ReportRow& row : rows) {
      const bench::LabelTruth* truth = nullptr;
      for (const bench::LabelTruth& t : plan.labels) {
        char hex[24];
        std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(t.leaderHandle));
        if (row.leader == hex) truth = &t;
      }
      ASSERT_NE(truth, nullptr) << row.leader;
      ++leaders;
      if (row.status == "labelled") {
        ++labelled;
        const double footMetres = truth->footChainage / truth->metre;
        EXPECT_NEAR(20.0 * std::stoi(row.station) + std::stod(row.plus), footMetres,
                    0.0005 + 1e-12 * footMetres)
            << row.label << ": " << truth->what;
        continue;
      }
      if (row.status == "near both branches") {
        ++atFork;
        EXPECT_TRUE(truth->nearOtherBranch) << truth->what;
        continue;
      }
      if (row.status == "other branch") ++otherBranch;
      // A leader of the branch followed is labelled, unless near both;
      // one of the other branch is left out as such, or has no foot.
      const bool mainBeforeTheFork =
          truth->branch == 0 && truth->footChainage <= picked->footChainage;
      if (followed >= 0 && (truth->branch == followed || mainBeforeTheFork)) {
        ADD_FAILURE() << row.leader << " left out (" << row.status << "): " << truth->what;
      } else {
        EXPECT_TRUE(row.status == "other branch" || row.status == "no foot" ||
                    row.status == "too far from the road")
            << row.leader << " " << row.status << ": " << truth->what;
      }
    }
  }
  std::printf(
      "diverging ramps: %zu leaders, %zu labelled, %zu left out as the other branch's, "
      "%zu as near both branches; the ramp followed in %zu of 30\n",
      leaders, labelled, otherBranch, atFork, followedRamp);
}

// Two roads on one layer, each with its circles from its own No.0 and its
// own leaders: a side road meeting the road at a T, a road 30 m beside it.
// TAVALL from each road's No.0 labels that road's leaders, right, and none
// of the other's; a leader it leaves out is given the reason.
TEST_F(GeneratedRoadTest, TwoRoadsOnOneLayerEachLabelsItsOwnLeadersOnly) {
  for (bench::RoadClass roadClass :
       {bench::RoadClass::kTJunction, bench::RoadClass::kParallelRoad}) {
    std::size_t own = 0, labelled = 0, leftOut = 0, sideStartsLeftOut = 0;
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
      const std::string what =
          std::string(bench::roadClassName(roadClass)) + " seed " + std::to_string(seed);
      SCOPED_TRACE(what);
      const bench::RoadPlan plan = bench::generateRoadPlan(roadClass, seed);
      ASSERT_NE(plan.secondRoadStartCircle, 0u);
      char settings[120];
      std::snprintf(settings, sizeof settings, "HYOUJI_KETA,3\nEPS,%.6f\nSCALE,%.6f\n", plan.eps,
                    plan.scale);
      writeBytes(work_.file(testing::kSettingsName), settings);
      const std::string dxf = bench::roadPlanDxf(plan);
      for (int roadIndex = 0; roadIndex < 2; ++roadIndex) {
        SCOPED_TRACE(roadIndex == 0 ? "the road" : "the second road");
        AcDbDatabase database;
        host::dxf::Diagnostics diagnostics;
        ASSERT_TRUE(host::dxf::readDxf(dxf, "plan.dxf", database, diagnostics));
        const bench::LabelTruth* picked = nullptr;
        for (const bench::LabelTruth& truth : plan.labels) {
          if (truth.road == roadIndex && !truth.refused &&
              (picked == nullptr || truth.footChainage < picked->footChainage)) {
            picked = &truth;
          }
        }
        ASSERT_NE(picked, nullptr);
        char road[40], circle[40];
        std::snprintf(road, sizeof road, "handle:%llX",
                      static_cast<unsigned long long>(picked->roadHandle));
        std::snprintf(circle, sizeof circle, "handle:%llX",
                      static_cast<unsigned long long>(roadIndex == 0 ? plan.startCircleHandle
                                                                     : plan.secondRoadStartCircle));
        const CommandRun result = run(database, "TAVALL", {road, circle});
        // The side road's No.0 on the road is not counted, and the run says so.
        char sideStart[40];
        std::snprintf(sideStart, sizeof sideStart,
                      "円 %llX: ", static_cast<unsigned long long>(plan.secondRoadStartCircle));
        if (result.transcript.find(sideStart) != std::string::npos) {
          EXPECT_EQ(roadClass, bench::RoadClass::kTJunction);
          EXPECT_EQ(roadIndex, 0);
          ++sideStartsLeftOut;
        }
        for (const ReportRow& row : report()) {
          const bench::LabelTruth* truth = nullptr;
          for (const bench::LabelTruth& t : plan.labels) {
            char hex[24];
            std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(t.leaderHandle));
            if (row.leader == hex) truth = &t;
          }
          ASSERT_NE(truth, nullptr) << row.leader;
          if (truth->road != roadIndex) {
            EXPECT_NE(row.status, "labelled") << row.label << ": " << truth->what;
            continue;
          }
          ++own;
          if (row.status != "labelled") {
            ++leftOut;
            EXPECT_TRUE(row.status == "another road is nearer" || truth->refused)
                << row.leader << " " << row.status << ": " << truth->what << "\n"
                << plan.summary;
            continue;
          }
          ++labelled;
          const double footMetres = truth->footChainage / truth->metre;
          EXPECT_NEAR(20.0 * std::stoi(row.station) + std::stod(row.plus), footMetres,
                      0.0005 + 1e-12 * footMetres)
              << row.label << ": " << truth->what << "\n"
              << plan.summary;
          EXPECT_EQ(row.station, std::to_string(static_cast<int>((footMetres + 0.001) / 20.0)))
              << row.label << ": " << truth->what << "\n"
              << plan.summary;
        }
      }
    }
    std::printf(
        "%s: %zu leaders of their own road, %zu labelled, %zu left out as another road "
        "is nearer; the side road's No.0 not counted on the road in %zu drawings\n",
        bench::roadClassName(roadClass), own, labelled, leftOut, sideStartsLeftOut);
  }
}

// A road that ends in a polyline with a kink (a break the walks stop at):
// a line, then a polyline straight on, a kink, and one more segment.
void kinkedRoad(DrawingBuilder& drawing, AcDbObjectId& line, AcDbObjectId& polyline,
                AcDbObjectId& first) {
  line = drawing.line(0.0, 0.0, 40000.0, 0.0, "CL");
  polyline = drawing.polyline({{40000.0, 0.0}, {60000.0, 0.0}, {80000.0, 0.0}, {90000.0, 10000.0}},
                              false, "CL");
  for (double x : {10000.0, 30000.0, 50000.0, 70000.0}) drawing.circle(x, 0.0, 500.0, "STATION");
  first = drawing.circle(10000.0, 0.0, 500.0, "STATION");
  for (double x : {20000.0, 45000.0, 65000.0, 78000.0}) {
    drawing.line(x, 3000.0, x, 6000.0, "LEADER");
  }
  // Beside the segment past the kink.
  drawing.line(83000.0, 7000.0, 85000.0, 5000.0, "LEADER");
}

TEST_F(GeneratedRoadTest, APolylineWithAKinkAtTheRoadsEndPickedOrNot) {
  for (bool pickPolyline : {false, true}) {
    SCOPED_TRACE(pickPolyline ? "polyline picked" : "line picked");
    DrawingBuilder forAll, forTav;
    AcDbObjectId line, polyline, first;
    kinkedRoad(forAll, line, polyline, first);
    kinkedRoad(forTav, line, polyline, first);
    const std::string road = handleOf(pickPolyline ? polyline : line);
    run(forAll.database(), "TAVALL", {road, handleOf(first)});
    const std::vector<Label> all = labelsOf(forAll.database());
    const std::vector<ReportRow> rows = report();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_GE(all.size(), 3u);
    EXPECT_EQ(labelsOfTav(forTav.database(), rows, road), all);
    if (!pickPolyline) {
      // Past the kink the leader has no foot on the road through the line.
      EXPECT_EQ(rows.back().status, "no foot");
    }
  }
}

// --- The bundled example. ---

TEST_F(LabelAllTest, TheExampleGetsTheLabelsOfItsScript) {
  const char* source = std::getenv("TAV_SOURCE_DIR");
  const std::string root = source != nullptr ? source : ".";
  writeLayerList("CL,道路中心\nHIKIDASHI,引出線\n");
  AcDbDatabase forAll, forTav;
  host::dxf::Diagnostics diagnostics;
  auto a = host::dxf::loadDxfFile(root + "/examples/road/road.dxf", forAll, diagnostics);
  auto b = host::dxf::loadDxfFile(root + "/examples/road/road.dxf", forTav, diagnostics);
  ASSERT_TRUE(a && b) << diagnostics.error;
  std::optional<std::string> script = readBytes(root + "/examples/road/road.scr");
  ASSERT_TRUE(script.has_value());
  // The script's first line is the command itself.
  const std::string responses = script->substr(script->find('\n') + 1);
  CommandRun byScript = host::testing::runCommand(forTav, "TAV", responses, work_.path());
  EXPECT_TRUE(byScript.faults.empty());
  run(forAll, "TAVALL", {"49500,0", "0,-500"});
  const std::vector<Label> tav = labelsOf(forTav);
  const std::vector<Label> all = labelsOf(forAll);
  ASSERT_EQ(all.size(), 7u);
  ASSERT_EQ(tav.size(), 7u);
  // Same texts and alignment points; the script clicked its own text points.
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].text, tav[i].text);
    EXPECT_EQ(all[i].alignX, tav[i].alignX);
    EXPECT_EQ(all[i].alignY, tav[i].alignY);
    EXPECT_NEAR(all[i].rotation, tav[i].rotation, 1e-9);
  }
}

}  // namespace
}  // namespace tav

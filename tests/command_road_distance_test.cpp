// TAVDIST through the stand-in host: the distance along the road between two
// picks, on roads drawn as lines and arcs and as one bulged polyline, at a
// fork, beyond a corner, across two roads and round rings, against the
// lengths known by construction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "app/module_entry.h"
#include "command/command_test_support.h"
#include "host/testing/fixture.h"
#include "host/text/codepage.h"
#include "tests/support/whole_file.h"
#include "tests/support/written_labels.h"

namespace tav {
namespace {

using host::testing::CommandRun;
using host::testing::DrawingBuilder;
using testing::TempFolder;
using testing::writeBytes;

constexpr char kRoadLayer[] = "道路中心線";
constexpr double kPi = 3.14159265358979323846;
const std::string kResult = "道路中心に沿った距離: ";
const std::string kNotOneRoad = "[注意] 2点は滑らかにつながった1本の道路中心上にありません。";
const std::string kRingNote = "環状の道路です。短い方の回りの距離です (反対回り: ";

// Road 1 at y = 0 and road 4 at y = kPolylineRoadY, the same shape: 100 m
// straight along x, a left curve of R 40 m through 0.5 rad, 50 m straight
// on. Road 2 forks: straight along x through (50 m, kForkY), a ramp curving
// right (R 60 m) from the fork. Road 3 turns a corner at (30 m, kCornerY).
constexpr double kRadius = 40000.0;
constexpr double kTurn = 0.5;
constexpr double kPolylineRoadY = -600000.0;
constexpr double kForkY = -200000.0;
constexpr double kRampRadius = 60000.0;
constexpr double kCornerY = -400000.0;

struct Point {
  double x, y;
};

Point curveEnd(double y0) {
  return {100000.0 + kRadius * std::sin(kTurn), y0 + kRadius * (1.0 - std::cos(kTurn))};
}

// A point `s` along the straight after the curve, `off` to its left.
Point afterCurve(double y0, double s, double off) {
  const Point e = curveEnd(y0);
  return {e.x + s * std::cos(kTurn) - off * std::sin(kTurn),
          e.y + s * std::sin(kTurn) + off * std::cos(kTurn)};
}

// A point on the ramp `angle` rad round from the fork, `off` outside it.
Point onRamp(double angle, double off) {
  const double r = kRampRadius + off;
  return {50000.0 + r * std::sin(angle), kForkY - kRampRadius + r * std::cos(angle)};
}

std::string pick(Point p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

class RoadDistanceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string reason;
    ASSERT_TRUE(host::loadModule(acrxEntryPoint, DllMain, &reason)) << reason;
  }
  static void TearDownTestSuite() { host::unloadModule(acrxEntryPoint); }

  void SetUp() override {
    writeBytes(work_.file(testing::kLayerListName), host::text::utf8ToCp932("CL,道路中心線\n"));
    // Road 1: line, arc, line.
    drawing_.line(0, 0, 100000, 0, kRoadLayer);
    drawing_.arc(100000, kRadius, kRadius, 1.5 * kPi, 1.5 * kPi + kTurn, kRoadLayer);
    const Point e = curveEnd(0.0), f = afterCurve(0.0, 50000.0, 0.0);
    drawing_.line(e.x, e.y, f.x, f.y, kRoadLayer);
    // Road 4: the same as one polyline.
    const Point pe = curveEnd(kPolylineRoadY), pf = afterCurve(kPolylineRoadY, 50000.0, 0.0);
    drawing_.polyline({{0, kPolylineRoadY},
                       {100000, kPolylineRoadY, std::tan(kTurn / 4.0)},
                       {pe.x, pe.y},
                       {pf.x, pf.y}},
                      false, kRoadLayer);
    // Road 2: the fork.
    drawing_.line(0, kForkY, 50000, kForkY, kRoadLayer);
    drawing_.line(50000, kForkY, 100000, kForkY, kRoadLayer);
    drawing_.arc(50000, kForkY - kRampRadius, kRampRadius, 0.5 * kPi - 0.3, 0.5 * kPi, kRoadLayer);
    // Road 3: the corner.
    drawing_.polyline({{0, kCornerY}, {30000, kCornerY}, {30000, kCornerY + 30000}}, false,
                      kRoadLayer);
    // Not the road.
    drawing_.line(0, 50000, 100000, 50000, "0");
  }

  CommandRun run(const std::vector<std::string>& lines) {
    std::string script;
    for (const std::string& line : lines) script += line + "\n";
    CommandRun result =
        host::testing::runCommand(drawing_.database(), "TAVDIST", script, work_.path());
    EXPECT_TRUE(result.faults.empty());
    return result;
  }

  TempFolder work_;
  DrawingBuilder drawing_;
};

// The result line's metres and drawing units, or empty when there is none.
std::vector<std::string> resultOf(const std::string& transcript) {
  const std::size_t at = transcript.find(kResult);
  if (at == std::string::npos) return {};
  const std::string rest = transcript.substr(at + kResult.size());
  const std::size_t m = rest.find(" m (図面上 ");
  const std::size_t close = rest.find(')');
  if (m == std::string::npos || close == std::string::npos) return {"unreadable: " + rest};
  return {rest.substr(0, m), rest.substr(m + std::string(" m (図面上 ").size(),
                                         close - m - std::string(" m (図面上 ").size())};
}

struct DistanceCase {
  const char* name;
  Point first, second;
  double length;  // drawing units; negative: not one smooth road
};
void PrintTo(const DistanceCase& row, std::ostream* os) { *os << row.name; }

class RoadDistanceCaseTest : public RoadDistanceTest,
                             public ::testing::WithParamInterface<DistanceCase> {};

TEST_P(RoadDistanceCaseTest, MeasuresAlongTheRoadBothWays) {
  const DistanceCase& c = GetParam();
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "second point first" : "in order");
    const CommandRun result =
        run({pick(reversed ? c.second : c.first), pick(reversed ? c.first : c.second)});
    const std::vector<std::string> found = resultOf(result.transcript);
    if (c.length < 0) {
      EXPECT_TRUE(found.empty()) << result.transcript;
      EXPECT_NE(result.transcript.find(kNotOneRoad), std::string::npos) << result.transcript;
      continue;
    }
    ASSERT_EQ(found.size(), 2u) << result.transcript;
    EXPECT_NEAR(std::atof(found[1].c_str()), c.length, 0.002) << result.transcript;
    EXPECT_NEAR(std::atof(found[0].c_str()), c.length / 1000.0, 0.0005) << result.transcript;
    EXPECT_EQ(result.transcript.find("[注意]"), std::string::npos) << result.transcript;
    EXPECT_EQ(result.transcript.find(kRingNote), std::string::npos) << result.transcript;
  }
}

const double kCurveLength = kRadius * kTurn;

INSTANTIATE_TEST_SUITE_P(
    Command, RoadDistanceCaseTest,
    ::testing::Values(
        DistanceCase{"OneLine", {10000, 20}, {30000, -20}, 20000.0},
        DistanceCase{"SamePointTwice", {10000, 20}, {10000, -20}, 0.0},
        DistanceCase{"LineCurveLine",
                     {90000, 20},
                     afterCurve(0.0, 10000.0, -20.0),
                     10000.0 + kCurveLength + 10000.0},
        DistanceCase{
            "IntoTheCurve",
            {90000, 20},
            {100000 + (kRadius - 20) * std::sin(0.2), kRadius - (kRadius - 20) * std::cos(0.2)},
            10000.0 + kRadius * 0.2},
        DistanceCase{"OnePolylineOfTheSameShape",
                     {90000, kPolylineRoadY + 20},
                     afterCurve(kPolylineRoadY, 10000.0, -20.0),
                     10000.0 + kCurveLength + 10000.0},
        DistanceCase{"ThroughAForkOntoTheRamp",
                     {40000, kForkY + 20},
                     onRamp(0.15, 20.0),
                     10000.0 + kRampRadius * 0.15},
        DistanceCase{
            "ThroughAForkOnTheMainRoad", {40000, kForkY + 20}, {70000, kForkY - 20}, 30000.0},
        DistanceCase{"FromTheRampToTheMainRoadBeyondTheFork",
                     onRamp(0.15, 20.0),
                     {70000, kForkY - 20},
                     -1.0},
        DistanceCase{"BeyondACorner", {10000, kCornerY + 20}, {30000 - 20, kCornerY + 10000}, -1.0},
        DistanceCase{"TwoRoads", {10000, 20}, {10000, kPolylineRoadY + 20}, -1.0}));

// Rings of radius 100 m at SCALE 0.5 (200 m: 500 drawing units a metre),
// each drawn as users draw them, its first vertex or joint at polar angle 0.
// Picks lie at the middles of the 200 equal steps round it (the chords'
// middles on a ring of chords), so that the two ways round are whole steps.
constexpr double kRingRadius = 100000.0;
constexpr int kRingSteps = 200;
constexpr double kRingOffset = 20.0;  // picks this far outside the ring

enum class RingForm {
  kQuarterArcs,
  kBulgedPolyline,
  kBulgedClockwise,
  kChordPolyline,
  kChordLines
};

struct RingDrawn {
  const char* name;
  RingForm form;
  Point centre;
};
const RingDrawn kRings[] = {
    {"four quarter arcs", RingForm::kQuarterArcs, {1000000.0, 0.0}},
    {"closed bulged polyline", RingForm::kBulgedPolyline, {1300000.0, 0.0}},
    {"closed bulged polyline drawn clockwise", RingForm::kBulgedClockwise, {1600000.0, 0.0}},
    {"ring of chords as one polyline", RingForm::kChordPolyline, {1900000.0, 0.0}},
    {"ring of chords as lines", RingForm::kChordLines, {2200000.0, 0.0}},
};

bool isChordRing(RingForm form) {
  return form == RingForm::kChordPolyline || form == RingForm::kChordLines;
}

Point onCircle(Point centre, double radius, double angle) {
  return {centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
}

// The length of one step round the ring: a chord, or an arc.
double ringStep(RingForm form) {
  return isChordRing(form) ? 2.0 * kRingRadius * std::sin(kPi / kRingSteps)
                           : 2.0 * kPi * kRingRadius / kRingSteps;
}

// A pick at the middle of step `step` (0 starts at the first vertex).
Point ringPick(const RingDrawn& ring, int step) {
  const double angle = 2.0 * kPi * (step + 0.5) / kRingSteps;
  const double middle =
      isChordRing(ring.form) ? kRingRadius * std::cos(kPi / kRingSteps) : kRingRadius;
  return onCircle(ring.centre, middle + kRingOffset, angle);
}

class RingDistanceTest : public RoadDistanceTest {
 protected:
  void SetUp() override {
    RoadDistanceTest::SetUp();
    writeBytes(work_.file(testing::kSettingsName), "HYOUJI_KETA,3\nEPS,0.005\nSCALE,0.5\n");
    const double quarterBulge = std::tan(kPi / 8.0);
    for (const RingDrawn& ring : kRings) {
      const Point c = ring.centre;
      switch (ring.form) {
        case RingForm::kQuarterArcs:
          for (int quarter = 0; quarter < 4; ++quarter) {
            drawing_.arc(c.x, c.y, kRingRadius, quarter * kPi / 2, (quarter + 1) * kPi / 2,
                         kRoadLayer);
          }
          break;
        case RingForm::kBulgedPolyline:
        case RingForm::kBulgedClockwise: {
          const double turn = ring.form == RingForm::kBulgedPolyline ? 1.0 : -1.0;
          std::vector<host::testing::PolylineVertex> vertices;
          for (int quarter = 0; quarter < 4; ++quarter) {
            const Point p = onCircle(c, kRingRadius, turn * quarter * kPi / 2);
            vertices.push_back({p.x, p.y, turn * quarterBulge});
          }
          drawing_.polyline(vertices, true, kRoadLayer);
          break;
        }
        case RingForm::kChordPolyline: {
          std::vector<host::testing::PolylineVertex> vertices;
          for (int k = 0; k < kRingSteps; ++k) {
            const Point p = onCircle(c, kRingRadius, 2.0 * kPi * k / kRingSteps);
            vertices.push_back({p.x, p.y});
          }
          drawing_.polyline(vertices, true, kRoadLayer);
          break;
        }
        case RingForm::kChordLines:
          for (int k = 0; k < kRingSteps; ++k) {
            const Point p = onCircle(c, kRingRadius, 2.0 * kPi * k / kRingSteps);
            const Point q = onCircle(c, kRingRadius, 2.0 * kPi * (k + 1) / kRingSteps);
            drawing_.line(p.x, p.y, q.x, q.y, kRoadLayer);
          }
          break;
      }
    }
  }
};

// The ring line's other way round in metres, or empty when there is none.
std::string otherWayOf(const std::string& transcript) {
  const std::size_t at = transcript.find(kRingNote);
  if (at == std::string::npos) return {};
  const std::string rest = transcript.substr(at + kRingNote.size());
  const std::size_t end = rest.find(" m)");
  return end == std::string::npos ? "unreadable: " + rest : rest.substr(0, end);
}

TEST_F(RingDistanceTest, GivesTheNearerWayRoundAndTheOtherWaysLength) {
  const struct {
    const char* name;
    int first, second;  // steps round the ring, counter-clockwise from the first vertex
    int nearerSteps;
  } cases[] = {
      {"either side of the first vertex", kRingSteps - 3, 3, 6},
      {"the nearer way passes the first vertex", 10, 130, 80},
      {"the nearer way stays clear of it", 40, 60, 20},
      {"nearer by one step, clear of the first vertex", 5, 104, 99},
      {"nearer by one step, across the first vertex", 150, 49, 99},
      {"on one step", 70, 70, 0},
  };
  for (const RingDrawn& ring : kRings) {
    SCOPED_TRACE(ring.name);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // A ring drawn clockwise has its steps counted the other way round
      // from its first vertex: the same lengths by symmetry.
      const int sign = ring.form == RingForm::kBulgedClockwise ? -1 : 1;
      const Point first = ringPick(ring, sign * c.first - (sign < 0 ? 1 : 0));
      const Point second = ringPick(ring, sign * c.second - (sign < 0 ? 1 : 0));
      const double nearer = c.nearerSteps * ringStep(ring.form);
      const double other = (kRingSteps - c.nearerSteps) * ringStep(ring.form);
      for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "second point first" : "in order");
        const CommandRun result =
            run({pick(reversed ? second : first), pick(reversed ? first : second)});
        const std::vector<std::string> found = resultOf(result.transcript);
        ASSERT_EQ(found.size(), 2u) << result.transcript;
        EXPECT_NEAR(std::atof(found[1].c_str()), nearer, 0.002) << result.transcript;
        EXPECT_NEAR(std::atof(found[0].c_str()), nearer / 500.0, 0.0005) << result.transcript;
        EXPECT_NEAR(std::atof(otherWayOf(result.transcript).c_str()), other / 500.0, 0.0005)
            << result.transcript;
        EXPECT_EQ(result.transcript.find("[注意]"), std::string::npos) << result.transcript;
      }
    }
  }
}

// A road that runs into a loop: from its straight the way into the loop is
// one way only, and there is no ring to go round the other way.
TEST_F(RingDistanceTest, ARoadIntoALoopIsNoRing) {
  const Point c = {2500000.0, 0.0};
  for (int quarter = 0; quarter < 4; ++quarter) {
    drawing_.arc(c.x, c.y, kRingRadius, quarter * kPi / 2, (quarter + 1) * kPi / 2, kRoadLayer);
  }
  // 50 m straight ending at the loop's lowest point, tangent to it.
  drawing_.line(c.x - 100000.0, c.y - kRingRadius, c.x, c.y - kRingRadius, kRoadLayer);
  const Point onStraight = {c.x - 30000.0, c.y - kRingRadius + kRingOffset};
  const Point onLoop = onCircle(c, kRingRadius + kRingOffset, 1.5 * kPi + 0.5);
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "the loop first" : "the straight first");
    const CommandRun result =
        run({pick(reversed ? onLoop : onStraight), pick(reversed ? onStraight : onLoop)});
    const std::vector<std::string> found = resultOf(result.transcript);
    ASSERT_EQ(found.size(), 2u) << result.transcript;
    EXPECT_NEAR(std::atof(found[1].c_str()), 30000.0 + 0.5 * kRingRadius, 0.002)
        << result.transcript;
    EXPECT_EQ(result.transcript.find(kRingNote), std::string::npos) << result.transcript;
  }
}

TEST_F(RoadDistanceTest, MetresFollowTheScaleAndTheLabelsDecimals) {
  writeBytes(work_.file(testing::kSettingsName), "HYOUJI_KETA,2\nEPS,0.005\nSCALE,0.5\n");
  const CommandRun result = run({"10000,20", "30000,-20"});
  EXPECT_EQ(resultOf(result.transcript), (std::vector<std::string>{"40.00", "20000.000"}))
      << result.transcript;
  // Nothing of the settings is written back.
  EXPECT_EQ(testsupport::readBytes(work_.file(testing::kSettingsName)),
            "HYOUJI_KETA,2\nEPS,0.005\nSCALE,0.5\n");
}

TEST_F(RoadDistanceTest, EscEndsItAndARefusedPickAsksAgain) {
  for (const std::vector<std::string>& script :
       {std::vector<std::string>{"ESC"}, {"10000,20", "ESC"}, {"10000,20", ""}}) {
    const CommandRun result = run(script);
    EXPECT_TRUE(resultOf(result.transcript).empty()) << result.transcript;
    EXPECT_EQ(result.transcript.find("[注意]"), std::string::npos) << result.transcript;
  }
  // A pick off the road layer, then the road.
  const CommandRun result = run({"10000,50000", "10000,20", "30000,20"});
  EXPECT_NE(result.transcript.find("[注意] 道路中心ではありません。"), std::string::npos)
      << result.transcript;
  EXPECT_EQ(resultOf(result.transcript), (std::vector<std::string>{"20.000", "20000.000"}))
      << result.transcript;
  EXPECT_EQ(testsupport::readBytes(work_.file(testing::kSettingsName)), std::nullopt);
  EXPECT_TRUE(testsupport::modelSpaceTexts(drawing_.database()).empty());
}

}  // namespace
}  // namespace tav

// What TAV tells the user about how a station number is counted when the
// road does not simply end behind the circle: a closed road (counted round
// the ring), a road whose way back stops where another road-centre element
// meets it at a corner (counted from there), a way back that passes a fork.
// The note goes into the transcript and the dialog's Counted tile; an
// ordinary road gets none. Also a road with a ramp leaving it: the leader's
// foot on whichever branch is nearer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "app/module_entry.h"
#include "command/command_test_support.h"
#include "host/runtime/runtime.h"
#include "host/testing/fixture.h"

namespace tav {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::string handle(AcDbObjectId id) {
  char text[24];
  std::snprintf(text, sizeof text, "handle:%llX",
                static_cast<unsigned long long>(id.handle().value()));
  return text;
}

class StationLabelNotesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string reason;
    ASSERT_TRUE(host::loadModule(acrxEntryPoint, DllMain, &reason)) << reason;
  }
  static void TearDownTestSuite() { host::unloadModule(acrxEntryPoint); }

  std::string label(AcDbObjectId leader, AcDbObjectId road, AcDbObjectId circle) {
    testing::writeBytes(work_.file(testing::kLayerListName), "CL,CL\n");
    testing::writeBytes(work_.file(testing::kSettingsName), "HYOUJI_KETA,3\nEPS,0.005\nSCALE,1\n");
    const std::string script =
        handle(leader) + "\n" + handle(road) + "\n" + handle(circle) + "\naccept\n-9e6,-9e6\nESC\n";
    const host::testing::CommandRun run =
        host::testing::runCommand(drawing_.database(), "TAV", script, work_.path());
    EXPECT_TRUE(run.faults.empty());
    return run.transcript;
  }

  host::testing::DrawingBuilder drawing_;
  testing::TempFolder work_;
};

TEST_F(StationLabelNotesTest, AClosedRoadIsCountedRoundTheRing) {
  // Four quarter arcs of R 100 m about the origin, in millimetres.
  const double r = 100000.0;
  AcDbObjectId first;
  for (int q = 0; q < 4; ++q) {
    const AcDbObjectId id = drawing_.arc(0, 0, r, q * kPi / 2, (q + 1) * kPi / 2, "CL");
    if (q == 0) first = id;
  }
  const AcDbObjectId circle = drawing_.circle(r, 0, 1000, "STATION");
  const double a = 0.3;  // a leader outside the ring at 30 m along
  const AcDbObjectId leader =
      drawing_.line((r + 3000) * std::cos(a), (r + 3000) * std::sin(a), (r + 5000) * std::cos(a),
                    (r + 5000) * std::sin(a), "L");
  const std::string t = label(leader, first, circle);
  EXPECT_NE(t.find("道路中心は閉じています。測点番号は環を一周して数えた値です。"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("Counted: 環状: 一周して数えた番号"), std::string::npos) << t;
}

TEST_F(StationLabelNotesTest, AWayBackStoppedAtACornerSaysFromWhere) {
  // A straight, then a corner of 10 degrees at (50 m, 0), then 60 m on.
  drawing_.line(0, 0, 50000, 0, "CL");
  const double d = 10.0 * kPi / 180.0;
  const AcDbObjectId after =
      drawing_.line(50000, 0, 50000 + 60000 * std::cos(d), 60000 * std::sin(d), "CL");
  const AcDbObjectId circle =
      drawing_.circle(50000 + 20000 * std::cos(d), 20000 * std::sin(d), 1000, "STATION");
  const double s = 35000;
  const AcDbObjectId leader = drawing_.line(
      50000 + s * std::cos(d) - 3000 * std::sin(d), s * std::sin(d) + 3000 * std::cos(d),
      50000 + s * std::cos(d) - 5000 * std::sin(d), s * std::sin(d) + 5000 * std::cos(d), "L");
  const std::string t = label(leader, after, circle);
  EXPECT_NE(t.find("測点番号は (50000.000, 0.000) から数えています。"), std::string::npos) << t;
  EXPECT_NE(t.find("Counted: 起点 (50000.000, 0.000)"), std::string::npos) << t;
  EXPECT_NE(t.find("No.1+15.000"), std::string::npos) << t;
}

// Each label's note is its own: a label on a ring, then one on a polyline
// whose count stops at a corner inside it beyond the circle, in later runs
// of the same loaded module. The second gets no ring note.
TEST_F(StationLabelNotesTest, ANoteIsNotCarriedOverToTheNextLabel) {
  const double r = 100000.0;
  AcDbObjectId first;
  for (int q = 0; q < 4; ++q) {
    const AcDbObjectId id = drawing_.arc(0, 0, r, q * kPi / 2, (q + 1) * kPi / 2, "CL");
    if (q == 0) first = id;
  }
  const AcDbObjectId ringCircle = drawing_.circle(r, 0, 1000, "STATION");
  const double a = 0.3;
  const AcDbObjectId ringLeader =
      drawing_.line((r + 3000) * std::cos(a), (r + 3000) * std::sin(a), (r + 5000) * std::cos(a),
                    (r + 5000) * std::sin(a), "L");
  ASSERT_NE(label(ringLeader, first, ringCircle).find("環を一周して数えた値です"),
            std::string::npos);

  // A polyline 500 m away: 60 m straight, a corner, 60 m on.
  const double y = 500000.0;
  const AcDbObjectId polyline =
      drawing_.polyline({{0, y}, {60000, y}, {60000, y + 60000}}, false, "CL");
  const AcDbObjectId circle = drawing_.circle(40000, y, 1000, "STATION");
  const AcDbObjectId leader = drawing_.line(30000, y + 3000, 30000, y + 5000, "L");
  const std::string t = label(leader, polyline, circle);
  EXPECT_NE(t.find("No.1+10.000"), std::string::npos) << t;
  EXPECT_EQ(t.find("環を一周"), std::string::npos) << t;
  EXPECT_EQ(t.find("環状"), std::string::npos) << t;
}

TEST_F(StationLabelNotesTest, AnOrdinaryRoadGetsNoNote) {
  const AcDbObjectId road = drawing_.line(0, 0, 100000, 0, "CL");
  const AcDbObjectId circle = drawing_.circle(20000, 0, 1000, "STATION");
  const AcDbObjectId leader = drawing_.line(33000, 3000, 33000, 5000, "L");
  const std::string t = label(leader, road, circle);
  EXPECT_EQ(t.find("Counted:"), std::string::npos) << t;
  EXPECT_EQ(t.find("数えています"), std::string::npos) << t;
  EXPECT_NE(t.find("No.1+13.000"), std::string::npos) << t;
}

// A ramp leaves the main road tangentially at J (100 m), drawn before it:
// an arc of R 300 m curving left. Leaders on the main road and on the ramp,
// near and far from J, picked on the line before J, the circle at No.4.
TEST_F(StationLabelNotesTest, ForksAreSearchedBothWays) {
  const double r = 300000.0;
  const AcDbObjectId ramp = drawing_.arc(100000, r, r, 1.5 * kPi, 1.5 * kPi + 0.3, "CL");
  const AcDbObjectId before = drawing_.line(0, 0, 100000, 0, "CL");
  drawing_.line(100000, 0, 200000, 0, "CL");
  const AcDbObjectId circle = drawing_.circle(80000, 0, 1000, "STATION");
  struct Case {
    bool onRamp;
    double along;  // metres past J
    const char* text;
  };
  for (const Case& c : {Case{false, 1.5, "No.4+21.500"}, Case{false, 40.0, "No.4+60.000"},
                        Case{true, 1.5, "No.4+21.500"}, Case{true, 40.0, "No.4+60.000"}}) {
    double fx = 100000 + c.along * 1000, fy = 0, nx = 0, ny = -1;
    if (c.onRamp) {
      const double angle = 1.5 * kPi + c.along * 1000 / r;
      fx = 100000 + r * std::cos(angle);
      fy = r + r * std::sin(angle);
      nx = -std::cos(angle);  // towards the ramp's centre, away from the main road
      ny = -std::sin(angle);
    }
    // Beside the road on the side away from the other branch.
    const AcDbObjectId leader =
        drawing_.line(fx + 3000 * nx, fy + 3000 * ny, fx + 5000 * nx, fy + 5000 * ny, "L");
    const std::string t = label(leader, before, circle);
    EXPECT_NE(t.find(std::string("Label ") + c.text), std::string::npos)
        << (c.onRamp ? "ramp " : "main ") << c.along << "\n"
        << t;
  }
  (void)ramp;
}

}  // namespace
}  // namespace tav

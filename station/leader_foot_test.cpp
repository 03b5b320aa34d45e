#include "station/leader_foot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <tuple>

#include "roadcentre/road_centre.h"
#include "roadcentre/road_test_support.h"

namespace tav {
namespace {

using roadtest::kRoadLayer;
constexpr double kTol = 0.005;
constexpr double kPi = 3.14159265358979323846;

class LeaderFootTest : public roadtest::RoadDrawingTest {
 protected:
  struct Foot {
    int status = -1;
    double x = -99, y = -99;
    RoadElement element;
  };
  // Runs the search from the picked element the way the command does and
  // drops what it holds afterwards. `check` sees the foot element while it
  // is still held.
  Foot find(AcDbObjectId picked, double mx, double my,
            const std::function<void(const RoadElement&)>& check = nullptr) {
    collect();
    const RoadElement start = roadtest::openElement(picked);
    Foot f;
    findLeaderFoot(centre, mx, my, start, kTol, f.x, f.y, f.element, f.status);
    if (f.status == 0 && check) check(f.element);
    if (f.status == 0 && f.element.id != start.id) releaseRoadElement(f.element);
    releaseRoadElement(start);
    return f;
  }
};

TEST_F(LeaderFootTest, FootOnThePickedLine) {
  const AcDbObjectId before = drawing.line(-10, 0, 0, 0, kRoadLayer);
  const AcDbObjectId picked = drawing.line(0, 0, 10, 0, kRoadLayer);
  const AcDbObjectId after = drawing.line(10, 0, 20, 0, kRoadLayer);
  const struct {
    const char* name;
    double mx, my;
    AcDbObjectId element;
    double x;
  } cases[] = {
      {"beside the middle", 4, 3, picked, 4},
      {"beyond the start point", -6, -2, before, -6},
      {"beyond the end point", 17, 2, after, 17},
      // At a joint both lines give the same foot: the one tried first wins.
      {"at the joint with the element before", 0, 3, picked, 0},
      {"at the joint with the element after", 10, 3, picked, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Foot f = find(picked, c.mx, c.my);
    ASSERT_EQ(f.status, 0);
    EXPECT_EQ(f.element.id, c.element);
    EXPECT_NEAR(f.x, c.x, 1e-9);
    EXPECT_NEAR(f.y, 0, 1e-9);
  }
}

TEST_F(LeaderFootTest, FootOnATangentArcBecomesTheElement) {
  const AcDbObjectId picked = drawing.line(-10, 0, 0, 0, kRoadLayer);
  const AcDbObjectId arc = drawing.arc(0, 10, 10, 1.5 * kPi, 0.0, kRoadLayer);
  const Foot f = find(picked, 10, 0);
  ASSERT_EQ(f.status, 0);
  EXPECT_EQ(f.element.id, arc);
  EXPECT_EQ(f.element.kind, kArc);
  EXPECT_NEAR(f.x, 10 * std::sqrt(0.5), 1e-9);
  EXPECT_NEAR(f.y, 10 - 10 * std::sqrt(0.5), 1e-9);
}

TEST_F(LeaderFootTest, TiesBetweenPassesGoToTheStartPointSide) {
  // A U: two legs joined by a half circle; the picked arc's counter-
  // clockwise start is the left leg's end.
  const AcDbObjectId left = drawing.line(-10, 20, -10, 0, kRoadLayer);
  const AcDbObjectId bottom = drawing.arc(0, 0, 10, kPi, 0.0, kRoadLayer);
  const AcDbObjectId right = drawing.line(10, 0, 10, 20, kRoadLayer);
  Foot f = find(bottom, 0, 10);
  ASSERT_EQ(f.status, 0);
  EXPECT_EQ(f.element.id, left);
  EXPECT_NEAR(f.x, -10, 1e-9);
  EXPECT_NEAR(f.y, 10, 1e-7);  // the west-pointing perpendicular carries tan(PI)
  f = find(bottom, 1, 10);     // nearer the right leg
  EXPECT_EQ(f.element.id, right);
}

TEST_F(LeaderFootTest, NearerPolylineFootReplacesAndReleasesTheEarlierOne) {
  // The U again, with polyline legs: the left leg's foot is found first and
  // held, then replaced by the nearer one on the right leg.
  const AcDbObjectId left = drawing.polyline({{-10, 20}, {-10, 10}, {-10, 0}}, false, kRoadLayer);
  const AcDbObjectId bottom = drawing.arc(0, 0, 10, kPi, 0.0, kRoadLayer);
  const AcDbObjectId right = drawing.polyline({{10, 0}, {10, 10}, {10, 20}}, false, kRoadLayer);
  bool checked = false;
  const Foot f = find(bottom, 1, 15, [&](const RoadElement& element) {
    checked = true;
    EXPECT_EQ(element.id, right);
    ASSERT_EQ(element.kind, kPolyline);
    EXPECT_EQ(element.segment, 1);
    EXPECT_TRUE(element.polyline->isReadEnabled());
    // Only the returned polyline is still open.
    EXPECT_EQ(drawing.database().openObjects().size(), 1u);
  });
  EXPECT_TRUE(checked);
  EXPECT_EQ(f.element.id, right);
  (void)left;
}

TEST_F(LeaderFootTest, KinkInThePickedPolylineStopsTheWalkOnThatSide) {
  // Segment 0 runs east, then a corner, then north. A line continues segment
  // 0 beyond the first vertex and another continues segment 2 beyond the last.
  const AcDbObjectId picked =
      drawing.polyline({{0, 0}, {10, 0}, {10, 10}, {10, 20}}, false, kRoadLayer);
  drawing.line(-10, 0, 0, 0, kRoadLayer);
  drawing.line(10, 20, 10, 30, kRoadLayer);
  const struct {
    const char* name;
    double mx, my;
    double x, y;
    int segment;
  } cases[] = {
      // The line before the first vertex would be nearer, but a corner lies
      // between the foot's segment and the first vertex.
      {"corner toward the start", -5, 4, 10, 4, 1},
      // The same check toward the last vertex (the choice made for the
      // second pass): segment 0's foot stays, the line beyond is not tried.
      {"corner toward the end", 6, 25, 6, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Foot f = find(picked, c.mx, c.my);
    ASSERT_EQ(f.status, 0);
    EXPECT_EQ(f.element.id, picked);
    EXPECT_EQ(f.element.segment, c.segment);
    EXPECT_NEAR(f.x, c.x, 1e-9);
    EXPECT_NEAR(f.y, c.y, 1e-9);
  }
}

TEST_F(LeaderFootTest, PolylineEnteredAtItsLastVertexIsTriedOnlyAsFarAsItRunsSmoothly) {
  const AcDbObjectId picked = drawing.line(30, 0, 40, 0, kRoadLayer);
  // Runs into the picked line's start; a corner between segments 0 and 1.
  const AcDbObjectId entered =
      drawing.polyline({{0, 10}, {10, 0}, {20, 0}, {30, 0}}, false, kRoadLayer);
  drawing.line(-10, 20, 0, 10, kRoadLayer);  // continues segment 0 beyond the first vertex
  Foot f = find(picked, 15, 2, [&](const RoadElement& element) {
    EXPECT_EQ(element.id, entered);
    EXPECT_EQ(element.segment, 1);
    EXPECT_TRUE(element.polyline->isReadEnabled());
  });
  ASSERT_EQ(f.status, 0);
  EXPECT_NEAR(f.x, 15, 1e-9);
  // Beside segment 0, or beside the line beyond it: neither is reached.
  EXPECT_EQ(find(picked, 8, 4).status, 1);
  EXPECT_EQ(find(picked, -4.5, 15.5).status, 1);
}

TEST_F(LeaderFootTest, ClosedLoopEndsAndEveryElementIsDroppedOnce) {
  // A stadium of polylines and arcs.
  const AcDbObjectId bottom = drawing.polyline({{0, 0}, {50, 0}, {100, 0}}, false, kRoadLayer);
  drawing.arc(100, 50, 50, 1.5 * kPi, 0.5 * kPi, kRoadLayer);
  const AcDbObjectId top = drawing.polyline({{100, 100}, {50, 100}, {0, 100}}, false, kRoadLayer);
  drawing.arc(0, 50, 50, 0.5 * kPi, 1.5 * kPi, kRoadLayer);
  const Foot f = find(bottom, 30, 90);
  ASSERT_EQ(f.status, 0);
  EXPECT_EQ(f.element.id, top);
  EXPECT_NEAR(f.x, 30, 1e-9);
  EXPECT_NEAR(f.y, 100, 1e-7);  // the west-pointing perpendicular carries tan(PI)
}

TEST_F(LeaderFootTest, NoFootAnywhereWritesNothing) {
  const AcDbObjectId arc = drawing.arc(0, 0, 10, 0.0, 0.5 * kPi, kRoadLayer);
  const AcDbObjectId line = drawing.line(0, 10, -10, 10, kRoadLayer);
  // An arc on its own, with nothing whose extension passes near its centre.
  const AcDbObjectId alone = drawing.arc(100, 0, 10, 0.0, 0.5 * kPi, kRoadLayer);
  for (const auto& [start, x, y] :
       {std::tuple<AcDbObjectId, double, double>{alone, 100.001, 0.0},  // at the arc's centre
        {arc, -20, 20},                                                 // beyond the line's end
        {arc, 20, -20}}) {
    Foot f = find(start, x, y);
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.x, -99.0);
    EXPECT_EQ(f.element.kind, kNone);
  }
  // The arc's centre projects onto the end of the line that continues it:
  // a foot within tol of a line's end is on the line.
  const Foot f = find(arc, 0.001, 0.0);
  ASSERT_EQ(f.status, 0);
  EXPECT_EQ(f.element.id, line);
  EXPECT_NEAR(f.x, 0.001, 1e-12);
  EXPECT_NEAR(f.y, 10.0, 1e-12);
}

// A ramp leaving a straight road tangentially at (0, 0), millimetres: the
// main road runs on along the x axis, the ramp curves left (R 150 m). Near
// the diverge the branches part by less than a leader's length, and a
// leader drawn square to one branch may lie nearer the other.
class ForkFootTest : public LeaderFootTest, public ::testing::WithParamInterface<bool> {
 protected:
  static constexpr double kR = 150000.0;
  AcDbObjectId trunk, main, ramp;
  void SetUp() override {
    LeaderFootTest::SetUp();
    trunk = drawing.line(-50000, 0, 0, 0, kRoadLayer);
    // Both drawing orders: the walk takes the first branch it finds.
    if (GetParam()) main = drawing.line(0, 0, 100000, 0, kRoadLayer);
    ramp = drawing.arc(0, kR, kR, 1.5 * kPi, 1.5 * kPi + 60000.0 / kR, kRoadLayer);
    if (!GetParam()) main = drawing.line(0, 0, 100000, 0, kRoadLayer);
  }
  // The leader from its midpoint (mx, my) along (dx, dy), half a length each way.
  Foot findAlong(AcDbObjectId picked, double mx, double my, double dx, double dy) {
    collect();
    const RoadElement start = roadtest::openElement(picked);
    Foot f;
    findLeaderFootAlong(centre, mx, my, dx, dy, start, kTol, f.x, f.y, f.element, f.status);
    if (f.status == 0 && f.element.id != start.id) releaseRoadElement(f.element);
    releaseRoadElement(start);
    return f;
  }
};

TEST_P(ForkFootTest, ALeaderBetweenTheBranchesTakesTheBranchItIsSquareTo) {
  // On the ramp 40 m past the diverge, and 4 m from it toward the main road.
  const double phi = 40000.0 / kR;
  const double rx = kR * std::sin(phi), ry = kR - kR * std::cos(phi);
  const double nx = std::sin(phi), ny = -std::cos(phi);  // from the ramp toward the main road
  const double turn = 2.0 * kPi / 180.0;                 // a leader drawn 2 degrees off square
  const struct {
    const char* name;
    bool onTrunk;  // picked on the road before the diverge, else on the leader's branch
    double mx, my, dx, dy;
    int status;
    double x, y;  // the foot
  } cases[] = {
      // Beside the main road at 40 m, 4 m out toward the ramp (1.4 m from it).
      {"main-road leader, picked before the diverge", true, 40000, 4000, 0, 2000, 0, 40000, 0},
      {"main-road leader, picked on the main road", false, 40000, 4000, 0, 2000, 0, 40000, 0},
      // Beside the ramp, 4 m out toward the main road (1.4 m from it).
      {"ramp leader, picked before the diverge", true, rx + 4000 * nx, ry + 4000 * ny, nx, ny, 0,
       rx, ry},
      {"ramp leader, picked on the ramp", false, rx + 4000 * nx, ry + 4000 * ny, nx, ny, 0, rx, ry},
      // Not quite square to either: which branch cannot be told, unless the
      // pick says it.
      {"skewed main-road leader, picked before the diverge", true, 40000, 4000, -std::sin(turn),
       std::cos(turn), 2, 0, 0},
      {"skewed main-road leader, picked on the main road", false, 40000, 4000, -std::sin(turn),
       std::cos(turn), 0, 40000, 0},
      // Far past the diverge the branches are 30 m apart: no doubt.
      {"skewed main-road leader far on", true, 90000, 4000, -std::sin(turn), std::cos(turn), 0,
       90000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool rampLeader = std::string(c.name).find("ramp") == 0;
    const AcDbObjectId picked = c.onTrunk ? trunk : rampLeader ? ramp : main;
    // Leaders 2 m long.
    const double scale = 2000.0 / std::hypot(c.dx, c.dy);
    const Foot f = findAlong(picked, c.mx, c.my, c.dx * scale, c.dy * scale);
    ASSERT_EQ(f.status, c.status);
    if (c.status != 0) continue;
    EXPECT_NEAR(f.x, c.x, 1e-6);
    EXPECT_NEAR(f.y, c.y, 1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(DrawingOrders, ForkFootTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "MainFirst" : "RampFirst");
                         });

TEST(ChooseBranchAtFork, SquareFirstThenNearerUnlessAmbiguous) {
  constexpr double kTolHere = 0.005;
  const struct {
    const char* name;
    double d, off, x, other, otherOff, otherX, within;
    ForkChoice choice;
  } cases[] = {
      {"same foot", 16, 0.0, 0, 1, -1, 0.001, 0, ForkChoice::kKeep},
      {"square to the kept one only", 16, 0.0, 0, 1, -1, 5, 0, ForkChoice::kKeep},
      {"square to the other only", 1, -1, 0, 16, 0.0, 5, 0, ForkChoice::kOther},
      {"square to both, the other nearer the line", 16, 0.004, 0, 1, 0.001, 5, 0,
       ForkChoice::kOther},
      {"square to both, the kept one nearer the line", 1, 0.001, 0, 16, 0.004, 5, 0,
       ForkChoice::kKeep},
      {"square to neither, the other twice as far", 4, -1, 0, 16, -1, 5, 0, ForkChoice::kAmbiguous},
      {"square to neither, the other far", 4, -1, 0, 17, -1, 5, 0, ForkChoice::kKeep},
      {"square to neither, the other within reach", 4, -1, 0, 60, -1, 5, 64,
       ForkChoice::kAmbiguous},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chooseBranchAtFork(c.d, c.off, c.x, 0, c.other, c.otherOff, c.otherX, 0, c.within,
                                 kTolHere),
              c.choice);
  }
}

}  // namespace
}  // namespace tav

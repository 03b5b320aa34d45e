// The three picks against one small drawing: which entity gives which
// status, and what a leader pick on a polyline hands back.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "command/command_test_support.h"
#include "command/picking.h"
#include "host/testing/fixture.h"
#include "host/text/codepage.h"
#include "hostapi/host.h"
#include "roadcentre/road_element.h"

namespace tav {
namespace {

// Selects which of the three picks the single test command runs.
enum class Pick { kLeader, kRoadCentre, kCircle };

// What the test command picks and what came back.
Pick pickToRun = Pick::kLeader;
// The layer name as code page 932 bytes, the form in which the pick compares it; SetUp fills it
// from the UTF-8 literal.
std::string roadLayerCp932;
int pickStatus = -1;
// The leader uses all four as x1, y1, x2, y2; the circle uses the first two for its centre.
double out[4] = {0, 0, 0, 0};
int pickedKind = -1;

void pickCommand() {
  pickStatus = -1;
  // No row expects a coordinate of -1, so a value still at -1.0 after the pick was not written.
  for (double& value : out) value = -1.0;
  pickedKind = -1;
  switch (pickToRun) {
    case Pick::kLeader:
      pickLeaderSegment("\nleader", 0.005, out[0], out[1], out[2], out[3], pickStatus);
      break;
    case Pick::kRoadCentre: {
      RoadElement element;
      element.kind = kArc;  // overwritten before anything else
      ads_point picked = {0, 0, 0};
      pickRoadCentre("\nroad", roadLayerCp932.c_str(), element, picked, pickStatus);
      pickedKind = element.kind;
      // A picked polyline is still open and held by the element; without this call it would stay
      // open after the command ends.
      if (pickStatus == 0) releaseRoadElement(element);
      break;
    }
    case Pick::kCircle:
      pickStationCircle("\ncircle", 0.005, out[0], out[1], pickStatus);
      break;
  }
}

// One click and its outcome. The response is a point as "x,y", "ESC", or an empty line for Enter.
struct PickCase {
  const char* name;
  Pick pick;
  const char* response;
  int status;
  double expected[4];  // leader: x1 y1 x2 y2; circle: cx cy; unchecked otherwise
  // Checked for each road-centre row, refused ones included: those expect kNone, which proves that
  // the kArc set beforehand was overwritten.
  int kind;            // road centre only
};

// Rows show by name in failure messages.
void PrintTo(const PickCase& row, std::ostream* os) { *os << row.name; }

// The command is registered once for the suite, while the drawing is built anew for every row.
class PickTest : public ::testing::TestWithParam<PickCase> {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(acedRegCmds->addCommand("TAVTEST", "PICK", "PICK", ACRX_CMD_MODAL, pickCommand),
              Acad::eOk);
  }
  static void TearDownTestSuite() { acedRegCmds->removeGroup("TAVTEST"); }

  // Sets the entities apart along x, with the road-layer ones at y = 500, so that a click point in
  // the table singles out one of them.
  void SetUp() override {
    roadLayerCp932 = host::text::utf8ToCp932("中心Road");
    // A polyline: straight (0,0)-(100,0), a half circle bulging out to
    // (150,50), straight (100,100)-(0,100).
    drawing_.polyline({{0, 0, 0.0}, {100, 0, 1.0}, {100, 100, 0.0}, {0, 100, 0.0}});
    drawing_.line(300, 0, 200, 0);  // drawn right to left
    // Centre (500, 0) and radius 50, starting at angle 0, so the click at (550, 0) hits its start
    // point.
    drawing_.arc(500, 0, 50, 0.0, 3.0);
    drawing_.text(700, 0, "No.1");
    // A different class from the lightweight polyline. Though it is straight, the leader pick must
    // refuse it with status 3.
    auto* heavy = new AcDb2dPolyline;
    heavy->vertices = {{AcGePoint2d(800, 0), 0.0}, {AcGePoint2d(900, 0), 0.0}};
    drawing_.add(heavy);
    drawing_.circle(1000, 0, 20);
    // Lies at height 10; the pick must still return the plan centre (1100, 0).
    drawing_.add(new AcDbCircle(AcGePoint3d(1100, 0, 10), 20));
    // The road-centre layer and a layer that differs only in letter case.
    drawing_.line(0, 500, 100, 500, "中心Road");
    drawing_.arc(300, 500, 50, 0.0, 3.0, "中心Road");
    drawing_.polyline({{500, 500}, {600, 500}}, false, "中心Road");
    // On the right layer, so the layer check lets it through and its kind is what refuses it:
    // status 3, not 2.
    drawing_.circle(800, 500, 20, "中心Road");
    drawing_.line(1000, 500, 1100, 500, "中心ROAD");
  }

  host::testing::DrawingBuilder drawing_;
  testing::TempFolder work_;
};

TEST_P(PickTest, StatusAndValues) {
  const PickCase& c = GetParam();
  // Set before the run, since the command reads it to choose the pick.
  pickToRun = c.pick;
  host::testing::CommandRun run = host::testing::runCommand(
      drawing_.database(), "PICK", std::string(c.response) + "\n", work_.path(), 5.0);
  EXPECT_TRUE(run.faults.empty());
  // Stops the row here on a wrong status, because the checks below depend on which outcome it was.
  ASSERT_EQ(pickStatus, c.status) << run.transcript;
  if (c.status == 0 && c.pick != Pick::kRoadCentre) {
    const int count = c.pick == Pick::kLeader ? 4 : 2;
    for (int i = 0; i < count; ++i) {
      EXPECT_DOUBLE_EQ(out[i], c.expected[i]) << i;
    }
  }
  // A refused leader or circle must leave the whole array at -1.0, which holds the picks to
  // writing their outputs on success alone.
  if (c.status != 0 && c.pick != Pick::kRoadCentre) {
    for (double value : out) {
      EXPECT_EQ(value, -1.0);  // nothing written
    }
  }
  if (c.pick == Pick::kRoadCentre) {
    EXPECT_EQ(pickedKind, c.kind);
  }
}

// The click (50, 99) lies 1 from the polyline's top side and 99 from its bottom side, so the top
// one is expected, from (100, 100) to (0, 100) as drawn. The line clicked at (250, 1) likewise
// comes back right to left. Esc gives status 1 for the leader and the road centre but 3 for the
// circle, whose pick does not tell a failed selection from a wrong entity.
INSTANTIATE_TEST_SUITE_P(
    Picking, PickTest,
    ::testing::Values(
        PickCase{"LeaderOnALine", Pick::kLeader, "250,1", 0, {300, 0, 200, 0}, 0},
        PickCase{"LeaderOnFirstPolylineSegment", Pick::kLeader, "50,1", 0, {0, 0, 100, 0}, 0},
        PickCase{"LeaderOnLastPolylineSegmentInItsDirection",
                 Pick::kLeader,
                 "50,99",
                 0,
                 {100, 100, 0, 100},
                 0},
        PickCase{"LeaderOnPolylineArcSegment", Pick::kLeader, "150,50", 3, {}, 0},
        PickCase{"LeaderOnAnArc", Pick::kLeader, "550,0", 3, {}, 0},
        PickCase{"LeaderOnACircle", Pick::kLeader, "1020,0", 3, {}, 0},
        PickCase{"LeaderOnAText", Pick::kLeader, "701,1", 3, {}, 0},
        PickCase{"LeaderOnAHeavyPolyline", Pick::kLeader, "850,0", 3, {}, 0},
        PickCase{"LeaderEsc", Pick::kLeader, "ESC", 1, {}, 0},
        PickCase{"LeaderOnNothing", Pick::kLeader, "5000,5000", 1, {}, 0},
        PickCase{"RoadLine", Pick::kRoadCentre, "50,500", 0, {}, kLine},
        PickCase{"RoadArc", Pick::kRoadCentre, "350,500", 0, {}, kArc},
        PickCase{"RoadPolyline", Pick::kRoadCentre, "550,500", 0, {}, kPolyline},
        PickCase{"RoadCircleOnTheLayer", Pick::kRoadCentre, "820,500", 3, {}, kNone},
        PickCase{"RoadLineOnAnotherLayer", Pick::kRoadCentre, "250,0", 2, {}, kNone},
        PickCase{"RoadLayerOfOtherLetterCase", Pick::kRoadCentre, "1050,500", 2, {}, kNone},
        PickCase{"RoadEsc", Pick::kRoadCentre, "ESC", 1, {}, kNone},
        PickCase{"CircleCentre", Pick::kCircle, "1020,0", 0, {1000, 0}, 0},
        PickCase{"CircleAboveThePlan", Pick::kCircle, "1120,0", 0, {1100, 0}, 0},
        PickCase{"CircleOnAnArc", Pick::kCircle, "550,0", 3, {}, 0},
        PickCase{"CircleEsc", Pick::kCircle, "ESC", 3, {}, 0},
        PickCase{"CircleOnNothing", Pick::kCircle, "", 3, {}, 0}),
    [](const ::testing::TestParamInfo<PickCase>& row) { return row.param.name; });

}  // namespace
}  // namespace tav

#include "station/chainage.h"

#include <gtest/gtest.h>

#include <cmath>

#include "roadcentre/chain_search.h"
#include "roadcentre/road_centre.h"
#include "roadcentre/road_test_support.h"
#include "station/station_test_support.h"

namespace tav {
namespace {

using roadtest::kRoadLayer;
using stationtest::LabelMeasure;
constexpr double kTol = 0.005;
constexpr double kPi = 3.14159265358979323846;

class ChainageTest : public roadtest::RoadDrawingTest {
 protected:
  LabelMeasure measure(AcDbObjectId picked, double lx, double ly, double cx, double cy) {
    collect();
    return stationtest::measureLabel(centre, picked, lx, ly, cx, cy, kTol);
  }
  static void expectMeasured(const LabelMeasure& m, double plus, double chainage) {
    ASSERT_EQ(m.footStatus, 0);
    ASSERT_EQ(m.circleStatus, 0);
    ASSERT_EQ(m.chainageStatus, 0);
    EXPECT_NEAR(m.plusDistance, plus, 1e-6);
    EXPECT_NEAR(m.circleChainage, chainage, 1e-6);
  }
};

TEST_F(ChainageTest, FootAndCircleOnOneLine) {
  const AcDbObjectId line = drawing.line(0, 0, 100, 0, kRoadLayer);
  expectMeasured(measure(line, 20, 3, 50, 0), 30, 50);
  expectMeasured(measure(line, 50, 3, 20, 0), 30, 20);
}

TEST_F(ChainageTest, CircleOnTheNextLine) {
  const AcDbObjectId first = drawing.line(0, 0, 100, 0, kRoadLayer);
  const AcDbObjectId second = drawing.line(100, 0, 200, 0, kRoadLayer);
  for (const AcDbObjectId picked : {first, second}) {
    const LabelMeasure m = measure(picked, 92, -4, 112, 0);
    expectMeasured(m, 20, 88);
    EXPECT_EQ(m.footElementId, first);
    EXPECT_EQ(m.circleElementId, second);
    EXPECT_EQ(m.visitedAfterCheck, 2);
  }
  // The other way round: the circle before the foot.
  expectMeasured(measure(first, 112, 4, 92, 0), 20, 92);
}

TEST_F(ChainageTest, WholeElementsInBetweenCount) {
  const AcDbObjectId first = drawing.line(0, 0, 100, 0, kRoadLayer);
  drawing.polyline({{100, 0}, {150, 0}, {200, 0}}, false, kRoadLayer);
  drawing.line(300, 0, 200, 0, kRoadLayer);
  drawing.line(300, 0, 400, 0, kRoadLayer);
  drawing.line(400, 0, 500, 0, kRoadLayer);
  const LabelMeasure m = measure(first, 50, 2, 450, 0);
  expectMeasured(m, 400, 50);
  EXPECT_EQ(m.visitedAfterCheck, 5);
}

TEST_F(ChainageTest, CircleOnAnArcEnteredAtItsEnd) {
  drawing.line(-10, 0, 0, 0, kRoadLayer);
  // Quarter circle about (0, 10) from (0, 0) to (10, 10); the foot's line
  // leaves it northward from its end.
  const AcDbObjectId arc = drawing.arc(0, 10, 10, 1.5 * kPi, 0.0, kRoadLayer);
  const AcDbObjectId foot = drawing.line(10, 20, 10, 10, kRoadLayer);
  const double at = -kPi / 6;
  const LabelMeasure m = measure(foot, 13, 15, 10 * std::cos(at), 10 + 10 * std::sin(at));
  EXPECT_EQ(m.circleElementId, arc);
  EXPECT_EQ(m.circleEntry, -1);
  // Near part: to the arc's counter-clockwise end; far part: to its start,
  // then the line beyond it.
  expectMeasured(m, 5 + 10 * kPi / 6, 10 * kPi / 3 + 10);
}

// A circle at the joint of a line and a polyline with a corner lies on both;
// measured from either, the "+" and the chainage come out the same: the
// chainage ends at the corner.
TEST_F(ChainageTest, CircleAtAJointIsMeasuredAlikeFromEitherElement) {
  const AcDbObjectId line = drawing.line(0, 0, 10, 0, kRoadLayer);
  const AcDbObjectId polyline = drawing.polyline({{10, 0}, {20, 0}, {20, 10}}, false, kRoadLayer);
  drawing.line(20, 10, 20, 20, kRoadLayer);
  LabelMeasure m = measure(line, 4, 2, 10, 0);
  expectMeasured(m, 6, 10);
  EXPECT_EQ(m.circleElementId, line);
  // The foot on the polyline: the circle is on it, at its first vertex.
  m = measure(polyline, 16, 2, 10, 0);
  expectMeasured(m, 6, 10);
  EXPECT_EQ(m.circleElementId, polyline);
  // A circle within tol beyond the line's end: found on the line, and
  // measured along the road, 0.001 into the polyline.
  m = measure(line, 4, 2, 10.001, 0.0002);
  expectMeasured(m, std::hypot(6.001, 0.0002), 9.999);
  EXPECT_EQ(m.circleElementId, line);
}

TEST_F(ChainageTest, BreakBeyondTheCircleEndsTheChainage) {
  const AcDbObjectId foot = drawing.line(0, 0, 10, 0, kRoadLayer);
  drawing.polyline({{10, 0}, {20, 0}, {30, 0}, {30, 10}}, false, kRoadLayer);
  drawing.line(30, 10, 30, 20, kRoadLayer);
  expectMeasured(measure(foot, 4, 1, 15, 0), 6 + 5, 15);
  // Foot and circle on that polyline: the stretch beyond ends at the break.
  drawing.line(-10, 0, 0, 0, kRoadLayer);
  expectMeasured(measure(foot, 12, 1, 17, 0), 5, 13);
}

TEST_F(ChainageTest, ClosedRoadCentreIsCountedOnce) {
  const AcDbObjectId bottom = drawing.line(0, 0, 100, 0, kRoadLayer);
  drawing.arc(100, 50, 50, 1.5 * kPi, 0.5 * kPi, kRoadLayer);
  drawing.line(100, 100, 0, 100, kRoadLayer);
  drawing.arc(0, 50, 50, 0.5 * kPi, 1.5 * kPi, kRoadLayer);
  // On to the right arc, the top, the left arc, and back to the bottom.
  expectMeasured(measure(bottom, 30, -2, 60, 0), 30, 40 + 50 * kPi + 100 + 50 * kPi);
}

TEST_F(ChainageTest, SameArcSamePolarAngle) {
  const AcDbObjectId arc = drawing.arc(0, 0, 10, 0.0, kPi / 2, kRoadLayer);
  const double c = std::sqrt(0.5);
  expectMeasured(measure(arc, 15 * c, 15 * c, 10 * c, 10 * c), 0, 10 * kPi / 4);
}

TEST_F(ChainageTest, FootAndCircleOnOnePolylineAcrossACorner) {
  const AcDbObjectId polyline =
      drawing.polyline({{0, 0}, {10, 0}, {20, 0}, {20, 10}}, false, kRoadLayer);
  const LabelMeasure m = measure(polyline, 5, 1, 20, 5);
  EXPECT_EQ(m.circleStatus, 0);
  EXPECT_EQ(m.circleSide, 0);
  EXPECT_EQ(m.chainageStatus, 1);
}

TEST_F(ChainageTest, LengthBeyondAPolylineWithABreakCountsItsSmoothPart) {
  const AcDbObjectId line = drawing.line(0, 0, 10, 0, kRoadLayer);
  const struct {
    const char* name;
    std::vector<host::testing::PolylineVertex> vertices;
  } cases[] = {
      // Segments of 10 and 15 in line, then a corner and 5 more.
      {"entered at its start", {{10, 0}, {20, 0}, {35, 0}, {35, 5}}},
      {"entered at its end", {{35, 5}, {35, 0}, {20, 0}, {10, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AcDbObjectId polyline = drawing.polyline(c.vertices, false, kRoadLayer);
    collect();
    const RoadElement element = roadtest::openElement(line);
    double length = -1;
    ChainageEnd ended;
    chainLengthBeyond(centre, element, 1, kTol, length, ended);
    EXPECT_NEAR(length, 25, 1e-9);
    // The corner inside the polyline stops the way, at its vertex.
    EXPECT_EQ(ended.kind, ChainageEnd::kStopped);
    EXPECT_NEAR(ended.x, 35, 1e-9);
    EXPECT_NEAR(ended.y, 0, 1e-9);
    chainLengthBeyond(centre, element, -1, kTol, length, ended);
    EXPECT_EQ(length, 0.0);
    EXPECT_EQ(ended.kind, ChainageEnd::kRoadEnd);
    releaseRoadElement(element);
    AcDbObject* object = nullptr;
    ASSERT_EQ(acdbOpenObject(object, polyline, AcDb::kForWrite), Acad::eOk);
    object->erase();
    object->close();
  }
}

TEST_F(ChainageTest, InteriorLengthSkipsTheEndsOfTheVisitedList) {
  const AcDbObjectId a = drawing.line(0, 0, 100, 0);
  const AcDbObjectId b = drawing.polyline({{0, 0}, {3, 4}, {3, 10}});
  const AcDbObjectId c = drawing.arc(0, 0, 10, 0.0, kPi / 2);
  const AcDbObjectId circle = drawing.circle(0, 0, 1);
  const AcDbObjectId d = drawing.line(0, 0, 1000, 0);
  clearVisited(centre.visited);
  for (const AcDbObjectId id : {a, b, c, circle, d}) markVisited(centre, id);
  double length = -1;
  walkedInteriorLength(centre, kTol, length);
  EXPECT_NEAR(length, 5 + 6 + 10 * kPi / 2, 1e-7);  // a and d left out, the circle adds nothing
  EXPECT_EQ(visitedCount(centre.visited), 4);
}

}  // namespace
}  // namespace tav

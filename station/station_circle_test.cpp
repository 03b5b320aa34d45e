#include "station/station_circle.h"

#include <gtest/gtest.h>

#include <cmath>

#include "roadcentre/chain_search.h"
#include "roadcentre/road_centre.h"
#include "roadcentre/road_test_support.h"

namespace tav {
namespace {

using roadtest::kRoadLayer;
constexpr double kTol = 0.005;
constexpr double kPi = 3.14159265358979323846;

class StationCircleTest : public roadtest::RoadDrawingTest {
 protected:
  struct Check {
    int status = -1;
    RoadElement element;
    int side = 99, entry = 99;
    std::vector<AcDbObjectId> visited;
  };
  // Checks from `startId` (its segment set to `startSegment`), records the
  // visited list, and drops what the check handed back.
  Check check(AcDbObjectId startId, double cx, double cy, int startSegment = 0) {
    collect();
    RoadElement start = roadtest::openElement(startId);
    start.segment = startSegment;
    Check c;
    checkStationCircle(centre, cx, cy, start, kTol, c.element, c.side, c.entry, c.status);
    if (c.status == 0) {
      for (int i = 0; i < visitedCount(centre.visited); ++i) {
        AcDbObjectId id;
        int status = 0;
        visitedAt(centre.visited, i, id, status);
        c.visited.push_back(id);
      }
      if (c.element.id != start.id) {
        EXPECT_TRUE(c.element.kind != kPolyline || c.element.polyline->isReadEnabled());
        releaseRoadElement(c.element);
      }
    }
    releaseRoadElement(start);
    return c;
  }
};

TEST_F(StationCircleTest, CentreOnTheStartElementItself) {
  const AcDbObjectId polyline =
      drawing.polyline({{0, 0}, {10, 0}, {20, 0}, {30, 0}}, false, kRoadLayer);
  const Check c = check(polyline, 25, 0);
  ASSERT_EQ(c.status, 0);
  EXPECT_EQ(c.element.id, polyline);
  EXPECT_EQ(c.element.segment, 2);
  EXPECT_EQ(c.side, 0);
  EXPECT_EQ(c.entry, 1);
  EXPECT_EQ(c.visited, std::vector<AcDbObjectId>{polyline});
}

TEST_F(StationCircleTest, SideAndEntryOfTheElementFound) {
  const AcDbObjectId picked = drawing.line(0, 0, 10, 0, kRoadLayer);
  const AcDbObjectId forwards = drawing.line(-10, 0, 0, 0, kRoadLayer);  // ends at the start
  const AcDbObjectId second = drawing.line(10, 0, 20, 0, kRoadLayer);
  const AcDbObjectId backwards = drawing.line(30, 0, 20, 0, kRoadLayer);  // ends at (20, 0)
  const AcDbObjectId fourth = drawing.polyline({{30, 0}, {35, 0}, {40, 0}}, false, kRoadLayer);
  const struct {
    const char* name;
    double cx;
    AcDbObjectId element;
    int side, entry;
    std::vector<AcDbObjectId> visited;
  } cases[] = {
      {"beyond the start, entered at its end", -5, forwards, 1, -1, {picked, forwards}},
      {"beyond the end, entered at its start", 15, second, -1, 1, {picked, second}},
      {"beyond the end, entered at its end", 25, backwards, -1, -1, {picked, second, backwards}},
      {"third element beyond the end", 37, fourth, -1, 1, {picked, second, backwards, fourth}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Check r = check(picked, c.cx, 0.0001);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.element.id, c.element);
    EXPECT_EQ(r.side, c.side);
    EXPECT_EQ(r.entry, c.entry);
    EXPECT_EQ(r.visited, c.visited);
  }
}

// A centre at a joint lies on both elements; the first the walk tests
// carries it, whichever way either is drawn.
TEST_F(StationCircleTest, CentreAtAJointIsOnTheFirstElementTested) {
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    const double y = reversed ? 50 : 0;  // each pair apart from the other
    const AcDbObjectId picked =
        reversed ? drawing.line(10, y, 0, y, kRoadLayer) : drawing.line(0, y, 10, y, kRoadLayer);
    const AcDbObjectId next =
        reversed ? drawing.line(20, y, 10, y, kRoadLayer) : drawing.line(10, y, 20, y, kRoadLayer);
    Check c = check(picked, 10, y);
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(c.element.id, picked);
    EXPECT_EQ(c.side, 0);
    c = check(next, 10, y);
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(c.element.id, next);
    // Within tol beyond the picked line's end it is still on the line.
    c = check(picked, 10.004, y + 0.001);
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(c.element.id, picked);
  }
  // A line into a tangent arc: the joint and 0.004 along the arc are on the
  // line; 0.01 along the arc is on the arc only (its sweep is widened by tol
  // of arc length, not by tol radians).
  const AcDbObjectId arc = drawing.arc(100, 10, 10, 1.5 * kPi, 0.0, kRoadLayer);
  const AcDbObjectId before = drawing.line(90, 0, 100, 0, kRoadLayer);
  Check c = check(before, 100, 0);
  ASSERT_EQ(c.status, 0);
  EXPECT_EQ(c.element.id, before);
  EXPECT_EQ(c.side, 0);
  const double along = 0.01 / 10;
  c = check(before, 100 + 10 * std::sin(along), 10 - 10 * std::cos(along));
  ASSERT_EQ(c.status, 0);
  EXPECT_EQ(c.element.id, arc);
  EXPECT_EQ(c.side, -1);
}

TEST_F(StationCircleTest, PickedPolylineMustRunSmoothlyTowardTheSideSearched) {
  // A corner between segments 1 and 2; lines continue both ends.
  const AcDbObjectId picked =
      drawing.polyline({{0, 0}, {10, 0}, {20, 0}, {20, 10}}, false, kRoadLayer);
  const AcDbObjectId before = drawing.line(-10, 0, 0, 0, kRoadLayer);
  const AcDbObjectId after = drawing.line(20, 10, 20, 20, kRoadLayer);
  const struct {
    const char* name;
    double cx, cy;
    int footSegment;
    int status;
    AcDbObjectId element;
  } cases[] = {
      // Smooth from the foot's segment to the end the pass leaves by; a
      // corner on the other side of the foot does not matter.
      {"before the first vertex, foot before the corner", -5, 0, 0, 0, before},
      {"before the first vertex, foot after the corner", -5, 0, 2, 1, AcDbObjectId()},
      {"after the last vertex, foot before the corner", 20, 15, 1, 1, AcDbObjectId()},
      {"after the last vertex, foot after the corner", 20, 15, 2, 0, after},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Check r = check(picked, c.cx, c.cy, c.footSegment);
    EXPECT_EQ(r.status, c.status);
    if (r.status == 0) {
      EXPECT_EQ(r.element.id, c.element);
    }
  }
}

// A centre on a corner vertex of the picked polyline lies on the segments
// either side; the one on the foot's side is taken, which the foot reaches.
TEST_F(StationCircleTest, CentreOnACornerVertexIsOnTheFootsSide) {
  const AcDbObjectId picked =
      drawing.polyline({{0, 0}, {10, 0}, {20, 0}, {20, 10}}, false, kRoadLayer);
  for (const auto& [footSegment, segment] : {std::pair<int, int>{0, 1}, {1, 1}, {2, 2}}) {
    SCOPED_TRACE(footSegment);
    const Check r = check(picked, 20, 0, footSegment);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.side, 0);
    EXPECT_EQ(r.element.segment, segment);
  }
}

TEST_F(StationCircleTest, PolylineEnteredBeyondItsBreak) {
  const AcDbObjectId picked = drawing.line(40, 0, 50, 0, kRoadLayer);
  // Entered at its last vertex (40, 0); a corner between segments 0 and 1,
  // three segments from its end.
  const AcDbObjectId entered =
      drawing.polyline({{0, 10}, {10, 0}, {20, 0}, {30, 0}, {40, 0}}, false, kRoadLayer);
  EXPECT_EQ(check(picked, 5, 5).status, 1);  // on segment 0, beyond the break
  const Check c = check(picked, 15, 0);
  ASSERT_EQ(c.status, 0);
  EXPECT_EQ(c.element.id, entered);
  EXPECT_EQ(c.element.segment, 1);
  EXPECT_EQ(c.side, 1);
  EXPECT_EQ(c.entry, -1);
}

TEST_F(StationCircleTest, TheSegmentNearestTheEntryCarryingTheCentreIsTaken) {
  const AcDbObjectId picked = drawing.line(10, 0, 20, 0, kRoadLayer);
  // Entered at its last vertex (10, 0). Segments 0 and 2 both carry (5, 0);
  // a corner between segments 1 and 2 leaves only segment 2 in reach, and
  // it is the nearer to the entry.
  const AcDbObjectId entered =
      drawing.polyline({{5, -5}, {5, 5}, {0, 0}, {10, 0}}, false, kRoadLayer);
  const Check c = check(picked, 5, 0);
  ASSERT_EQ(c.status, 0);
  EXPECT_EQ(c.element.id, entered);
  EXPECT_EQ(c.element.segment, 2);
  EXPECT_EQ(c.entry, -1);
}

TEST_F(StationCircleTest, FindSegmentWithPointNear) {
  // Segments 0 to 3 along y = 0; the vertex (20, 0) lies on segments 1 and 2.
  RoadElement element = roadtest::openElement(
      drawing.polyline({{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}}, false, kRoadLayer));
  const struct {
    double x;
    int near, segment;
  } cases[] = {{20, 0, 1},  {20, 1, 1},  {20, 2, 2}, {20, 3, 2},
               {20, 99, 2}, {20, -1, 1}, {35, 0, 3}, {5, 3, 0}};
  for (const auto& c : cases) {
    int segment = 42;
    int status = -1;
    findSegmentWithPointNear(c.x, 0, element.polyline, c.near, kTol, segment, status);
    EXPECT_EQ(segment, c.segment) << c.x << " near " << c.near;
    EXPECT_EQ(status, 0);
  }
  int segment = 42;
  int status = -1;
  findSegmentWithPointNear(5, 1, element.polyline, 2, kTol, segment, status);
  EXPECT_EQ(segment, -1);
  EXPECT_EQ(status, 1);
  releaseRoadElement(element);
}

TEST_F(StationCircleTest, FindSegmentWithPoint) {
  RoadElement element = roadtest::openElement(drawing.polyline(
      {{0, 0}, {10, 0, std::tan(kPi / 8)}, {20, 10}, {20, 10}, {20, 20}}, false, kRoadLayer));
  const struct {
    double x, y;
    int segment, status;
  } cases[] = {{5, 0, 0, 0},
               {10 + 10 * std::sqrt(0.5), 10 - 10 * std::sqrt(0.5), 1, 0},
               {20, 15, 3, 0},
               {10, 0, 0, 0},  // on the line's end and the arc's start: the lower index
               {5, 1, -1, 1}};
  for (const auto& c : cases) {
    int segment = 42;
    int status = -1;
    findSegmentWithPoint(c.x, c.y, element.polyline, kTol, segment, status);
    EXPECT_EQ(segment, c.segment) << c.x << "," << c.y;
    EXPECT_EQ(status, c.status);
  }
  releaseRoadElement(element);
}

TEST_F(StationCircleTest, ClosedLoopIsFoundOnTheStartPointSide) {
  // A stadium: the centre lies on an element both passes would reach.
  const AcDbObjectId bottom = drawing.line(0, 0, 100, 0, kRoadLayer);
  drawing.arc(100, 50, 50, 1.5 * kPi, 0.5 * kPi, kRoadLayer);
  const AcDbObjectId top = drawing.line(100, 100, 0, 100, kRoadLayer);
  drawing.arc(0, 50, 50, 0.5 * kPi, 1.5 * kPi, kRoadLayer);
  const Check c = check(bottom, 50, 100);
  ASSERT_EQ(c.status, 0);
  EXPECT_EQ(c.element.id, top);
  EXPECT_EQ(c.side, 1);
  EXPECT_EQ(c.entry, -1);
  EXPECT_EQ(c.visited.size(), 3u);
  EXPECT_EQ(check(bottom, 50, 50).status, 1);  // on nothing: both passes end
}

}  // namespace
}  // namespace tav

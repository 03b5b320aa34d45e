/*
 * Checks how two points on one road element are ordered and measured: the direction from A to B,
 * the length between them, and the length left beyond B on that side. The line and arc tests run
 * tables of cases straight through their functions. The polyline tests share a fixture whose
 * helper draws a polyline, opens it as a road element, measures, releases it and hands back plain
 * values. There the segment numbers count too, since a corner limits what can be measured.
 */
#include "station/point_pair.h"

#include <gtest/gtest.h>

#include <cmath>

#include "roadcentre/road_test_support.h"

namespace tav {
namespace {

constexpr double kTol = 0.005;
constexpr double kPi = 3.14159265358979323846;

TEST(PointPairOnLineTest, OrdersAndMeasuresAlongTheLine) {
  const LineData line{0, 0, 100, 0};
  // beyond runs from B to the end that the pair points to: 70 to 100 in the first case, 30 back to
  // 0 in the second. In the last case the step times the line's length is 0.00004 * 100 = 0.004,
  // and the pair still counts as pointing to the end.
  const struct {
    const char* name;
    double ax, bx;
    int direction;
    double beyond, between;
  } cases[] = {
      {"toward the end", 30, 70, 1, 30, 40},
      {"toward the start", 70, 30, -1, 30, 40},
      {"same point", 50, 50, 1, 50, 0},
      // Toward the start, but by less than the dot-product margin.
      {"within the margin", 50, 50 - 0.00004, 1, 50.00004, 0.00004},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No case expects a negative distance or a direction of 0, so an output left unwritten fails.
    double beyond = -1;
    double between = -1;
    int direction = 0;
    pointPairOnLine(c.ax, 0, c.bx, 0, line, kTol, beyond, between, direction);
    EXPECT_EQ(direction, c.direction);
    EXPECT_NEAR(beyond, c.beyond, 1e-9);
    EXPECT_NEAR(between, c.between, 1e-9);
  }
}

TEST(PointPairOnArcTest, OrdersCounterClockwiseAlsoThroughAngleZero) {
  auto arcFrom = [](double start, double end) {
    ArcData arc;
    arc.radius = 10;
    arc.startAngle = start;
    arc.endAngle = end;
    return arc;
  };
  const ArcData quarter = arcFrom(0, kPi / 2);
  // Sweeps from 315 to 45 degrees, so comparing raw angles would misorder points on either side of
  // zero: 15/8 pi comes before 1/8 pi here.
  const ArcData throughZero = arcFrom(7 * kPi / 4, kPi / 4);
  const struct {
    const char* name;
    ArcData arc;
    double angleA, angleB;
    int direction;
    double beyond, between;
  } cases[] = {
      {"after", quarter, kPi / 8, 3 * kPi / 8, 1, 10 * kPi / 8, 10 * kPi / 4},
      {"before", quarter, 3 * kPi / 8, kPi / 8, -1, 10 * kPi / 8, 10 * kPi / 4},
      {"same angle", quarter, kPi / 4, kPi / 4, 1, 10 * kPi / 4, 0},
      {"upper to lower", throughZero, 15 * kPi / 8, kPi / 8, 1, 10 * kPi / 8, 10 * kPi / 4},
      {"lower to upper", throughZero, kPi / 8, 15 * kPi / 8, -1, 10 * kPi / 8, 10 * kPi / 4},
      {"both upper, before", throughZero, 15.5 * kPi / 8, 14.5 * kPi / 8, -1, 10 * kPi / 16,
       10 * kPi / 8},
      {"both upper, after", throughZero, 14.5 * kPi / 8, 15.5 * kPi / 8, 1, 10 * 5 * kPi / 16,
       10 * kPi / 8},
      {"both lower, after", throughZero, 0.5 * kPi / 8, 1.5 * kPi / 8, 1, 10 * kPi / 16,
       10 * kPi / 8},
      {"both lower, before", throughZero, 1.5 * kPi / 8, 0.5 * kPi / 8, -1, 10 * 5 * kPi / 16,
       10 * kPi / 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    double beyond = -1;
    double between = -1;
    int direction = 0;
    pointPairOnArc(10 * std::cos(c.angleA), 10 * std::sin(c.angleA), 10 * std::cos(c.angleB),
                   10 * std::sin(c.angleB), c.arc, kTol, beyond, between, direction);
    EXPECT_EQ(direction, c.direction);
    // The system's PI differs from pi by 6e-10: good to 1e-8 at radius 10.
    EXPECT_NEAR(beyond, c.beyond, 1e-7);
    EXPECT_NEAR(between, c.between, 1e-7);
  }
}

class PointPairOnPolylineTest : public roadtest::RoadDrawingTest {
 protected:
  struct Result {
    double beyond = -1, between = -1;
    // Neither 1 nor -1, so a test can tell that the direction was not written.
    int direction = 99;
    bool reachesEnd = false;
    int status = -1;
  };
  Result measure(const std::vector<host::testing::PolylineVertex>& vertices, double ax, double ay,
                 int segmentA, double bx, double by, int segmentB) {
    RoadElement element = roadtest::openElement(drawing.polyline(vertices));
    Result r;
    // Starts true so that a false result can only come from the call.
    r.reachesEnd = true;
    pointPairOnPolyline(centre, ax, ay, bx, by, element.polyline, segmentA, segmentB, kTol,
                        r.beyond, r.between, r.direction, r.reachesEnd, r.status);
    // The call reads element.polyline, so the release has to wait until it has returned.
    releaseRoadElement(element);
    return r;
  }
};

TEST_F(PointPairOnPolylineTest, MeasuresAcrossSmoothSegments) {
  // Segments of lengths 10, 20 and 30 in one line.
  const std::vector<host::testing::PolylineVertex> straight = {{0, 0}, {10, 0}, {30, 0}, {60, 0}};
  // between adds 7 left on segment 0, all 20 of segment 1 and 5 on segment 2.
  Result r = measure(straight, 3, 0, 0, 35, 0, 2);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.direction, 1);
  EXPECT_NEAR(r.between, 32, 1e-9);
  EXPECT_NEAR(r.beyond, 25, 1e-9);
  EXPECT_TRUE(r.reachesEnd);
  r = measure(straight, 35, 0, 2, 3, 0, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.direction, -1);
  EXPECT_NEAR(r.between, 32, 1e-9);
  EXPECT_NEAR(r.beyond, 3, 1e-9);
  // beyond is now counted back to the start: 2 on segment 1 plus the 10 of segment 0.
  r = measure(straight, 35, 0, 2, 12, 0, 1);
  EXPECT_EQ(r.direction, -1);
  EXPECT_NEAR(r.between, 23, 1e-9);
  EXPECT_NEAR(r.beyond, 12, 1e-9);
}

TEST_F(PointPairOnPolylineTest, ABreakBoundsWhatCanBeMeasured) {
  // A corner between segments 1 and 2.
  const std::vector<host::testing::PolylineVertex> corner = {{0, 0}, {10, 0}, {30, 0}, {30, 30}};
  // The corner at (30, 0) lies between the points: the direction is still given, but both lengths
  // are set to 0.
  Result r = measure(corner, 3, 0, 0, 30, 5, 2);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.direction, 1);
  EXPECT_FALSE(r.reachesEnd);
  EXPECT_EQ(r.beyond, 0.0);
  EXPECT_EQ(r.between, 0.0);
  // Both on segment 0: the stretch beyond B ends at the corner.
  r = measure(corner, 2, 0, 0, 5, 0, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.direction, 1);
  EXPECT_FALSE(r.reachesEnd);
  EXPECT_NEAR(r.between, 3, 1e-9);
  // 5 left on segment 0 plus the 20 of segment 1, up to the corner.
  EXPECT_NEAR(r.beyond, 25, 1e-9);
  // Behind A the corner plays no part.
  r = measure(corner, 30, 10, 2, 30, 20, 2);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.reachesEnd);
  EXPECT_NEAR(r.beyond, 10, 1e-9);
}

TEST_F(PointPairOnPolylineTest, ClockwiseSegmentFollowsTheRunningDirection) {
  // Clockwise quarter from (0, 10) to (10, 0) about (0, 0).
  const double bulge = -std::tan(kPi / 8);
  // Travel is clockwise, so A has the larger angle and the direction is still 1.
  const double a = 3 * kPi / 8;
  const double b = kPi / 8;
  Result r = measure({{0, 10, bulge}, {10, 0}}, 10 * std::cos(a), 10 * std::sin(a), 0,
                     10 * std::cos(b), 10 * std::sin(b), 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.direction, 1);
  EXPECT_TRUE(r.reachesEnd);
  EXPECT_NEAR(r.between, 10 * kPi / 4, 1e-7);
  EXPECT_NEAR(r.beyond, 10 * kPi / 8, 1e-7);
}

TEST_F(PointPairOnPolylineTest, UnreadableSharedSegmentFails) {
  // Two vertices make only segment 0, so segment 5 does not exist.
  Result r = measure({{0, 0}, {10, 0}}, 1, 0, 5, 2, 0, 5);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.direction, 99);  // not written
  EXPECT_EQ(r.beyond, 0.0);
  // Vertices 1 and 2 coincide, which leaves segment 1 without length.
  r = measure({{0, 0}, {10, 0}, {10, 0}}, 10, 0, 1, 10, 0, 1);  // no geometry
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace tav

/*
 * Checks foot points and lengths of road elements on small shapes whose answers can be worked out
 * by hand. The fixture draws a polyline and returns it as a road element, and the measuring
 * functions are then called on that element or on its polyline pointer. They answer through
 * reference arguments, so the tests often seed these with values that a right answer would not
 * have.
 */
#include "roadcentre/element_measures.h"

#include <gtest/gtest.h>

#include <cmath>

#include "roadcentre/road_test_support.h"

namespace tav {
namespace {

using host::testing::PolylineVertex;

const double kQuarterBulge = std::tan(3.14159265358979323846 / 8.0);

class ElementMeasuresTest : public roadtest::RoadDrawingTest {
 protected:
  RoadElement polyline(const std::vector<PolylineVertex>& vertices, bool closed = false) {
    // Several tests keep only the polyline pointer of the returned element, so the polyline must
    // outlive that temporary.
    return hold(drawing.polyline(vertices, closed));
  }
};

TEST_F(ElementMeasuresTest, FootTiesGoToTheSegmentMetFirst) {
  // A U shape: segments 0 and 2 are 5 away from P on either side.
  const AcDbPolyline* u = polyline({{-5, 10}, {-5, 0}, {5, 0}, {5, 10}}).polyline;
  int segment = -9;
  double x = 0;
  double y = 0;
  int status = 1;
  footOnPolyline(0, 5, u, -1, -1, 1, 0.005, segment, x, y, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(segment, 0);
  EXPECT_NEAR(x, -5, 1e-9);
  // Same point and range with the step reversed: the walk now starts at the last segment, so
  // segment 2 wins the tie.
  footOnPolyline(0, 5, u, -1, -1, -1, 0.005, segment, x, y, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(segment, 2);
  EXPECT_NEAR(x, 5, 1e-9);
  // Nearer than both: the bottom.
  footOnPolyline(0, 1, u, -1, -1, 1, 0.005, segment, x, y, status);
  EXPECT_EQ(segment, 1);
  EXPECT_NEAR(y, 0, 1e-9);
}

TEST_F(ElementMeasuresTest, FootOnAnArcSegmentAndOverARange) {
  // Straight, then a quarter circle about (10, 10) turning left.
  const AcDbPolyline* p = polyline({{0, 0}, {10, 0, kQuarterBulge}, {20, 10}, {20, 30}}).polyline;
  int segment = -9;
  double x = 0;
  double y = 0;
  int status = 1;
  footOnPolyline(30, -10, p, 0, 2, 1, 0.005, segment, x, y, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(segment, 1);
  EXPECT_NEAR(x, 10 + 10 * std::sqrt(0.5), 1e-7);
  EXPECT_NEAR(y, 10 - 10 * std::sqrt(0.5), 1e-7);
  // The same point with the arc left out of the range: only extensions.
  status = 0;
  // Segment 2 starts at (20, 10), 20 above the point's level, far more than the 0.005 allowed
  // beyond an end.
  footOnPolyline(30, -10, p, 2, 2, 1, 0.005, segment, x, y, status);
  EXPECT_EQ(status, 1);
}

TEST_F(ElementMeasuresTest, EmptyFootWalkWritesNothing) {
  const AcDbPolyline* p = polyline({{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}}).polyline;
  // The four segments are 0 to 3. These walks have a zero step, a start past the last segment, or
  // a step leading away from the end of the range. The point has a foot at (15, 0), so only the
  // range can cause the failure.
  const struct { int from, to, step; } walks[] = {{-1, -1, 0}, {5, -1, 1}, {3, 1, 1}, {0, 3, -1}};
  for (const auto& w : walks) {
    SCOPED_TRACE(::testing::PrintToString(w.from) + " " + ::testing::PrintToString(w.to));
    int segment = -9;
    double x = 99;
    double y = 98;
    int status = 0;
    footOnPolyline(15, 3, p, w.from, w.to, w.step, 0.005, segment, x, y, status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(segment, -9);
    EXPECT_EQ(x, 99.0);
    EXPECT_EQ(y, 98.0);
  }
}

TEST_F(ElementMeasuresTest, PolylineLengthRuns) {
  // Segments of lengths 1, 2, 3, 4.
  RoadElement p = polyline({{0, 0}, {1, 0}, {3, 0}, {6, 0}, {10, 0}});
  // An end of -1 or past the last segment means the last one, and a start above the end gives 0.
  // Segments 1 to 2 give 2 + 3 = 5.
  const struct {
    int from, to;
    double length;
  } runs[] = {{0, -1, 10}, {0, 99, 10}, {2, 1, 0}, {1, 2, 5}, {3, 3, 4}};
  for (const auto& r : runs) {
    double length = -1;
    polylineLength(p.polyline, r.from, r.to, 0.005, length);
    EXPECT_DOUBLE_EQ(length, r.length) << r.from << ".." << r.to;
  }
  // From segment 2, which counts both ways, backward gives 1 + 2 + 3 = 6 and forward 3 + 4 = 7.
  // Direction 0 counts as forward.
  const struct {
    bool whole;
    int direction;
    double length;
  } parts[] = {{true, 1, 10}, {false, -1, 6}, {false, 1, 7}, {false, 0, 7}};
  for (const auto& part : parts) {
    double length = -1;
    elementLength(p, part.direction, part.whole, 2, 0.005, length);
    EXPECT_DOUBLE_EQ(length, part.length) << part.whole << " " << part.direction;
  }
}

TEST_F(ElementMeasuresTest, PolylineLengthStopsAtTheEndAndSkipsDegenerateSegments) {
  // A zero-length segment adds nothing; an arc segment adds its arc length.
  RoadElement p = polyline({{0, 0}, {10, 0}, {10, 0, kQuarterBulge}, {20, 10}});
  double length = 0;
  polylineLength(p.polyline, 0, -1, 0.005, length);
  EXPECT_NEAR(length, 10 + 10 * 3.141592653 / 2, 1e-8);
}

TEST_F(ElementMeasuresTest, ElementLengthOfLineArcAndNone) {
  RoadElement line;
  line.kind = kLine;
  line.line = {0, 0, 3, 4};
  RoadElement arc;
  arc.kind = kArc;
  arc.arc.radius = 10;
  // The start angle exceeds the end angle, so the arc passes through angle 0 and a full turn must
  // be added to the sweep.
  arc.arc.startAngle = 6.0;
  arc.arc.endAngle = 0.5;
  RoadElement none;
  double length = -1;
  elementLength(line, 1, true, 0, 0.005, length);
  EXPECT_DOUBLE_EQ(length, 5);
  elementLength(arc, 1, true, 0, 0.005, length);
  EXPECT_NEAR(length, 10 * (FULL_TURN - 5.5), 1e-9);  // 7.8318530718
  // The variable still holds the arc's length here, so reading 0 shows that the call overwrites
  // it.
  elementLength(none, 1, true, 0, 0.005, length);
  EXPECT_EQ(length, 0.0);
}

TEST_F(ElementMeasuresTest, LengthToSegmentEndFollowsTheRunningDirection) {
  // Clockwise from (0, 10) to (10, 0) about (0, 0), then a straight.
  const AcDbPolyline* p = polyline({{0, 10, -kQuarterBulge}, {10, 0}, {10, -10}}).polyline;
  const double h = 10 * std::sqrt(0.5);
  double toEnd = 0;
  double toStart = 0;
  // The point halves a quarter circle of radius 10, leaving 10 * pi / 4 on either side.
  lengthToSegmentEnd(h, h, p, 0, 1, 0.005, toEnd);
  lengthToSegmentEnd(h, h, p, 0, -1, 0.005, toStart);
  EXPECT_NEAR(toEnd, 7.853981634, 1e-6);
  EXPECT_NEAR(toStart, 7.853981634, 1e-6);
  lengthToSegmentEnd(10, -4, p, 1, 1, 0.005, toEnd);
  lengthToSegmentEnd(10, -4, p, 1, -1, 0.005, toStart);
  EXPECT_DOUBLE_EQ(toEnd, 6);
  EXPECT_DOUBLE_EQ(toStart, 4);
  double none = -1;
  // Three vertices of an open polyline make segments 0 and 1 only, so segment 2 yields length 0.
  lengthToSegmentEnd(10, -4, p, 2, 1, 0.005, none);
  EXPECT_EQ(none, 0.0);
}

}  // namespace
}  // namespace tav

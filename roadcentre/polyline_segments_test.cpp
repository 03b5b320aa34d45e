#include "roadcentre/polyline_segments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "roadcentre/road_test_support.h"

namespace tav {
namespace {

using host::testing::PolylineVertex;

// tan(90 degrees / 4): a quarter-circle bulge.
const double kQuarterBulge = std::tan(3.14159265358979323846 / 8.0);

class PolylineSegmentsTest : public roadtest::RoadDrawingTest {
 protected:
  // A polyline element open for read, dropped at the end of the test.
  RoadElement polyline(const std::vector<PolylineVertex>& vertices, bool closed = false) {
    return hold(drawing.polyline(vertices, closed));
  }
};

TEST_F(PolylineSegmentsTest, LastSegmentIndexCountsTheClosingSegment) {
  const std::vector<PolylineVertex> four = {{0, 0}, {10, 0}, {20, 0}, {30, 5}};
  EXPECT_EQ(lastSegmentIndex(polyline(four).polyline), 2);
  EXPECT_EQ(lastSegmentIndex(polyline(four, true).polyline), 3);
  EXPECT_EQ(lastSegmentIndex(polyline({{0, 0}}).polyline), -1);
}

TEST_F(PolylineSegmentsTest, OutOfRangeIndexWritesNothing) {
  const AcDbPolyline* open = polyline({{0, 0}, {10, 0}, {20, 0}, {30, 5}}).polyline;
  for (int index : {3, -2, 99}) {
    SCOPED_TRACE(index);
    int kind = 7;
    LineData line{1, 1, 1, 1};
    ArcData arc;
    int status = 0;
    polylineSegmentData(open, index, kind, line, arc, status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(kind, 7);
    EXPECT_EQ(line.x2, 1.0);
  }
  int kind = 7;
  LineData line;
  ArcData arc;
  int status = 2;
  polylineSegmentData(polyline({{0, 0}}).polyline, -1, kind, line, arc, status);
  EXPECT_EQ(status, 2);
}

TEST_F(PolylineSegmentsTest, StraightSegmentRunsInThePolylinesDirection) {
  const AcDbPolyline* open = polyline({{0, 0}, {10, 0}, {4, 8}}).polyline;
  int kind = 0;
  LineData line;
  ArcData arc;
  int status = 2;
  polylineSegmentData(open, -1, kind, line, arc, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(kind, kLine);
  EXPECT_EQ(line.x1, 10.0);
  EXPECT_EQ(line.y1, 0.0);
  EXPECT_EQ(line.x2, 4.0);
  EXPECT_EQ(line.y2, 8.0);
}

struct ArcSegmentCase {
  const char* name;
  PolylineVertex from, to;
  double startAngle, endAngle;
  double startX, startY, endX, endY;
  bool clockwise;
};

TEST_F(PolylineSegmentsTest, ArcSegmentIsStoredCounterClockwiseWithItsRunningEnds) {
  const ArcSegmentCase cases[] = {
      {"left bulge",
       {10, 0, kQuarterBulge},
       {0, 10},
       0.0,
       std::atan2(1.0, 0.0),
       10,
       0,
       0,
       10,
       false},
      {"right bulge",
       {0, 10, -kQuarterBulge},
       {10, 0},
       0.0,
       std::atan2(1.0, 0.0),
       10,
       0,
       0,
       10,
       true},
      // The end below the centre: atan2 gives -pi/2, wrapped by a whole turn
      // at full precision (as the angles of an arc read from a file are), the
      // true 3 * pi / 2.
      {"below the centre",
       {-10, 0, kQuarterBulge},
       {0, -10},
       std::atan2(0.0, -10.0),
       -std::atan2(1.0, 0.0) + FULL_TURN,
       -10,
       0,
       0,
       -10,
       false},
  };
  for (const ArcSegmentCase& c : cases) {
    SCOPED_TRACE(c.name);
    const AcDbPolyline* open = polyline({c.from, c.to}).polyline;
    int kind = 0;
    LineData line;
    ArcData arc;
    int status = 2;
    polylineSegmentData(open, 0, kind, line, arc, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(kind, kArc);
    EXPECT_NEAR(arc.cx, 0.0, 1e-9);
    EXPECT_NEAR(arc.cy, 0.0, 1e-9);
    EXPECT_NEAR(arc.radius, 10.0, 1e-9);
    EXPECT_NEAR(arc.startAngle, c.startAngle, 1e-12);
    EXPECT_NEAR(arc.endAngle, c.endAngle, 1e-12);
    EXPECT_EQ(arc.clockwise, c.clockwise);
    EXPECT_NEAR(arc.startX, c.startX, 1e-9);
    EXPECT_NEAR(arc.startY, c.startY, 1e-9);
    EXPECT_NEAR(arc.endX, c.endX, 1e-9);
    EXPECT_NEAR(arc.endY, c.endY, 1e-9);
    EXPECT_NEAR(arc.fromX, c.from.x, 1e-9);
    EXPECT_NEAR(arc.fromY, c.from.y, 1e-9);
    EXPECT_NEAR(arc.toX, c.to.x, 1e-9);
    EXPECT_NEAR(arc.toY, c.to.y, 1e-9);
  }
  // 3 * pi / 2 at full precision, as an arc read from a file has it (the
  // system's PI would give 4.7123889792, 1.2e-9 less).
  const AcDbPolyline* below = polyline({{-10, 0, kQuarterBulge}, {0, -10}}).polyline;
  int kind = 0;
  LineData line;
  ArcData arc;
  int status = 2;
  polylineSegmentData(below, 0, kind, line, arc, status);
  EXPECT_NEAR(arc.endAngle, 1.5 * 3.14159265358979323846, 1e-15);
}

TEST_F(PolylineSegmentsTest, ZeroLengthSegmentHasNoGeometry) {
  const AcDbPolyline* open = polyline({{0, 0}, {10, 0}, {10, 0}, {20, 0}}).polyline;
  int kind = 5;
  LineData line{1, 1, 1, 1};
  ArcData arc;
  int status = 2;
  polylineSegmentData(open, 1, kind, line, arc, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(kind, kNone);
  EXPECT_EQ(line.x1, 1.0);
}

TEST_F(PolylineSegmentsTest, ElementEndsByKind) {
  RoadElement line;
  line.kind = kLine;
  line.line = {1, 2, 3, 4};
  RoadElement arc;
  arc.kind = kArc;
  arc.arc.startX = 5;
  arc.arc.startY = 6;
  arc.arc.endX = 7;
  arc.arc.endY = 8;
  // The first segment turns clockwise: the polyline still starts at vertex 0.
  RoadElement clockwiseFirst = polyline({{0, 10, -kQuarterBulge}, {10, 0}, {10, -5}});
  RoadElement closed = polyline({{1, 1}, {9, 1}, {9, 9}}, true);
  struct {
    const char* name;
    const RoadElement* element;
    int side;
    double x, y;
  } const cases[] = {
      {"line start", &line, 1, 1, 2},
      {"line end", &line, -1, 3, 4},
      {"side 0 is the end", &line, 0, 3, 4},
      {"side 2 is the end", &line, 2, 3, 4},
      {"arc start", &arc, 1, 5, 6},
      {"arc end", &arc, -1, 7, 8},
      {"polyline start", &clockwiseFirst, 1, 0, 10},
      {"polyline end", &clockwiseFirst, -1, 10, -5},
      {"closed end is vertex 0", &closed, -1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    double x = -1;
    double y = -1;
    int status = 1;
    elementEndPoint(c.side, *c.element, x, y, status);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(x, c.x, 1e-9);
    EXPECT_NEAR(y, c.y, 1e-9);
  }
}

TEST_F(PolylineSegmentsTest, ElementWithoutEndsLeavesThePointAlone) {
  RoadElement none;
  RoadElement single = polyline({{3, 3}});
  for (const RoadElement* element : {&none, &single}) {
    double x = -1;
    double y = -2;
    int status = 0;
    elementEndPoint(-1, *element, x, y, status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(x, -1.0);
    EXPECT_EQ(y, -2.0);
  }
}

// A doubled vertex at either end is a segment of no length: the polyline
// still starts and ends at that vertex.
TEST_F(PolylineSegmentsTest, ADoubledEndVertexIsStillTheEnd) {
  const RoadElement doubledEnd = polyline({{0, 0}, {5, 5}, {5, 5}});
  const RoadElement doubledStart = polyline({{1, 2}, {1, 2}, {5, 5, 0.3}});
  struct Case {
    const char* name;
    const RoadElement* element;
    int side;
    double x, y;
  };
  const Case cases[] = {
      {"doubled last vertex, end", &doubledEnd, -1, 5, 5},
      {"doubled last vertex, start", &doubledEnd, 1, 0, 0},
      {"doubled first vertex, start", &doubledStart, 1, 1, 2},
      {"doubled first vertex, end", &doubledStart, -1, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double x = -1;
    double y = -1;
    int status = 1;
    elementEndPoint(c.side, *c.element, x, y, status);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(x, c.x, 1e-12);
    EXPECT_NEAR(y, c.y, 1e-12);
  }
}

// The segment loop visits the indices a hand-written loop over
// polylineSegmentData would, in its order, with the same records: each
// range below against the indices expected, on an open polyline of four
// segments (one an arc, one a doubled vertex) and on a closed one of three.
TEST_F(PolylineSegmentsTest, SegmentLoopVisitsTheRangeInItsOrder) {
  const AcDbPolyline* open =
      polyline({{0, 0}, {10, 0, kQuarterBulge}, {20, 10}, {20, 10}, {30, 10}}).polyline;
  const AcDbPolyline* closed = polyline({{0, 0}, {10, 0}, {10, 10}}, true).polyline;
  struct Case {
    const AcDbPolyline* polyline;
    int from, to, step;
    std::vector<int> indices;
  };
  const Case cases[] = {
      {open, 0, -1, 1, {0, 1, 2, 3}},   // all of them
      {open, -1, 0, -1, {3, 2, 1, 0}},  // all of them backward
      {open, -1, -1, -1, {3, 2, 1, 0}},
      {open, 1, 2, 1, {1, 2}},
      {open, 2, 1, -1, {2, 1}},
      {open, 3, 3, 1, {3}},
      {open, 2, 1, 1, {}},            // an empty range
      {open, 4, -1, 1, {}},           // beyond the last segment
      {open, 6, 0, -1, {}},           // a start beyond it stops at once
      {open, 0, 9, 1, {0, 1, 2, 3}},  // an end beyond it stops there
      {closed, 0, -1, 1, {0, 1, 2}},  // the closing segment counts
      {closed, -1, 1, -1, {2, 1}},
      {open, 0, -1, 0, {}},  // no step walks nothing
      {open, 0, -1, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.from << " to " << c.to << " step " << c.step);
    std::vector<int> indices;
    for (const PolylineSegment& segment : PolylineSegments(c.polyline, c.from, c.to, c.step)) {
      indices.push_back(segment.index);
      int kind = kNone;
      LineData line;
      ArcData arc;
      int status = 2;
      polylineSegmentData(c.polyline, segment.index, kind, line, arc, status);
      ASSERT_EQ(status, 0);
      EXPECT_EQ(segment.kind, kind);
      if (kind == kLine) {
        EXPECT_EQ(segment.line.x1, line.x1);
        EXPECT_EQ(segment.line.y2, line.y2);
      }
      if (kind == kArc) {
        EXPECT_EQ(segment.arc.cx, arc.cx);
        EXPECT_EQ(segment.arc.endAngle, arc.endAngle);
        EXPECT_EQ(segment.arc.clockwise, arc.clockwise);
      }
    }
    EXPECT_EQ(indices, c.indices);
  }
  // The doubled vertex is a segment of no geometry, visited as one.
  int kinds[4] = {};
  for (const PolylineSegment& segment : PolylineSegments(open)) kinds[segment.index] = segment.kind;
  EXPECT_EQ(kinds[0], kLine);
  EXPECT_EQ(kinds[1], kArc);
  EXPECT_EQ(kinds[2], kNone);
  EXPECT_EQ(kinds[3], kLine);
  // No polyline, or one with no segment: nothing.
  int visited = 0;
  for (const PolylineSegment& segment : PolylineSegments(nullptr)) visited += segment.index + 1;
  for (const PolylineSegment& segment : PolylineSegments(polyline({{0, 0}}).polyline, -1, -1, -1)) {
    visited += segment.index + 1;
  }
  EXPECT_EQ(visited, 0);
}

}  // namespace
}  // namespace tav

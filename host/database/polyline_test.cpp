/*
 * Checks how AcDbPolyline sorts its vertices into segments, turns bulges into arcs and keeps a
 * width pair for each vertex. The segment tests build their polylines from a vertex list through
 * makePolyline, while the width test makes its own calls because it needs inserts at chosen
 * positions. Expected circles are worked out by hand, which also pins the sign convention: a
 * positive bulge turns counter-clockwise.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "host/database/entities.h"

namespace {

// A position and the bulge of the segment that leaves it; 0 makes that segment straight.
struct V {
  double x, y, bulge;
};

// Appends the vertices in list order and sets the closed flag once all are in. The caller owns the
// result, which belongs to no database.
std::unique_ptr<AcDbPolyline> makePolyline(std::initializer_list<V> vertices, bool closed) {
  auto polyline = std::make_unique<AcDbPolyline>();
  unsigned int i = 0;
  for (const V& v : vertices) polyline->addVertexAt(i++, AcGePoint2d(v.x, v.y), v.bulge);
  polyline->setClosed(closed);
  return polyline;
}

TEST(Polyline, SegmentTypesOpenClosedAndDegenerate) {
  // The last two vertices share (10, 10), so segment 2 has no length and is coincident, not a
  // line. Index 4 equals the vertex count and is expected to read as empty.
  auto open = makePolyline({{0, 0, 0}, {10, 0, 1}, {10, 10, 0}, {10, 10, 0}}, false);
  EXPECT_EQ(open->segType(0), AcDbPolyline::kLine);
  EXPECT_EQ(open->segType(1), AcDbPolyline::kArc);
  EXPECT_EQ(open->segType(2), AcDbPolyline::kCoincident);
  EXPECT_EQ(open->segType(3), AcDbPolyline::kPoint);  // no segment starts at the last vertex
  EXPECT_EQ(open->segType(4), AcDbPolyline::kEmpty);

  // Closing gives the last vertex a segment of its own: index 2 is a line here, where the same
  // three vertices left open would give a point.
  auto closed = makePolyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, true);
  EXPECT_EQ(closed->segType(2), AcDbPolyline::kLine);  // back to vertex 0
  AcGeLineSeg2d back;
  ASSERT_EQ(closed->getLineSegAt(2, back), Acad::eOk);
  EXPECT_EQ(back.startPoint(), AcGePoint2d(10, 10));
  EXPECT_EQ(back.endPoint(), AcGePoint2d(0, 0));

  auto single = makePolyline({{1, 1, 0}}, false);
  EXPECT_EQ(single->segType(0), AcDbPolyline::kPoint);
  AcDbPolyline empty;
  EXPECT_EQ(empty.segType(0), AcDbPolyline::kEmpty);

  AcGeCircArc2d arc;
  EXPECT_NE(open->getArcSegAt(0, arc), Acad::eOk) << "a straight segment is not an arc";
}

TEST(Polyline, ArcSegmentsFromBulgesMatchHandComputedCircles) {
  struct Case {
    const char* name;
    V a, b;
    double cx, cy, radius;
    bool clockwise;
  };
  // About 0.4142. From (10, 0) to (0, 10) the chord is 14.142, so the radius is 14.142 * 1.1716 /
  // 1.6569 = 10, and the centre lies 7.071 from (5, 5) along the left normal, at the origin.
  const double quarter = std::tan(M_PI / 8.0);  // a 90 degree sweep
  const Case cases[] = {
      {"half circle ccw", {0, 0, 1}, {10, 0, 0}, 5, 0, 5, false},
      {"half circle cw", {0, 0, -1}, {10, 0, 0}, 5, 0, 5, true},
      {"quarter ccw about the origin", {10, 0, quarter}, {0, 10, 0}, 0, 0, 10, false},
      {"quarter cw about the origin", {0, 10, -quarter}, {10, 0, 0}, 0, 0, 10, true},
      {"quarter ccw the other way round", {0, 10, quarter}, {10, 0, 0}, 10, 10, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto polyline = makePolyline({c.a, c.b}, false);
    ASSERT_EQ(polyline->segType(0), AcDbPolyline::kArc);
    AcGeCircArc2d arc;
    ASSERT_EQ(polyline->getArcSegAt(0, arc), Acad::eOk);
    // Centre and radius are computed and get a tolerance; the endpoints must equal the vertices
    // exactly.
    EXPECT_NEAR(arc.center().x, c.cx, 1e-9);
    EXPECT_NEAR(arc.center().y, c.cy, 1e-9);
    EXPECT_NEAR(arc.radius(), c.radius, 1e-9);
    EXPECT_EQ(arc.isClockWise(), c.clockwise);
    EXPECT_EQ(arc.startPoint(), AcGePoint2d(c.a.x, c.a.y)) << "starts where the polyline runs in";
    EXPECT_EQ(arc.endPoint(), AcGePoint2d(c.b.x, c.b.y));
  }
}

TEST(Polyline, ClosingSegmentUsesTheLastVertexBulge) {
  auto loop = makePolyline({{0, 0, 0}, {10, 0, 1}}, true);
  // Segment 1 runs from (10, 0) back to (0, 0) with bulge 1: a half circle
  // turning counter-clockwise about (5, 0), over the top.
  ASSERT_EQ(loop->segType(1), AcDbPolyline::kArc);
  AcGeCircArc2d arc;
  ASSERT_EQ(loop->getArcSegAt(1, arc), Acad::eOk);
  EXPECT_NEAR(arc.center().x, 5, 1e-12);
  EXPECT_NEAR(arc.center().y, 0, 1e-12);
  EXPECT_FALSE(arc.isClockWise());
  EXPECT_EQ(arc.endPoint(), AcGePoint2d(0, 0));
}

// Widths are kept only once one is not zero: every vertex must still keep
// its own pair through inserts before, between and after the others.
TEST(Polyline, WidthsStayWithTheirVertexThroughInsertsAndSets) {
  // One call on the polyline. Negative widths are passed on as they stand and must read back as 0.
  struct Step {
    const char* name;
    bool set;  // setWidthsAt, else addVertexAt
    unsigned int index;
    double start, end;
  };
  // constantWidth is compared only when constant is true. A single vertex whose start and end
  // widths differ, such as {2, 0}, already makes constant false.
  struct Case {
    const char* name;
    std::initializer_list<Step> steps;
    std::initializer_list<std::pair<double, double>> want;  // per vertex, in order
    bool constant;
    double constantWidth;
  };
  // In the third case c goes in at index 1 with widths 1 and 3, so b moves to index 2 and must
  // still read 0, 0 there.
  const Case cases[] = {
      {"no widths", {{"a", false, 0, -1, -1}, {"b", false, 1, 0, 0}}, {{0, 0}, {0, 0}}, true, 0},
      {"first vertex wide",
       {{"a", false, 0, 2, 2}, {"b", false, 1, -1, -1}},
       {{2, 2}, {0, 0}},
       false,
       0},
      {"wide vertex inserted between plain ones",
       {{"a", false, 0, 0, 0}, {"b", false, 1, 0, 0}, {"c", false, 1, 1, 3}},
       {{0, 0}, {1, 3}, {0, 0}},
       false,
       0},
      {"plain vertex inserted before wide ones",
       {{"a", false, 0, 2, 2}, {"b", false, 1, 2, 2}, {"c", false, 0, -1, -1}},
       {{0, 0}, {2, 2}, {2, 2}},
       false,
       0},
      {"width set on a polyline without any",
       {{"a", false, 0, -1, -1}, {"b", false, 1, -1, -1}, {"set", true, 1, 4, 5}},
       {{0, 0}, {4, 5}},
       false,
       0},
      {"negative widths taken as 0",
       {{"a", false, 0, -3, 2}, {"set", true, 0, 2, -1}},
       {{2, 0}},
       false,
       0},
      {"every vertex the same width",
       {{"a", false, 0, 1.5, 1.5}, {"b", false, 1, 1.5, 1.5}},
       {{1.5, 1.5}, {1.5, 1.5}},
       true,
       1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AcDbPolyline polyline;
    // Advances on adds only, so each new vertex gets its own position whatever index it is
    // inserted at.
    double x = 0;
    for (const Step& step : c.steps) {
      if (step.set) {
        ASSERT_EQ(polyline.setWidthsAt(step.index, step.start, step.end), Acad::eOk) << step.name;
      } else {
        ASSERT_EQ(polyline.addVertexAt(step.index, AcGePoint2d(x, 0), 0.0, step.start, step.end),
                  Acad::eOk)
            << step.name;
        x += 10;
      }
    }
    ASSERT_EQ(polyline.numVerts(), c.want.size());
    unsigned int i = 0;
    for (const auto& [start, end] : c.want) {
      // No expected width is -1, so a getter that reports eOk without writing its results fails
      // the comparison.
      double gotStart = -1, gotEnd = -1;
      ASSERT_EQ(polyline.getWidthsAt(i, gotStart, gotEnd), Acad::eOk);
      EXPECT_EQ(gotStart, start) << "vertex " << i;
      EXPECT_EQ(gotEnd, end) << "vertex " << i;
      ++i;
    }
    double width = -1;
    EXPECT_EQ(polyline.getConstantWidth(width) == Acad::eOk, c.constant);
    if (c.constant) {
      EXPECT_EQ(width, c.constantWidth);
    }
    double ignored = 0;
    // The vertex count is the first index out of range, for reading and setting alike.
    EXPECT_EQ(polyline.getWidthsAt(polyline.numVerts(), ignored, ignored), Acad::eInvalidIndex);
    EXPECT_EQ(polyline.setWidthsAt(polyline.numVerts(), 1, 1), Acad::eInvalidIndex);
  }
}

}  // namespace

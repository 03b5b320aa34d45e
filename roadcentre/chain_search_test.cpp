#include "roadcentre/chain_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "roadcentre/polyline_segments.h"
#include "roadcentre/road_centre.h"
#include "roadcentre/road_test_support.h"

namespace tav {
namespace {

using roadtest::kRoadLayer;
constexpr double kTol = 0.005;
constexpr double kPi = 3.14159265358979323846;

class ChainSearchTest : public roadtest::RoadDrawingTest {
 protected:
  // The current element of a search, opened as the command's pick opens it.
  RoadElement current(AcDbObjectId id) { return hold(id); }

  struct Found {
    int status = -1;
    double farX = 0, farY = 0;
    int matchSide = 0;
    RoadElement next;
    bool smooth = false;
    int lastSegment = -99;
  };
  // Runs the search; a neighbour found is dropped at the end of the test.
  Found search(double px, double py, int side, const RoadElement& from) {
    Found f;
    findNeighbour(centre, px, py, side, from, kTol, f.farX, f.farY, f.matchSide, f.next, f.smooth,
                  f.lastSegment, f.status);
    if (f.status == 0) hold(f.next);
    return f;
  }
};

TEST_F(ChainSearchTest, EndMatchIsAnOpenSquareAroundThePoint) {
  const AcDbObjectId line = drawing.line(0, 0, 10, 0, kRoadLayer);
  collect();
  const struct {
    const char* name;
    double dx, dy;
    int result;
  } cases[] = {{"exact", 0, 0, 0},
               {"0.9 tol on both axes, outside the circle", 0.9 * kTol, -0.9 * kTol, 0},
               {"tol along x", kTol, 0, 1},
               {"tol along -x", -kTol, 0, 1},
               {"tol along y", 0, kTol, 1},
               {"tol along -y", 0, -kTol, 1},
               {"just inside", 0.999 * kTol, 0.999 * kTol, 0}};
  // Near the start (0, 0) and near the end (10, 0).
  for (const double endX : {0.0, 10.0}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (endX == 0.0 ? " at the start" : " at the end"));
      int index = -1;
      AcDbObjectId id;
      int side = 0;
      double farX = -1;
      double farY = -1;
      EXPECT_EQ(findEndMatch(centre, 0, endX + c.dx, c.dy, AcDbObjectId::kNull, kTol, index, id,
                             side, farX, farY),
                c.result);
      if (c.result == 0) {
        EXPECT_EQ(index, 0);
        EXPECT_EQ(id, line);
        EXPECT_EQ(side, endX == 0.0 ? 1 : -1);
        EXPECT_EQ(farX, 10.0 - endX);
      } else {
        EXPECT_EQ(index, -1);
        EXPECT_EQ(farX, -1.0);
      }
    }
  }
}

TEST_F(ChainSearchTest, EndMatchTriesStartsFirstSkipsTheExcludedAndStartsAtTheGivenIndex) {
  const AcDbObjectId a = drawing.line(-10, 0, 0, 0, kRoadLayer);
  const AcDbObjectId tiny = drawing.line(0.001, 0, 0.002, 0, kRoadLayer);  // both ends near
  const AcDbObjectId b = drawing.line(0, 0, 10, 0, kRoadLayer);
  collect();
  int index = -1;
  AcDbObjectId id;
  int side = 0;
  double farX = 0;
  double farY = 0;
  ASSERT_EQ(findEndMatch(centre, 0, 0, 0, a, kTol, index, id, side, farX, farY), 0);
  EXPECT_EQ(id, tiny);
  EXPECT_EQ(side, 1);
  EXPECT_EQ(farX, 0.002);
  ASSERT_EQ(findEndMatch(centre, index + 1, 0, 0, a, kTol, index, id, side, farX, farY), 0);
  EXPECT_EQ(id, b);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(findEndMatch(centre, 3, 0, 0, a, kTol, index, id, side, farX, farY), 1);
  EXPECT_EQ(findEndMatch(centre, 99, 0, 0, a, kTol, index, id, side, farX, farY), 1);
}

TEST_F(ChainSearchTest, LinesContinueOnlyInLine) {
  const AcDbObjectId first = drawing.line(-10, 0, 0, 0, kRoadLayer);
  const AcDbObjectId kinked = drawing.line(0, 0, 10, 1, kRoadLayer);
  collect();
  EXPECT_EQ(search(0, 0, -1, current(first)).status, 1);

  const AcDbObjectId straight = drawing.line(10, 0, 0, 0, kRoadLayer);  // drawn backwards
  collect();
  Found f = search(0, 0, -1, current(first));
  ASSERT_EQ(f.status, 0);
  EXPECT_EQ(f.next.id, straight);
  EXPECT_EQ(f.next.kind, kLine);
  EXPECT_EQ(f.next.segment, 0);
  EXPECT_EQ(f.matchSide, -1);
  EXPECT_EQ(f.farX, 10.0);
  EXPECT_TRUE(f.smooth);
  EXPECT_EQ(f.lastSegment, -99);  // not written for a line
  // From the kinked line nothing continues it.
  EXPECT_EQ(search(0, 0, 1, current(kinked)).status, 1);
}

TEST_F(ChainSearchTest, TiesGoToTheFirstEntryThatPasses) {
  const AcDbObjectId first = drawing.line(-10, 0, 0, 0, kRoadLayer);
  drawing.line(0, 0, 5, 5, kRoadLayer);  // touches but kinks: passed over
  const AcDbObjectId earlier = drawing.line(0, 0, 10, 0, kRoadLayer);
  // A tangent curve leaving the same joint: another way on, not over it.
  drawing.arc(0, 10, 10, 1.5 * 3.14159265358979323846, 0.0, kRoadLayer);
  collect();
  Found f = search(0, 0, -1, current(first));
  ASSERT_EQ(f.status, 0);
  EXPECT_EQ(f.next.id, earlier);
}

// A line drawn again over a piece of the road from a joint is a dead end:
// the piece that reaches farther along that path is the road. Of two that
// reach as far (a copy), the first in the index.
TEST_F(ChainSearchTest, APieceDrawnOverTheRoadIsPassedOver) {
  const AcDbObjectId ahead = drawing.line(120, 0, 70, 0, kRoadLayer);
  drawing.line(50, 0, 70, 0, kRoadLayer);  // the piece, drawn first
  const AcDbObjectId road = drawing.line(30, 0, 70, 0, kRoadLayer);
  drawing.line(70, 0, 30, 0, kRoadLayer);  // a copy of the road, reversed
  collect();
  Found f = search(70, 0, -1, current(ahead));
  ASSERT_EQ(f.status, 0);
  EXPECT_EQ(f.next.id, road);
  EXPECT_EQ(f.farX, 30.0);
}

// A copy of the current element is no continuation of it, whichever way
// either is drawn; the element beyond is found.
TEST_F(ChainSearchTest, ACopyRunsBackAndIsNoContinuation) {
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    const double y = reversed ? 100 : 0;
    const AcDbObjectId line = drawing.line(0, y, 10, y, kRoadLayer);
    if (reversed) {
      drawing.line(10, y, 0, y, kRoadLayer);
    } else {
      drawing.line(0, y, 10, y, kRoadLayer);
    }
    const AcDbObjectId beyond = drawing.line(10, y, 20, y, kRoadLayer);
    const AcDbObjectId arc = drawing.arc(0, y + 10, 10, 1.5 * 3.14159265358979323846, 0.0,
                                         kRoadLayer);  // a curve from (0, y) on
    collect();
    Found f = search(10, y, -1, current(line));
    ASSERT_EQ(f.status, 0);
    EXPECT_EQ(f.next.id, beyond);
    // Back through its start: not the copy (which runs back over it), not
    // the curve (which turns back); nothing.
    EXPECT_EQ(search(0, y, 1, current(line)).status, 1);
    (void)arc;
  }
}

TEST_F(ChainSearchTest, AnElementWithBothEndsAtThePointIsTriedAtItsStartOnly) {
  const AcDbObjectId first = drawing.line(-10, 0, 0, 0, kRoadLayer);
  // Both ends lie within tol of the joint; its first segment kinks, its last
  // would continue the line. Only its start is considered. (An element all
  // within tol of the joint is below the drawing's precision: any piece of
  // it lies within tol of the line.)
  drawing.polyline({{0, 0}, {0, 5}, {5, 5}, {5, 0}, {0.003, 0}}, false, kRoadLayer);
  collect();
  EXPECT_EQ(search(0, 0, -1, current(first)).status, 1);
  const AcDbObjectId after = drawing.line(0, 0, 10, 0, kRoadLayer);
  collect();
  Found f = search(0, 0, -1, current(first));
  ASSERT_EQ(f.status, 0);
  EXPECT_EQ(f.next.id, after);
}

// A doubled vertex is no segment: a polyline whose first vertex is doubled
// continues a line through it, and a line of no length at the joint is
// passed over.
TEST_F(ChainSearchTest, SegmentsAndLinesOfNoLengthArePassedOver) {
  const AcDbObjectId first = drawing.line(-10, 0, 0, 0, kRoadLayer);
  drawing.line(0, 0, 0, 0, kRoadLayer);
  const AcDbObjectId polyline =
      drawing.polyline({{0, 0}, {0, 0}, {10, 0}, {20, 0}, {20, 0}}, false, kRoadLayer);
  const AcDbObjectId after = drawing.line(20, 0, 30, 0, kRoadLayer);
  collect();
  Found f = search(0, 0, -1, current(first));
  ASSERT_EQ(f.status, 0);
  EXPECT_EQ(f.next.id, polyline);
  EXPECT_TRUE(f.smooth);
  EXPECT_EQ(f.lastSegment, 3);
  f = search(20, 0, -1, current(polyline));
  ASSERT_EQ(f.status, 0);
  EXPECT_EQ(f.next.id, after);
}

TEST_F(ChainSearchTest, AClosedPolylineIsNeverItsOwnNeighbour) {
  const AcDbObjectId loop = drawing.polyline({{0, 0}, {10, 0}, {20, 0}}, true, kRoadLayer);
  collect();
  const RoadElement element = current(loop);
  EXPECT_EQ(search(0, 0, 1, element).status, 1);
  EXPECT_EQ(search(0, 0, -1, element).status, 1);
}

TEST_F(ChainSearchTest, PolylineEnteredAtItsEndIsWalkedBackToItsBreak) {
  const AcDbObjectId first = drawing.line(-10, 0, 0, 0, kRoadLayer);
  // Runs toward the joint: a corner between segments 0 and 1.
  const AcDbObjectId polyline =
      drawing.polyline({{20, 5}, {20, 0}, {10, 0}, {0, 0}}, false, kRoadLayer);
  collect();
  Found f = search(0, 0, -1, current(first));
  ASSERT_EQ(f.status, 0);
  EXPECT_EQ(f.next.id, polyline);
  ASSERT_EQ(f.next.kind, kPolyline);
  EXPECT_TRUE(f.next.polyline->isReadEnabled());
  EXPECT_EQ(f.next.segment, 0);
  EXPECT_EQ(f.matchSide, -1);
  EXPECT_EQ(f.farX, 20.0);
  EXPECT_EQ(f.farY, 5.0);
  EXPECT_FALSE(f.smooth);
  EXPECT_EQ(f.lastSegment, 1);
}

TEST_F(ChainSearchTest, PolylineEnteredAtItsStartRunningSmoothly) {
  const AcDbObjectId first = drawing.line(-10, 0, 0, 0, kRoadLayer);
  const double quarter = std::tan(kPi / 8);
  drawing.polyline({{0, 0}, {10, 0, quarter}, {20, 10}, {20, 30}}, false, kRoadLayer);
  collect();
  Found f = search(0, 0, -1, current(first));
  ASSERT_EQ(f.status, 0);
  EXPECT_EQ(f.matchSide, 1);
  EXPECT_TRUE(f.smooth);
  EXPECT_EQ(f.lastSegment, 2);
  // And back from the polyline's start: the line continues its first segment.
  const Found back = search(0, 0, 1, f.next);
  ASSERT_EQ(back.status, 0);
  EXPECT_EQ(back.next.id, first);
}

TEST_F(ChainSearchTest, ArcsStoredCounterClockwiseJoinLinesDrawnEitherWay) {
  // Quarter circle about (0, 10) from (0, 0) to (10, 10), counter-clockwise.
  const AcDbObjectId arc = drawing.arc(0, 10, 10, 1.5 * kPi, 0.0, kRoadLayer);
  const struct {
    const char* name;
    double x1, y1, x2, y2;
    double px, py;  // the joint
    bool joins;
  } cases[] = {
      {"into the start", -10, 0, 0, 0, 0, 0, true},
      {"into the start, drawn backwards", 0, 0, -10, 0, 0, 0, true},
      {"turning back at the start", 10, 0, 0, 0, 0, 0, false},
      {"out of the end", 10, 10, 10, 20, 10, 10, true},
      {"out of the end, drawn backwards", 10, 20, 10, 10, 10, 10, true},
      {"kinked at the end", 10, 10, 20, 10, 10, 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AcDbDatabase& database = drawing.database();
    const AcDbObjectId line = drawing.line(c.x1, c.y1, c.x2, c.y2, kRoadLayer);
    collect();
    // Line to arc, and arc to line: the joint tests take their arguments in
    // a fixed order, so both directions are checked.
    const RoadElement fromLine = current(line);
    const int lineSide = (c.x1 == c.px && c.y1 == c.py) ? 1 : -1;
    const Found toArc = search(c.px, c.py, lineSide, fromLine);
    EXPECT_EQ(toArc.status == 0, c.joins);
    if (toArc.status == 0) {
      EXPECT_EQ(toArc.next.id, arc);
    }
    const RoadElement fromArc = current(arc);
    const int arcSide = c.px == 0 ? 1 : -1;
    const Found toLine = search(c.px, c.py, arcSide, fromArc);
    EXPECT_EQ(toLine.status == 0, c.joins);
    if (toLine.status == 0) {
      EXPECT_EQ(toLine.next.id, line);
    }
    // Out of the way for the next case.
    AcDbObject* object = nullptr;
    ASSERT_EQ(acdbOpenObject(object, line, AcDb::kForWrite), Acad::eOk);
    object->erase();
    object->close();
    (void)database;
  }
}

TEST_F(ChainSearchTest, ArcsJoinArcsInCompoundAndReverseCurves) {
  // Quarter circle about (0, 10) from (0, 0) to (10, 10), heading north there.
  const AcDbObjectId first = drawing.arc(0, 10, 10, 1.5 * kPi, 0.0, kRoadLayer);
  const struct {
    const char* name;
    double cx, cy, radius, start, end;
    bool joins, joinsBack;
  } cases[] = {
      {"compound, smaller radius", 5, 10, 5, 0.0, 0.5 * kPi, true, true},
      {"reverse curve", 20, 10, 10, 0.5 * kPi, kPi, true, true},
      {"reverse the wrong way round", 20, 10, 10, kPi, 1.5 * kPi, false, false},
      {"not tangent", 10, 20, 10, 1.5 * kPi, 1.9 * kPi, false, false},
      // Both ends of this compound arc lie within tol of the joint. The joint
      // test takes the candidate as its first arc and finds the joint at the
      // candidate's far end, off the line of centres: refused one way only.
      {"shorter than tol", 5, 10, 5, 0.0, 0.0008, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AcDbObjectId next = drawing.arc(c.cx, c.cy, c.radius, c.start, c.end, kRoadLayer);
    collect();
    const Found f = search(10, 10, -1, current(first));
    EXPECT_EQ(f.status == 0, c.joins);
    if (f.status == 0) {
      EXPECT_EQ(f.next.id, next);
    }
    const Found back = search(10, 10, c.start == 0.0 ? 1 : -1, current(next));
    EXPECT_EQ(back.status == 0, c.joinsBack);
    AcDbObject* object = nullptr;
    ASSERT_EQ(acdbOpenObject(object, next, AcDb::kForWrite), Acad::eOk);
    object->erase();
    object->close();
  }
}

TEST_F(ChainSearchTest, RejectedCandidatesAreClosed) {
  const AcDbObjectId first = drawing.line(-10, 0, 0, 0, kRoadLayer);
  const AcDbObjectId circle = drawing.circle(5, 5, 1, kRoadLayer);
  const AcDbObjectId kinked = drawing.polyline({{0, 0}, {5, 5}}, false, kRoadLayer);
  collect();
  const RoadElement line = current(first);
  const struct {
    const char* name;
    AcDbObjectId candidate;
    int currentKind;
  } cases[] = {{"not a road element", circle, kLine},
               {"kinked polyline", kinked, kLine},
               {"current of no kind", kinked, kNone},
               {"nothing to open", AcDbObjectId::kNull, kLine}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoadElement from = line;
    from.kind = c.currentKind;
    RoadElement next;
    int result = 0;
    testCandidate(centre, -1, from, 1, kTol, c.candidate, next, result);
    EXPECT_NE(result, 0);
    EXPECT_EQ(next.polyline, nullptr);
  }
  EXPECT_EQ(drawing.database().openObjects().size(), 0u);
}

TEST_F(ChainSearchTest, VisitedList) {
  const AcDbObjectId a = drawing.line(0, 0, 1, 0);
  const AcDbObjectId b = drawing.line(1, 0, 2, 0);
  clearVisited(centre.visited);
  dropLastVisited(centre.visited);  // empty: nothing happens
  EXPECT_FALSE(markVisited(centre, a));
  EXPECT_FALSE(markVisited(centre, b));
  EXPECT_TRUE(markVisited(centre, a));
  EXPECT_EQ(visitedCount(centre.visited), 2);
  AcDbObjectId id;
  int status = -1;
  visitedAt(centre.visited, 1, id, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(id, b);
  for (int index : {2, -1}) {
    id = AcDbObjectId::kNull;
    visitedAt(centre.visited, index, id, status);
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(id.isNull());
  }
  dropLastVisited(centre.visited);
  EXPECT_EQ(visitedCount(centre.visited), 1);
  EXPECT_FALSE(markVisited(centre, b));
  clearVisited(centre.visited);
  EXPECT_EQ(visitedCount(centre.visited), 0);
  visitedAt(centre.visited, 0, id, status);
  EXPECT_EQ(status, 2);
}

// A long road of mixed elements, drawn in random directions and a shuffled
// order, is walked from one end to the other by repeated searches.
TEST_F(ChainSearchTest, WalksALongShuffledRoadFromEndToEnd) {
  std::mt19937 random(20240611);
  roadtest::RoadShape shape;
  shape.unit = 1000.0;  // millimetres
  shape.pieces = 300;
  shape.maxElements = 200;
  const roadtest::GeneratedRoad road = roadtest::generateRoad(drawing, shape, random);
  ASSERT_EQ(road.elements.size(), 200u);
  collect();
  ASSERT_EQ(roadEndCount(centre.index), 200);

  RoadElement element = roadtest::openElement(road.elements.front().id);
  int side = road.elements.front().forwardSide;
  double x = 0;
  double y = 0;
  int status = 1;
  elementEndPoint(side, element, x, y, status);
  ASSERT_EQ(status, 0);
  std::size_t reached = 1;
  for (;; ++reached) {
    double farX = 0;
    double farY = 0;
    int matchSide = 0;
    RoadElement next;
    bool smooth = false;
    int lastSegment = 0;
    findNeighbour(centre, x, y, side, element, kTol, farX, farY, matchSide, next, smooth,
                  lastSegment, status);
    releaseRoadElement(element);
    if (status != 0) break;
    ASSERT_LT(reached, road.elements.size()) << "walked past the end";
    const roadtest::GeneratedElement& expected = road.elements[reached];
    ASSERT_EQ(next.id, expected.id) << "element " << reached;
    EXPECT_TRUE(smooth);
    EXPECT_EQ(matchSide, -expected.forwardSide);
    element = next;
    side = expected.forwardSide;
    x = farX;
    y = farY;
  }
  EXPECT_EQ(reached, road.elements.size());
}

}  // namespace
}  // namespace tav

/*
 * Checks the entity conversions and the holder against entities drawn into a test drawing. The
 * conversion tests open an entity through the fixture, convert it, and compare the record and
 * status with what was drawn. Whatever a conversion leaves open the test must close itself,
 * polylines through releaseRoadElement and rejected entities directly. The last test counts the
 * database's open objects after each way a holder can give up its element.
 */
#include "roadcentre/road_element.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>

#include "roadcentre/road_test_support.h"

namespace tav {
namespace {

using roadtest::RoadDrawingTest;

class RoadElementTest : public RoadDrawingTest {
 protected:
  AcDbEntity* open(AcDbObjectId id) {
    AcDbEntity* entity = nullptr;
    // EXPECT rather than ASSERT, since a gtest ASSERT can only be used in a function that returns
    // void.
    EXPECT_EQ(acdbOpenAcDbEntity(entity, id, AcDb::kForRead), Acad::eOk);
    return entity;
  }
};

// Radians in one degree; 350 * kDegree is about 6.109.
constexpr double kDegree = 3.14159265358979323846 / 180.0;

// One row of the conversion table: what to draw and the outcome expected of it. Drawing is
// deferred to a function so that each entity is made inside the loop, under its own trace name.
struct ConversionCase {
  const char* name;
  std::function<AcDbObjectId(host::testing::DrawingBuilder&)> draw;
  int kind;
  int status;
  bool leftOpen;  // the entity is still open after the conversion
};

TEST_F(RoadElementTest, ConvertsEachEntityKindAndClosesOnlyLinesAndArcs) {
  using host::testing::DrawingBuilder;
  const ConversionCase cases[] = {
      {"line", [](DrawingBuilder& d) { return d.line(0, 0, 10, 0); }, kLine, 0, false},
      {"arc", [](DrawingBuilder& d) { return d.arc(0, 0, 10, 0.0, 1.0); }, kArc, 0, false},
      {"open polyline",
       [](DrawingBuilder& d) {
         return d.polyline({{0, 0}, {10, 0}, {20, 5}});
       },
       kPolyline, 0, true},
      {"closed polyline",
       [](DrawingBuilder& d) {
         return d.polyline({{0, 0}, {10, 0}, {10, 10}}, true);
       },
       kPolyline, 0, true},
      {"circle", [](DrawingBuilder& d) { return d.circle(0, 0, 5); }, kNone, 1, true},
      {"text", [](DrawingBuilder& d) { return d.text(0, 0, "No.1"); }, kNone, 1, true},
      {"heavy polyline", [](DrawingBuilder& d) { return d.add(new AcDb2dPolyline); }, kNone, 1,
       true},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.name);
    AcDbEntity* entity = open(c.draw(drawing));
    RoadElement element;
    // Starts at a value no conversion returns, so either expected status proves that it was
    // written.
    int status = -1;
    roadElementFromEntity(entity, element.kind, element.line, element.arc, element.polyline,
                          status);
    EXPECT_EQ(element.kind, c.kind);
    EXPECT_EQ(status, c.status);
    // Reads the entity even after a line or arc was closed, so the pointer has to stay valid past
    // the close.
    EXPECT_EQ(entity->isReadEnabled(), c.leftOpen);
    if (c.kind == kPolyline) {
      EXPECT_EQ(element.polyline, entity);
    }
    // Lines and arcs get no close here because the conversion already did it; a second one would
    // be a close too many.
    if (c.kind == kPolyline) releaseRoadElement(element);
    if (c.kind == kNone) entity->close();
  }
}

TEST_F(RoadElementTest, NullEntityIsNoElement) {
  RoadElement element;
  // Starts at 0, the success value, so that the 1 expected below must come from the conversion.
  int status = 0;
  roadElementFromEntity(nullptr, element.kind, element.line, element.arc, element.polyline, status);
  EXPECT_EQ(element.kind, kNone);
  EXPECT_EQ(status, 1);
  LineData line{1, 2, 3, 4};
  lineDataFromEntity(nullptr, line, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(line.x1, 1.0);
  ArcData arc;
  arcDataFromEntity(nullptr, arc, status);
  EXPECT_EQ(status, 1);
  AcDbPolyline unrelated;
  // Points at a real object first, so the null check below shows that this conversion clears the
  // pointer, whereas roadElementFromEntity keeps the caller's pointer on failure.
  AcDbPolyline* polyline = &unrelated;
  polylineFromEntity(nullptr, polyline, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(polyline, nullptr);
}

TEST_F(RoadElementTest, LineKeepsItsDrawnDirection) {
  // Drawn from right to left and downwards, so a conversion that ordered the ends by coordinate
  // would fail.
  AcDbEntity* entity = open(drawing.line(30, 5, -10, 2));
  LineData line;
  int status = 1;
  lineDataFromEntity(entity, line, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(line.x1, 30.0);
  EXPECT_EQ(line.y1, 5.0);
  EXPECT_EQ(line.x2, -10.0);
  EXPECT_EQ(line.y2, 2.0);
}

TEST_F(RoadElementTest, ArcThroughAngleZeroKeepsStoredAnglesAndComputesEnds) {
  // The arc runs through angle zero, from 350 to 10 degrees, so the stored start is greater than
  // the end. Adding a turn to the end or swapping the two would break the exact comparisons.
  AcDbEntity* entity = open(drawing.arc(3, 4, 10, 350 * kDegree, 10 * kDegree));
  ArcData arc;
  int status = 1;
  arcDataFromEntity(entity, arc, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(arc.startAngle, 350 * kDegree);
  EXPECT_EQ(arc.endAngle, 10 * kDegree);
  EXPECT_GT(arc.startAngle, arc.endAngle);
  EXPECT_NEAR(arc.startX, 3 + 10 * std::cos(10 * kDegree), 1e-12);
  // The sine of 350 degrees is minus that of 10, so the start lies below the centre at about
  // (12.848, 2.264) and the end above it at about (12.848, 5.736). A tolerance is needed because
  // the two angles round differently.
  EXPECT_NEAR(arc.startY, 4 - 10 * std::sin(10 * kDegree), 1e-12);
  EXPECT_NEAR(arc.endX, 3 + 10 * std::cos(10 * kDegree), 1e-12);
  EXPECT_NEAR(arc.endY, 4 + 10 * std::sin(10 * kDegree), 1e-12);
}

TEST_F(RoadElementTest, ArcElevationIsDropped) {
  AcDbEntity* flat = open(drawing.arc(3, 4, 10, 0.5, 2.0));
  // Same centre, radius and angles but at height 5. Both arcs go through identical arithmetic on x
  // and y, so exact equality is expected.
  AcDbEntity* raised = open(drawing.add(new AcDbArc(AcGePoint3d(3, 4, 5), 10, 0.5, 2.0)));
  ArcData a;
  ArcData b;
  int status = 1;
  arcDataFromEntity(flat, a, status);
  ASSERT_EQ(status, 0);
  arcDataFromEntity(raised, b, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(a.cx, b.cx);
  EXPECT_EQ(a.cy, b.cy);
  EXPECT_EQ(a.startX, b.startX);
  EXPECT_EQ(a.endY, b.endY);
}

TEST_F(RoadElementTest, ConversionWritesOnlyThePartOfItsKind) {
  RoadElement element;
  int status = 1;
  roadElementFromEntity(open(drawing.arc(0, 0, 7, 0.0, 1.0)), element.kind, element.line,
                        element.arc, element.polyline, status);
  ASSERT_EQ(element.kind, kArc);
  // Reuses the record that holds the arc: its radius of 7 must survive although the kind becomes
  // kLine.
  roadElementFromEntity(open(drawing.line(1, 2, 3, 4)), element.kind, element.line, element.arc,
                        element.polyline, status);
  EXPECT_EQ(element.kind, kLine);
  EXPECT_EQ(element.arc.radius, 7.0);
  EXPECT_EQ(element.polyline, nullptr);

  // A failed conversion leaves a polyline the record held where it was.
  AcDbEntity* polyline = open(drawing.polyline({{0, 0}, {5, 0}}));
  roadElementFromEntity(polyline, element.kind, element.line, element.arc, element.polyline,
                        status);
  ASSERT_EQ(element.kind, kPolyline);
  AcDbEntity* circle = open(drawing.circle(0, 0, 1));
  // A separate kind takes the kNone of the failed conversion. element.kind thus stays kPolyline,
  // which releaseRoadElement needs at the end to close the polyline still held.
  int kind = kPolyline;
  roadElementFromEntity(circle, kind, element.line, element.arc, element.polyline, status);
  EXPECT_EQ(kind, kNone);
  EXPECT_EQ(element.polyline, polyline);
  circle->close();
  releaseRoadElement(element);
}

TEST_F(RoadElementTest, ReleaseClosesAPolylineOnceAndNothingElse) {
  RoadElement line;
  line.kind = kLine;
  releaseRoadElement(line);  // nothing open: no fault
  RoadElement none;
  releaseRoadElement(none);
  RoadElement polyline = roadtest::openElement(drawing.polyline({{0, 0}, {5, 0}}));
  ASSERT_EQ(polyline.kind, kPolyline);
  EXPECT_TRUE(polyline.polyline->isReadEnabled());
  releaseRoadElement(polyline);
  // The record is passed as const and keeps its pointer after the release, so the closed state can
  // still be read through it.
  EXPECT_FALSE(polyline.polyline->isReadEnabled());
}

// What the holder holds when it is opened, and what is left open after each
// way of letting it go: the ledger (checked at the end of every test) fails
// on a close too many or too few.
TEST_F(RoadElementTest, AHeldElementIsClosedExactlyOnce) {
  // The same polyline is opened anew in each block below, so every block has to bring the open
  // count back to 0 before the next one starts.
  const AcDbObjectId polylineId = drawing.polyline({{0, 0}, {5, 0}, {9, 3}});
  const AcDbObjectId lineId = drawing.line(0, 0, 4, 0);
  const AcDbObjectId circleId = drawing.circle(0, 0, 2);
  auto openCount = [&] { return drawing.database().openObjects().size(); };

  {  // out of scope: closed
    const HeldRoadElement held = openRoadElement(polylineId);
    ASSERT_TRUE(held.holds());
    EXPECT_EQ(held.get().kind, kPolyline);
    EXPECT_EQ(held.get().id, polylineId);
    EXPECT_EQ(held.get().segment, 0);
    EXPECT_EQ(openCount(), 1u);
  }
  EXPECT_EQ(openCount(), 0u);

  {  // moved on twice, then reset: closed once, by the last holder
    HeldRoadElement first = openRoadElement(polylineId);
    HeldRoadElement second(std::move(first));
    HeldRoadElement third;
    third = std::move(second);
    EXPECT_FALSE(first.holds());  // NOLINT(bugprone-use-after-move): moved from on purpose
    // Moving passes the open polyline along without closing or reopening it, so the count stays at
    // 1 across three holders.
    EXPECT_EQ(openCount(), 1u);
    third.reset();
    EXPECT_EQ(openCount(), 0u);
    third.reset();  // empty: nothing more
  }

  {  // assigned over: the one it held is closed first
    HeldRoadElement held = openRoadElement(polylineId);
    // The right side is evaluated first: the line is opened and closed by its conversion while the
    // polyline is still held. The move assignment then resets the holder, which closes the
    // polyline, and takes the line, leaving 0 open.
    held = openRoadElement(lineId);
    EXPECT_EQ(held.get().kind, kLine);
    EXPECT_EQ(openCount(), 0u);
  }

  // Declared outside the block so that it outlives the holder, whose destructor must leave the
  // released polyline open.
  RoadElement handedOver;
  {  // released: the caller's now, still open
    HeldRoadElement held = openRoadElement(polylineId);
    handedOver = held.release();
    EXPECT_FALSE(held.holds());
  }
  EXPECT_EQ(openCount(), 1u);
  releaseRoadElement(handedOver);

  // A line closed by its conversion; no road element, or nothing there:
  // empty, nothing left open.
  EXPECT_TRUE(openRoadElement(lineId).holds());
  // The circle does open but fails conversion, so openRoadElement has to close it itself; the
  // final count would show it otherwise.
  EXPECT_FALSE(openRoadElement(circleId).holds());
  EXPECT_FALSE(openRoadElement(AcDbObjectId::kNull).holds());
  EXPECT_EQ(openCount(), 0u);
}

}  // namespace
}  // namespace tav

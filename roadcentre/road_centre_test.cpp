/*
 * Draws small road layouts in a test drawing, collects them into the fixture's road centre and
 * checks which elements the road-end index holds, in what order and with which end points. Edits
 * are closed before the next collection, which then either keeps the index and the links derived
 * from it or replaces both. The links test asks for a link before each collection, since a dropped
 * set of links can only be noticed if there was one. The rest covers an absent working database
 * and the byte-wise layer comparison.
 */
#include "roadcentre/road_centre.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "roadcentre/road_links.h"
#include "roadcentre/road_test_support.h"

namespace tav {
namespace {

using roadtest::kRoadLayer;

class RoadCentreTest : public roadtest::RoadDrawingTest {};

TEST_F(RoadCentreTest, IndexesLinesArcsAndPolylinesOfTheRoadLayerInDrawingOrder) {
  const AcDbObjectId line = drawing.line(5, 6, 1, 2, kRoadLayer);
  drawing.circle(0, 0, 3, kRoadLayer);
  drawing.text(0, 0, "No.1", kRoadLayer);
  drawing.line(0, 0, 9, 9, "other");
  const AcDbObjectId arc = drawing.arc(0, 0, 10, 0.0, 3.14159265358979323846 / 2, kRoadLayer);
  const AcDbObjectId polyline = drawing.polyline({{1, 1}, {4, 1}, {4, 7}}, false, kRoadLayer);
  drawing.polyline({{2, 2}}, false, kRoadLayer);  // no segment: no ends
  // A doubled last vertex: a segment of no length, the polyline still indexed.
  const AcDbObjectId doubled = drawing.polyline({{0, 0}, {3, 3}, {3, 3}}, false, kRoadLayer);
  collect();
  // Eight entities were drawn and four stay out: the circle and the text are not road elements,
  // one line is on another layer, and the single-vertex polyline has no segment to take an end
  // from.
  ASSERT_EQ(roadEndCount(centre.index), 4);
  EXPECT_EQ(roadEndAt(centre.index, 3).id, doubled);
  EXPECT_EQ(roadEndAt(centre.index, 3).endX, 3.0);
  EXPECT_EQ(roadEndAt(centre.index, 3).endY, 3.0);
  EXPECT_EQ(roadEndAt(centre.index, 0).id, line);
  // The line keeps its drawn direction, (5, 6) to (1, 2); its ends are not sorted by coordinate.
  EXPECT_EQ(roadEndAt(centre.index, 0).startX, 5.0);
  EXPECT_EQ(roadEndAt(centre.index, 0).endY, 2.0);
  // An arc runs from its counter-clockwise start.
  EXPECT_EQ(roadEndAt(centre.index, 1).id, arc);
  EXPECT_NEAR(roadEndAt(centre.index, 1).startX, 10, 1e-12);
  EXPECT_NEAR(roadEndAt(centre.index, 1).startY, 0, 1e-12);
  EXPECT_NEAR(roadEndAt(centre.index, 1).endX, 0, 1e-12);
  EXPECT_NEAR(roadEndAt(centre.index, 1).endY, 10, 1e-12);
  EXPECT_EQ(roadEndAt(centre.index, 2).id, polyline);
  EXPECT_EQ(roadEndAt(centre.index, 2).startX, 1.0);
  EXPECT_EQ(roadEndAt(centre.index, 2).endY, 7.0);
}

TEST_F(RoadCentreTest, ClosedPolylineEndsWhereItStarts) {
  drawing.polyline({{1, 2}, {8, 2}, {8, 9}}, true, kRoadLayer);
  collect();
  ASSERT_EQ(roadEndCount(centre.index), 1);
  // Three vertices closed give last segment index 2, which runs from (8, 9) back to vertex 0 at
  // (1, 2).
  EXPECT_EQ(roadEndAt(centre.index, 0).endX, 1.0);
  EXPECT_EQ(roadEndAt(centre.index, 0).endY, 2.0);
}

TEST_F(RoadCentreTest, RebuildingReplacesTheIndex) {
  drawing.line(0, 0, 1, 0, kRoadLayer);
  drawing.line(1, 0, 2, 0, kRoadLayer);
  collect();
  // Finds the same entries and shapes, so the collection returns early; the count stays 2 and does
  // not grow to 4.
  collect();
  EXPECT_EQ(roadEndCount(centre.index), 2);
  // An erased entity is no longer seen.
  AcDbObject* first = nullptr;
  ASSERT_EQ(acdbOpenObject(first, roadEndAt(centre.index, 0).id, AcDb::kForWrite), Acad::eOk);
  first->erase();
  first->close();
  collect();
  EXPECT_EQ(roadEndCount(centre.index), 1);
  // A result with no entries never takes the early return for an unchanged road centre, so the old
  // entry is cleared.
  collectRoadCentre(centre, "empty layer");
  EXPECT_EQ(roadEndCount(centre.index), 0);
}

// What was derived from one collection (the end-point grid, the chain
// search's remembered answers) may be kept only while a new collection
// finds exactly the same road centre.
TEST_F(RoadCentreTest, TheLinksAreDroppedExactlyWhenTheRoadCentreChanges) {
  const AcDbObjectId line = drawing.line(0, 0, 10, 0, kRoadLayer);
  // Centre (10, 5) and radius 5 from -90 to 0 degrees give the ends (10, 0) and (15, 5), which
  // join the line's end to the polyline's start.
  const AcDbObjectId arc = drawing.arc(10, 5, 5, -1.5707963267948966, 0.0, kRoadLayer);
  const AcDbObjectId polyline = drawing.polyline({{15, 5}, {15, 15}, {15, 25}}, false, kRoadLayer);
  drawing.line(0, 0, 0, 9, "other");
  collect();

  // A failed ASSERT returns from this lambda only, before the change could be applied to a null
  // entity; the test itself goes on.
  auto modify = [](AcDbObjectId id, auto&& change) {
    AcDbEntity* entity = nullptr;
    ASSERT_EQ(acdbOpenAcDbEntity(entity, id, AcDb::kForWrite), Acad::eOk);
    change(entity);
    entity->close();
  };
  struct Case {
    const char* what;
    std::function<void()> change;  // empty: nothing changes
    bool changes;
  };
  // The cases run in order on one drawing and their edits add up: once the line has left the
  // layer, entry 0 is the arc.
  const std::vector<Case> cases = {
      {"nothing", nullptr, false},
      {"a text drawn", [&] { drawing.text(1, 1, "No.1", kRoadLayer); }, false},
      {"an element on another layer", [&] { drawing.line(5, 5, 6, 6, "other"); }, false},
      {"a vertex inside a polyline, its ends kept",
       [&] {
         // The ends stay (15, 5) and (15, 25), so the entries compare equal; only the shapes, with
         // a vertex count of 4 after 3, reveal the change.
         modify(polyline, [](AcDbEntity* e) {
           static_cast<AcDbPolyline*>(e)->addVertexAt(1, AcGePoint2d(16, 10));
         });
       },
       true},
      {"an arc's radius",
       [&] { modify(arc, [](AcDbEntity* e) { static_cast<AcDbArc*>(e)->setRadius(6); }); }, true},
      {"a line moved to another layer",
       [&] { modify(line, [](AcDbEntity* e) { e->setLayer("other"); }); }, true},
      {"a road element drawn", [&] { drawing.line(15, 25, 15, 30, kRoadLayer); }, true},
  };
  for (const Case& c : cases) {
    // Needed in each round, because a case that changes the road centre leaves no links for the
    // next one to test.
    roadLinkFrom(centre, 0, 1, 1e-6);  // some link found for this index
    ASSERT_TRUE(centre.links.has_value());
    if (c.change) c.change();
    collect();
    EXPECT_EQ(!centre.links.has_value(), c.changes) << c.what;
  }
  roadLinkFrom(centre, 0, 1, 1e-6);
  releaseRoadCentre(centre);
  EXPECT_FALSE(centre.links.has_value());
  EXPECT_EQ(roadEndCount(centre.index), 0);
}

TEST_F(RoadCentreTest, NoWorkingDatabaseLeavesTheIndexEmpty) {
  drawing.line(0, 0, 1, 0, kRoadLayer);
  collect();
  acdbHostApplicationServices()->setWorkingDatabase(nullptr);
  collect();
  EXPECT_EQ(roadEndCount(centre.index), 0);
}

TEST_F(RoadCentreTest, LayerNamesCompareByteForByte) {
  // "表" in code page 932 ends in 0x5C, the backslash byte.
  const char* const omote = "\x95\x5c";
  const AcDbObjectId lowerCase = drawing.line(0, 0, 1, 0, "cl");
  drawing.line(0, 0, 1, 0, "\xe8\xa1\xa8");  // 表, given in UTF-8
  collect();
  EXPECT_EQ(roadEndCount(centre.index), 0);  // "cl" is not "CL"
  collectRoadCentre(centre, omote);
  // The match shows that the layer name is read back as the two code page bytes, since the
  // comparison itself converts nothing.
  EXPECT_EQ(roadEndCount(centre.index), 1);

  const struct {
    const char* name;
    const char* roadLayer;
    int status;
  } cases[] = {{"same", "cl", 0},    {"upper case", "CL", 1}, {"prefix", "c", 1},
               {"longer", "cl ", 1}, {"empty", "", 1},        {"null", nullptr, 1}};
  AcDbEntity* entity = nullptr;
  ASSERT_EQ(acdbOpenAcDbEntity(entity, lowerCase, AcDb::kForRead), Acad::eOk);
  for (const auto& c : cases) {
    // Starts at a value the function never gives, so a status left unwritten would fail.
    int status = -1;
    isRoadCentreLayer(c.roadLayer, entity, status);
    EXPECT_EQ(status, c.status) << c.name;
  }
  // The layer check must leave the entity open, as closing it is the caller's task.
  EXPECT_TRUE(entity->isReadEnabled());
  entity->close();
  int status = -1;
  isRoadCentreLayer(kRoadLayer, nullptr, status);
  EXPECT_EQ(status, 1);
}

}  // namespace
}  // namespace tav

// The host's view of a drawing for the page and the pictures: each kind of
// entity with its colour resolved (by layer, by block), what the session
// added, extents of arcs, bulges and texts, and the colour table.
#include "host/web/plan_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "host/database/database.h"
#include "host/database/entities.h"
#include "host/text/codepage.h"
#include "host/web/json.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
using host::web::JsonValue;
using host::web::PlanView;
using host::web::ShapeKind;

// A drawing as a file would load it: layers and entities marked loaded,
// handles from 0x100; added() appends as a command does.
class LoadedDrawing {
 public:
  // Names go in as CP932, while the views are compared in UTF-8, so a name outside ASCII also
  // tests the conversion back. A layer takes a handle from the same counter as the entities do.
  void layer(const std::string& utf8Name, int colour, bool off = false) {
    auto record = std::make_unique<AcDbLayerTableRecord>();
    record->setName(host::text::utf8ToCp932(utf8Name).c_str());
    record->setColorIndex(colour);
    record->setIsOff(off);
    database.addLoadedRecord(database.layerTableId(), std::move(record), AcDbHandle(next_++));
  }
  // Takes over a newly made entity and passes it on to the database. By the AutoCAD colour index,
  // the default 256 means by layer and 0 means by block. The layer needs no record of its own: one
  // test names a layer that was never added.
  AcDbObjectId loaded(AcDbEntity* entity, const std::string& layer = "0", int colour = 256) {
    entity->setLayer(host::text::utf8ToCp932(layer).c_str());
    entity->setColorIndex(colour);
    return database.addLoadedEntity(database.modelSpaceId(), std::unique_ptr<AcDbEntity>(entity),
                                    AcDbHandle(next_++));
  }
  // Follows the open and close protocol of a command: the block table is opened for reading and
  // closed as soon as model space is open for writing, and the appended entity and model space are
  // closed at the end. No handle is passed and no colour is set, so both are left to the database
  // classes.
  AcDbObjectId added(AcDbEntity* entity, const std::string& layer = "0") {
    entity->setLayer(host::text::utf8ToCp932(layer).c_str());
    AcDbBlockTable* blocks = nullptr;
    database.getBlockTable(blocks, AcDb::kForRead);
    AcDbBlockTableRecord* modelSpace = nullptr;
    blocks->getAt(ACDB_MODEL_SPACE, modelSpace, AcDb::kForWrite);
    blocks->close();
    AcDbObjectId id;
    modelSpace->appendAcDbEntity(id, entity);
    entity->close();
    modelSpace->close();
    return id;
  }

  AcDbDatabase database;

 private:
  // Shared by layers and entities, so the order of calls in a test decides the handles: two layers
  // take 0x100 and 0x101, and the first entity 0x102.
  std::uint64_t next_ = 0x100;
};

// The caller has to hand the result to loaded() or added(), which put it into the database.
AcDbText* text(double x, double y, const char* utf8, double height = 10.0) {
  auto* t = new AcDbText;
  t->setPosition(AcGePoint3d(x, y, 0));
  t->setHeight(height);
  t->setTextString(host::text::utf8ToCp932(utf8).c_str());
  return t;
}

// One drawing with a case for each rule: colour by layer, by block and given outright, a layer
// switched off, a layer without a record, an entity of several paths, an erased one and one added
// in the session.
TEST(PlanView, ReportsEveryKindWithItsColourResolvedAndWhatTheSessionAdded) {
  LoadedDrawing d;
  d.layer("道路中心", 1);
  d.layer("Hidden", 5, true);
  d.loaded(new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(10, 0, 0)), "道路中心");
  // The entity's own colour 3 has to win over its layer's 1.
  d.loaded(new AcDbCircle(AcGePoint3d(5, 5, 0), 2), "道路中心", 3);
  // "Undefined" has no layer record to take a colour from; the test expects 7, and the layer's
  // name still in the view.
  d.loaded(new AcDbArc(AcGePoint3d(0, 0, 0), 4, 0, kPi / 2), "Undefined");
  auto* polyline = new AcDbPolyline;
  polyline->addVertexAt(0, AcGePoint2d(0, 0), 1.0);
  polyline->addVertexAt(1, AcGePoint2d(2, 0));
  polyline->setClosed(true);
  d.loaded(polyline, "Hidden");
  d.loaded(text(1, 2, "No.1"), "0", 0);  // by block
  auto* generic = new AcDbGenericEntity;
  // Two separate paths of two points each. They are expected as a single polyline of four
  // vertices, 12 numbers, whose second path starts at vertex 2.
  generic->typeName = "HATCH";
  generic->planPaths = {{AcGePoint2d(0, 0), AcGePoint2d(1, 0)},
                        {AcGePoint2d(5, 5), AcGePoint2d(6, 6)}};
  d.loaded(generic);
  // No block is named for it; the view is expected to show a point with two numbers.
  auto* reference = new AcDbBlockReference;
  reference->setPosition(AcGePoint3d(7, 8, 0));
  d.loaded(reference);
  // Nine entities go in, and the erased one must not come out, which leaves the eight expected
  // below.
  auto* erased = new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(1, 1, 0));
  const AcDbObjectId erasedId = d.loaded(erased);
  {
    HostAccess access;
    static_cast<AcDbEntity*>(erasedId.hostObject())->erase();
  }
  d.added(text(3, 4, "No.2+7.500"), "道路中心");

  const PlanView view = host::web::planView(d.database);
  struct Expected {
    ShapeKind kind;
    std::string layer;
    int colour;
    bool added;
    std::size_t numbers;
  };
  // In the order of insertion. The text by block and the shapes that take their colour from layer
  // "0" are expected in 7, and the polyline in its layer's 5 although that layer is off.
  const Expected expected[] = {
      {ShapeKind::kLine, "道路中心", 1, false, 4}, {ShapeKind::kCircle, "道路中心", 3, false, 3},
      {ShapeKind::kArc, "Undefined", 7, false, 5}, {ShapeKind::kPolyline, "Hidden", 5, false, 6},
      {ShapeKind::kText, "0", 7, false, 2},        {ShapeKind::kPolyline, "0", 7, false, 12},
      {ShapeKind::kPoint, "0", 7, false, 2},       {ShapeKind::kText, "道路中心", 1, true, 2},
  };
  // Stops the test on a wrong count, because the loop below indexes both lists.
  ASSERT_EQ(view.shapes.size(), std::size(expected));
  for (std::size_t i = 0; i < view.shapes.size(); ++i) {
    const auto& shape = view.shapes[i];
    EXPECT_EQ(shape.kind, expected[i].kind) << i;
    // A shape holds the position of its layer in the view's list, so the test looks the name up
    // there.
    EXPECT_EQ(view.layers[static_cast<std::size_t>(shape.layer)].name, expected[i].layer) << i;
    EXPECT_EQ(shape.colour, expected[i].colour) << i;
    EXPECT_EQ(shape.added, expected[i].added) << i;
    EXPECT_EQ(shape.numbers.size(), expected[i].numbers) << i;
  }
  EXPECT_TRUE(view.shapes[3].closed);
  // Only the second path's start is listed; the first one's, 0, goes without saying.
  EXPECT_EQ(view.shapes[5].pathStarts, std::vector<std::size_t>{2});
  EXPECT_EQ(view.shapes[7].text, "No.2+7.500");
  // Layer 0 is "0", followed by the two layers in the order they were added.
  EXPECT_TRUE(view.layers[2].off);

  std::string error;
  std::optional<JsonValue> json = host::web::parseJson(host::web::planViewJson(view), &error);
  ASSERT_TRUE(json) << error;
  const auto numbers = [&](const char* name) {
    std::vector<double> values;
    for (const JsonValue& v : json->find(name)->array) values.push_back(v.number);
    return values;
  };
  EXPECT_EQ(json->find("count")->number, 8);
  // The same order as the table of expected shapes, now as the numbers the page reads.
  EXPECT_EQ(numbers("kind"), (std::vector<double>{0, 2, 1, 3, 4, 3, 5, 4}));
  EXPECT_EQ(numbers("colour"), (std::vector<double>{1, 3, 7, 5, 7, 7, 7, 1}));
  EXPECT_EQ(numbers("size"), (std::vector<double>{4, 3, 5, 6, 2, 12, 2, 2}));
  EXPECT_EQ(numbers("added"), (std::vector<double>{7}));
  EXPECT_EQ(numbers("closed"), (std::vector<double>{3}));
  // Handles from 0x102 (after the two layers), each after the one before.
  const std::vector<double> handles = numbers("handle");
  ASSERT_EQ(handles.size(), 8u);
  EXPECT_EQ(handles[0], 0x102);
  EXPECT_EQ(handles[1], 1);
  const std::vector<double> all = numbers("numbers");
  EXPECT_EQ(std::vector<double>(all.begin(), all.begin() + 4), (std::vector<double>{0, 0, 10, 0}));
  EXPECT_EQ(all.size(), 36u);
  const auto& paths = json->find("paths")->array;
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].array[0].number, 5);
  EXPECT_EQ(paths[0].array[1].number, 2);
  const auto& texts = json->find("texts")->array;
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1].array[0].number, 7);
  EXPECT_EQ(texts[1].array[1].string, "No.2+7.500");
  EXPECT_EQ(texts[1].array[2].number, 10);
  EXPECT_EQ(json->find("layers")->array[1].find("name")->string, "道路中心");

  // A view from an index holds only what came after it.
  const PlanView later =
      host::web::planView(d.database, host::web::modelSpaceEntityCount(d.database) - 1);
  // Starting one before the entity count leaves just the text that was added last.
  ASSERT_EQ(later.shapes.size(), 1u);
  EXPECT_TRUE(later.shapes[0].added);
  // The table's layers; one only named by an earlier entity is not there.
  EXPECT_EQ(later.layers.size(), 3u);
}

// The precision is set per view, not per shape: the line's largest coordinate also decides how the
// polyline's vertices are written.
TEST(PlanView, ColumnsKeepTenSignificantDigitsOfTheLargestCoordinate) {
  struct Case {
    const char* what;
    std::vector<double> line;  // x1 y1 x2 y2
    double bulge;
    std::string numbers;
  };
  // 123456.789012345 has 6 digits before the point and keeps 4 decimals, 123456.7890, from which
  // the last zero is dropped. The bulge is cut to ten decimals, 0.1234567890, and loses its zero
  // the same way.
  const Case cases[] = {
      {"hundreds of metres in millimetres",
       {123456.789012345, 0.00012345, 1, -0.00001},
       0.123456789012,
       "123456.789,0.0001,1,0,0,0,0.123456789,1,1,0"},
      {"kilometres in millimetres",
       {25000000.126, 1.234, -3, 0},
       -1,
       "25000000.13,1.23,-3,0,0,0,-1,1,1,0"},
      {"metres", {0.5, 0.123456789012, 0, 0}, 0, "0.5,0.123456789,0,0,0,0,0,1,1,0"},
  };
  for (const Case& c : cases) {
    PlanView view;
    view.layers = {host::web::PlanLayer{"0", 7, false, false}};
    host::web::PlanShape line;
    line.kind = ShapeKind::kLine;
    line.numbers = c.line;
    host::web::PlanShape polyline;
    polyline.kind = ShapeKind::kPolyline;
    polyline.numbers = {0, 0, c.bulge, 1, 1, 0};
    view.shapes = {line, polyline};
    view.shapes[0].handle = "1F";
    view.shapes[1].handle = "20";
    const std::string json = host::web::planViewJson(view);
    EXPECT_NE(json.find("\"numbers\":[" + c.numbers + "]"), std::string::npos) << c.what << "\n"
                                                                               << json;
    EXPECT_NE(json.find("\"handle\":[31,1]"), std::string::npos) << json;
  }
}

// Each case has its extreme point somewhere other than at a stored coordinate, so a box made of
// the vertices alone would fail.
TEST(PlanView, ExtentsFollowArcsBulgesAndTexts) {
  struct Case {
    const char* what;
    host::web::PlanShape shape;
    double minX, minY, maxX, maxY;
  };
  host::web::PlanShape arcAcrossZero;
  arcAcrossZero.kind = ShapeKind::kArc;
  // Centre, radius, start and end angle. Both ends lie at x = 2 cos 45° = 1.414, but the sweep
  // passes angle 0, where x reaches 2.
  arcAcrossZero.numbers = {0, 0, 2, -kPi / 4, kPi / 4};
  host::web::PlanShape halfCircleBelow;  // a bulge of 1 from left to right swings below the chord
  halfCircleBelow.kind = ShapeKind::kPolyline;
  // A bulge is the tangent of a quarter of the arc's angle, so 1 is a half circle. The chord is 2
  // long, the radius therefore 1, and the lowest point is at y = -1.
  halfCircleBelow.numbers = {0, 0, 1, 2, 0, 0};
  host::web::PlanShape halfCircleAbove = halfCircleBelow;
  halfCircleAbove.numbers[2] = -1;
  host::web::PlanShape closedBack;  // the closing segment's bulge counts too
  closedBack.kind = ShapeKind::kPolyline;
  // The last vertex's bulge belongs to the segment back to the first one. That segment runs from
  // right to left, so the same bulge of 1 swings above the chord, to y = 1.
  closedBack.numbers = {0, 0, 0, 2, 0, 1};
  closedBack.closed = true;
  host::web::PlanShape text;
  text.kind = ShapeKind::kText;
  // The expected box is 8 wide: two characters of 0.8 times the height 5 each.
  text.numbers = {10, 20};
  text.text = "AB";
  text.height = 5;
  host::web::PlanShape turnedText = text;
  // Turned a quarter to the left about (10, 20), the width of 8 runs up to y = 28 and the height
  // of 5 runs left to x = 5.
  turnedText.rotation = kPi / 2;
  const Case cases[] = {
      {"arc across 0", arcAcrossZero, std::sqrt(2.0), -std::sqrt(2.0), 2, std::sqrt(2.0)},
      {"bulge 1", halfCircleBelow, 0, -1, 2, 0},
      {"bulge -1", halfCircleAbove, 0, 0, 2, 1},
      {"closing bulge", closedBack, 0, 0, 2, 1},
      {"text", text, 10, 20, 18, 25},
      {"text turned left", turnedText, 5, 20, 10, 28},
  };
  for (const Case& c : cases) {
    const host::web::Bounds b = host::web::shapeBounds(c.shape);
    EXPECT_NEAR(b.minX, c.minX, 1e-9) << c.what;
    EXPECT_NEAR(b.minY, c.minY, 1e-9) << c.what;
    EXPECT_NEAR(b.maxX, c.maxX, 1e-9) << c.what;
    EXPECT_NEAR(b.maxY, c.maxY, 1e-9) << c.what;
  }
}

// Index 7 is the one that depends on the background here: white on dark, black on light. Index 255
// stays white even on light.
TEST(PlanView, ColourIndicesFollowTheStandardTable) {
  struct Case {
    int index;
    bool light;
    const char* hex;
  };
  const Case cases[] = {
      {1, false, "#ff0000"},   {3, false, "#00ff00"},  {7, false, "#ffffff"},
      {7, true, "#000000"},    {8, false, "#808080"},  {10, false, "#ff0000"},
      {11, false, "#ff7f7f"},  {12, false, "#a50000"}, {30, false, "#ff7f00"},
      {250, false, "#333333"}, {255, true, "#ffffff"},
  };
  for (const Case& c : cases) EXPECT_EQ(host::web::colourHex(c.index, c.light), c.hex) << c.index;
}

}  // namespace

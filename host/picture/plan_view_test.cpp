// The host's view of a drawing for the page and the pictures: each kind of
// entity with its colour resolved (by layer, by block), what the session
// added, extents of arcs, bulges and texts, and the colour table. Its JSON
// form for the page is tested in host/web/plan_view_json_test.cpp.
#include "host/picture/plan_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/picture/plan_view_test_support.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
using host::picture::drawEveryKind;
using host::picture::LoadedDrawing;
using host::picture::PlanView;
using host::picture::ShapeKind;

TEST(PlanView, ReportsEveryKindWithItsColourResolvedAndWhatTheSessionAdded) {
  LoadedDrawing d;
  drawEveryKind(d);
  const PlanView view = host::picture::planView(d.database);
  struct Expected {
    ShapeKind kind;
    std::string layer;
    int colour;
    bool added;
    std::size_t numbers;
  };
  const Expected expected[] = {
      {ShapeKind::kLine, "道路中心", 1, false, 4}, {ShapeKind::kCircle, "道路中心", 3, false, 3},
      {ShapeKind::kArc, "Undefined", 7, false, 5}, {ShapeKind::kPolyline, "Hidden", 5, false, 6},
      {ShapeKind::kText, "0", 7, false, 2},        {ShapeKind::kPolyline, "0", 7, false, 12},
      {ShapeKind::kPoint, "0", 7, false, 2},       {ShapeKind::kText, "道路中心", 1, true, 2},
  };
  ASSERT_EQ(view.shapes.size(), std::size(expected));
  for (std::size_t i = 0; i < view.shapes.size(); ++i) {
    const auto& shape = view.shapes[i];
    EXPECT_EQ(shape.kind, expected[i].kind) << i;
    EXPECT_EQ(view.layers[static_cast<std::size_t>(shape.layer)].name, expected[i].layer) << i;
    EXPECT_EQ(shape.colour, expected[i].colour) << i;
    EXPECT_EQ(shape.added, expected[i].added) << i;
    EXPECT_EQ(shape.numbers.size(), expected[i].numbers) << i;
  }
  EXPECT_TRUE(view.shapes[3].closed);
  EXPECT_EQ(view.shapes[5].pathStarts, std::vector<std::size_t>{2});
  EXPECT_EQ(view.shapes[7].text, "No.2+7.500");
  EXPECT_TRUE(view.layers[2].off);

  // A view from an index holds only what came after it.
  const PlanView later =
      host::picture::planView(d.database, host::picture::modelSpaceEntityCount(d.database) - 1);
  ASSERT_EQ(later.shapes.size(), 1u);
  EXPECT_TRUE(later.shapes[0].added);
  // The table's layers; one only named by an earlier entity is not there.
  EXPECT_EQ(later.layers.size(), 3u);
}

TEST(PlanView, ExtentsFollowArcsBulgesAndTexts) {
  struct Case {
    const char* what;
    host::picture::PlanShape shape;
    double minX, minY, maxX, maxY;
  };
  host::picture::PlanShape arcAcrossZero;
  arcAcrossZero.kind = ShapeKind::kArc;
  arcAcrossZero.numbers = {0, 0, 2, -kPi / 4, kPi / 4};
  host::picture::PlanShape
      halfCircleBelow;  // a bulge of 1 from left to right swings below the chord
  halfCircleBelow.kind = ShapeKind::kPolyline;
  halfCircleBelow.numbers = {0, 0, 1, 2, 0, 0};
  host::picture::PlanShape halfCircleAbove = halfCircleBelow;
  halfCircleAbove.numbers[2] = -1;
  host::picture::PlanShape closedBack;  // the closing segment's bulge counts too
  closedBack.kind = ShapeKind::kPolyline;
  closedBack.numbers = {0, 0, 0, 2, 0, 1};
  closedBack.closed = true;
  host::picture::PlanShape text;
  text.kind = ShapeKind::kText;
  text.numbers = {10, 20};
  text.text = "AB";
  text.height = 5;
  host::picture::PlanShape turnedText = text;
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
    const host::picture::Bounds b = host::picture::shapeBounds(c.shape);
    EXPECT_NEAR(b.minX, c.minX, 1e-9) << c.what;
    EXPECT_NEAR(b.minY, c.minY, 1e-9) << c.what;
    EXPECT_NEAR(b.maxX, c.maxX, 1e-9) << c.what;
    EXPECT_NEAR(b.maxY, c.maxY, 1e-9) << c.what;
  }
}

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
  for (const Case& c : cases)
    EXPECT_EQ(host::picture::colourHex(c.index, c.light), c.hex) << c.index;
}

}  // namespace

// The drawing's view in the columns the page reads: every kind of shape
// with its colour, layer, handle and numbers, what the session added, and
// the precision of the numbers.
#include "host/web/plan_view_json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/picture/plan_view_test_support.h"
#include "host/web/json.h"

namespace {

using host::picture::PlanLayer;
using host::picture::PlanShape;
using host::picture::PlanView;
using host::picture::ShapeKind;
using host::web::JsonValue;

// Parses the JSON back instead of comparing text, so the test depends on the values and not on how
// they are laid out.
TEST(PlanViewJson, ColumnsHoldEveryKindWithItsColourAndWhatTheSessionAdded) {
  host::picture::LoadedDrawing d;
  host::picture::drawEveryKind(d);
  const PlanView view = host::picture::planView(d.database);
  std::string error;
  std::optional<JsonValue> json = host::web::parseJson(host::web::planViewJson(view), &error);
  ASSERT_TRUE(json) << error;
  const auto numbers = [&](const char* name) {
    std::vector<double> values;
    for (const JsonValue& v : json->find(name)->array) values.push_back(v.number);
    return values;
  };
  EXPECT_EQ(json->find("count")->number, 8);
  // In drawing order: line, circle, arc, polyline, text, polyline, point, text.
  EXPECT_EQ(numbers("kind"), (std::vector<double>{0, 2, 1, 3, 4, 3, 5, 4}));
  EXPECT_EQ(numbers("colour"), (std::vector<double>{1, 3, 7, 5, 7, 7, 7, 1}));
  EXPECT_EQ(numbers("size"), (std::vector<double>{4, 3, 5, 6, 2, 12, 2, 2}));
  EXPECT_EQ(numbers("added"), (std::vector<double>{7}));
  EXPECT_EQ(numbers("closed"), (std::vector<double>{3}));
  // Handles from 0x102 (after the two layers), each after the one before.
  const std::vector<double> handles = numbers("handle");
  ASSERT_EQ(handles.size(), 8u);
  EXPECT_EQ(handles[0], 0x102);
  // The second entry is a difference, 0x103 - 0x102, not a handle.
  EXPECT_EQ(handles[1], 1);
  const std::vector<double> all = numbers("numbers");
  EXPECT_EQ(std::vector<double>(all.begin(), all.begin() + 4), (std::vector<double>{0, 0, 10, 0}));
  // The sum of the sizes above: 4+3+5+6+2+12+2+2.
  EXPECT_EQ(all.size(), 36u);
  const auto& paths = json->find("paths")->array;
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].array[0].number, 5);
  // The shape's 12 numbers are four vertices of three; its second path starts at vertex 2.
  EXPECT_EQ(paths[0].array[1].number, 2);
  const auto& texts = json->find("texts")->array;
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1].array[0].number, 7);
  EXPECT_EQ(texts[1].array[1].string, "No.2+7.500");
  EXPECT_EQ(texts[1].array[2].number, 10);
  EXPECT_EQ(json->find("layers")->array[1].find("name")->string, "道路中心");
}

// A line and a polyline share each view, so the largest coordinate of either sets the decimals of
// both, while the bulge keeps its own ten.
TEST(PlanViewJson, ColumnsKeepTenSignificantDigitsOfTheLargestCoordinate) {
  struct Case {
    const char* what;
    std::vector<double> line;  // x1 y1 x2 y2
    double bulge;
    std::string numbers;
  };
  // First case: 6 digits leave 4 decimals, so 0.00012345 becomes 0.0001 and -0.00001 becomes 0,
  // not -0. Second case: 8 digits leave 2, so 25000000.126 rounds to 25000000.13. Third case: the
  // largest is the polyline's 1, which leaves 9.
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
    view.layers = {PlanLayer{"0", 7, false, false}};
    PlanShape line;
    line.kind = ShapeKind::kLine;
    line.numbers = c.line;
    PlanShape polyline;
    polyline.kind = ShapeKind::kPolyline;
    // Two vertices, each as x, y and bulge.
    polyline.numbers = {0, 0, c.bulge, 1, 1, 0};
    view.shapes = {line, polyline};
    view.shapes[0].handle = "1F";
    view.shapes[1].handle = "20";
    const std::string json = host::web::planViewJson(view);
    // The brackets are part of the text looked for, so the whole column has to match, not just a
    // piece of it.
    EXPECT_NE(json.find("\"numbers\":[" + c.numbers + "]"), std::string::npos) << c.what << "\n"
                                                                               << json;
    // 0x1F is 31, and 0x20 is one more.
    EXPECT_NE(json.find("\"handle\":[31,1]"), std::string::npos) << json;
  }
}

}  // namespace

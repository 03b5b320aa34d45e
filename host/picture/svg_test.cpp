// Pictures: layers in their colours, the session's additions in a colour of
// their own, off layers left out, arcs turning the right way once the
// picture's y axis is flipped, and the example drawing after a script run.
#include "host/picture/svg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/module_entry.h"
#include "host/dxf/dxf.h"
#include "host/picture/plan_view.h"
#include "host/runtime/runtime.h"
#include "host/testing/fixture.h"

namespace {

namespace fs = std::filesystem;
constexpr double kPi = 3.14159265358979323846;
using host::picture::PlanLayer;
using host::picture::PlanShape;
using host::picture::PlanView;
using host::picture::ShapeKind;

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++found;
  return found;
}

PlanShape shape(ShapeKind kind, int layer, int colour, std::vector<double> numbers,
                bool added = false) {
  PlanShape s;
  s.kind = kind;
  s.layer = layer;
  s.colour = colour;
  s.numbers = std::move(numbers);
  s.added = added;
  return s;
}

TEST(Svg, DrawsLayersInTheirColoursAndTheAdditionsApart) {
  PlanView view;
  view.layers = {PlanLayer{"道路中心", 1, false, false}, PlanLayer{"Off", 3, true, false},
                 PlanLayer{"測点", 7, false, true}};
  view.shapes.push_back(shape(ShapeKind::kLine, 0, 1, {0, 0, 100, 50}));
  view.shapes.push_back(shape(ShapeKind::kCircle, 1, 3, {500, 500, 10}));
  PlanShape label = shape(ShapeKind::kText, 2, 7, {10, 20}, true);
  label.text = "No.1 <&>";
  label.height = 5;
  label.rotation = kPi / 2;
  view.shapes.push_back(label);
  host::picture::SvgOptions options;
  options.title = "road & more.dxf";
  const std::string svg = host::picture::drawingSvg(view, options);

  EXPECT_EQ(
      svg.rfind(
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"",
          0),
      0u);
  EXPECT_NE(svg.find("<title>road &amp; more.dxf</title>"), std::string::npos);
  // Plan y up is the picture's y down: the view box spans -maxY to -minY.
  EXPECT_NE(svg.find("viewBox=\"-2 -54 104 56\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("<g data-layer=\"道路中心\" stroke=\"#ff0000\">\n<path d=\"M0 0L100 50\"/>"),
            std::string::npos)
      << svg;
  EXPECT_EQ(svg.find("<circle"), std::string::npos) << "a layer that is off is left out";
  EXPECT_NE(
      svg.find(
          "<g id=\"added\" stroke=\"#e4007f\">\n<text transform=\"translate(10 20) rotate(90) scale(1 -1)\""),
      std::string::npos)
      << svg;
  EXPECT_NE(svg.find("fill=\"#e4007f\" stroke=\"none\">No.1 &lt;&amp;&gt;</text>"),
            std::string::npos)
      << svg;
}

TEST(Svg, ArcsAndBulgesTurnTheWayTheyTurnInPlan) {
  PlanView view;
  view.layers = {PlanLayer{"0", 7, false, false}};
  // Counter-clockwise three quarters from 0: the large arc, positive sweep.
  view.shapes.push_back(shape(ShapeKind::kArc, 0, 7, {0, 0, 10, 0, 3 * kPi / 2}));
  // A clockwise bulge (negative) of a quarter circle, then a straight one.
  view.shapes.push_back(
      shape(ShapeKind::kPolyline, 0, 7, {0, 0, -std::tan(kPi / 8), 10, 10, 0, 20, 10, 0}));
  const std::string svg = host::picture::drawingSvg(view);
  EXPECT_NE(svg.find("<path d=\"M10 0A10 10 0 1 1 0 -10\"/>"), std::string::npos) << svg;
  EXPECT_NE(svg.find("<path d=\"M0 0A10 10 0 0 0 10 10L20 10\""), std::string::npos) << svg;
}

TEST(Svg, TheExampleAfterItsScriptShowsTheSevenNewLabels) {
  const char* source = std::getenv("TAV_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const fs::path example = fs::path(source) / "examples" / "road";
  const fs::path folder = fs::temp_directory_path() / "tav-picture-svg";
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::copy(example / "work", folder / "work", fs::copy_options::recursive);

  AcDbDatabase database;
  host::dxf::Diagnostics diagnostics;
  auto drawing = host::dxf::loadDxfFile((example / "road.dxf").u8string(), database, diagnostics);
  ASSERT_NE(drawing, nullptr) << diagnostics.error;
  std::string reason;
  ASSERT_TRUE(host::loadModule(acrxEntryPoint, DllMain, &reason)) << reason;
  std::ifstream scriptFile(example / "road.scr");
  std::stringstream script;
  script << scriptFile.rdbuf();
  // The script's first line that is not a comment starts the command; the
  // rest answer it.
  std::string answers = script.str();
  const std::size_t command = answers.find("\nTAV\n");
  ASSERT_NE(command, std::string::npos);
  answers.erase(0, command + 5);
  host::testing::runCommand(database, "TAV", answers, (folder / "work").u8string());
  host::unloadModule(acrxEntryPoint);

  const std::string path = (folder / "road.svg").u8string();
  std::string error;
  ASSERT_TRUE(host::picture::writeSvgFile(database, path, host::picture::SvgOptions{}, error))
      << error;
  std::ifstream in(path);
  std::stringstream picture;
  picture << in.rdbuf();
  const std::string svg = picture.str();
  const std::size_t added = svg.find("<g id=\"added\"");
  ASSERT_NE(added, std::string::npos);
  EXPECT_EQ(count(svg.substr(added), "<text "), 7u);
  for (const char* label : {"No.2+7.500", "No.4+15.000", "No.17+15.000"}) {
    EXPECT_NE(svg.find(std::string(">") + label + "</text>", added), std::string::npos) << label;
  }
  EXPECT_NE(svg.find("data-layer=\"道路中心\""), std::string::npos);
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  EXPECT_FALSE(
      host::picture::writeSvgFile(database, (folder / "missing" / "x.svg").u8string(), {}, error));
  EXPECT_NE(error.find("cannot write the picture"), std::string::npos) << error;
  fs::remove_all(folder);
}

// A picture of a part of the drawing (the page's view): that box edge to
// edge, and only what reaches into it.
TEST(Svg, AWindowShowsThatPartOnly) {
  PlanView view;
  view.layers = {PlanLayer{"0", 7, false, false}};
  view.shapes.push_back(shape(ShapeKind::kLine, 0, 7, {0, 0, 100, 0}));
  view.shapes.push_back(shape(ShapeKind::kCircle, 0, 7, {5000, 5000, 10}));
  host::picture::SvgOptions options;
  host::picture::Bounds window;
  window.add(-10, -20);
  window.add(50, 20);
  options.window = window;
  const std::string svg = host::picture::drawingSvg(view, options);
  EXPECT_NE(svg.find("viewBox=\"-10 -20 60 40\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("height=\"1067\""), std::string::npos) << svg;
  EXPECT_EQ(count(svg, "<circle"), 0u) << svg;
  EXPECT_EQ(count(svg, "M0 0"), 1u) << svg;
}

// ALIGNED (3) and FIT (5) texts run from their insertion point to their
// alignment point whatever their rotation says: the picture turns them that
// way and stretches them to that length (ALIGNED growing or shrinking its
// height with it), and their box in the view is that line's.
TEST(Svg, AlignedAndFitTextsRunBetweenTheirTwoPoints) {
  struct Case {
    int horizontal;
    double height;  // of the capitals drawn
  };
  // "ABCDEFGHIJ": ten half-width characters, 0.8 heights each: 4000 long
  // at height 500; the points are 2000 apart at 45 degrees.
  const double length = std::hypot(1414.2135623730951, 1414.2135623730951);
  for (const Case& c : {Case{3, 500.0 * length / 4000.0}, Case{5, 500.0}}) {
    PlanView view;
    view.layers = {PlanLayer{"文字", 7, false, false}};
    PlanShape text = shape(ShapeKind::kText, 0, 7, {100, 200});
    text.text = "ABCDEFGHIJ";
    text.height = 500;
    text.rotation = 0;  // what a writer may leave; the two points decide
    text.horizontal = c.horizontal;
    text.alignX = 100 + 1414.2135623730951;
    text.alignY = 200 + 1414.2135623730951;
    view.shapes.push_back(text);
    const std::string svg = host::picture::drawingSvg(view);
    SCOPED_TRACE(c.horizontal);
    EXPECT_NE(svg.find("translate(100 200) rotate(45)"), std::string::npos) << svg;
    EXPECT_NE(svg.find("textLength=\"2000\" lengthAdjust=\"spacingAndGlyphs\""), std::string::npos)
        << svg;
    EXPECT_EQ(svg.find("text-anchor"), std::string::npos) << svg;

    const host::picture::TextLine line = host::picture::textLine(text);
    EXPECT_TRUE(line.fitted);
    EXPECT_NEAR(line.width, 2000.0, 1e-9);
    EXPECT_NEAR(line.height, c.height, 1e-9);
    const host::picture::Bounds box = host::picture::shapeBounds(text);
    EXPECT_LE(box.maxX, 100 + 1414.22);  // not running on past the second point
    EXPECT_GE(box.maxY, 200 + 1414.2);
  }
  // Both points the same: drawn as a left-aligned text, not lost.
  PlanShape still = shape(ShapeKind::kText, 0, 7, {0, 0});
  still.text = "AB";
  still.height = 100;
  still.horizontal = 5;
  EXPECT_FALSE(host::picture::textLine(still).fitted);
}

}  // namespace

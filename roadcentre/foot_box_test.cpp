// The foot box must hold every foot the kernel finds, from any point, or a
// search that passes over elements by their boxes would find another foot.
// Random lines (near the axes too), arcs (through angle 0, nearly whole) and
// bulged polylines, at coordinates up to thousands of kilometres, against
// points near and far.
#include "roadcentre/foot_box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "geometry/feet.h"
#include "roadcentre/element_measures.h"
#include "roadcentre/road_test_support.h"

namespace tav {
namespace {

constexpr double kTol = 0.005;
// A tolerance large against many of the elements, so that feet beyond the
// ends by up to it are common.
constexpr double kLargeTol = 2.0;
constexpr double kTruePi = 3.14159265358979323846;

class FootBoxTest : public roadtest::RoadDrawingTest {
 protected:
  std::mt19937 random{4711};
  double uniform(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  }

  // A direction: random, or within a little of an axis, where the kernel
  // snaps.
  double direction() {
    const double axis = std::floor(uniform(0.0, 4.0)) * kTruePi / 2.0;
    switch (static_cast<int>(uniform(0.0, 4.0))) {
      case 0:
        return axis + uniform(-0.0005, 0.0005);
      case 1:
        return axis + uniform(-0.01, 0.01);
      default:
        return uniform(0.0, 2.0 * kTruePi);
    }
  }
  double coordinate() {
    const double scale = std::pow(10.0, uniform(0.0, 7.5));
    return uniform(-scale, scale);
  }
  // A point near the element's extent, or well away from it.
  void point(double x, double y, double size, double& px, double& py) {
    const double reach = size * (uniform(0.0, 1.0) < 0.7 ? 1.5 : 50.0);
    px = x + uniform(-reach, reach);
    py = y + uniform(-reach, reach);
  }

  struct Tally {
    int feet = 0;     // feet found in a bounded box
    int outside = 0;  // of them outside it
  };

  void check(const FootBox& box, double px, double py, double x, double y, Tally& tally,
             const char* what) {
    if (!box.bounded) return;
    ++tally.feet;
    const double d = (px - x) * (px - x) + (py - y) * (py - y);
    const bool inside = box.minX <= x && x <= box.maxX && box.minY <= y && y <= box.maxY;
    if (!inside || footBoxDistanceSquared(box, px, py) > d) {
      if (++tally.outside <= 5) {
        ADD_FAILURE() << what << ": foot (" << x << ", " << y << ") from (" << px << ", " << py
                      << ") outside box [" << box.minX << ", " << box.maxX << "] x [" << box.minY
                      << ", " << box.maxY << "]";
      }
    }
  }
};

TEST_F(FootBoxTest, LinesHoldEveryFoot) {
  Tally tally;
  int unbounded = 0;
  for (int n = 0; n < 4000; ++n) {
    RoadElement element;
    element.kind = kLine;
    const double length = std::pow(10.0, uniform(-3.0, 5.0));
    const double heading = direction();
    element.line = {coordinate(), coordinate(), 0.0, 0.0};
    element.line.x2 = element.line.x1 + length * std::cos(heading);
    element.line.y2 = element.line.y1 + length * std::sin(heading);
    const double tol = n % 4 == 0 ? kLargeTol : kTol;
    const FootBox box = footBoxOf(element, tol);
    if (!box.bounded) ++unbounded;
    for (int k = 0; k < 20; ++k) {
      double px = 0.0, py = 0.0;
      point(element.line.x1, element.line.y1, length, px, py);
      double x = 0.0, y = 0.0;
      int status = 1;
      footOnLine(px, py, element.line, tol, x, y, status);
      if (status == 0) check(box, px, py, x, y, tally, "line");
    }
  }
  EXPECT_EQ(tally.outside, 0);
  EXPECT_GT(tally.feet, 10000);
  // Every line gets a box, near the axes too: its feet lie between its ends.
  EXPECT_EQ(unbounded, 0);
}

// A straight leaning 0.0005 rad off the y axis: a point far beyond its end
// has no foot on it, and one beside it has its foot inside the box.
TEST_F(FootBoxTest, ANearlyVerticalLineHoldsItsFeet) {
  RoadElement element;
  element.kind = kLine;
  element.line = {0.0, 0.0, 0.05, 100.0};
  double x = 0.0, y = 0.0;
  int status = 1;
  footOnLine(3.0, 250.0, element.line, kTol, x, y, status);
  EXPECT_EQ(status, 1);
  footOnLine(3.0, 60.0, element.line, kTol, x, y, status);
  ASSERT_EQ(status, 0);
  const FootBox box = footBoxOf(element, kTol);
  ASSERT_TRUE(box.bounded);
  EXPECT_EQ(footBoxDistanceSquared(box, x, y), 0.0);
  EXPECT_LE(box.maxY, 100.0 + kTol + 1e-4);
}

TEST_F(FootBoxTest, ArcsHoldEveryFoot) {
  Tally tally;
  for (int n = 0; n < 4000; ++n) {
    RoadElement element;
    element.kind = kArc;
    ArcData& arc = element.arc;
    arc.cx = coordinate();
    arc.cy = coordinate();
    arc.radius = std::pow(10.0, uniform(-2.0, 6.0));
    arc.startAngle = uniform(0.0, 2.0 * kTruePi);
    // Short, long and nearly whole sweeps, many through angle 0.
    const double sweep =
        uniform(0.0, 1.0) < 0.2 ? 2.0 * kTruePi - uniform(0.0, 0.01) : uniform(0.0, 2.0 * kTruePi);
    arc.endAngle = std::fmod(arc.startAngle + sweep, 2.0 * kTruePi);
    arc.startX = arc.cx + arc.radius * std::cos(arc.startAngle);
    arc.startY = arc.cy + arc.radius * std::sin(arc.startAngle);
    arc.endX = arc.cx + arc.radius * std::cos(arc.endAngle);
    arc.endY = arc.cy + arc.radius * std::sin(arc.endAngle);
    const double tol = n % 4 == 0 ? kLargeTol : kTol;
    const FootBox box = footBoxOf(element, tol);
    EXPECT_TRUE(box.bounded);
    for (int k = 0; k < 20; ++k) {
      double px = 0.0, py = 0.0;
      point(arc.cx, arc.cy, arc.radius, px, py);
      double x = 0.0, y = 0.0;
      int status = 1;
      footOnArc(px, py, arc, tol, x, y, status);
      if (status == 0) check(box, px, py, x, y, tally, "arc");
    }
  }
  EXPECT_EQ(tally.outside, 0);
  EXPECT_GT(tally.feet, 20000);
}

TEST_F(FootBoxTest, PolylinesHoldEveryFootOverAnyRange) {
  Tally tally;
  for (int n = 0; n < 600; ++n) {
    std::vector<host::testing::PolylineVertex> vertices;
    double x = coordinate();
    double y = coordinate();
    const double step = std::pow(10.0, uniform(-1.0, 4.0));
    const int count = 2 + static_cast<int>(uniform(0.0, 6.0));
    for (int i = 0; i < count; ++i) {
      const double bulge = uniform(0.0, 1.0) < 0.4 ? 0.0 : uniform(-3.0, 3.0);
      vertices.push_back({x, y, bulge});
      const double heading = direction();
      x += step * std::cos(heading);
      y += step * std::sin(heading);
    }
    const bool closed = uniform(0.0, 1.0) < 0.2;
    RoadElement element = hold(drawing.polyline(vertices, closed, roadtest::kRoadLayer));
    const double tol = n % 4 == 0 ? kLargeTol : kTol;
    const FootBox box = footBoxOf(element, tol);
    for (int k = 0; k < 20; ++k) {
      double px = 0.0, py = 0.0;
      point(vertices[0].x, vertices[0].y, step * count, px, py);
      const int direction = uniform(0.0, 1.0) < 0.5 ? 1 : -1;
      int segment = 0;
      double fx = 0.0, fy = 0.0;
      int status = 1;
      footOnPolyline(px, py, element.polyline, -1, -1, direction, tol, segment, fx, fy, status);
      if (status == 0) check(box, px, py, fx, fy, tally, "polyline");
    }
  }
  EXPECT_EQ(tally.outside, 0);
  EXPECT_GT(tally.feet, 1500);
}

TEST(FootBoxDistance, IsZeroInsideAndForNoBoxAndGrowsOutside) {
  FootBox box;
  box.bounded = true;
  box.minX = 0.0;
  box.minY = 0.0;
  box.maxX = 10.0;
  box.maxY = 5.0;
  struct Case {
    double px, py, expected;
  };
  for (const Case& c : {Case{5.0, 2.0, 0.0}, Case{-3.0, 2.0, 9.0}, Case{13.0, 9.0, 25.0},
                        Case{10.0, 5.0, 0.0}, Case{5.0, -2.0, 4.0}}) {
    EXPECT_EQ(footBoxDistanceSquared(box, c.px, c.py), c.expected) << c.px << ", " << c.py;
  }
  box.bounded = false;
  EXPECT_EQ(footBoxDistanceSquared(box, 1e9, 1e9), 0.0);
}

}  // namespace
}  // namespace tav

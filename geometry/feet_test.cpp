#include "geometry/feet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geometry/records.h"

namespace tav {
namespace {

constexpr double UNTOUCHED = -777.25;
constexpr double TOL = 0.005;

LineData line(double x1, double y1, double x2, double y2) {
  LineData l;
  l.x1 = x1;
  l.y1 = y1;
  l.x2 = x2;
  l.y2 = y2;
  return l;
}

// Quarter circle about the origin, radius 10, from polar angle 0 to PI/2.
ArcData quarterArc() {
  ArcData a;
  a.radius = 10.0;
  a.startAngle = 0.0;
  a.endAngle = PI / 2.0;
  a.startX = 10.0;
  a.endY = 10.0;
  return a;
}

TEST(FootOnLine, Table) {
  struct Case {
    const char* name;
    double px, py;
    LineData segment;
    double ex, ey;
    int status;
  };
  const LineData east = line(0, 0, 10, 0);
  const LineData west = line(10, 0, 0, 0);
  const Case cases[] = {
      {"inside", 5, 3, east, 5, 0, 0},
      {"on the extension is still written", 12, 3, east, 12, 0, 1},
      {"end point included", 10, 3, east, 10, 0, 0},
      {"reversed: inside", 5, 3, west, 5, 0, 0},
      {"reversed: on the extension", 12, 3, west, 12, 0, 1},
      {"reversed: end point included", 10, 3, west, 10, 0, 0},
      {"before the start of a vertical segment", 4, -2, line(1, 0, 1, 10), 1, -2, 1},
      {"diagonal", 5, 0, line(0, 0, 10, 10), 2.5, 2.5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double x = UNTOUCHED, y = UNTOUCHED;
    int status = 7;
    footOnLine(c.px, c.py, c.segment, x, y, status);
    EXPECT_EQ(status, c.status);
    EXPECT_NEAR(x, c.ex, 1e-8);
    EXPECT_NEAR(y, c.ey, 1e-8);
  }
}

TEST(FootOnLine, DegenerateSegmentHasNoFoot) {
  // Preset inside the segment's tiny extent, so that the box test alone
  // would wrongly accept the untouched values.
  double x = 1.0000005, y = 1.000001;
  int status = 7;
  footOnLine(5, 5, line(1, 1, 1.000001, 1.000002), x, y, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(x, 1.0000005);
  EXPECT_EQ(y, 1.000001);
}

// Away from the axes (where the foot is deliberately snapped) the foot lies
// on the segment's line and the leader to it is perpendicular.
TEST(FootOnLine, FootIsPerpendicularAndOnTheLine) {
  std::mt19937 random(20240611u);
  std::uniform_real_distribution<double> coordinate(-500.0, 500.0);
  std::uniform_real_distribution<double> length(1.0, 300.0);
  std::uniform_real_distribution<double> lean(0.05, PI / 2.0 - 0.05);
  std::uniform_int_distribution<int> quadrant(0, 3);
  for (int i = 0; i < 500; ++i) {
    const double ax = coordinate(random), ay = coordinate(random);
    const double angle = quadrant(random) * (PI / 2.0) + lean(random);
    const double len = length(random);
    const double ux = std::cos(angle), uy = std::sin(angle);
    const LineData segment = line(ax, ay, ax + len * ux, ay + len * uy);
    const double px = coordinate(random), py = coordinate(random);
    double x = UNTOUCHED, y = UNTOUCHED;
    int status = 7;
    footOnLine(px, py, segment, x, y, status);
    SCOPED_TRACE(i);
    ASSERT_NE(status, 7);
    const double offLine = (x - ax) * uy - (y - ay) * ux;
    const double alongLeader = (px - x) * ux + (py - y) * uy;
    EXPECT_NEAR(offLine, 0.0, 1e-6);
    EXPECT_NEAR(alongLeader, 0.0, 1e-6);
    const double along = (x - ax) * ux + (y - ay) * uy;
    if (along > 1e-6 && along < len - 1e-6) {
      EXPECT_EQ(status, 0);
    } else if (along < -1e-6 || along > len + 1e-6) {
      EXPECT_EQ(status, 1);
    }
  }
}

TEST(FootOnArc, Table) {
  struct Case {
    const char* name;
    double px, py;
    int status;
    double ex, ey;
  };
  const double h = 10.0 / std::sqrt(2.0);
  const Case cases[] = {
      {"near point on the arc", 20, 20, 0, h, h},
      {"from inside", 1, 1, 0, h, h},
      {"near point off the arc, far point taken", -20, -20, 0, h, h},
      {"neither radial point on the arc", 20, -20, 2, UNTOUCHED, UNTOUCHED},
      {"at the centre", 0.001, 0, 1, UNTOUCHED, UNTOUCHED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double x = UNTOUCHED, y = UNTOUCHED;
    int status = 7;
    footOnArc(c.px, c.py, quarterArc(), TOL, x, y, status);
    EXPECT_EQ(status, c.status);
    EXPECT_NEAR(x, c.ex, 1e-9);
    EXPECT_NEAR(y, c.ey, 1e-9);
  }
}

TEST(TestOnLine, Table) {
  struct Case {
    const char* name;
    double px, py;
    int expected;
  };
  // Segment (0, 0)-(10, 0).
  const Case cases[] = {
      {"near the line, inside", 5, 0.0001, 0},
      {"off the line", 5, 0.001, 1},
      {"on the start point", 0, 0, 1},
      {"within the dot-product margin of the start", 0.0004, 0, 1},
      {"just past the margin", 0.001, 0, 0},
      {"on the end point", 10, 0, 1},
      {"beyond the end", 11, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int status = 7;
    testOnLine(c.px, c.py, line(0, 0, 10, 0), TOL, status);
    EXPECT_EQ(status, c.expected);
  }
}

TEST(TestOnArc, Table) {
  struct Case {
    const char* name;
    double radius, angle;
    int expected;
  };
  const Case cases[] = {
      {"within tol outside the circle", 10.004, 0.0, 0},
      {"beyond tol outside the circle", 10.01, 0.0, 1},
      {"on the circle, off the arc", 10, 3 * PI / 2, 2},
      {"past the end within the widening", 10, PI / 2 + 0.004, 0},
      {"past the end beyond the widening", 10, PI / 2 + 0.006, 2},
      // The widening does not wrap past angle 0.
      {"just below the start", 10, TWO_PI - 0.004, 2},
      {"off the circle and off the arc", 11, 3 * PI / 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int status = 7;
    testOnArc(c.radius * std::cos(c.angle), c.radius * std::sin(c.angle), quarterArc(), TOL,
              status);
    EXPECT_EQ(status, c.expected);
  }
}

}  // namespace
}  // namespace tav

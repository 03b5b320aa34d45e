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
      // Leaning 0.0005 rad off the y axis: far beyond the end is beyond it.
      {"nearly vertical, far beyond its end", 0, 5000, line(0, 0, 0.5, 1000),
       0.5 * 5000000.0 / 1000000.25, 1000 * 5000000.0 / 1000000.25, 1},
      {"nearly vertical, beside it", 3, 500, line(0, 0, 0.5, 1000), 0.5 * 500001.5 / 1000000.25,
       1000 * 500001.5 / 1000000.25, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double x = UNTOUCHED, y = UNTOUCHED;
    int status = 7;
    footOnLine(c.px, c.py, c.segment, TOL, x, y, status);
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
  footOnLine(5, 5, line(1, 1, 1.000001, 1.000002), TOL, x, y, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(x, 1.0000005);
  EXPECT_EQ(y, 1.000001);
}

// At any lean, near an axis or not, and 100 to 300 km from the origin, the
// foot lies on the segment's line, the leader to it is perpendicular, and
// the status says whether it lies between the ends.
TEST(FootOnLine, FootIsPerpendicularAndOnTheLine) {
  std::mt19937 random(20240611u);
  std::uniform_real_distribution<double> coordinate(-500.0, 500.0);
  std::uniform_real_distribution<double> length(1.0, 300.0);
  std::uniform_real_distribution<double> lean(0.0, PI / 2.0);
  std::uniform_real_distribution<double> logLean(-7.0, -3.0);
  std::uniform_int_distribution<int> quadrant(0, 3);
  for (int i = 0; i < 1000; ++i) {
    // A quarter near an axis, a quarter far out in millimetres.
    const bool nearAxis = i % 4 == 1;
    const double scale = i % 4 == 2 ? 1000.0 : 1.0;
    const double originX = i % 4 == 2 ? 2e8 : 0.0, originY = i % 4 == 2 ? 1.3e8 : 0.0;
    const double ax = originX + scale * coordinate(random);
    const double ay = originY + scale * coordinate(random);
    const double tilt = nearAxis ? std::pow(10.0, logLean(random)) : lean(random);
    const double angle = quadrant(random) * (PI / 2.0) + tilt;
    const double len = scale * length(random);
    const double ux = std::cos(angle), uy = std::sin(angle);
    const LineData segment = line(ax, ay, ax + len * ux, ay + len * uy);
    const double px = originX + scale * coordinate(random);
    const double py = originY + scale * coordinate(random);
    double x = UNTOUCHED, y = UNTOUCHED;
    int status = 7;
    footOnLine(px, py, segment, TOL, x, y, status);
    SCOPED_TRACE(i);
    ASSERT_NE(status, 7);
    // Against the drawn segment's own direction (its ends are rounded).
    const double dx = segment.x2 - segment.x1, dy = segment.y2 - segment.y1;
    const double drawn = std::hypot(dx, dy);
    const double offLine = ((x - ax) * dy - (y - ay) * dx) / drawn;
    const double alongLeader = ((px - x) * dx + (py - y) * dy) / drawn;
    const double slack = 1e-6 * scale + 1e-14 * (std::fabs(originX) + std::fabs(originY));
    EXPECT_NEAR(offLine, 0.0, slack);
    EXPECT_NEAR(alongLeader, 0.0, slack);
    const double along = ((x - ax) * dx + (y - ay) * dy) / drawn;
    if (along > slack && along < drawn - slack) {
      EXPECT_EQ(status, 0);
    } else if (along < -slack || along > drawn + slack) {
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
      {"within tol of the line", 5, 0.004, 0},
      {"beyond tol of the line", 5, 0.006, 1},
      {"on the start point", 0, 0, 0},
      {"near the start point", 0.0004, 0, 0},
      {"within tol before the start", -0.004, 0.001, 0},
      {"beyond tol before the start", -0.006, 0, 1},
      {"on the end point", 10, 0, 0},
      {"within tol past the end", 10.004, 0, 0},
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
      // The sweep is widened by tol of arc length: 0.0005 rad at radius 10.
      {"past the end within the widening", 10, PI / 2 + 0.0004, 0},
      {"past the end beyond the widening", 10, PI / 2 + 0.0006, 2},
      {"0.004 rad past the end", 10, PI / 2 + 0.004, 2},
      // The widening wraps past angle 0.
      {"just below the start", 10, TWO_PI - 0.0004, 0},
      {"below the start beyond the widening", 10, TWO_PI - 0.004, 2},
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

// The widening is a length along the arc whatever the radius: a station
// circle 150 mm past the joint of a 2 km curve in millimetres is not on it.
TEST(TestOnArc, WidenedByTolOfArcLength) {
  ArcData curve;
  curve.cx = 2.5e8;
  curve.cy = 1.2e8;
  curve.radius = 2e6;
  curve.startAngle = 0.3;
  curve.endAngle = 0.35;
  struct Case {
    const char* name;
    double pastEnd;  // arc length past the end, drawing units
    int expected;
  };
  const Case cases[] = {
      {"at the end", 0.0, 0},
      {"0.004 past the end", 0.004, 0},
      {"0.006 past the end", 0.006, 2},
      {"150 past the end", 150.0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double angle = curve.endAngle + c.pastEnd / curve.radius;
    int status = 7;
    testOnArc(curve.cx + curve.radius * std::cos(angle), curve.cy + curve.radius * std::sin(angle),
              curve, TOL, status);
    EXPECT_EQ(status, c.expected);
  }
}

}  // namespace
}  // namespace tav

/*
 * Table-driven checks of the plane predicates, each row a named case that SCOPED_TRACE prints when
 * it fails. Expected statuses sit on both sides of a bound, so a strict comparison swapped for an
 * inclusive one, or a tolerance left unscaled by segment length, changes a row's result. Where a
 * function writes outputs, they start from a marker value, which shows whether a failing call left
 * them alone. The tests share only constants, so they can run in any order.
 */
#include "geometry/predicates.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry/records.h"

namespace tav {
namespace {

// Outputs start at this value, which no successful row expects, so reading it back means the
// function wrote nothing.
constexpr double UNTOUCHED = -777.25;
// 0.005 has no exact binary form, so rows using it stay clear of the bound itself.
constexpr double TOL = 0.005;
// A tolerance that is exact in binary, for tests that hit a bound exactly.
constexpr double EXACT_TOL = 0.0078125;

TEST(RadialPointsOnCircle, Table) {
  struct Case {
    const char* name;
    double px, py, cx, cy, radius;
    double nearX, nearY, farX, farY;
  };
  // Traced for the offset centre: P (1, 7) is 5 from (1, 2), so near is 2 + 5 * 3 / 5 = 5 in y,
  // and far mirrors it through the centre, 2 * 2 - 5 = -1.
  const Case cases[] = {
      {"outside the circle", 3, 4, 0, 0, 10, 6, 8, -6, -8},
      {"inside the circle", 0.6, 0.8, 0, 0, 10, 6, 8, -6, -8},
      {"offset centre", 1, 7, 1, 2, 3, 1, 5, 1, -1},
      {"on the circle", -10, 0, 0, 0, 10, -10, 0, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double nx = UNTOUCHED, ny = UNTOUCHED, fx = UNTOUCHED, fy = UNTOUCHED;
    EXPECT_EQ(radialPointsOnCircle(c.px, c.py, c.cx, c.cy, c.radius, TOL, nx, ny, fx, fy), 0);
    EXPECT_NEAR(nx, c.nearX, 1e-12);
    EXPECT_NEAR(ny, c.nearY, 1e-12);
    EXPECT_NEAR(fx, c.farX, 1e-12);
    EXPECT_NEAR(fy, c.farY, 1e-12);
  }
}

// The first call has a distance of 0.001, under the tolerance, and the second exactly 0; both must
// return before the division by the distance.
TEST(RadialPointsOnCircle, PointAtTheCentreWritesNothing) {
  double nx = UNTOUCHED, ny = UNTOUCHED, fx = UNTOUCHED, fy = UNTOUCHED;
  EXPECT_EQ(radialPointsOnCircle(0.001, 0, 0, 0, 10, TOL, nx, ny, fx, fy), 1);
  EXPECT_EQ(radialPointsOnCircle(0, 0, 0, 0, 10, TOL, nx, ny, fx, fy), 1);
  EXPECT_EQ(nx, UNTOUCHED);
  EXPECT_EQ(ny, UNTOUCHED);
  EXPECT_EQ(fx, UNTOUCHED);
  EXPECT_EQ(fy, UNTOUCHED);
}

TEST(PickPointOnArc, Table) {
  // 350 to 10 degrees passes through angle 0; 0 to 4 runs over half a circle.
  const double wrapStart = 6.10865, wrapEnd = 0.17453;
  struct Case {
    const char* name;
    double px, py, k1x, k1y, k2x, k2y, start, end;
    int status;
    double ex, ey;
  };
  // In the tie row P is the centre, so both squared distances are 100 and the strict d2 < d1 keeps
  // the first. With equal angles of 1.0 the range test becomes angle >= 1 or angle <= 1, which
  // holds everywhere; the second point then wins with 100 against 500.
  const Case cases[] = {
      {"only the first on a wrapping arc", 20, 0, 10, 0, -10, 0, wrapStart, wrapEnd, 0, 10, 0},
      {"only the second on a wrapping arc", 20, 0, -10, 0, 10, 0, wrapStart, wrapEnd, 0, 10, 0},
      {"neither on the arc", 0, 20, 0, 10, 0, -10, wrapStart, wrapEnd, 1, UNTOUCHED, UNTOUCHED},
      {"both on, second nearer", 0, 20, 10, 0, 0, 10, 0.0, 4.0, 0, 0, 10},
      {"both on, first nearer", 20, 0, 10, 0, 0, 10, 0.0, 4.0, 0, 10, 0},
      {"both on, a tie goes to the first", 0, 0, 10, 0, -10, 0, 0.0, 4.0, 0, 10, 0},
      {"start bound is inclusive", 0, 0, 10, 0, 0, -10, 0.0, 1.0, 0, 10, 0},
      {"equal angles take the whole circle", 0, -20, 10, 0, 0, -10, 1.0, 1.0, 0, 0, -10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double x = UNTOUCHED, y = UNTOUCHED;
    EXPECT_EQ(pickPointOnArc(c.px, c.py, c.k1x, c.k1y, c.k2x, c.k2y, 0, 0, c.start, c.end, x, y),
              c.status);
    // Exact equality is right here because the chosen coordinates are copied from the candidates,
    // not computed.
    EXPECT_EQ(x, c.ex);
    EXPECT_EQ(y, c.ey);
  }
}

TEST(TestWithinSweep, Table) {
  struct Case {
    const char* name;
    double angle, start, end;
    int expected;
  };
  // For the range 6.0 to 0.5 the sweep is about 0.7832. Angle 0.504 lies 0.7872 past the start,
  // within 0.7832 + 0.005, while 3.0 lies 3.2832 past it and fails.
  const Case cases[] = {
      {"inside the widening below the start", 0.996, 1.0, 2.0, 0},
      {"beyond the widening below the start", 0.994, 1.0, 2.0, 1},
      {"inside the widening above the end", 2.004, 1.0, 2.0, 0},
      {"beyond the widening above the end", 2.006, 1.0, 2.0, 1},
      {"the widening wraps below 0", TWO_PI - 0.001, 0.001, 1.0, 0},
      {"wrapped, beyond the widening", TWO_PI - 0.005, 0.001, 1.0, 1},
      {"the widening wraps past a whole turn", 0.003, 6.0, TWO_PI - 0.001, 0},
      {"wrapping range, after the start", 6.2, 6.0, 0.5, 0},
      {"wrapping range, before the end", 0.3, 6.0, 0.5, 0},
      {"wrapping range, widened end", 0.504, 6.0, 0.5, 0},
      {"wrapping range, outside", 3.0, 6.0, 0.5, 1},
      {"equal angles take the whole circle", 4.0, 1.0, 1.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The function recovers the angle from coordinates, with rounding, so rows near a widened
    // bound keep 0.001 rad away from it. The centre is off the origin to catch a centre that is
    // not subtracted.
    const double px = 3 + 10 * std::cos(c.angle), py = -2 + 10 * std::sin(c.angle);
    EXPECT_EQ(testWithinSweep(px, py, 3, -2, c.start, c.end, TOL), c.expected);
  }
}

TEST(TestOnCircle, StrictAtTheTolerance) {
  struct Case {
    const char* name;
    double px, py;
    int expected;
  };
  // 10 + EXACT_TOL and its square are exact in binary, so the computed difference equals the
  // tolerance and must fail the strict test.
  const Case cases[] = {
      {"exactly radius + tol", 10 + EXACT_TOL, 0, 1},
      {"exactly radius - tol", 0, -(10 - EXACT_TOL), 1},
      {"radius + 0.9 tol", 10 + 0.9 * EXACT_TOL, 0, 0},
      {"inside by 0.9 tol", -(10 - 0.9 * EXACT_TOL), 0, 0},
      {"the centre", 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testOnCircle(c.px, c.py, 0, 0, 10, EXACT_TOL), c.expected);
  }
}

TEST(TestWithinSegmentBox, Table) {
  struct Case {
    const char* name;
    double px, py, ax, ay, bx, by;
    int expected;
  };
  // For A (0, 0) and B (10, 5) the dot product must lie in 0 to 125. P (5, 100) gives 550 and
  // fails although its x is mid-segment; P (2, 6) gives 50 and passes. With no length the dot
  // product is 0 for every P, so only the separate equality test can reject the last row.
  const Case cases[] = {
      // Measured along the segment, not over its x extent.
      {"beside the middle", 5, 100, 0, 0, 10, 5, 1},
      {"projects onto the middle", 2, 6, 0, 0, 10, 5, 0},
      {"end point included", 10, 5, 0, 0, 10, 5, 0},
      {"start point included", 0, 0, 0, 0, 10, 5, 0},
      {"just past the end", 10.0001, 5, 0, 0, 10, 5, 1},
      {"reversed segment", 3, 0, 10, 5, 0, 0, 0},
      {"reversed segment, before", -0.0001, 0, 10, 5, 0, 0, 1},
      {"vertical", 2.5, 5, 2, 0, 2, 10, 0},
      {"vertical, past the end", 2, 11, 2, 0, 2, 10, 1},
      {"vertical downward", 2, 5, 2, 10, 2, 0, 0},
      {"vertical downward, below", 2, -1, 2, 10, 2, 0, 1},
      {"nearly vertical, beside it", 2.5, 5, 2, 0, 2.000001, 10, 0},
      {"nearly vertical, far beyond its end", 2, 1000, 2, 0, 2.000001, 10, 1},
      {"no length, its point", 2, 3, 2, 3, 2, 3, 0},
      {"no length, elsewhere", 2, 3.5, 2, 3, 2, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testWithinSegmentBox(c.px, c.py, c.ax, c.ay, c.bx, c.by), c.expected);
  }
}

// With A at the origin and B on the x axis, the cross product is py * bx and the bound tol * bx.
// At 0.00001 off a segment of 1000 that is 0.01 against 5; an unscaled 0.005 would wrongly report
// a side.
TEST(SideOfLine, Table) {
  struct Case {
    const char* name;
    double px, py, bx;
    double tol;
    int expected;
  };
  // A is (0, 0) and B is (bx, 0).
  const Case cases[] = {
      {"left", 5, 1, 10, TOL, 2},
      {"right", 5, -1, 10, TOL, 1},
      {"0.0001 off is on the line", 5, 0.0001, 10, TOL, 0},
      // A distance, not an area: a long segment allows the same offset.
      {"0.00001 off a long segment is on it", 5, 0.00001, 1000, TOL, 0},
      {"just beyond tol off a long segment", 5, 1.01 * TOL, 1e6, TOL, 2},
      {"exactly tol off is on", 5, EXACT_TOL, 8, EXACT_TOL, 0},
      {"exactly tol off the other side is on", 5, -EXACT_TOL, 8, EXACT_TOL, 0},
      {"beyond B still has a side", 50, -1, 10, TOL, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sideOfLine(c.px, c.py, 0, 0, c.bx, 0, c.tol), c.expected);
  }
}

// The two ends treat the bound differently. With length 8 and EXACT_TOL both bounds are 0.0625: a
// dot product of 0.0625 from A is not below it, giving 0, but the same value from B is at most it,
// giving 2.
TEST(ProjectionZone, Table) {
  struct Case {
    const char* name;
    double px, py, bx;
    double tol;
    int expected;
  };
  // A is (0, 0) and B is (bx, 0).
  const Case cases[] = {
      {"onto A", 0, 0, 10, TOL, 1},
      {"within tol of A", 0.0004, 3, 10, TOL, 1},
      {"before A", -3, 1, 10, TOL, 1},
      {"between", 5, 7, 10, TOL, 0},
      {"onto B", 10, 0, 10, TOL, 2},
      {"beyond B", 12, 0, 10, TOL, 2},
      {"exactly tol past A is not before A", EXACT_TOL, 0, 8, EXACT_TOL, 0},
      {"exactly tol short of B is beyond B", 8 - EXACT_TOL, 0, 8, EXACT_TOL, 2},
      // Distances along the segment, not dot products: the same on a long one.
      {"within tol of A on a long segment", 0.004, 3, 1000, TOL, 1},
      {"just past tol from A on a long segment", 0.006, 3, 1000, TOL, 0},
      {"within tol of B on a long segment", 999.996, -3, 1000, TOL, 2},
      {"a segment of no length", 5, 5, 0, TOL, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(projectionZone(c.px, c.py, 0, 0, c.bx, 0, c.tol), c.expected);
  }
}

TEST(TestCollinear, BothFormsAgree) {
  struct Case {
    const char* name;
    double b1x, b1y, b2x, b2y;
    int expected;
  };
  // Segment A is (0, 0)-(10, 0).
  const Case cases[] = {
      {"continuing", 10, 0, 20, 0, 0},
      {"bending away", 10, 0, 20, 1, 1},
      {"on the line but apart", 30, 0, 40, 0, 0},
      {"reversed, overlapping", 8, 0, -5, 0, 0},
      {"first end off the line", 10, 1, 20, 0, 1},
      {"within tol of the line", 10, 0.004, 20, -0.004, 0},
      {"just beyond tol of the line", 10, 0, 20, 0.006, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testCollinear(0, 0, 10, 0, c.b1x, c.b1y, c.b2x, c.b2y, TOL), c.expected);
    // 7 is no status the function returns, so a form that forgot to write it would be caught.
    int status = 7;
    testCollinear(0, 0, 10, 0, c.b1x, c.b1y, c.b2x, c.b2y, TOL, status);
    EXPECT_EQ(status, c.expected);
  }
}

// Survey coordinates 300 km out, in millimetres: two 1 km straights in line
// to within 0.004 mm are collinear (their cross product is 4000 square mm).
TEST(TestCollinear, ALengthNotAnArea) {
  // At these magnitudes doubles are under 1e-7 apart, so the 0.004 offset survives. The bound is
  // about 0.005 * 1e6 = 5000.
  const double x0 = 3e8, y0 = 1.5e8;
  EXPECT_EQ(testCollinear(x0, y0, x0 + 1e6, y0 + 1e3, x0 + 1e6, y0 + 1e3 + 0.004, x0 + 2e6,
                          y0 + 2e3 - 0.004, TOL),
            0);
  // B1 is exactly on the line, so the result rests on B2: 0.01 off gives 10000, above the bound of
  // 5000.
  EXPECT_EQ(
      testCollinear(x0, y0, x0 + 1e6, y0 + 1e3, x0 + 1e6, y0 + 1e3, x0 + 2e6, y0 + 2e3 + 0.01, TOL),
      1);
}

}  // namespace
}  // namespace tav

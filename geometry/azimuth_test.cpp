/*
 * Checks polar angles, azimuths, line intersections and perpendicular feet against worked figures,
 * mostly in tables whose row name is traced when a check fails. Outputs are preset to a sentinel
 * before the intersection and foot calls, so a refused case can prove that nothing was written.
 * Rows sit on both sides of the thresholds in azimuth.cpp, so changing one of those constants, or
 * the order of the branches that use them, can move a row to another result.
 */
#include "geometry/azimuth.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry/records.h"

namespace tav {
namespace {

// Sentinel that a function under test must leave alone when it fails.
constexpr double UNTOUCHED = -777.25;

// The comparison is exact: the expected values are built from the same atan2 results and the same
// FULL_TURN that polarAngle adds, so no rounding allowance is needed.
TEST(PolarAngle, NegativeAtan2IsWrappedByAWholeTurn) {
  struct Case {
    const char* name;
    double x, y, cx, cy;
    double expected;
  };
  const double halfPi = std::atan2(1.0, 0.0);
  const Case cases[] = {
      {"east", 1.0, 0.0, 0.0, 0.0, 0.0},
      {"north", 0.0, 1.0, 0.0, 0.0, halfPi},
      {"west keeps the library's pi", -1.0, 0.0, 0.0, 0.0, std::atan2(0.0, -1.0)},
      {"south wraps by a whole turn, not by 2*PI", 0.0, -1.0, 0.0, 0.0, FULL_TURN - halfPi},
      {"about an offset centre", 5.0, 2.0, 5.0, 7.0, FULL_TURN - halfPi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(polarAngle(c.x, c.y, c.cx, c.cy), c.expected);
  }
}

TEST(AzimuthBetween, Table) {
  struct Case {
    const char* name;
    double x1, y1, x2, y2;
    double expected;
    // Zero demands the exact constant that the threshold branches assign; rows that go through
    // atan get a small allowance.
    double maxError;
  };
  // The degree factor uses a PI slightly below the library's, so atan(1) converts to 45.0000000084
  // degrees: north-east gives 90 - 45.0000000084 = 44.9999999916, and north-west gives 270 +
  // 45.0000000084. In the row just beyond the threshold, atan(-1 / 0.00002) is about -89.9988541
  // degrees, and 90 minus that is 179.9988541.
  const Case cases[] = {
      {"north", 0, 0, 0, 1, 0.0, 0.0},
      {"east", 0, 0, 1, 0, 90.0, 0.0},
      {"south", 0, 0, 0, -1, 180.0, 0.0},
      {"west", 0, 0, -1, 0, 270.0, 0.0},
      {"same point", 0, 0, 0, 0, 0.0, 0.0},
      {"north-east carries the PI offset", 0, 0, 1, 1, 44.9999999916, 1e-10},
      {"north-west carries the PI offset", 0, 0, -1, 1, 315.0000000084, 1e-10},
      {"south-west", 0, 0, -1, -1, 225.0, 1e-7},
      {"x within the threshold is north-south", 0, 0, 0.000005, 1, 0.0, 0.0},
      {"x within the threshold going south", 0, 0, -0.000005, -1, 180.0, 0.0},
      {"x beyond the threshold uses atan", 0, 0, 0.00002, -1, 179.9988541, 1e-7},
      {"y within the threshold is east-west", 0, 0, 1, 0.000005, 90.0, 0.0},
      {"y within the threshold going west", 3, 0, 1, 0.000005, 270.0, 0.0},
      {"offset start", 10, 10, 11, 10 + std::sqrt(3.0), 30.0, 1e-7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double azimuth = UNTOUCHED;
    azimuthBetween(c.x1, c.y1, c.x2, c.y2, azimuth);
    EXPECT_NEAR(azimuth, c.expected, c.maxError);
  }
}

TEST(IntersectAzimuthLines, Intersections) {
  struct Case {
    const char* name;
    double x1, y1, az1, x2, y2, az2;
    double ex, ey;
    double maxError;
  };
  // Azimuth 315 becomes 90 - 315 = -225, which wraps to the polar direction 135. In the last row
  // 0.05 degree is about 0.00087 rad, inside the vertical limit of 0.001, so x is taken straight
  // from the first point and the result is exact.
  const Case cases[] = {
      {"north line meets east line", 0, 0, 0, 5, 5, 90, 0.0, 5.0, 1e-12},
      {"east line meets north line", 5, 5, 90, 0, 0, 0, 0.0, 5.0, 1e-12},
      {"30 and 330 degrees", 0, 0, 30, 10, 0, 330, 5.0000000034, 8.6602540398, 1e-10},
      {"general slopes", 0, 0, 45, 10, 0, 315, 5.0, 5.0, 1e-7},
      {"south-west azimuth", 0, 0, 225, 0, -5, 90, -5.0, -5.0, 1e-7},
      {"north-west azimuth wraps past -180", 0, 0, 315, 0, 5, 90, -5.0, 5.0, 1e-7},
      // Leaning under 0.001 rad from north counts as vertical through its point.
      {"nearly vertical counts as vertical", 2, 0, 0.05, 0, 3, 90, 2.0, 3.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double x = UNTOUCHED, y = UNTOUCHED;
    // Neither 0 nor 1, so the check also proves that status was written.
    int status = 7;
    intersectAzimuthLines(c.x1, c.y1, c.az1, c.x2, c.y2, c.az2, x, y, status);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(x, c.ex, c.maxError);
    EXPECT_NEAR(y, c.ey, c.maxError);
  }
}

TEST(IntersectAzimuthLines, ParallelLinesLeaveTheOutputs) {
  struct Case {
    const char* name;
    double x1, y1, az1, x2, y2, az2;
  };
  // The rows reach different parallel tests. Azimuths 0.1 and 0.10005 are too far from north to
  // count as vertical, and their slopes, near 573, differ by about 0.29, so only the comparison in
  // degrees catches them. Azimuths 89.999 and 269.998 point almost opposite ways, but their slopes
  // are about 0.000017 and 0.000035, so the slope comparison does.
  const Case cases[] = {
      {"equal azimuths", 0, 0, 45, 1, 0, 45},
      {"opposite azimuths, equal slopes", 0, 0, 45, 1, 0, 225},
      {"both vertical, opposite", 0, 0, 0, 1, 0, 180},
      {"both nearly vertical", 0, 0, 0.03, 1, 0, 180.02},
      {"directions within 0.0001 degree", 0, 0, 60, 1, 0, 60.00005},
      // Steep enough that the slopes alone would differ by far more than 0.0001.
      {"steep directions within 0.0001 degree", 0, 0, 0.1, 1, 0, 0.10005},
      {"slopes within 0.0001", 0, 0, 89.999, 0, 1, 269.998},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double x = UNTOUCHED, y = UNTOUCHED;
    int status = 7;
    intersectAzimuthLines(c.x1, c.y1, c.az1, c.x2, c.y2, c.az2, x, y, status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(x, UNTOUCHED);
    EXPECT_EQ(y, UNTOUCHED);
  }
}

TEST(IntersectLineWithAzimuthLine, UsesTheBearingOfAB) {
  double x = UNTOUCHED, y = UNTOUCHED;
  int status = 7;
  // AB runs north-east and the line through P (10, 0) runs north, so they meet at B itself.
  intersectLineWithAzimuthLine(0, 0, 10, 10, 10, 0, 0, status, x, y);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(x, 10.0, 1e-7);
  EXPECT_NEAR(y, 10.0, 1e-7);

  x = y = UNTOUCHED;
  // The computed bearing of AB is 44.9999999916, not exactly 45, yet well within the 0.0001 degree
  // that counts as parallel.
  intersectLineWithAzimuthLine(0, 0, 10, 10, 0, 5, 45, status, x, y);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(x, UNTOUCHED);
  EXPECT_EQ(y, UNTOUCHED);
}

TEST(PerpendicularFoot, Table) {
  struct Case {
    const char* name;
    double px, py, ax, ay, bx, by;
    double ex, ey;
    double maxError;
  };
  // For the leaning row t = 1500 / 1000002.25, about 0.0015, and the foot is (1.5 t, 1000 t).
  const Case cases[] = {
      {"onto the x axis", 3, 4, 0, 0, 10, 0, 3.0, 0.0, 1e-12},
      {"onto the y axis", 3, 4, 0, 0, 0, 10, 0.0, 4.0, 1e-12},
      {"onto the diagonal", 5, 0, 0, 0, 10, 10, 2.5, 2.5, 1e-12},
      {"onto the diagonal, B before A", 5, 0, 10, 10, 0, 0, 2.5, 2.5, 1e-8},
      {"point already on the line", 4, 2, 0, 0, 10, 5, 4.0, 2.0, 1e-9},
      {"leaning 0.0015 rad from vertical", 1000, 0, 0, 0, 1.5, 1000, 0.0022499949, 1.4999966250,
       1e-10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double x = UNTOUCHED, y = UNTOUCHED;
    perpendicularFoot(c.px, c.py, c.ax, c.ay, c.bx, c.by, x, y);
    EXPECT_NEAR(x, c.ex, c.maxError);
    EXPECT_NEAR(y, c.ey, c.maxError);
  }
}

// No snap of a direction onto an axis: a line leaning a little from one
// keeps its foot on the line, wherever along it, and far from the origin.
TEST(PerpendicularFoot, LinesNearAnAxisKeepTheirLean) {
  struct Case {
    const char* name;
    double px, py, ax, ay, bx, by;
  };
  // In the last two rows the foot falls about twice the length of AB from A, so it must not be
  // clamped to the segment. Neighbouring doubles near 3e8 are about 6e-8 apart, which leaves the
  // 1e-7 allowance little more than one step.
  const Case cases[] = {
      {"0.0005 rad from vertical", 1000, 0, 0, 0, 0.5, 1000},
      {"0.0005 rad from horizontal", 3, 4, 0, 0, 1000, 0.5},
      {"1e-7 rad from vertical, 300 km out", 3e8 + 40, 1.2e8 + 2e6, 3e8, 1.2e8, 3e8 + 0.1,
       1.2e8 + 1e6},
      {"9e-4 rad from horizontal, far beyond the end", 1e8 + 2e6, 3e8 + 5, 1e8, 3e8, 1e8 + 1e6,
       3e8 + 900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double x = UNTOUCHED, y = UNTOUCHED;
    perpendicularFoot(c.px, c.py, c.ax, c.ay, c.bx, c.by, x, y);
    const double dx = c.bx - c.ax, dy = c.by - c.ay;
    // Dividing by the length turns the cross and dot products below into distances in drawing
    // units, so one allowance suits short and long lines.
    const double length = std::hypot(dx, dy);
    // On the line, and P -> foot at right angles to it.
    EXPECT_NEAR(((x - c.ax) * dy - (y - c.ay) * dx) / length, 0.0, 1e-7);
    EXPECT_NEAR(((c.px - x) * dx + (c.py - y) * dy) / length, 0.0, 1e-7);
  }
  // The figure the snap gave (0, 0.5) is now the exact foot.
  double x = UNTOUCHED, y = UNTOUCHED;
  perpendicularFoot(1000, 0, 0, 0, 0.5, 1000, x, y);
  // Here t = 1000 * 0.5 / (0.5 * 0.5 + 1000 * 1000) = 500 / 1000000.25, and the foot is (0.5 t,
  // 1000 t).
  EXPECT_NEAR(x, 0.5 * 500.0 / 1000000.25, 1e-15);
  EXPECT_NEAR(y, 1000.0 * 500.0 / 1000000.25, 1e-12);
}

TEST(PerpendicularFoot, DegenerateLineProducesNothing) {
  double x = UNTOUCHED, y = UNTOUCHED;
  // Both coordinate differences are below 0.00001, so the points count as one and there is no
  // direction to project onto.
  perpendicularFoot(5, 5, 0, 0, 0.000001, 0.000002, x, y);
  EXPECT_EQ(x, UNTOUCHED);
  EXPECT_EQ(y, UNTOUCHED);
  EXPECT_FALSE(hasPerpendicularFoot(0, 0, 0.000001, 0.000002));
  EXPECT_FALSE(hasPerpendicularFoot(1, 1, 1, 1));
  // Short in one coordinate only is still a line.
  EXPECT_TRUE(hasPerpendicularFoot(0, 0, 0.00002, 0.000001));
  EXPECT_TRUE(hasPerpendicularFoot(0, 0, 0.000001, 0.00002));
  // The y difference of 0.00002 alone makes this a line, so a foot is written, with x near 0.26.
  perpendicularFoot(5, 5, 0, 0, 0.000001, 0.00002, x, y);
  EXPECT_NE(x, UNTOUCHED);
}

}  // namespace
}  // namespace tav

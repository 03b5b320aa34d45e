/*
 * Checks the line and arc length functions with tables of worked cases, plus 500 random arcs from
 * a fixed seed. The arcs come from one helper that builds a record from centre, radius and angles;
 * each table row then runs under its own trace, so a failure names its case. sweepOffset and
 * arcSweep are not called directly but are exercised through the arc lengths. Expected values use
 * FULL_TURN where the code folds a sweep, and atan2 where the code measures a point, because the
 * two do not agree to the last digits.
 */
#include "geometry/lengths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geometry/azimuth.h"
#include "geometry/records.h"

namespace tav {
namespace {

// A length, in the units of the coordinates. At radius 10 it spans 0.0005 rad, so the cases below
// that sit 0.0003 rad past an end are within it and those 0.01 units off are outside.
constexpr double TOL = 0.005;

// Angles are stored as given, without wrapping, so an end angle below the start angle describes an
// arc through angle 0. The end points are computed from the same angles to keep the record
// consistent, though the length functions read only the centre, radius, angles and clockwise flag.
ArcData arc(double cx, double cy, double radius, double startAngle, double endAngle) {
  ArcData a;
  a.cx = cx;
  a.cy = cy;
  a.radius = radius;
  a.startAngle = startAngle;
  a.endAngle = endAngle;
  a.startX = cx + radius * std::cos(startAngle);
  a.startY = cy + radius * std::sin(startAngle);
  a.endX = cx + radius * std::cos(endAngle);
  a.endY = cy + radius * std::sin(endAngle);
  return a;
}

TEST(LengthToLineEnd, LengthAlongTheLineToTheChosenEnd) {
  LineData l;
  // Only x2 is set, so the cases rely on the other coordinates being 0: a line from (0, 0) to (10,
  // 0). The point (3, 4) then projects to 30 / 10 = 3 along it, leaving 7 to the end.
  l.x2 = 10.0;
  struct Case {
    const char* name;
    double px, py;
    int direction;
    double expected;
  };
  const Case cases[] = {
      {"toward the end, off the line", 3, 4, 1, 7.0},
      {"toward the start, off the line", 3, 4, -1, 3.0},
      {"anything but 1 means the start", 3, 4, 0, 3.0},
      {"on the end", 10, 0, 1, 0.0},
      // Within tol beyond the end: a little below 0, so sums stay exact.
      {"just beyond the end", 10.004, 0, 1, -0.004},
      {"just beyond the end, toward the start", 10.004, 0, -1, 10.004},
      {"just before the start", -0.003, 0.001, -1, -0.003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No case expects -1, so a call that failed to write its output would show up.
    double length = -1.0;
    lengthToLineEnd(c.px, c.py, c.direction, l, length);
    EXPECT_NEAR(length, c.expected, 1e-12);
  }
  // A line of no length: the straight distance.
  double length = -1.0;
  // Both ends coincide, so there is no direction to project on and the direction argument plays no
  // part: the result is the distance from (0, 0) to (3, 4).
  lengthToLineEnd(3, 4, 1, LineData{}, length);
  EXPECT_DOUBLE_EQ(length, 5.0);
}

TEST(NormalisedSweep, TheThresholdIsTolAlongTheArc) {
  // At radius 10 a sweep shorter than tol along the arc is 0.005 / 10 rad.
  const double radius = 10.0;
  // Computed with the same division as in normalisedSweep, so the boundary cases hit the strict
  // comparison with an identical value.
  const double threshold = TOL / radius;
  struct Case {
    const char* name;
    double sweep;
    double expected;
  };
  const Case cases[] = {
      {"zero", 0.0, 0.0},
      {"inside the threshold", 0.9 * threshold, 0.0},
      {"inside the threshold, negative", -0.9 * threshold, 0.0},
      {"exactly the threshold is kept", threshold, threshold},
      {"exactly minus the threshold folds", -threshold, FULL_TURN - threshold},
      {"past minus the threshold folds", -1.0, FULL_TURN - 1.0},
      {"positive near a whole turn is kept", TWO_PI - 0.001, TWO_PI - 0.001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Exact comparison works because the result is 0, the sweep itself, or a single addition of
    // FULL_TURN that rounds the same way as the expected value.
    EXPECT_EQ(normalisedSweep(c.sweep, radius, TOL), c.expected);
  }
}

TEST(ArcLength, Table) {
  struct Case {
    const char* name;
    double radius, start, end;
    double expected;
    // Allowed error per case: 0.0 demands an exact zero, while the large radius needs more room
    // because it multiplies the rounding in the angle difference.
    double maxError;
  };
  const Case cases[] = {
      {"quarter circle with the system's PI", 10, 0, PI / 2, 15.707963265, 1e-12},
      {"through angle 0 takes the complement", 10, 6.0, 0.5, 10 * (FULL_TURN - 5.5), 1e-12},
      {"equal angles are 0, not a whole circle", 10, 2.0, 2.0, 0.0, 0.0},
      {"shorter than tol along the arc", 10, 1.0, 1.0004, 0.0, 0.0},
      {"negative and shorter than tol", 10, 1.0, 0.9996, 0.0, 0.0},
      {"just longer than tol", 10, 1.0, 1.0006, 0.006, 1e-12},
      {"negative past the threshold folds to almost a circle", 10, 1.0, 0.999,
       10 * (FULL_TURN - 0.001), 1e-9},
      {"a positive sweep near a whole turn is kept", 2, 0.0, TWO_PI - 0.001, 2 * (TWO_PI - 0.001),
       1e-12},
      // 100 mm of a 2 km curve in millimetres: a threshold of tol * 0.01
      // radians would have dropped it.
      {"a short piece of a large radius", 2e6, 1.0, 1.00005, 100.0, 1e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double length = -1.0;
    arcLength(arc(0, 0, c.radius, c.start, c.end), TOL, length);
    EXPECT_NEAR(length, c.expected, c.maxError);
  }
}

TEST(LengthToArcEnd, Table) {
  struct Case {
    const char* name;
    ArcData a;
    double px, py;
    int direction;
    double expected;
  };
  const ArcData quarter = arc(0, 0, 10, 0, PI / 2);
  // Its sweep is 0.5 - 6.0 = -5.5 folded by FULL_TURN, about 0.783 rad, with angle 0 inside it.
  const ArcData wrapping = arc(5, 5, 2, 6.0, 0.5);
  const double quarterLength = 10 * (PI / 2);
  // Measured with atan2, as the code measures the point, and not taken from PI / 2: the gap of
  // 3e-10 rad times radius 10 is 3e-9, more than the 1e-9 allowed below.
  const double quarterFromEnd = 10 * std::atan2(1.0, 0.0);
  const Case cases[] = {
      {"start toward the end", quarter, 10, 0, 1, quarterLength},
      {"start toward the start", quarter, 10, 0, -1, 0.0},
      // (0, 10) lies 3e-10 rad past the end, whose angle carries the system's
      // pi: within tol, on the arc's continuation.
      {"end toward the end", quarter, 0, 10, 1, 10 * (PI / 2 - std::atan2(1.0, 0.0))},
      {"end toward the start", quarter, 0, 10, -1, quarterFromEnd},
      {"any direction but 1 means the start", quarter, 0, 10, 0, quarterFromEnd},
      {"a point off the circle is projected", quarter, 0, 30, -1, quarterFromEnd},
      {"a point off the circle inside the sweep", quarter, 30, 30, -1, 10 * std::atan2(1.0, 1.0)},
      {"wrapping arc, P after angle 0, toward the end", wrapping, 7, 5, 1, 2 * 0.5},
      {"wrapping arc, P after angle 0, toward the start", wrapping, 7, 5, -1,
       2 * (FULL_TURN - 6.0)},
      // atan2 a rounding error below 0 makes the start almost 2*PI: still the
      // start, not a whole turn on from it.
      {"start seen just below angle 0", quarter, 10, -1e-15, -1, 0.0},
      {"start seen just below angle 0, toward the end", quarter, 10, -1e-15, 1, quarterLength},
      // Within tol of arc length past an end: on the arc's continuation.
      {"within tol past the end", quarter, 10 * std::cos(PI / 2 + 0.0003),
       10 * std::sin(PI / 2 + 0.0003), 1, -0.003},
      {"within tol past the end, toward the start", quarter, 10 * std::cos(PI / 2 + 0.0003),
       10 * std::sin(PI / 2 + 0.0003), -1, quarterLength + 0.003},
      {"within tol before the start", quarter, 10 * std::cos(-0.0003), 10 * std::sin(-0.0003), -1,
       -0.003},
      // Farther out it counts at that end.
      {"just past the end counts at the end", quarter, -0.01, 10, 1, 0.0},
      {"just past the end, toward the start", quarter, -0.01, 10, -1, quarterLength},
      {"just before the start counts at the start", quarter, 10, -0.01, -1, 0.0},
      {"just before the start, toward the end", quarter, 10, -0.01, 1, quarterLength},
      {"outside, nearer the end", quarter, -10, 1, 1, 0.0},
      {"outside, nearer the start", quarter, 1, -10, 1, quarterLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double length = -1.0;
    lengthToArcEnd(c.px, c.py, c.direction, c.a, TOL, length);
    EXPECT_NEAR(length, c.expected, 1e-9);
  }
}

// A station circle 150 mm past the end of a 2 km curve in millimetres, 300 km
// from the origin: 0 to the end and the whole curve to the start, never
// nearly a whole turn (12.6 km).
TEST(LengthToArcEnd, PastTheEndOfALargeCurveFarOut) {
  const double cx = 2.5e8, cy = 1.2e8, r = 2e6;
  const ArcData curve = arc(cx, cy, r, 0.3, 0.35);
  // 150 / 2e6 is 7.5e-5 rad past the end, far beyond the 2.5e-9 rad that TOL covers at this
  // radius, so the point counts at the end itself.
  const double past = 0.35 + 150.0 / r;
  const double px = cx + r * std::cos(past), py = cy + r * std::sin(past);
  double toEnd = -1.0, toStart = -1.0;
  lengthToArcEnd(px, py, 1, curve, TOL, toEnd);
  lengthToArcEnd(px, py, -1, curve, TOL, toStart);
  // Exactly 0, since sweepOffset returns the sweep and the same sweep is subtracted from it.
  EXPECT_EQ(toEnd, 0.0);
  EXPECT_NEAR(toStart, r * 0.05, 1e-3);
}

TEST(LengthToArcSegmentEnd, FollowsTheRunningDirection) {
  // Run clockwise from (0, 10) to (10, 0): stored counter-clockwise from 0 to PI/2.
  ArcData clockwiseSegment = arc(0, 0, 10, 0, PI / 2);
  clockwiseSegment.clockwise = true;
  clockwiseSegment.fromX = 0;
  clockwiseSegment.fromY = 10;
  clockwiseSegment.toX = 10;
  clockwiseSegment.toY = 0;
  // Differs only in the flag; the from and to points carried over do not matter to the length
  // functions.
  ArcData counterSegment = clockwiseSegment;
  counterSegment.clockwise = false;

  struct Case {
    const char* name;
    const ArcData* segment;
    double px, py;
    int direction;
    double expected;
  };
  const Case cases[] = {
      {"clockwise, midpoint toward its end", &clockwiseSegment, 7.0710678, 7.0710678, 1,
       7.853981634},
      {"clockwise, midpoint toward its start", &clockwiseSegment, 7.0710678, 7.0710678, -1,
       7.853981634},
      {"clockwise, its end point toward its end", &clockwiseSegment, 10, 0, 1, 0.0},
      {"clockwise, its start point toward its end", &clockwiseSegment, 0, 10, 1, 10 * PI / 2},
      {"clockwise, its end point toward its start", &clockwiseSegment, 10, 0, -1, 10 * PI / 2},
      {"counter-clockwise, stored start toward its end", &counterSegment, 10, 0, 1, 10 * PI / 2},
      {"counter-clockwise, stored start toward its start", &counterSegment, 10, 0, -1, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double length = -1.0;
    // For the clockwise segment direction 1 leads to the stored start, so (10, 0) at angle 0 gives
    // 0 and (0, 10) gives the whole quarter.
    lengthToArcSegmentEnd(c.px, c.py, c.direction, *c.segment, TOL, length);
    // Wider than in the arc table, to cover expected values written to nine decimals or built from
    // PI.
    EXPECT_NEAR(length, c.expected, 1e-6);
  }
}

// For a point on the arc, the two parts on either side of it make up the arc.
TEST(LengthToArcEnd, PartsAddUpToTheArc) {
  // The fixed seed repeats the same arcs on each run with a given standard library.
  std::mt19937 random(4242u);
  std::uniform_real_distribution<double> coordinate(-500.0, 500.0);
  std::uniform_real_distribution<double> radius(0.5, 300.0);
  std::uniform_real_distribution<double> startAngle(0.0, TWO_PI);
  // The shortest arc is 0.1 * 0.5 = 0.05 long, above TOL, so no sweep is dropped to 0; the upper
  // limit stays below a whole turn.
  std::uniform_real_distribution<double> sweep(0.1, 6.0);
  // Keeps the point clear of both ends, so rounding cannot push it outside the sweep.
  std::uniform_real_distribution<double> fraction(0.05, 0.95);
  for (int i = 0; i < 500; ++i) {
    const double cx = coordinate(random), cy = coordinate(random), r = radius(random);
    const double start = startAngle(random), s = sweep(random);
    double end = start + s;
    // Yields an end below the start for arcs through angle 0: start 5 with sweep 3 ends near
    // 1.717, and arcSweep adds the turn back to get 3.
    if (end >= FULL_TURN) end -= FULL_TURN;
    ArcData a = arc(cx, cy, r, start, end);
    const double t = start + fraction(random) * s;
    const double px = cx + r * std::cos(t), py = cy + r * std::sin(t);

    double whole = 0.0, toEnd = 0.0, toStart = 0.0;
    arcLength(a, TOL, whole);
    lengthToArcEnd(px, py, 1, a, TOL, toEnd);
    lengthToArcEnd(px, py, -1, a, TOL, toStart);
    SCOPED_TRACE(i);
    // The tolerance scales with the radius because the rounding arises in the angles.
    EXPECT_NEAR(whole, r * s, 1e-9 * r);
    EXPECT_NEAR(toEnd + toStart, whole, 1e-9 * r);

    // A polyline segment run either way splits the same way.
    a.clockwise = (i % 2) == 1;
    double runEnd = 0.0, runStart = 0.0;
    lengthToArcSegmentEnd(px, py, 1, a, TOL, runEnd);
    lengthToArcSegmentEnd(px, py, -1, a, TOL, runStart);
    EXPECT_NEAR(runEnd + runStart, whole, 1e-9 * r);
    // The flag only swaps which stored end is measured to, so the clockwise result must match the
    // opposite plain length.
    EXPECT_DOUBLE_EQ(runEnd, a.clockwise ? toStart : toEnd);
  }
}

}  // namespace
}  // namespace tav

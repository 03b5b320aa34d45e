#include "geometry/joins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "geometry/records.h"

namespace tav {
namespace {

constexpr double TOL = 0.005;

struct Point {
  double x, y;
};

struct Arc {
  Point first, second;  // end points in travel order
  Point centre;
  bool clockwise;
};

// The same arc described as travelled the other way.
Arc reversed(const Arc& a) { return {a.second, a.first, a.centre, !a.clockwise}; }

struct Line {
  Point a1, a2;
};

int lineArc(const Line& l, const Arc& a, double tol = TOL) {
  return testTangentLineArc(l.a1.x, l.a1.y, l.a2.x, l.a2.y, a.first.x, a.first.y, a.second.x,
                            a.second.y, a.centre.x, a.centre.y, a.clockwise, tol);
}

int arcArc(const Arc& a, const Arc& b, double tol = TOL) {
  return testTangentArcArc(a.first.x, a.first.y, a.second.x, a.second.y, a.centre.x, a.centre.y,
                           a.clockwise, b.first.x, b.first.y, b.second.x, b.second.y, b.centre.x,
                           b.centre.y, b.clockwise, tol);
}

TEST(TestTangentLineArc, Table) {
  // About (0, 0), radius 10: counter-clockwise from the top to the left, and
  // clockwise from the top to the right.
  const Arc topToLeft{{0, 10}, {-10, 0}, {0, 0}, false};
  const Arc topToRight{{0, 10}, {10, 0}, {0, 0}, true};
  // Counter-clockwise from the right to the top: the arc ends at the joint.
  const Arc rightToTop{{10, 0}, {0, 10}, {0, 0}, false};
  struct Case {
    const char* name;
    Line line;
    Arc arc;
    int expected;
  };
  const Case cases[] = {
      {"line from the left turning back into the arc", {{-10, 10}, {0, 10}}, topToLeft, 1},
      {"line from the right into the arc", {{10, 10}, {0, 10}}, topToLeft, 0},
      {"line from the right, arc turning back clockwise", {{10, 10}, {0, 10}}, topToRight, 1},
      {"line from the left into the clockwise arc", {{-10, 10}, {0, 10}}, topToRight, 0},
      {"line ends given the other way round", {{0, 10}, {10, 10}}, topToLeft, 0},
      {"arc into the line", {{0, 10}, {-10, 10}}, rightToTop, 0},
      {"arc into the line, line reversed", {{-10, 10}, {0, 10}}, rightToTop, 0},
      {"arc into a line that turns back", {{0, 10}, {10, 10}}, rightToTop, 1},
      {"line meeting the end at an angle", {{10, 20}, {0, 10}}, topToLeft, 1},
      {"joint within tol in both coordinates", {{10, 10.004}, {0.004, 10.004}}, topToLeft, 0},
      {"ends 2 tol apart in x", {{10, 10}, {2 * TOL, 10}}, topToLeft, 1},
      {"no shared end point", {{10, 20}, {20, 20}}, topToLeft, 1},
      {"line through the centre", {{0, 0}, {0, 10}}, topToLeft, 1},
      {"line too short to show a side", {{0, 10}, {-0.0001, 10}}, rightToTop, 1},
      // With a large radius the short line's far end would show a side.
      {"line with no length",
       {{0.000001, 0.000009}, {0, 0}},
       {{0, 0}, {1000, -1000}, {1000, 0}, false},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lineArc(c.line, c.arc), c.expected);
  }
}

TEST(TestTangentArcArc, Table) {
  const Arc first{{10, 0}, {0, 10}, {0, 0}, false};
  const Arc compound{{0, 10}, {-5, 5}, {0, 5}, false};
  const Arc compoundWrongSense{{0, 10}, {5, 5}, {0, 5}, true};
  const Arc reverse{{0, 10}, {-10, 20}, {0, 20}, true};
  const Arc reverseWrongSense{{0, 10}, {10, 20}, {0, 20}, false};
  const Arc offTheCentreLine{{0, 10}, {5 - std::sqrt(125.0), 0}, {5, 0}, false};
  struct Case {
    const char* name;
    Arc a, b;
    int expected;
  };
  const Case cases[] = {
      {"compound curve", first, compound, 0},
      {"centres on one side, senses differ", first, compoundWrongSense, 1},
      {"reverse curve", first, reverse, 0},
      {"centres on both sides, same sense", first, reverseWrongSense, 1},
      {"joint off the line of centres", first, offTheCentreLine, 1},
      {"same circle continued", first, {{0, 10}, {-10, 0}, {0, 0}, false}, 0},
      {"same circle turning back", first, {{0, 10}, {10, 0}, {0, 0}, true}, 1},
      // Each arc may be handed over in either travel order.
      {"second given backwards", first, reversed(compound), 0},
      {"first given backwards", reversed(first), compound, 0},
      {"both given backwards", reversed(first), reversed(compound), 0},
      {"second given backwards, wrong sense", first, reversed(compoundWrongSense), 1},
      {"both backwards, reverse curve", reversed(first), reversed(reverse), 0},
      {"arcs swapped", compound, first, 0},
      {"arcs swapped, reverse curve", reverse, first, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(arcArc(c.a, c.b), c.expected);
  }
}

TEST(SmoothJoins, EndsExactlyTolApartStillMeet) {
  const double tol = 0.0078125;  // exact in binary
  const Arc topToLeft{{0, 10}, {-10, 0}, {0, 0}, false};
  EXPECT_EQ(lineArc({{10, 10}, {tol, 10}}, topToLeft, tol), 0);
  EXPECT_EQ(lineArc({{10, 10 + tol}, {tol, 10 + tol}}, topToLeft, tol), 0);

  // The second arc tangent at its own start, tol away from the first's end.
  const Arc first{{10, 0}, {0, 10}, {0, 0}, false};
  EXPECT_EQ(arcArc(first, {{tol, 10}, {tol - 5, 5}, {tol, 5}, false}, tol), 0);
  EXPECT_EQ(arcArc(first, {{tol, 10 - tol}, {tol - 5, 5 - tol}, {tol, 5 - tol}, false}, tol), 0);
}

TEST(TestStraightContinuation, Table) {
  struct Case {
    const char* name;
    Point q, j, k, r;
    int expected;
  };
  // The first straight runs from (0, 0) to (10, 0).
  const Point q{0, 0}, j{10, 0};
  const Case cases[] = {
      {"straight on", q, j, {10, 0}, {20, 0}, 0},
      {"bending away", q, j, {10, 0}, {20, 1}, 1},
      {"beside the line within tol", q, j, {10, 0.004}, {20, 0.004}, 0},
      {"tilted within tol over the shorter piece", q, j, {10, 0}, {20, 0.004}, 0},
      {"tilted beyond tol over the shorter piece", q, j, {10, 0}, {20, 0.006}, 1},
      {"folding back over the first", q, j, {10, 0}, {5, 0}, 1},
      {"a copy of the first, drawn the same way", q, j, {10, 0}, {0, 0}, 1},
      {"running back by less than tol", q, j, {10, 0}, {9.996, 0}, 0},
      {"running back by more than tol", q, j, {10, 0}, {9.99, 0}, 1},
      // The longer piece gives the direction: a short piece tilted by the
      // rounding of its ends parts from a long one by no more than that.
      {"short first, long second tilted within its rounding", {9, 0.0004}, j, {10, 0}, {1e6, 0}, 0},
      {"short first, long second at a real angle", {9, 0.01}, j, {10, 0}, {1e6, 0}, 1},
      {"the first shorter than tol, any direction", {10.001, 0.002}, j, {10, 0}, {20, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testStraightContinuation(c.q.x, c.q.y, c.j.x, c.j.y, c.k.x, c.k.y, c.r.x, c.r.y, TOL),
              c.expected);
    // The same joint walked the other way.
    EXPECT_EQ(testStraightContinuation(c.r.x, c.r.y, c.k.x, c.k.y, c.j.x, c.j.y, c.q.x, c.q.y, TOL),
              c.expected);
  }
}

// A real corner of 0.1 degree between 20 m pieces (35 mm apart at their far
// ends, in millimetres) stops the walk; coordinates rounded to 0.001 mm,
// 300 km from the origin, never do.
TEST(SmoothJoins, ARealCornerIsRefusedAndRoundingNoiseIsNot) {
  const double x0 = 2.7e8, y0 = 1.1e8;
  const double piece = 20000.0;  // 20 m
  const double heading = 0.7;
  const double corner = 0.1 * M_PI / 180.0;
  auto rounded = [](double v) { return std::round(v * 1000.0) / 1000.0; };
  const Point q{x0, y0};
  const Point j{x0 + piece * std::cos(heading), y0 + piece * std::sin(heading)};
  const Point straightOn{j.x + piece * std::cos(heading), j.y + piece * std::sin(heading)};
  const Point cornered{j.x + piece * std::cos(heading + corner),
                       j.y + piece * std::sin(heading + corner)};
  auto round = [&](Point p) { return Point{rounded(p.x), rounded(p.y)}; };
  const Point rq = round(q), rj = round(j), rs = round(straightOn), rc = round(cornered);
  EXPECT_EQ(testStraightContinuation(rq.x, rq.y, rj.x, rj.y, rj.x, rj.y, rs.x, rs.y, TOL), 0);
  EXPECT_EQ(testStraightContinuation(rq.x, rq.y, rj.x, rj.y, rj.x, rj.y, rc.x, rc.y, TOL), 1);

  // A straight into a curve of 800 m: tangent, then at a 0.1 degree corner.
  const double r = 800000.0;
  for (const double kink : {0.0, corner}) {
    SCOPED_TRACE(kink);
    // The curve turns left: its centre lies left of the straight, and the
    // radius to the joint points right.
    const double radial = heading + kink - M_PI / 2.0;
    const Point m{j.x - r * std::cos(radial), j.y - r * std::sin(radial)};
    const Point end{m.x + r * std::cos(radial + piece / r), m.y + r * std::sin(radial + piece / r)};
    const Point rm = round(m), re = round(end);
    EXPECT_EQ(lineArc({rq, rj}, {rj, re, rm, false}), kink == 0.0 ? 0 : 1);
  }
}

// Two bulge segments of one circle of 800 m: the centres each gives differ
// by rounding, and whichever way the arcs are handed over they continue one
// another; 300 km out, the same.
TEST(SmoothJoins, OneCircleContinued) {
  for (const double origin : {0.0, 3e8}) {
    SCOPED_TRACE(origin);
    const Point m{origin + 1234.5, origin - 777.25};
    const double r = 800000.0;
    auto at = [&](double angle) {
      return Point{m.x + r * std::cos(angle), m.y + r * std::sin(angle)};
    };
    const Point a = at(0.3), b = at(0.325), c = at(0.35);
    const Point m2{m.x + 1e-7, m.y - 1e-7};
    EXPECT_EQ(arcArc({a, b, m, false}, {b, c, m2, false}), 0);
    EXPECT_EQ(arcArc(reversed({b, c, m2, false}), reversed({a, b, m, false})), 0);
    // Turning back along the same circle.
    EXPECT_EQ(arcArc({a, b, m, false}, {b, a, m2, true}), 1);
  }
}

// A reverse curve of 800 m and 400 m, in millimetres, 300 km out: smooth;
// the second curve turned by 0.1 degree at the joint: not.
TEST(SmoothJoins, ReverseCurveFarOut) {
  const Point j{2.1e8, 1.3e8};
  const double r1 = 800000.0, r2 = 400000.0;
  const double radial = 1.1;  // from the first centre to the joint
  for (const double kink : {0.0, 0.1 * M_PI / 180.0}) {
    SCOPED_TRACE(kink);
    const Point m1{j.x - r1 * std::cos(radial), j.y - r1 * std::sin(radial)};
    const Point m2{j.x + r2 * std::cos(radial + kink), j.y + r2 * std::sin(radial + kink)};
    const Point s1{m1.x + r1 * std::cos(radial - 0.025), m1.y + r1 * std::sin(radial - 0.025)};
    const double back = radial + kink + M_PI;  // from the second centre to the joint
    const Point e2{m2.x + r2 * std::cos(back - 0.05), m2.y + r2 * std::sin(back - 0.05)};
    // Counter-clockwise into the joint, then clockwise away from it.
    EXPECT_EQ(arcArc({s1, j, m1, false}, {j, e2, m2, true}), kink == 0.0 ? 0 : 1);
  }
}

// Joins built by construction, with both turning senses, either travel
// order, either order of the line's ends, and directions of every lean,
// near the axes too.
class ConstructedJoins : public ::testing::Test {
 protected:
  std::mt19937 random{7u};
  std::uniform_real_distribution<double> coordinate{-500.0, 500.0};
  std::uniform_real_distribution<double> radius{5.0, 200.0};
  std::uniform_real_distribution<double> sweep{0.2, 2.5};
  std::uniform_real_distribution<double> length{1.0, 300.0};
  std::uniform_real_distribution<double> lean{0.0, PI / 2.0};
  std::uniform_real_distribution<double> logLean{-7.0, -3.0};
  std::uniform_real_distribution<double> anyAngle{0.0, TWO_PI};
  std::bernoulli_distribution coin{0.5};

  double anyDirection() {
    const double tilt = coin(random) ? lean(random) : std::pow(10.0, logLean(random));
    return std::uniform_int_distribution<int>(0, 3)(random) * (PI / 2.0) + tilt;
  }
  static Point onCircle(Point centre, double r, double angle) {
    return {centre.x + r * std::cos(angle), centre.y + r * std::sin(angle)};
  }
  // P turned about J by angle.
  static Point turned(Point p, Point j, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    const double dx = p.x - j.x, dy = p.y - j.y;
    return {j.x + c * dx - s * dy, j.y + s * dx + c * dy};
  }
  // The angle by which a piece must turn about the joint for the two paths
  // to part by `parting` over the shorter of the two lengths.
  static double kinkFor(double parting, double first, double second) {
    return std::asin(parting / std::min(first, second));
  }
};

TEST_F(ConstructedJoins, LineArcAcceptedAndKinkRefused) {
  for (int i = 0; i < 400; ++i) {
    SCOPED_TRACE(i);
    const Point m{coordinate(random), coordinate(random)};
    const double r = radius(random);
    const bool clockwise = coin(random);
    const bool lineFirst = coin(random);
    // Travel direction at the joint; the radius to the joint is a quarter
    // turn from it, on the side the arc turns to.
    const double heading = anyDirection();
    const double radial = heading + (clockwise ? PI / 2.0 : -PI / 2.0);
    const double turn = clockwise ? -1.0 : 1.0;
    const Point j = onCircle(m, r, radial);
    const double len = length(random);
    const double arcSweep = sweep(random);
    const Point ahead{j.x + len * std::cos(heading), j.y + len * std::sin(heading)};
    const Point behind{j.x - len * std::cos(heading), j.y - len * std::sin(heading)};

    Line line;
    Arc arc;
    if (lineFirst) {
      line = {behind, j};
      arc = {j, onCircle(m, r, radial + turn * arcSweep), m, clockwise};
    } else {
      line = {j, ahead};
      arc = {onCircle(m, r, radial - turn * arcSweep), j, m, clockwise};
    }
    if (coin(random)) std::swap(line.a1, line.a2);
    if (coin(random)) arc = reversed(arc);

    ASSERT_EQ(lineArc(line, arc), 0);
    // The same arc run the other way round its circle doubles back.
    Arc otherWay = arc;
    otherWay.clockwise = !arc.clockwise;
    EXPECT_EQ(lineArc(line, otherWay), 1);

    // Turn the line about the joint until the paths part by 2 tol over the
    // shorter piece: refused; by half a tol: still smooth.
    const double sign = coin(random) ? 1.0 : -1.0;
    const bool farIsA2 = line.a1.x == j.x && line.a1.y == j.y;
    for (const auto& [parting, expected] : {std::pair<double, int>{2.0 * TOL, 1}, {0.5 * TOL, 0}}) {
      Line kinked = line;
      Point& far = farIsA2 ? kinked.a2 : kinked.a1;
      far = turned(far, j, sign * kinkFor(parting, len, r * arcSweep));
      EXPECT_EQ(lineArc(kinked, arc), expected) << "parting " << parting;
    }
  }
}

TEST_F(ConstructedJoins, ArcArcAcceptedAndKinkRefused) {
  for (int i = 0; i < 400; ++i) {
    SCOPED_TRACE(i);
    const Point m1{coordinate(random), coordinate(random)};
    const double r1 = radius(random), r2 = radius(random);
    const bool clockwise1 = coin(random);
    const bool compound = coin(random);
    const double jointAngle = anyAngle(random);
    const Point j = onCircle(m1, r1, jointAngle);
    const double turn1 = clockwise1 ? -1.0 : 1.0;
    const double sweep1 = sweep(random), sweep2 = sweep(random);
    const Arc a{onCircle(m1, r1, jointAngle - turn1 * sweep1), j, m1, clockwise1};

    // A compound curve keeps its centre on the same side of the joint and
    // its turning sense; a reverse curve changes both.
    const double ux = (m1.x - j.x) / r1, uy = (m1.y - j.y) / r1;
    const double side = compound ? 1.0 : -1.0;
    const Point m2{j.x + side * r2 * ux, j.y + side * r2 * uy};
    const bool clockwise2 = compound ? clockwise1 : !clockwise1;
    const double jointAngle2 = std::atan2(j.y - m2.y, j.x - m2.x);
    const double turn2 = clockwise2 ? -1.0 : 1.0;
    const Arc b{j, onCircle(m2, r2, jointAngle2 + turn2 * sweep2), m2, clockwise2};

    const Arc firstArc = coin(random) ? reversed(a) : a;
    const Arc secondArc = coin(random) ? reversed(b) : b;
    const bool swapArcs = coin(random);
    const auto test = [swapArcs](const Arc& p, const Arc& q) {
      return swapArcs ? arcArc(q, p) : arcArc(p, q);
    };

    ASSERT_EQ(test(firstArc, secondArc), 0);
    Arc otherWay = secondArc;
    otherWay.clockwise = !secondArc.clockwise;
    EXPECT_EQ(test(firstArc, otherWay), 1);

    // Turn the second arc about the joint until the paths part by 2 tol over
    // the shorter arc: refused; by half a tol: still smooth.
    const double sign = coin(random) ? 1.0 : -1.0;
    for (const auto& [parting, expected] : {std::pair<double, int>{2.0 * TOL, 1}, {0.5 * TOL, 0}}) {
      const double kink = sign * kinkFor(parting, r1 * sweep1, r2 * sweep2);
      Arc kinked = secondArc;
      kinked.centre = turned(kinked.centre, j, kink);
      Point& far = (kinked.first.x == j.x && kinked.first.y == j.y) ? kinked.second : kinked.first;
      far = turned(far, j, kink);
      EXPECT_EQ(test(firstArc, kinked), expected) << "parting " << parting;
    }
  }
}

// Curves drawn in chords: every vertex of chords of 0.5 to 5 m on clothoids
// (A 40 to 800 m, from a straight to the curve's radius) and on circles of
// 60 m to 3 km, in metres and in millimetres, is a chord vertex; so is the
// joint of a straight with the first chord and of the last chord with the
// arc that follows. Corners between long straights are not.
struct Pose {
  double x, y, heading;
};

// Points along a clothoid that leaves the origin heading along +x, curving
// left: heading s^2 / 2A^2, in metres.
std::vector<Pose> clothoidPoints(double a, double length, double chord) {
  std::vector<Pose> points{{0.0, 0.0, 0.0}};
  double x = 0.0, y = 0.0;
  const double h = 0.01;
  double s = 0.0;
  double next = std::min(chord, length);
  while (s < length - 1e-12) {
    const double step = std::min(h, next - s);
    const double mid = s + step / 2.0;
    const double heading = mid * mid / (2.0 * a * a);
    x += step * std::cos(heading);
    y += step * std::sin(heading);
    s += step;
    if (s >= next - 1e-12) {
      points.push_back({x, y, s * s / (2.0 * a * a)});
      next = std::min(next + chord, length);
    }
  }
  return points;
}

struct ChordCase {
  double unit;  // drawing units per metre
  double a;     // clothoid parameter (0: a circle)
  double radius, chord;
};

std::vector<ChordCase> chordCases() {
  std::vector<ChordCase> cases;
  for (double unit : {1.0, 1000.0}) {
    for (double chord : {0.5, 1.0, 2.0, 5.0}) {
      for (double a : {40.0, 100.0, 300.0, 800.0}) {
        for (double radius : {60.0, 150.0, 600.0, 3000.0})
          cases.push_back({unit, a, radius, chord});
      }
      for (double radius : {60.0, 150.0, 600.0, 3000.0})
        cases.push_back({unit, 0.0, radius, chord});
    }
  }
  return cases;
}

TEST(ChordVertices, EveryVertexOfAChordedCurveIsSmooth) {
  for (const ChordCase& c : chordCases()) {
    const ChordRule rule = chordRuleFor(c.unit);
    std::vector<Pose> points;
    if (c.a > 0.0) {
      points = clothoidPoints(c.a, c.a * c.a / c.radius, c.chord);
    } else {
      // A circle from the origin, its centre at (0, R), 90 degrees of it.
      for (double s = 0.0; s <= c.radius * 1.5708; s += c.chord) {
        points.push_back({c.radius * std::sin(s / c.radius),
                          c.radius * (1.0 - std::cos(s / c.radius)), s / c.radius});
      }
    }
    // A straight of 50 m before the curve.
    points.insert(points.begin(), {-50.0, 0.0, 0.0});
    const double u = c.unit;
    int refused = 0;
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
      const Pose& q = points[i - 1];
      const Pose& j = points[i];
      const Pose& r = points[i + 1];
      const double before = std::hypot(j.x - q.x, j.y - q.y) * u;
      const double after = std::hypot(r.x - j.x, r.y - j.y) * u;
      const bool smooth = testStraightContinuation(q.x * u, q.y * u, j.x * u, j.y * u, j.x * u,
                                                   j.y * u, r.x * u, r.y * u, TOL) == 0 ||
                          testChordVertex(q.x * u, q.y * u, j.x * u, j.y * u, j.x * u, j.y * u,
                                          r.x * u, r.y * u, before, after, rule) == 0;
      if (!smooth) ++refused;
    }
    // The last chord into the arc of the curve's radius that follows it
    // (a chord of the circle itself when the curve is one), both ways.
    const Pose& q = points[points.size() - 2];
    const Pose& j = points.back();
    const double cx = j.x - c.radius * std::sin(j.heading);
    const double cy = j.y + c.radius * std::cos(j.heading);
    const double endAngle = std::atan2(j.y - cy, j.x - cx) + 0.2;
    const Point arcEnd{(cx + c.radius * std::cos(endAngle)) * u,
                       (cy + c.radius * std::sin(endAngle)) * u};
    const double last = std::hypot(j.x - q.x, j.y - q.y) * u;
    const Line chordLine{{q.x * u, q.y * u}, {j.x * u, j.y * u}};
    const Arc arc{{j.x * u, j.y * u}, arcEnd, {cx * u, cy * u}, false};
    for (const Arc& travelled : {arc, reversed(arc)}) {
      const bool smooth =
          lineArc(chordLine, travelled) == 0 ||
          testChordArcJoint(chordLine.a1.x, chordLine.a1.y, chordLine.a2.x, chordLine.a2.y,
                            travelled.first.x, travelled.first.y, travelled.second.x,
                            travelled.second.y, travelled.centre.x, travelled.centre.y,
                            travelled.clockwise, last, rule, TOL) == 0;
      if (!smooth) ++refused;
    }
    EXPECT_EQ(refused, 0) << "A " << c.a << " R " << c.radius << " chord " << c.chord << " unit "
                          << c.unit;
  }
}

TEST(ChordVertices, CornersAndSideRoadsStillEndTheWalk) {
  struct Corner {
    double degrees, before, after;   // metres: the straight runs on both sides
    double pieceBefore, pieceAfter;  // the pieces at the joint
  };
  const Corner corners[] = {
      {2.0, 20.0, 20.0, 20.0, 20.0}, {2.0, 20.0, 20.0, 6.0, 6.0},  // drawn as short lines in line
      {0.1, 20.0, 20.0, 6.0, 6.0},   {10.0, 100.0, 100.0, 100.0, 100.0},
      {90.0, 3.0, 3.0, 3.0, 3.0},   // a side road meeting at a right angle
      {30.0, 5.0, 5.0, 5.0, 5.0},   // sharper than any road curve's chords
      {175.0, 2.0, 2.0, 2.0, 2.0},  // folding back
  };
  for (double unit : {1.0, 1000.0}) {
    const ChordRule rule = chordRuleFor(unit);
    for (const Corner& c : corners) {
      const double turn = c.degrees * M_PI / 180.0;
      const double qx = -c.pieceBefore * unit, rx = c.pieceAfter * std::cos(turn) * unit;
      const double ry = c.pieceAfter * std::sin(turn) * unit;
      EXPECT_EQ(testChordVertex(qx, 0.0, 0.0, 0.0, 0.0, 0.0, rx, ry, c.before * unit,
                                c.after * unit, rule),
                1)
          << c.degrees << " degrees, unit " << unit;
    }
    // A short line meeting an arc well off its tangent, and a long one
    // meeting it at a chord's angle.
    const double r = 100.0 * unit;
    const Arc arc{{0.0, 0.0}, {r * std::sin(0.3), r * (1.0 - std::cos(0.3))}, {0.0, r}, false};
    const double steep = 0.2;
    EXPECT_EQ(testChordArcJoint(-2.0 * unit * std::cos(steep), 2.0 * unit * std::sin(steep), 0.0,
                                0.0, arc.first.x, arc.first.y, arc.second.x, arc.second.y,
                                arc.centre.x, arc.centre.y, false, 2.0 * unit, rule, TOL),
              1);
    EXPECT_EQ(testChordArcJoint(-20.0 * unit, -20.0 * unit * 0.01, 0.0, 0.0, arc.first.x,
                                arc.first.y, arc.second.x, arc.second.y, arc.centre.x, arc.centre.y,
                                false, 20.0 * unit, rule, TOL),
              1);
    // Off when the rule is off.
    EXPECT_EQ(
        testChordVertex(-unit, 0.0, 0.0, 0.0, 0.0, 0.0, unit, 0.01 * unit, unit, unit, ChordRule{}),
        1);
  }
}

}  // namespace
}  // namespace tav

#include "geometry/joins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>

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
                           a.clockwise, b.first.x, b.first.y, b.second.x, b.second.y,
                           b.centre.x, b.centre.y, b.clockwise, tol);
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
      {"line with no length", {{0.000001, 0.000009}, {0, 0}},
       {{0, 0}, {1000, -1000}, {1000, 0}, false}, 1},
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

  const Arc first{{10, 0}, {0, 10}, {0, 0}, false};
  EXPECT_EQ(arcArc(first, {{tol, 10}, {-5, 5}, {0, 5}, false}, tol), 0);
  EXPECT_EQ(arcArc(first, {{tol, 10 - tol}, {-5, 5}, {0, 5}, false}, tol), 0);
}

// Joins built by construction, with both turning senses, either travel
// order and either order of the line's ends. Line directions keep clear of
// the axes, where the perpendicular foot is snapped by design.
class ConstructedJoins : public ::testing::Test {
 protected:
  std::mt19937 random{7u};
  std::uniform_real_distribution<double> coordinate{-500.0, 500.0};
  std::uniform_real_distribution<double> radius{5.0, 200.0};
  std::uniform_real_distribution<double> sweep{0.2, 2.5};
  std::uniform_real_distribution<double> length{1.0, 300.0};
  std::uniform_real_distribution<double> lean{0.05, PI / 2.0 - 0.05};
  std::uniform_real_distribution<double> anyAngle{0.0, TWO_PI};
  std::bernoulli_distribution coin{0.5};

  double directionClearOfAxes() {
    return std::uniform_int_distribution<int>(0, 3)(random) * (PI / 2.0) + lean(random);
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
    const double heading = directionClearOfAxes();
    const double radial = heading + (clockwise ? PI / 2.0 : -PI / 2.0);
    const double turn = clockwise ? -1.0 : 1.0;
    const Point j = onCircle(m, r, radial);
    const double len = length(random);
    const Point ahead{j.x + len * std::cos(heading), j.y + len * std::sin(heading)};
    const Point behind{j.x - len * std::cos(heading), j.y - len * std::sin(heading)};

    Line line;
    Arc arc;
    if (lineFirst) {
      line = {behind, j};
      arc = {j, onCircle(m, r, radial + turn * sweep(random)), m, clockwise};
    } else {
      line = {j, ahead};
      arc = {onCircle(m, r, radial - turn * sweep(random)), j, m, clockwise};
    }
    if (coin(random)) std::swap(line.a1, line.a2);
    if (coin(random)) arc = reversed(arc);

    ASSERT_EQ(lineArc(line, arc), 0);
    // The same arc run the other way round its circle doubles back.
    Arc otherWay = arc;
    otherWay.clockwise = !arc.clockwise;
    EXPECT_EQ(lineArc(line, otherWay), 1);

    // Turn the line about the joint until the foot of the centre lies ten
    // tolerances from it.
    const double kink = std::asin(10.0 * TOL / r) * (coin(random) ? 1.0 : -1.0);
    Line kinked = line;
    Point& far = (line.a1.x == j.x && line.a1.y == j.y) ? kinked.a2 : kinked.a1;
    far = turned(far, j, kink);
    EXPECT_EQ(lineArc(kinked, arc), 1);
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
    const Arc a{onCircle(m1, r1, jointAngle - turn1 * sweep(random)), j, m1, clockwise1};

    // A compound curve keeps its centre on the same side of the joint and
    // its turning sense; a reverse curve changes both.
    const double ux = (m1.x - j.x) / r1, uy = (m1.y - j.y) / r1;
    const double side = compound ? 1.0 : -1.0;
    const Point m2{j.x + side * r2 * ux, j.y + side * r2 * uy};
    const bool clockwise2 = compound ? clockwise1 : !clockwise1;
    const double jointAngle2 = std::atan2(j.y - m2.y, j.x - m2.x);
    const double turn2 = clockwise2 ? -1.0 : 1.0;
    const Arc b{j, onCircle(m2, r2, jointAngle2 + turn2 * sweep(random)), m2, clockwise2};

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

    // Turn the second arc about the joint until the centres' cross product
    // is ten tolerances.
    const double kink = std::asin(10.0 * TOL / (r1 * r2)) * (coin(random) ? 1.0 : -1.0);
    Arc kinked = secondArc;
    kinked.centre = turned(kinked.centre, j, kink);
    Point& far = (kinked.first.x == j.x && kinked.first.y == j.y) ? kinked.second : kinked.first;
    far = turned(far, j, kink);
    EXPECT_EQ(test(firstArc, kinked), 1);
  }
}

}  // namespace
}  // namespace tav

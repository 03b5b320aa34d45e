// Ground truth for the station computation: smooth road centres generated
// by arc length, split into lines, arcs and polylines drawn in random
// directions and a shuffled order. Station circles and leader feet are
// placed at known arc-length positions; the computed "+" distance and
// chainage must match the construction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>

#include "roadcentre/road_centre.h"
#include "roadcentre/road_test_support.h"
#include "station/station_test_support.h"

namespace tav {
namespace {

constexpr double kTol = 0.005;  // EPS, drawing units, in both unit systems
constexpr int kCases = 300;

struct Units {
  const char* name;
  double perMetre;  // drawing units per metre
  double spacing;   // station spacing in drawing units
};

void PrintTo(const Units& units, std::ostream* out) { *out << units.name; }

class GroundTruthTest : public ::testing::TestWithParam<Units> {};

// A position on the road at least `margin` from every element joint and
// polyline vertex, or a negative value when none was found.
double clearPosition(const roadtest::GeneratedRoad& road, double s, double margin) {
  if (s < margin || s > road.length - margin) return -1.0;
  for (const roadtest::GeneratedElement& element : road.elements) {
    for (double cut : element.cuts) {
      if (std::fabs(s - cut) < margin) return -1.0;
    }
  }
  return s;
}

TEST_P(GroundTruthTest, PlusDistanceAndChainageMatchTheConstruction) {
  const Units units = GetParam();
  std::mt19937 random(units.perMetre == 1.0 ? 1201 : 1202);
  std::uniform_real_distribution<double> unit01(0.0, 1.0);
  // Circles and feet keep clear of joints by more than the widening of an
  // arc's sweep by tol radians at the largest radius (0.005 * 250 m).
  const double margin = 1.5;
  double worstPlus = 0.0;
  double worstChainage = 0.0;
  double worstFoot = 0.0;
  int sameElement = 0;

  for (int n = 0; n < kCases; ++n) {
    SCOPED_TRACE("case " + std::to_string(n));
    host::testing::DrawingBuilder drawing;
    acdbHostApplicationServices()->setWorkingDatabase(&drawing.database());
    roadtest::RoadShape shape;
    shape.unit = units.perMetre;
    shape.pieces = 3 + static_cast<int>(unit01(random) * 8);
    const roadtest::GeneratedRoad road = roadtest::generateRoad(drawing, shape, random);
    collectRoadCentre(roadtest::kRoadLayer);

    // The foot anywhere clear of joints; the circle at a station position.
    double footS = -1.0;
    while (footS < 0.0) footS = clearPosition(road, unit01(random) * road.length, margin);
    const double spacing = units.spacing / units.perMetre;
    double circleS = -1.0;
    while (circleS < 0.0) {
      const double base = unit01(random) * spacing;
      const int station = static_cast<int>(unit01(random) * (road.length / spacing + 1.0));
      circleS = clearPosition(road, base + station * spacing, margin);
      if (std::fabs(circleS - footS) < 1.0) circleS = -1.0;
    }
    const roadtest::SmoothCurve::Pose foot = road.curve.at(footS);
    const roadtest::SmoothCurve::Pose circle = road.curve.at(circleS);
    const double offset = (unit01(random) < 0.5 ? -1.0 : 1.0) * (0.3 + 3.7 * unit01(random));
    const double u = units.perMetre;
    const double leaderX = (foot.x - offset * std::sin(foot.heading)) * u;
    const double leaderY = (foot.y + offset * std::cos(foot.heading)) * u;
    const auto picked = static_cast<std::size_t>(unit01(random) * static_cast<double>(road.elements.size()));

    const stationtest::LabelMeasure m =
        stationtest::measureLabel(road.elements[picked].id, leaderX, leaderY, circle.x * u,
                                  circle.y * u, kTol);
    roadtest::expectCleanLedger(drawing.database());
    releaseRoadCentre();
    acdbHostApplicationServices()->setWorkingDatabase(nullptr);
    ASSERT_EQ(m.footStatus, 0);
    ASSERT_EQ(m.circleStatus, 0);
    ASSERT_EQ(m.chainageStatus, 0);
    if (m.footElementId == m.circleElementId) ++sameElement;

    const double plus = std::fabs(circleS - footS) * u;
    const double chainage = (circleS < footS ? circleS : road.length - circleS) * u;
    const double footError = std::hypot(m.footX - foot.x * u, m.footY - foot.y * u) / plus;
    const double plusError = std::fabs(m.plusDistance - plus) / plus;
    const double chainageError = std::fabs(m.circleChainage - chainage) / chainage;
    EXPECT_LE(footError, 1e-6) << "foot at s = " << footS;
    EXPECT_LE(plusError, 1e-6) << "plus " << m.plusDistance << " expected " << plus;
    EXPECT_LE(chainageError, 1e-6) << "chainage " << m.circleChainage << " expected " << chainage;
    worstFoot = std::max(worstFoot, footError);
    worstPlus = std::max(worstPlus, plusError);
    worstChainage = std::max(worstChainage, chainageError);
  }
  auto scientific = [](double value) {
    std::ostringstream text;
    text << std::scientific << value;
    return text.str();
  };
  RecordProperty("worst_plus_relative_error", scientific(worstPlus));
  RecordProperty("worst_chainage_relative_error", scientific(worstChainage));
  RecordProperty("worst_foot_relative_error", scientific(worstFoot));
  RecordProperty("same_element_cases", sameElement);
}

INSTANTIATE_TEST_SUITE_P(Drawings, GroundTruthTest,
                         ::testing::Values(Units{"metres", 1.0, 20.0},
                                           Units{"millimetres", 1000.0, 20000.0}),
                         [](const ::testing::TestParamInfo<Units>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace tav

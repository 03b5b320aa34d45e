// Ground truth for the station computation: smooth road centres generated
// by arc length, split into lines, arcs and polylines drawn in random
// directions and a shuffled order. Station circles and leader feet are
// placed at known arc-length positions, joints and ends included; the
// computed "+" distance and chainage must match the construction within half
// a millimetre (plus 1e-9 of the chainage).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>

#include "roadcentre/road_centre.h"
#include "roadcentre/road_centre_state.h"
#include "roadcentre/road_test_support.h"
#include "station/station_test_support.h"

namespace tav {
namespace {

constexpr double kTol = 0.005;  // EPS, drawing units, in both unit systems
constexpr int kCases = 300;
constexpr int kReported = 10;  // wrong cases shown in full

struct Units {
  const char* name;
  double perMetre;  // drawing units per metre
  double spacing;   // station spacing in drawing units
};

void PrintTo(const Units& units, std::ostream* out) { *out << units.name; }

class GroundTruthTest : public ::testing::TestWithParam<Units> {};

TEST_P(GroundTruthTest, PlusDistanceAndChainageMatchTheConstruction) {
  const Units units = GetParam();
  std::mt19937 random(units.perMetre == 1.0 ? 1201 : 1202);
  std::uniform_real_distribution<double> unit01(0.0, 1.0);
  // Circles and feet anywhere on the road, joints and ends included.
  double worstPlus = 0.0;
  double worstChainage = 0.0;
  double worstFoot = 0.0;
  int sameElement = 0;
  int wrong = 0;

  for (int n = 0; n < kCases; ++n) {
    host::testing::DrawingBuilder drawing;
    acdbHostApplicationServices()->setWorkingDatabase(&drawing.database());
    RoadCentre centre;
    roadtest::RoadShape shape;
    shape.unit = units.perMetre;
    shape.pieces = 3 + static_cast<int>(unit01(random) * 8);
    const roadtest::GeneratedRoad road = roadtest::generateRoad(drawing, shape, random);
    collectRoadCentre(centre, roadtest::kRoadLayer);

    // The foot anywhere, now and then on a joint; the circle at a station.
    double footS = unit01(random) * road.length;
    if (unit01(random) < 0.25) {
      const roadtest::GeneratedElement& element = road.elements[static_cast<std::size_t>(
          unit01(random) * static_cast<double>(road.elements.size()))];
      footS = element.cuts[static_cast<std::size_t>(unit01(random) *
                                                    static_cast<double>(element.cuts.size()))];
    }
    const double spacing = units.spacing / units.perMetre;
    const double circleS =
        std::floor(unit01(random) * (std::floor(road.length / spacing) + 1.0)) * spacing;
    const roadtest::SmoothCurve::Pose foot = road.curve.at(footS);
    const roadtest::SmoothCurve::Pose circle = road.curve.at(circleS);
    const double offset = (unit01(random) < 0.5 ? -1.0 : 1.0) * (0.3 + 3.7 * unit01(random));
    const double u = units.perMetre;
    const double leaderX = (foot.x - offset * std::sin(foot.heading)) * u;
    const double leaderY = (foot.y + offset * std::cos(foot.heading)) * u;
    const auto picked =
        static_cast<std::size_t>(unit01(random) * static_cast<double>(road.elements.size()));

    const stationtest::LabelMeasure m = stationtest::measureLabel(
        centre, road.elements[picked].id, leaderX, leaderY, circle.x * u, circle.y * u, kTol);
    roadtest::expectCleanLedger(drawing.database());
    releaseRoadCentre(centre);
    acdbHostApplicationServices()->setWorkingDatabase(nullptr);
    const std::string where = "case " + std::to_string(n) + ": foot s = " + std::to_string(footS) +
                              ", circle s = " + std::to_string(circleS) + " of a road of " +
                              std::to_string(road.length) + " (metres)";
    if (m.footStatus != 0 || m.circleStatus != 0 || m.chainageStatus != 0) {
      if (++wrong <= kReported) {
        ADD_FAILURE() << where << ": statuses foot " << m.footStatus << ", circle "
                      << m.circleStatus << ", chainage " << m.chainageStatus;
      }
      continue;
    }
    if (m.footElementId == m.circleElementId) ++sameElement;

    const double plus = std::fabs(circleS - footS) * u;
    const double chainage = (circleS < footS ? circleS : road.length - circleS) * u;
    // Half a millimetre, plus 1e-9 of the chainage.
    const double allowed = 0.0005 * u + 1e-9 * chainage;
    const double footError = std::hypot(m.footX - foot.x * u, m.footY - foot.y * u);
    const double plusError = std::fabs(m.plusDistance - plus);
    const double chainageError = std::fabs(m.circleChainage - chainage);
    if (footError > allowed || plusError > allowed || chainageError > allowed) {
      if (++wrong <= kReported) {
        ADD_FAILURE() << where << ": foot off by " << footError << ", plus " << m.plusDistance
                      << " expected " << plus << ", chainage " << m.circleChainage << " expected "
                      << chainage << " (drawing units)";
      }
    }
    worstFoot = std::max(worstFoot, footError);
    worstPlus = std::max(worstPlus, plusError);
    worstChainage = std::max(worstChainage, chainageError);
  }
  EXPECT_EQ(wrong, 0) << wrong << " of " << kCases << " cases wrong";
  auto scientific = [](double value) {
    std::ostringstream text;
    text << std::scientific << value;
    return text.str();
  };
  RecordProperty("worst_plus_error", scientific(worstPlus));
  RecordProperty("worst_chainage_error", scientific(worstChainage));
  RecordProperty("worst_foot_error", scientific(worstFoot));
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

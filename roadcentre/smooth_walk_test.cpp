#include "roadcentre/smooth_walk.h"

#include <gtest/gtest.h>

#include <cmath>

#include "roadcentre/road_element.h"
#include "roadcentre/road_test_support.h"

namespace tav {
namespace {

using host::testing::PolylineVertex;

const double kQuarterBulge = std::tan(3.14159265358979323846 / 8.0);

struct WalkCase {
  const char* name;
  std::vector<PolylineVertex> vertices;
  bool closed;
  int start, end, step;
  int reachedIndex, broken;
};

class SmoothWalkTest : public roadtest::RoadDrawingTest {};

TEST_F(SmoothWalkTest, WalksUntilTheFirstBreak) {
  const std::vector<PolylineVertex> collinear = {{0, 0}, {10, 0}, {20, 0}, {30, 0}};
  // Straight, tangent quarter arc turning left, straight.
  const std::vector<PolylineVertex> curve = {{0, 0}, {10, 0, kQuarterBulge}, {20, 10}, {20, 20}};
  // Four straights with a corner between segments 1 and 2.
  const std::vector<PolylineVertex> corner = {{0, 0}, {10, 0}, {20, 0}, {20, 10}, {20, 20}};
  // Reverse curve: left quarter then right quarter, tangent at (10, 10).
  const std::vector<PolylineVertex> reverse = {
      {0, 0, kQuarterBulge}, {10, 10, -kQuarterBulge}, {20, 20}};
  // Left quarter then another left quarter of a circle that is not tangent.
  const std::vector<PolylineVertex> kinkedArcs = {
      {0, 0, kQuarterBulge}, {10, 10, kQuarterBulge}, {20, 0}};
  // A straight meeting an arc at an angle.
  const std::vector<PolylineVertex> lineIntoKink = {{0, -10}, {10, 0, kQuarterBulge}, {20, 10}};
  const WalkCase cases[] = {
      {"collinear, whole forward", collinear, false, -1, -1, 1, 2, 0},
      {"collinear, whole backward", collinear, false, -1, -1, -1, 0, 0},
      {"tangent arc forward", curve, false, 0, 2, 1, 2, 0},
      {"tangent arc backward", curve, false, 2, 0, -1, 0, 0},
      {"reverse curve", reverse, false, -1, -1, 1, 1, 0},
      {"reverse curve backward", reverse, false, -1, -1, -1, 0, 0},
      {"corner forward", corner, false, 0, -1, 1, 1, 1},
      {"corner backward", corner, false, 3, -1, -1, 2, 1},
      {"past the corner", corner, false, 2, -1, 1, 3, 0},
      {"arcs not tangent", kinkedArcs, false, 0, 1, 1, 0, 1},
      {"straight into arc at an angle", lineIntoKink, false, 1, 0, -1, 1, 1},
      // Running back along the segment before is no continuation.
      {"folding back on itself", {{0, 0}, {10, 0}, {5, 0}}, false, 0, 1, 1, 0, 1},
      {"folding back, walked backward", {{0, 0}, {10, 0}, {5, 0}}, false, 1, 0, -1, 1, 1},
      // A doubled vertex is no segment: passed over, never a break.
      {"zero-length segment", {{0, 0}, {10, 0}, {10, 0}, {20, 0}}, false, 0, -1, 1, 2, 0},
      {"zero-length segment backward",
       {{0, 0}, {10, 0}, {10, 0}, {20, 0}},
       false,
       -1,
       -1,
       -1,
       0,
       0},
      {"zero-length segment before a corner",
       {{0, 0}, {10, 0}, {10, 0}, {20, 5}},
       false,
       0,
       -1,
       1,
       1,
       1},
      {"doubled first vertex", {{0, 0}, {0, 0}, {10, 0}, {20, 0}}, false, 0, -1, 1, 2, 0},
      {"doubled last vertex, backward",
       {{0, 0}, {10, 0}, {20, 0}, {20, 0}},
       false,
       -1,
       -1,
       -1,
       0,
       0},
      {"zero-length segment between a straight and its tangent arc",
       {{0, 0}, {10, 0}, {10, 0, kQuarterBulge}, {20, 10}, {20, 20}},
       false,
       0,
       -1,
       1,
       3,
       0},
      {"the same, backward",
       {{0, 0}, {10, 0}, {10, 0, kQuarterBulge}, {20, 10}, {20, 20}},
       false,
       -1,
       -1,
       -1,
       0,
       0},
      {"start equals end", corner, false, 1, 1, 1, 1, 0},
      {"start beyond end", corner, false, 3, 1, 1, 1, 0},
      {"step zero", corner, false, 0, 3, 0, 3, 0},
      {"unreadable start", collinear, false, 7, 2, -1, 7, 0},
      // A teardrop whose one corner is at vertex 0: the closing segment is
      // walked, its joint with segment 0 never tested.
      {"closed teardrop",
       {{0, 0}, {10, 0, std::tan(3 * 3.14159265358979323846 / 8)}, {0, 10}},
       true,
       -1,
       -1,
       1,
       2,
       0},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    RoadElement element = roadtest::openElement(drawing.polyline(c.vertices, c.closed));
    int reached = -99;
    int broken = -99;
    walkSmoothSegments(centre, element.polyline, c.start, c.end, c.step, 0.005, reached, broken);
    EXPECT_EQ(reached, c.reachedIndex);
    EXPECT_EQ(broken, c.broken);
    releaseRoadElement(element);
  }
}

}  // namespace
}  // namespace tav

// Walks that step by remembered links against walks that search the road
// centre at every step: the same foot, circle, "+" distance, chainage and
// visited list, bit for bit, whether the links are found by this label or
// were kept from earlier ones. The drawings are generated roads with what
// makes the chain search choose: duplicated elements (ties, copies drawn
// either way, a piece drawn again over a line), tangent branches at joints,
// ends within tol, a closed loop, a polyline with a break inside, polylines
// with doubled vertices, and straights near the y axis; in metres and in
// millimetres, some on survey coordinates 100 to 300 km out, some with a
// vertex at every few metres and coordinates rounded to 0.001.
#include "roadcentre/road_links.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "roadcentre/chain_search.h"
#include "roadcentre/road_centre.h"
#include "roadcentre/road_test_support.h"
#include "station/station_test_support.h"

namespace tav {
namespace {

using roadtest::kRoadLayer;
constexpr double kTol = 0.005;
constexpr double kTruePi = 3.14159265358979323846;
constexpr int kStretchSpacings[] = {1, 3, 64};

struct Outcome {
  stationtest::LabelMeasure m;
  std::vector<AcDbObjectId> visited;  // the list the chainage left
};

// With a leader's direction (dx, dy), the foot is taken on its line where
// one lies near enough, as the command takes it.
Outcome measure(RoadCentre& centre, AcDbObjectId picked, double lx, double ly, double cx, double cy,
                double dx = 0.0, double dy = 0.0) {
  Outcome o;
  o.m = stationtest::measureLabel(centre, picked, lx, ly, cx, cy, kTol, dx, dy);
  for (int i = 0;; ++i) {
    AcDbObjectId id;
    int status = 0;
    visitedAt(centre.visited, i, id, status);
    if (status != 0) break;
    o.visited.push_back(id);
  }
  return o;
}

void expectSame(const Outcome& a, const Outcome& b, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(a.m.footStatus, b.m.footStatus);
  EXPECT_EQ(a.m.circleStatus, b.m.circleStatus);
  EXPECT_EQ(a.m.chainageStatus, b.m.chainageStatus);
  EXPECT_EQ(a.m.footX, b.m.footX);
  EXPECT_EQ(a.m.footY, b.m.footY);
  EXPECT_EQ(a.m.footElementId, b.m.footElementId);
  EXPECT_EQ(a.m.footSegment, b.m.footSegment);
  EXPECT_EQ(a.m.circleElementId, b.m.circleElementId);
  EXPECT_EQ(a.m.circleSegment, b.m.circleSegment);
  EXPECT_EQ(a.m.circleSide, b.m.circleSide);
  EXPECT_EQ(a.m.circleEntry, b.m.circleEntry);
  EXPECT_EQ(a.m.visitedAfterCheck, b.m.visitedAfterCheck);
  EXPECT_EQ(a.m.plusDistance, b.m.plusDistance);
  EXPECT_EQ(a.m.circleChainage, b.m.circleChainage);
  EXPECT_TRUE(a.visited == b.visited) << "visited lists differ";
}

class RoadLinksTest : public roadtest::RoadDrawingTest {
 protected:
  void TearDown() override {
    setRoadLinksEnabled(centre, true);
    setRoadStretchSpacing(centre, 0);
    roadtest::RoadDrawingTest::TearDown();
  }

  std::mt19937 random{20261221};
  double uniform(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  }

  // Points on and beside the drawing's elements, in drawing units.
  struct Spot {
    double x, y;
  };
  std::vector<Spot> spots;
  std::vector<AcDbObjectId> elements;
  std::unique_ptr<roadtest::GeneratedRoad> generated;

  // The point of the generated road at s, moved sideways by `offset`.
  Spot onRoad(double s, double offset, double u) {
    const roadtest::SmoothCurve::Pose p = generated->curve.at(s);
    return {(p.x - offset * std::sin(p.heading)) * u, (p.y + offset * std::cos(p.heading)) * u};
  }

  void addElementSpots(double x1, double y1, double x2, double y2) {
    spots.push_back({x1, y1});
    spots.push_back({x2, y2});
    spots.push_back({(x1 + x2) / 2.0, (y1 + y2) / 2.0});
  }

  AcDbObjectId line(double x1, double y1, double x2, double y2) {
    const AcDbObjectId id = drawing.line(x1, y1, x2, y2, kRoadLayer);
    elements.push_back(id);
    addElementSpots(x1, y1, x2, y2);
    return id;
  }

  // A generated road with trouble added, in units per metre `u`; `variant`
  // 1 puts it on survey coordinates, 2 draws dense polylines with rounded
  // coordinates.
  void buildDrawing(double u, int variant) {
    roadtest::RoadShape shape;
    shape.unit = u;
    shape.pieces = 4 + static_cast<int>(uniform(0.0, 6.0));
    if (variant == 1) {
      shape.originX = uniform(1e5, 3e5);
      shape.originY = uniform(1e5, 3e5);
    } else if (variant == 2) {
      // Dense polylines take in most of the road: a longer road keeps enough
      // elements for feet away from the picked one.
      shape.pieces += 4;
      shape.minCut = 2.0;
      shape.maxPolylineSegments = 8;
      shape.roundTo = 0.001;
    }
    generated =
        std::make_unique<roadtest::GeneratedRoad>(roadtest::generateRoad(drawing, shape, random));
    const roadtest::GeneratedRoad& road = *generated;
    for (const roadtest::GeneratedElement& e : road.elements) elements.push_back(e.id);
    for (int k = 0; k < 60; ++k) {
      const roadtest::SmoothCurve::Pose p = road.curve.at(uniform(0.0, road.length));
      spots.push_back({p.x * u, p.y * u});
    }
    const double tolOff = 0.9 * kTol;
    for (const roadtest::GeneratedElement& e : road.elements) {
      const roadtest::SmoothCurve::Pose a = road.curve.at(e.startS);
      const roadtest::SmoothCurve::Pose b = road.curve.at(e.endS);
      spots.push_back({a.x * u, a.y * u});
      const double roll = uniform(0.0, 1.0);
      if (roll < 0.15) {
        // A tangent branch from the joint, as long as a short element.
        const double len = uniform(2.0, 10.0) * u;
        line(b.x * u, b.y * u, b.x * u + len * std::cos(b.heading),
             b.y * u + len * std::sin(b.heading));
      } else if (roll < 0.25) {
        // The element's chord drawn again, reversed: a tie where it is straight.
        line(b.x * u, b.y * u, a.x * u, a.y * u);
      } else if (roll < 0.32) {
        // A short tangent line whose end lies just within tol of the joint.
        const double len = uniform(1.0, 5.0) * u;
        line(b.x * u + tolOff, b.y * u - tolOff, b.x * u + len * std::cos(b.heading),
             b.y * u + len * std::sin(b.heading));
      } else if (roll < 0.40 && e.kind == kLine) {
        // An exact copy of a line, drawn the same way or reversed.
        if (uniform(0.0, 1.0) < 0.5) {
          line(a.x * u, a.y * u, b.x * u, b.y * u);
        } else {
          line(b.x * u, b.y * u, a.x * u, a.y * u);
        }
      } else if (roll < 0.48 && e.kind == kLine) {
        // A piece of a line drawn again over it from its far end.
        const roadtest::SmoothCurve::Pose m = road.curve.at(0.5 * (e.startS + e.endS));
        line(b.x * u, b.y * u, m.x * u, m.y * u);
      }
    }
    // A straight continued in line by a polyline with doubled vertices at
    // its start and inside, and a line after it.
    {
      const double qx = (shape.originX + uniform(-500.0, 500.0)) * u;
      const double qy = (shape.originY + uniform(-500.0, 500.0)) * u;
      const double h = uniform(0.0, 2.0 * kTruePi), c = std::cos(h), d = std::sin(h);
      line(qx, qy, qx + 20.0 * u * c, qy + 20.0 * u * d);
      const double x1 = qx + 20.0 * u * c, y1 = qy + 20.0 * u * d;
      elements.push_back(drawing.polyline({{x1, y1},
                                           {x1, y1},
                                           {x1 + 20.0 * u * c, y1 + 20.0 * u * d},
                                           {x1 + 20.0 * u * c, y1 + 20.0 * u * d},
                                           {x1 + 40.0 * u * c, y1 + 40.0 * u * d},
                                           {x1 + 40.0 * u * c, y1 + 40.0 * u * d}},
                                          false, kRoadLayer));
      addElementSpots(x1, y1, x1 + 40.0 * u * c, y1 + 40.0 * u * d);
      line(x1 + 40.0 * u * c, y1 + 40.0 * u * d, x1 + 60.0 * u * c, y1 + 60.0 * u * d);
    }
    // A chain of straights within a few ten-thousandths of a radian of the
    // y axis, and one collinear with them further on.
    const double x0 = (shape.originX + uniform(-500.0, 500.0)) * u;
    const double y0 = (shape.originY + uniform(-500.0, 500.0)) * u;
    const double lean = uniform(-0.0008, 0.0008);
    for (int i = 0; i < 4; ++i) {
      const double s0 = 50.0 * i * u, s1 = 50.0 * (i + 1) * u;
      line(x0 + s0 * std::sin(lean), y0 + s0 * std::cos(lean), x0 + s1 * std::sin(lean),
           y0 + s1 * std::cos(lean));
    }
    for (int k = 0; k < 10; ++k)
      spots.push_back({x0 + uniform(-20, 20) * u, y0 + uniform(-100, 300) * u});
    // A closed loop of two half circles, and a line leaving it tangentially.
    const double cx = (shape.originX + uniform(-500.0, 500.0)) * u;
    const double cy = (shape.originY + uniform(-500.0, 500.0)) * u;
    const double r = uniform(20.0, 80.0) * u;
    elements.push_back(drawing.arc(cx, cy, r, 0.0, kTruePi, kRoadLayer));
    elements.push_back(drawing.arc(cx, cy, r, kTruePi, 2.0 * kTruePi, kRoadLayer));
    line(cx + r, cy, cx + r, cy - 30.0 * u);
    for (int k = 0; k < 8; ++k) {
      const double t = uniform(0.0, 2.0 * kTruePi);
      spots.push_back({cx + r * std::cos(t), cy + r * std::sin(t)});
    }
    // A polyline continuing a straight in line, with a kink after its first
    // segment.
    const double px = (shape.originX + uniform(-500.0, 500.0)) * u;
    const double py = (shape.originY + uniform(-500.0, 500.0)) * u;
    line(px - 40.0 * u, py - 30.0 * u, px, py);
    elements.push_back(
        drawing.polyline({{px, py}, {px + 40.0 * u, py + 30.0 * u}, {px + 40.0 * u, py + 90.0 * u}},
                         false, kRoadLayer));
    addElementSpots(px, py, px + 40.0 * u, py + 30.0 * u);
    addElementSpots(px + 40.0 * u, py + 30.0 * u, px + 40.0 * u, py + 90.0 * u);
  }

  Spot nearSpot(double spread) {
    const Spot s = spots[static_cast<std::size_t>(uniform(0.0, static_cast<double>(spots.size())))];
    return {s.x + uniform(-spread, spread), s.y + uniform(-spread, spread)};
  }
};

class RoadLinksDrawingTest : public RoadLinksTest, public ::testing::WithParamInterface<int> {};

TEST_P(RoadLinksDrawingTest, LabelsComeOutTheSameWithAndWithoutLinks) {
  random.seed(static_cast<unsigned>(1000 + GetParam()));
  const double u = GetParam() % 2 == 0 ? 1.0 : 1000.0;
  // Survey coordinates and rounded dense polylines in millimetres.
  const int variant = GetParam() % 8 == 1 ? 1 : GetParam() % 8 == 3 ? 2 : 0;
  buildDrawing(u, variant);
  collect();
  int labelled = 0;
  int elsewhere = 0;
  for (int q = 0; q < 100; ++q) {
    SCOPED_TRACE("label " + std::to_string(q));
    AcDbObjectId picked;
    Spot leader{0.0, 0.0};
    Spot circle{0.0, 0.0};
    const roadtest::GeneratedRoad& road = *generated;
    if (q % 2 == 0) {
      // Along the generated road: the leader beside it, the circle on it.
      picked = road.elements[static_cast<std::size_t>(
                                 uniform(0.0, static_cast<double>(road.elements.size())))]
                   .id;
      leader = onRoad(uniform(0.0, road.length), uniform(-4.0, 4.0), u);
      circle = onRoad(uniform(0.0, road.length), 0.0, u);
    } else {
      // Anywhere: circles on an element (joints included) or just off it,
      // the nearest to the leader of a few.
      picked =
          elements[static_cast<std::size_t>(uniform(0.0, static_cast<double>(elements.size())))];
      leader = nearSpot(uniform(0.0, 1.0) < 0.5 ? 4.0 * u : 0.01 * u);
      circle = nearSpot(0.0);
      for (int k = 0; k < 8; ++k) {
        const Spot other = nearSpot(0.0);
        if (std::hypot(other.x - leader.x, other.y - leader.y) <
            std::hypot(circle.x - leader.x, circle.y - leader.y)) {
          circle = other;
        }
      }
      if (uniform(0.0, 1.0) < 0.2) circle = {circle.x + 0.01 * u, circle.y - 0.01 * u};
    }

    // Every other label with the leader's line, a few metres long.
    double dx = 0.0;
    double dy = 0.0;
    if (q % 4 >= 2) {
      const double angle = uniform(0.0, 2.0 * kTruePi);
      const double length = uniform(1.0, 5.0) * u;
      dx = length * std::cos(angle);
      dy = length * std::sin(angle);
    }
    setRoadLinksEnabled(centre, false);
    const Outcome searched =
        measure(centre, picked, leader.x, leader.y, circle.x, circle.y, dx, dy);
    setRoadLinksEnabled(centre, true);
    // Stretches that walks pass over at once start at every element, at
    // every few, or (as in use) at one in 64, which these roads seldom reach.
    setRoadStretchSpacing(centre, kStretchSpacings[static_cast<std::size_t>(q) % 3]);
    const Outcome linked = measure(centre, picked, leader.x, leader.y, circle.x, circle.y, dx, dy);
    expectSame(searched, linked, "links found by this label");
    const Outcome kept = measure(centre, picked, leader.x, leader.y, circle.x, circle.y, dx, dy);
    expectSame(searched, kept, "links kept from earlier labels");
    if (searched.m.chainageStatus == 0) ++labelled;
    if (searched.m.footStatus == 0 && searched.m.footElementId != picked) ++elsewhere;
    roadtest::expectCleanLedger(drawing.database());
    if (HasFailure()) return;
  }
  RecordProperty("labelled", labelled);
  RecordProperty("elsewhere", elsewhere);
  // The cases reach whole labels, and feet away from the picked element.
  EXPECT_GE(labelled, 30);
  EXPECT_GE(elsewhere, 30) << labelled << " labelled";

  // A new collection starts the links afresh.
  collect();
  const Spot leader = nearSpot(2.0 * u);
  const Spot circle = nearSpot(0.0);
  setRoadLinksEnabled(centre, false);
  const Outcome searched =
      measure(centre, elements.front(), leader.x, leader.y, circle.x, circle.y);
  setRoadLinksEnabled(centre, true);
  expectSame(searched, measure(centre, elements.front(), leader.x, leader.y, circle.x, circle.y),
             "after a new collection");
}

INSTANTIATE_TEST_SUITE_P(Drawings, RoadLinksDrawingTest, ::testing::Range(0, 32));

TEST_F(RoadLinksTest, ALinkFollowsTheIndexItWasFoundIn) {
  // a-b continue each other; after a new collection with c drawn in
  // between, the walk must see c, not a link kept from before.
  const AcDbObjectId a = line(0.0, 0.0, 10.0, 0.0);
  line(10.0, 0.0, 20.0, 0.0);
  collect();
  const Outcome before = measure(centre, a, 15.0, 1.0, 5.0, 0.0);
  EXPECT_EQ(before.m.chainageStatus, 0);
  EXPECT_EQ(before.m.plusDistance, 10.0);
  line(20.0, 0.0, 30.0, 0.0);
  collect();
  const Outcome after = measure(centre, a, 25.0, 1.0, 5.0, 0.0);
  EXPECT_EQ(after.m.chainageStatus, 0);
  EXPECT_EQ(after.m.plusDistance, 20.0);
}

TEST_F(RoadLinksTest, LinksLastWhileACollectionFindsTheSameRoadAndNoLonger) {
  // a, then a polyline in line with it, then c: a leader beside c is found
  // from a, through the polyline.
  const AcDbObjectId a = line(0.0, 0.0, 10.0, 0.0);
  const AcDbObjectId polyline =
      drawing.polyline({{10.0, 0.0}, {20.0, 0.0}, {30.0, 0.0}}, false, kRoadLayer);
  line(30.0, 0.0, 40.0, 0.0);
  collect();
  const Outcome first = measure(centre, a, 35.0, 1.0, 5.0, 0.0);
  EXPECT_EQ(first.m.plusDistance, 30.0);
  // Run after run on the same road, the kept links give the same label.
  collect();
  expectSame(first, measure(centre, a, 35.0, 1.0, 5.0, 0.0), "the same road collected again");

  // A kink inside the polyline, its ends where they were: the walk from a
  // now ends in the polyline, with links and without.
  AcDbEntity* entity = nullptr;
  ASSERT_EQ(acdbOpenAcDbEntity(entity, polyline, AcDb::kForWrite), Acad::eOk);
  static_cast<AcDbPolyline*>(entity)->addVertexAt(1, AcGePoint2d(15.0, 2.0));
  entity->close();
  collect();
  const Outcome linked = measure(centre, a, 35.0, 1.0, 5.0, 0.0);
  setRoadLinksEnabled(centre, false);
  const Outcome searched = measure(centre, a, 35.0, 1.0, 5.0, 0.0);
  expectSame(searched, linked, "a kink drawn inside the polyline");
  EXPECT_NE(linked.m.plusDistance, 30.0);
}

TEST_F(RoadLinksTest, AStretchPassedAtOnceHidesNoNearerFoot) {
  // Two lanes 100 apart joined by a half circle, 10 long lines each, every
  // one drawn either way and the whole in shuffled order, so that stretches
  // start anywhere. Walks from one end reach the leader's lane only after
  // a foot on the other lane; each stretch of the first lane lies beyond it.
  struct Piece {
    double x1, y1, x2, y2;
    bool isArc;
  };
  std::vector<Piece> pieces;
  for (int i = 0; i < 200; ++i) {
    const double x = 10.0 * i;
    pieces.push_back({x, 0.0, x + 10.0, 0.0, false});
    pieces.push_back({2000.0 - x, 100.0, 1990.0 - x, 100.0, false});
  }
  pieces.push_back({0.0, 0.0, 0.0, 0.0, true});
  std::shuffle(pieces.begin(), pieces.end(), random);
  AcDbObjectId firstLower, firstUpper, arc;
  for (const Piece& p : pieces) {
    if (p.isArc) {
      arc = drawing.arc(2000.0, 50.0, 50.0, 1.5 * kTruePi, 0.5 * kTruePi, kRoadLayer);
      continue;
    }
    const bool reversed = uniform(0.0, 1.0) < 0.5;
    const AcDbObjectId id = reversed ? line(p.x2, p.y2, p.x1, p.y1) : line(p.x1, p.y1, p.x2, p.y2);
    if (p.x1 == 0.0 && p.y1 == 0.0) firstLower = id;
    if (p.x2 == 0.0 && p.y2 == 100.0) firstUpper = id;
  }
  collect();
  // Leaders beside either lane, a few beyond its ends; picked at either
  // end of the road or on the half circle; circles on either lane.
  const Spot leaders[] = {{505.0, 95.0}, {1234.5, 97.0}, {3.0, 104.0},   {1999.0, 93.0},
                          {505.0, 5.0},  {1500.5, -3.0}, {2040.0, 60.0}, {-20.0, 98.0},
                          {777.7, 50.0}, {10.0, 96.0}};
  const AcDbObjectId picks[] = {firstLower, firstUpper, arc};
  const Spot circles[] = {{155.0, 0.0}, {1845.0, 100.0}};
  int onUpper = 0;
  for (const int spacing : {1, 5, 8, 64}) {
    for (const Spot& leader : leaders) {
      for (const AcDbObjectId& picked : picks) {
        for (const Spot& circle : circles) {
          SCOPED_TRACE("spacing " + std::to_string(spacing) + " leader " +
                       std::to_string(leader.x) + "," + std::to_string(leader.y));
          setRoadLinksEnabled(centre, false);
          const Outcome searched = measure(centre, picked, leader.x, leader.y, circle.x, circle.y);
          setRoadLinksEnabled(centre, true);
          setRoadStretchSpacing(centre, spacing);
          expectSame(searched, measure(centre, picked, leader.x, leader.y, circle.x, circle.y),
                     "stretches found by this label");
          expectSame(searched,
                     measure(centre, picked, leader.x, leader.y, circle.x, circle.y, 0.0, 0.0),
                     "stretches kept");
          if (searched.m.footStatus == 0 && searched.m.footY == 100.0) ++onUpper;
          roadtest::expectCleanLedger(drawing.database());
          if (HasFailure()) return;
        }
      }
    }
    // The links stay for the next spacing; only the stretches go.
  }
  EXPECT_GT(onUpper, 0);
}

}  // namespace
}  // namespace tav

// The end-point index must leave every answer of the end match as the full
// scan gives it: the same entry, side and far end, for every start index
// and excluded element. These tests compare findEndMatch, which uses the
// index, with a plain scan of the road-end index written here, on generated
// roads and on drawings built for ties: many ends at one point, ends 0.9 tol
// and exactly tol away, duplicated elements, elements shorter than tol, and
// elements so short that every query straddles cells.
#include "roadcentre/end_point_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "roadcentre/chain_search.h"
#include "roadcentre/road_centre.h"
#include "roadcentre/road_test_support.h"

namespace tav {
namespace {

using roadtest::kRoadLayer;
constexpr double kTol = 0.005;

struct Match {
  int result = 1;
  int index = -1;
  AcDbObjectId id;
  int side = 0;
  double farX = 0.0, farY = 0.0;
};

// The end match as a scan of every entry from firstIndex on: start before
// end, the open square per axis, the excluded element skipped.
Match scanMatch(const RoadCentre& centre, int firstIndex, double px, double py,
                AcDbObjectId excluded, double tol) {
  Match m;
  for (int i = std::max(firstIndex, 0); i < roadEndCount(centre.index); ++i) {
    const RoadEndEntry& e = roadEndAt(centre.index, i);
    if (e.id == excluded) continue;
    const bool atStart =
        px - e.startX < tol && e.startX - px < tol && py - e.startY < tol && e.startY - py < tol;
    const bool atEnd =
        px - e.endX < tol && e.endX - px < tol && py - e.endY < tol && e.endY - py < tol;
    if (atStart || atEnd) {
      m.result = 0;
      m.index = i;
      m.id = e.id;
      m.side = atStart ? 1 : -1;
      m.farX = atStart ? e.endX : e.startX;
      m.farY = atStart ? e.endY : e.startY;
      return m;
    }
  }
  return m;
}

Match indexedMatch(RoadCentre& centre, int firstIndex, double px, double py, AcDbObjectId excluded,
                   double tol) {
  Match m;
  m.result = findEndMatch(centre, firstIndex, px, py, excluded, tol, m.index, m.id, m.side, m.farX,
                          m.farY);
  return m;
}

std::string describe(const Match& m) {
  std::ostringstream out;
  out.precision(17);
  out << "result " << m.result;
  if (m.result == 0) {
    out << " index " << m.index << " side " << m.side << " far (" << m.farX << ", " << m.farY
        << ")";
  }
  return out.str();
}

// Equal, or both not a number (an entry's far end may be NaN).
bool sameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

struct Query {
  double x, y;
};

// Points near every end: on it, 0.9 tol off on both axes, exactly tol off
// on one axis, one step inside and outside tol, and random points in the
// square of half-width 2 tol. With far-off points for the misses.
std::vector<Query> queriesAroundEnds(const RoadCentre& centre, double tol, std::mt19937& random) {
  std::vector<Query> queries;
  std::uniform_real_distribution<double> near(-2.0 * tol, 2.0 * tol);
  const double inside = std::nextafter(tol, 0.0);
  const double outside = std::nextafter(tol, 1.0);
  for (int i = 0; i < roadEndCount(centre.index); ++i) {
    const RoadEndEntry& e = roadEndAt(centre.index, i);
    for (const auto& [x, y] : {std::pair<double, double>{e.startX, e.startY}, {e.endX, e.endY}}) {
      queries.push_back({x, y});
      for (const double d : {0.9 * tol, -0.9 * tol}) {
        queries.push_back({x + d, y + d});
        queries.push_back({x + d, y - d});
      }
      for (const double d : {tol, -tol, inside, -inside, outside, -outside}) {
        queries.push_back({x + d, y});
        queries.push_back({x, y + d});
      }
      for (int k = 0; k < 4; ++k) queries.push_back({x + near(random), y + near(random)});
    }
  }
  queries.push_back({1e7, -1e7});
  return queries;
}

class EndPointIndexTest : public roadtest::RoadDrawingTest {
 protected:
  // Compares the indexed match with the scan for every query, from several
  // start indices, with nothing, the first entry and the scan's own match
  // excluded. Stops at the first difference.
  void expectSameAsScan(const std::vector<Query>& queries, double tol) {
    const int count = roadEndCount(centre.index);
    ASSERT_GT(count, 0);
    const std::vector<int> starts{-3, 0, 1, count / 3, count / 2, count - 1, count, count + 4};
    int compared = 0;
    for (const Query& q : queries) {
      const Match first = scanMatch(centre, 0, q.x, q.y, AcDbObjectId::kNull, tol);
      for (const AcDbObjectId excluded :
           {AcDbObjectId::kNull, roadEndAt(centre.index, 0).id, first.id}) {
        for (const int start : starts) {
          const Match expected = scanMatch(centre, start, q.x, q.y, excluded, tol);
          const Match actual = indexedMatch(centre, start, q.x, q.y, excluded, tol);
          ++compared;
          const bool same =
              expected.result == actual.result &&
              (expected.result != 0 ||
               (expected.index == actual.index && expected.id == actual.id &&
                expected.side == actual.side && sameValue(expected.farX, actual.farX) &&
                sameValue(expected.farY, actual.farY)));
          if (!same) {
            ADD_FAILURE() << "at (" << q.x << ", " << q.y << ") from " << start << ", tol " << tol
                          << ": scan gives " << describe(expected) << ", index gives "
                          << describe(actual);
            return;
          }
        }
      }
    }
    EXPECT_GT(compared, 0);
  }

  // The candidates are a superset of the entries that match, ascending and
  // each once, none below the start index.
  void expectCandidatesCoverMatches(const std::vector<Query>& queries, double tol) {
    std::vector<EndPointCandidate> candidates;
    for (const Query& q : queries) {
      for (const int start : {0, roadEndCount(centre.index) / 2}) {
        ASSERT_TRUE(
            endPointCandidates(centre.index, centre.grid, start, q.x, q.y, tol, candidates));
        for (std::size_t k = 1; k < candidates.size(); ++k) {
          ASSERT_LT(candidates[k - 1].index, candidates[k].index);
        }
        for (int i = start; i < roadEndCount(centre.index); ++i) {
          const Match m = scanMatch(centre, i, q.x, q.y, AcDbObjectId::kNull, tol);
          if (m.result != 0) break;
          const bool listed =
              std::any_of(candidates.begin(), candidates.end(),
                          [&](const EndPointCandidate& c) { return c.index == m.index; });
          ASSERT_TRUE(listed) << "entry " << m.index << " matches (" << q.x << ", " << q.y
                              << ") but is no candidate";
          const RoadEndEntry& copy =
              *std::find_if(candidates.begin(), candidates.end(), [&](const EndPointCandidate& c) {
                 return c.index == m.index;
               })->entry;
          EXPECT_EQ(copy.id, roadEndAt(centre.index, m.index).id);
          EXPECT_EQ(copy.startX, roadEndAt(centre.index, m.index).startX);
          EXPECT_EQ(copy.endY, roadEndAt(centre.index, m.index).endY);
          i = m.index;
        }
      }
    }
  }

  void eraseEntity(AcDbObjectId id) {
    AcDbObject* object = nullptr;
    ASSERT_EQ(acdbOpenObject(object, id, AcDb::kForWrite), Acad::eOk);
    object->erase();
    object->close();
  }
};

TEST_F(EndPointIndexTest, GeneratedRoadsMatchTheScan) {
  for (const double unit : {1.0, 1000.0}) {
    for (const unsigned seed : {1u, 7u, 42u}) {
      SCOPED_TRACE("unit " + std::to_string(unit) + ", seed " + std::to_string(seed));
      std::mt19937 random(seed);
      roadtest::RoadShape shape;
      shape.unit = unit;
      shape.pieces = 12;
      roadtest::generateRoad(drawing, shape, random);
      collect();
      const std::vector<Query> queries = queriesAroundEnds(centre, kTol, random);
      expectSameAsScan(queries, kTol);
      expectCandidatesCoverMatches(queries, kTol);
    }
  }
}

TEST_F(EndPointIndexTest, TiesAtOnePointGoToTheSameEntry) {
  // Around each of a few joints: a star of lines and arcs meeting at the
  // point, a line drawn twice and once reversed, ends 0.9 tol and exactly
  // tol away, an element shorter than tol. Joints at scattered places so
  // that some fall on or near cell boundaries.
  std::mt19937 random(3);
  std::uniform_real_distribution<double> place(-500.0, 500.0);
  for (int joint = 0; joint < 40; ++joint) {
    const double x = joint == 0 ? 0.0 : std::round(place(random));
    const double y = joint == 0 ? 0.0 : place(random);
    for (int ray = 0; ray < 5; ++ray) {
      const double angle = ray * 1.3;
      drawing.line(x, y, x + 20.0 * std::cos(angle), y + 20.0 * std::sin(angle), kRoadLayer);
    }
    drawing.arc(x - 15.0, y, 15.0, 0.0, 1.0, kRoadLayer);  // starts at the joint
    drawing.line(x, y, x + 20.0, y + 3.0, kRoadLayer);
    drawing.line(x, y, x + 20.0, y + 3.0, kRoadLayer);
    drawing.line(x + 20.0, y + 3.0, x, y, kRoadLayer);
    drawing.line(x + 0.9 * kTol, y - 0.9 * kTol, x - 20.0, y + 7.0, kRoadLayer);
    drawing.line(x - 20.0, y - 7.0, x + kTol, y, kRoadLayer);
    drawing.line(x, y - kTol, x + 3.0, y - 20.0, kRoadLayer);
    drawing.line(x + 0.001, y, x + 0.003, y + 0.001, kRoadLayer);
    drawing.polyline({{x, y}, {x + 10.0, y - 10.0}, {x + 20.0, y - 5.0}}, false, kRoadLayer);
  }
  collect();
  const std::vector<Query> queries = queriesAroundEnds(centre, kTol, random);
  expectSameAsScan(queries, kTol);
  expectCandidatesCoverMatches(queries, kTol);

  // Walking a tie from one entry to the next finds every touching entry in
  // index order, as findNeighbour does after rejecting a candidate.
  std::vector<int> scanOrder;
  std::vector<int> indexedOrder;
  for (Match m = scanMatch(centre, 0, 0, 0, AcDbObjectId::kNull, kTol); m.result == 0;
       m = scanMatch(centre, m.index + 1, 0, 0, AcDbObjectId::kNull, kTol)) {
    scanOrder.push_back(m.index);
  }
  for (Match m = indexedMatch(centre, 0, 0, 0, AcDbObjectId::kNull, kTol); m.result == 0;
       m = indexedMatch(centre, m.index + 1, 0, 0, AcDbObjectId::kNull, kTol)) {
    indexedOrder.push_back(m.index);
  }
  EXPECT_GE(scanOrder.size(), 10u);
  EXPECT_EQ(indexedOrder, scanOrder);
}

TEST_F(EndPointIndexTest, ElementsShorterThanTheToleranceStraddleCells) {
  // Cells are half the median element wide: with elements a few tol long,
  // every square of half-width tol spans several cells, whose lists must be
  // merged in index order.
  std::mt19937 random(11);
  std::uniform_real_distribution<double> step(-3.0 * kTol, 3.0 * kTol);
  double x = 0.0;
  double y = 0.0;
  for (int i = 0; i < 400; ++i) {
    const double nx = x + step(random);
    const double ny = y + step(random);
    drawing.line(x, y, nx, ny, kRoadLayer);
    if (i % 7 == 0) drawing.line(nx, ny, x, y, kRoadLayer);  // reversed duplicate
    x = nx;
    y = ny;
  }
  collect();
  const std::vector<Query> queries = queriesAroundEnds(centre, kTol, random);
  expectSameAsScan(queries, kTol);
  expectCandidatesCoverMatches(queries, kTol);
}

TEST_F(EndPointIndexTest, OtherTolerancesAndOddPointsMatchTheScan) {
  std::mt19937 random(5);
  roadtest::RoadShape shape;
  shape.pieces = 10;
  roadtest::generateRoad(drawing, shape, random);
  // An end too far out for any cell, and one that is not a number.
  drawing.line(1e300, 1e300, 1e300, -1e300, kRoadLayer);
  drawing.line(std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0, 0.0, kRoadLayer);
  collect();
  std::vector<Query> queries = queriesAroundEnds(centre, kTol, random);
  queries.push_back({1e300, 1e300});
  queries.push_back({std::numeric_limits<double>::quiet_NaN(), 0.0});
  queries.push_back({std::numeric_limits<double>::infinity(), 0.0});
  // Tolerances the grid serves, one so wide that it leaves them to the scan,
  // and none at all.
  const struct {
    const char* name;
    double tol;
  } cases[] = {{"tiny", 1e-9},
               {"default", kTol},
               {"wide", 3.0},
               {"wider than cells", 1e4},
               {"zero", 0.0},
               {"negative", -1.0},
               {"not a number", std::numeric_limits<double>::quiet_NaN()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectSameAsScan(queries, c.tol);
  }
  std::vector<EndPointCandidate> candidates;
  EXPECT_FALSE(endPointCandidates(centre.index, centre.grid, 0, 0.0, 0.0, 1e4, candidates));
  EXPECT_FALSE(endPointCandidates(centre.index, centre.grid, 0, 0.0, 0.0, 0.0, candidates));
  EXPECT_FALSE(endPointCandidates(centre.index, centre.grid, 0, 1e300, 1e300, kTol, candidates));
}

TEST_F(EndPointIndexTest, FollowsTheRoadEndIndexThroughRecollectionAndRelease) {
  const AcDbObjectId a = drawing.line(0, 0, 10, 0, kRoadLayer);
  const AcDbObjectId b = drawing.line(10, 0, 20, 0, kRoadLayer);
  collect();
  EXPECT_EQ(indexedMatch(centre, 0, 10, 0, a, kTol).id, b);

  // The same number of entries, other places: a grid kept from before
  // would look in the wrong cells.
  eraseEntity(b);
  const AcDbObjectId c = drawing.line(10, 0, 10, 50, kRoadLayer);
  collect();
  ASSERT_EQ(roadEndCount(centre.index), 2);
  EXPECT_EQ(indexedMatch(centre, 0, 10, 50, a, kTol).id, c);
  EXPECT_EQ(indexedMatch(centre, 0, 20, 0, a, kTol).result, 1);

  releaseRoadCentre(centre);
  EXPECT_EQ(indexedMatch(centre, 0, 10, 0, AcDbObjectId::kNull, kTol).result, 1);
  std::vector<EndPointCandidate> candidates;
  EXPECT_FALSE(endPointCandidates(centre.index, centre.grid, 0, 10, 0, kTol, candidates));
}

}  // namespace
}  // namespace tav

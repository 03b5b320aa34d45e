// Test support for the road-centre and station tests (not part of the
// module): a fixture that builds a drawing, makes it the working database
// and checks the open ledger at the end of every test, and a generator of
// smooth road centres split into drawing entities at random.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/testing/fixture.h"
#include "roadcentre/road_centre_state.h"
#include "roadcentre/road_element.h"
#include "tests/support/smooth_curve.h"

namespace tav::roadtest {

// The layer every road-centre test draws its road on.
inline const char* const kRoadLayer = "CL";

// Fails the running test for every object left open and every ledger fault.
void expectCleanLedger(AcDbDatabase& database);

// Opens an entity by id for read and converts it, as the command's pick
// does. The caller drops the element (releaseRoadElement).
RoadElement openElement(AcDbObjectId id);

class RoadDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Rebuilds the road-end index from the drawing's road layer.
  void collect();
  // Opens and converts an entity as the command's pick does; the element is
  // dropped at the end of the test, before the ledger is checked.
  RoadElement hold(AcDbObjectId id);
  // Takes over an element received from a walk, to drop it at the end.
  void hold(const RoadElement& element) { held_.push_back(element); }

  host::testing::DrawingBuilder drawing;
  // The road-centre state the test collects into and walks.
  RoadCentre centre;

 private:
  std::vector<RoadElement> held_;
};

using SmoothCurve = testsupport::SmoothCurve;

// One drawing entity of a generated road, in road order.
struct GeneratedElement {
  AcDbObjectId id;
  int kind;                  // kLine, kArc or kPolyline
  double startS, endS;       // the stretch of the curve it covers
  int forwardSide;           // the element's side (1 start, -1 end) at endS
  std::vector<double> cuts;  // every vertex position it has, startS..endS
};

struct GeneratedRoad {
  SmoothCurve curve;
  std::vector<GeneratedElement> elements;  // in road order
  double length = 0.0;                     // where the last element ends
};

struct RoadShape {
  double unit = 1.0;      // drawing units per metre: 1 or 1000
  int pieces = 8;         // straights and arcs of the curve
  double minPiece = 8.0;  // metres
  double maxPiece = 40.0;
  double minRadius = 20.0;
  double maxRadius = 250.0;
  double minCut = 4.0;  // shortest element stretch, metres
  int maxPolylineSegments = 4;
  std::size_t maxElements = 0;          // 0: as many as the curve gives; else the road ends there
  double originX = 0.0, originY = 0.0;  // metres added to the road's start (survey grids)
  double roundTo = 0.0;  // drawing units every drawn coordinate is rounded to; 0: none
};

// Builds a smooth curve and draws it on the road layer as lines, arcs and
// polylines (some with bulged segments), each drawn in a random direction,
// in a shuffled drawing order. A quarter of the roads start 1e-7 to 1e-3
// radian off an axis direction.
GeneratedRoad generateRoad(host::testing::DrawingBuilder& drawing, const RoadShape& shape,
                           std::mt19937& random);

}  // namespace tav::roadtest

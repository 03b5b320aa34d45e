// Large road-plan drawings for the benchmarks: a smooth road centre of a
// given number of elements (lines, arcs and lightweight polylines with
// bulges, each drawn in a random direction, in shuffled order) on layer
// "CL", station circles every 20 m along it, leaders beside it, and as many
// unrelated entities on other layers as it takes to reach a target file
// size. Units are millimetres. The output is an R2000 ASCII DXF with
// handles, code page 932, that both our reader and ezdxf read.
//
// The road runs in lanes back and forth so that it stays within a few tens
// of kilometres of the origin, coordinates are written to full precision,
// and two arcs meet only where arc entities of one curve share its centre:
// the smooth-join tests compare cross products (lengths squared) with tol,
// so far-off or rounded coordinates, or bulge-derived centres meeting each
// other, would break the road into pieces. Every joint passes, and one label
// walks the whole road.
//
// Deterministic: the same recipe gives the same bytes on every machine with
// the same standard library (the random engine is std::mt19937, the
// distributions are our own arithmetic on its output).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tav::bench {

struct RoadDrawingRecipe {
  std::size_t roadElements = 1000;
  std::size_t targetBytes = 0;  // 0: no unrelated entities
  std::uint32_t seed = 20261220;
};

// What the label benchmark picks, and what the label must come out as.
struct LabelPicks {
  std::uint64_t roadElementHandle = 0;  // the element beside the leader
  double leaderMidX = 0.0, leaderMidY = 0.0;
  double circleX = 0.0, circleY = 0.0;  // a station circle some elements back
  double plusDistance = 0.0;            // along the road from circle to foot
  double circleChainage = 0.0;          // along the road from the circle to the road's start
};

struct RoadDrawing {
  std::string dxf;
  LabelPicks picks;
  std::size_t roadElements = 0;
  std::size_t stationCircles = 0;
  std::size_t otherEntities = 0;  // leaders and unrelated entities
  double roadLength = 0.0;        // drawing units
};

// The road-centre layer of generated drawings.
inline const char* const kGeneratedRoadLayer = "CL";

RoadDrawing generateRoadDrawing(const RoadDrawingRecipe& recipe);

}  // namespace tav::bench

// The end-point index: a grid (roadcentre/point_grid.h) over the end points
// of the road-end index, so that the chain search looks only at the entries with an end near a
// point instead of scanning every entry at every step of a walk. It proposes candidates and never
// decides: the chain search applies its own comparisons to them in index order, so the neighbour it
// finds is the one a full scan finds.
//
// Ownership: a part of the road-centre run state (RoadCentre), derived from
// its road-end index. The collection rebuilds it after filling the index
// and releases it when emptying that index; it holds no open objects.
#pragma once

#include <vector>

#include "roadcentre/point_grid.h"
#include "roadcentre/road_centre.h"

namespace tav {

// The grid's storage (read only through endPointCandidates): each entry
// listed under the cells of its two ends with a copy of it, one cache line
// in all.
struct EndPointGrid {
  bool built = false;
  int entries = 0;  // the size of the road-end index it was built from
  PointGrid<RoadEndEntry> grid;
};

// A road-end entry near the point: its position in the road-end index and
// the grid's copy of it (the same values; valid until the grid is rebuilt
// or released), kept beside its cell's others so that a query reads one
// stretch of memory rather than one entry here and one there.
struct EndPointCandidate {
  int index;
  const RoadEndEntry* entry;
};

// Rebuilds the grid from the current road-end index. Cells are square, half
// the median element's extent wide; a drawing whose coordinates are too
// far out for its cells gets no grid (the chain search then scans).
void buildEndPointIndex(const RoadEndIndex& index, EndPointGrid& grid);

// Drops the grid and gives its storage back.
void releaseEndPointIndex(EndPointGrid& grid);

// Fills `candidates` with road-end entries in ascending index order, each
// once, at or above firstIndex (negative counts as 0): every entry with its
// start or its end inside the open square of half-width tol around P is
// among them, plus possibly some others. Returns true then. Returns false,
// candidates unspecified, when the grid cannot answer: none built, tol not
// positive and finite or too wide for the cells, P not finite or too far
// out. The caller then scans the road-end index itself.
bool endPointCandidates(const RoadEndIndex& index, const EndPointGrid& grid, int firstIndex,
                        double px, double py, double tol,
                        std::vector<EndPointCandidate>& candidates);

}  // namespace tav

// The end-point index: a grid over the end points of the road-end index, so
// that the chain search looks only at the entries with an end near a point
// instead of scanning every entry at every step of a walk. It proposes
// candidates and never decides: the chain search applies its own
// comparisons to them in index order, so the neighbour it finds is the one
// a full scan finds.
//
// Ownership: a part of the road-centre run state (RoadCentre), derived from
// its road-end index. The collection rebuilds it after filling the index
// and releases it when emptying that index; it holds no open objects.
#pragma once

#include <cstdint>
#include <vector>

#include "roadcentre/road_centre.h"

namespace tav {

// The grid's storage (read only through endPointCandidates).
struct EndPointGrid {
  struct CellKey {
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool operator==(const CellKey& o) const { return x == o.x && y == o.y; }
    bool operator<(const CellKey& o) const { return x != o.x ? x < o.x : y < o.y; }
  };
  // An entry listed in a cell: the cell, the entry's index and a copy of it,
  // one cache line in all.
  struct ListedEntry {
    CellKey key;
    int index;
    RoadEndEntry entry;
  };
  // One occupied cell in the open-addressing table: its entries are
  // ends[begin, begin + count), in ascending index order, and tag holds
  // other bits of the cell's hash, so that a probe rarely reads a list that
  // is not its cell's. count 0 marks a free slot. Slots are kept small so
  // that the table stays in cache even when the lists do not.
  struct Slot {
    std::uint32_t begin = 0;
    std::uint32_t count = 0;
    std::uint32_t tag = 0;
  };

  bool built = false;
  int entries = 0;  // the size of the road-end index it was built from
  double cellSize = 0.0;
  std::vector<Slot> table;  // size a power of two
  std::vector<ListedEntry> ends;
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

// The road-end index: one entry per road-centre element of Model Space with
// its start point, end point and object id, rebuilt at the start of every
// command run and read by the chain search.
//
// Ownership: the index is a part of the road-centre run state (RoadCentre,
// road_centre_state.h) and lives as long as it; it holds no open objects.
#pragma once

#include <vector>

#include "hostapi/host.h"
#include "roadcentre/id_set.h"

namespace tav {

struct RoadCentre;

struct RoadEndEntry {
  double startX = 0.0, startY = 0.0;
  double endX = 0.0, endY = 0.0;
  AcDbObjectId id;
};

// An end of a curve on the road-centre layer that is not a road-centre
// element (a spline, a 3D, fitted or out-of-plan polyline), as the last
// collection found it: where a walk that stops there can say why.
struct ForeignCurveEnd {
  double x = 0.0, y = 0.0;
  AcDbObjectId id;
};

// What one collection found: the entries in Model Space order, the id of
// each mapped to its entry, the shapes the entries were read from (to tell
// whether the next collection finds the same road centre) and the foreign
// curve ends. Filled by collectRoadCentre only.
struct RoadEndIndex {
  std::vector<RoadEndEntry> entries;
  // The geometry of every indexed element, in index order: its kind, then a
  // line's ends, an arc's nine values, or a polyline's closed flag, vertex
  // count and vertices with their bulges. Two collections that find the
  // same entries with the same shapes give the chain search the same
  // answers.
  std::vector<double> shapes;
  IdNumbers entryNumbers;
  std::vector<ForeignCurveEnd> foreignEnds;
};

// Rebuilds the index from Model Space of the working database, in its
// iteration order: every line, arc and lightweight polyline on the layer
// named `layerName` (code page 932, compared byte for byte) whose two ends
// can be read. Everything it opens it closes. Skips what cannot be opened;
// with no working database the index is left empty. When it finds the same
// elements, in the same order and with the same geometry, as the collection
// before, the index stays as it was, and so does what was derived from it
// (the end-point grid and the links stay). Otherwise the index is replaced,
// the grid rebuilt for it, the links dropped and the visited list told that
// its entry numbers no longer hold.
void collectRoadCentre(RoadCentre& road, const char* layerName);

// Status 0 when the entity's layer name equals `layerName` byte for byte,
// else 1 (also for a null entity or name). The entity is open for read and
// stays open.
void isRoadCentreLayer(const char* layerName, const AcDbEntity* entity, int& status);

// Read access for the chain search. REQUIRES: 0 <= index < roadEndCount().
inline int roadEndCount(const RoadEndIndex& index) {
  return static_cast<int>(index.entries.size());
}
inline const RoadEndEntry& roadEndAt(const RoadEndIndex& index, int position) {
  return index.entries[static_cast<std::size_t>(position)];
}

// The position of the element's entry in the index, or -1 when it has none.
inline int roadEndEntryOf(const RoadEndIndex& index, AcDbObjectId id) {
  return index.entryNumbers.find(id);
}

// Empties the index and everything derived from it (the grid, the links, the
// visited list's marks) and gives the storage back (module unload).
void releaseRoadCentre(RoadCentre& road);

}  // namespace tav

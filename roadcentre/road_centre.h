// The road-end index: one entry per road-centre element of Model Space with
// its start point, end point and object id, rebuilt at the start of every
// command run and read by the chain search. The index is module-level state
// owned here; it holds no open objects and is released at unload.
#pragma once

#include <vector>

#include "hostapi/host.h"

namespace tav {

struct RoadEndEntry {
  double startX = 0.0, startY = 0.0;
  double endX = 0.0, endY = 0.0;
  AcDbObjectId id;
};

// Rebuilds the index from Model Space of the working database, in its
// iteration order: every line, arc and lightweight polyline on the layer
// named `layerName` (code page 932, compared byte for byte) whose two ends
// can be read. Everything it opens it closes. Skips what cannot be opened;
// with no working database the index is left empty. When it finds the same
// elements, in the same order and with the same geometry, as the collection
// before, the index stays as it was, and so does what was derived from it
// (roadEndGeneration does not change).
void collectRoadCentre(const char* layerName);

// Status 0 when the entity's layer name equals `layerName` byte for byte,
// else 1 (also for a null entity or name). The entity is open for read and
// stays open.
void isRoadCentreLayer(const char* layerName, const AcDbEntity* entity, int& status);

// Read access for the chain search. REQUIRES: 0 <= index < roadEndCount().
int roadEndCount();
const RoadEndEntry& roadEndAt(int index);

// The position of the element's entry in the index, or -1 when it has none.
int roadEndEntryOf(AcDbObjectId id);

// A number that changes whenever the index changes or is released, so that
// state derived from one collection can tell it is out of date.
unsigned roadEndGeneration();

// An end of a curve on the road-centre layer that is not a road-centre
// element (a spline, a 3D, fitted or out-of-plan polyline), as the last
// collection found it: where a walk that stops there can say why.
struct ForeignCurveEnd {
  double x = 0.0, y = 0.0;
  AcDbObjectId id;
};
const std::vector<ForeignCurveEnd>& foreignCurveEnds();
// Empties the index and gives its storage back (module unload).
void releaseRoadCentre();

}  // namespace tav

// The command TAVDIST: the distance along the road centre between two points
// picked on it, measured as TAV measures a label's "+" distance (the same
// foot search, walk through smooth joins and lengths), so that a
// draughtsman can check a chainage by hand.
//
// A run reads the layer list and the settings as TAV does (it writes
// neither), asks for a point on the road centre and a second one, takes
// each pick's nearest foot on the smooth road through the picked element,
// and writes the distance in metres (drawing units / (1000 * SCALE), with
// the labels' decimals) and in drawing units to the transcript. On a road
// that closes on itself (a ring) the distance is the nearer way round, and
// a line after it says so, with the other way's length. Two points
// that no smooth walk joins (another road, beyond a corner) get a message
// box instead. Nothing is held open when it returns; the drawing is not
// changed.
#pragma once

#include "roadcentre/road_element.h"

namespace tav {

struct RoadCentre;

// `road`: the module's road-centre state, collected into and walked.
void roadDistanceCommand(RoadCentre& road);

struct RoadDistance {
  double length = 0.0;    // along the road; round a ring the nearer way
  bool ring = false;      // the road closes on itself through both points
  double otherWay = 0.0;  // round a ring, the length the other way round
};

// The distance between two feet on the road centre, each given with the
// road element that carries it (held by the caller, never dropped here):
// true with the length along the road, walking from a's element and, when
// that walk does not reach b, from b's; false when no walk joins them.
bool distanceAlongRoad(RoadCentre& road, double ax, double ay, const RoadElement& a, double bx,
                       double by, const RoadElement& b, double tol, RoadDistance& distance);

}  // namespace tav

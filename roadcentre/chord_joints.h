// Curves drawn in chords (the rule is stated in geometry/joins.h): the rule
// in force for the drawing being labelled, and the straight runs through a
// joint that tell a chord vertex from a real corner.
//
// The rule is one of metres; the command sets how many drawing units make a
// metre (from its SCALE: the label's metres are drawing units / (1000 *
// SCALE)) before it walks the road, as it sets the tolerance. Until then,
// and after releaseChordRule, the drawing is taken to be in millimetres.
//
// Ownership: the rule is a part of the road-centre run state (RoadCentre); it
// holds no open objects. A run opens the elements it measures and closes
// them again.
#pragma once

#include "geometry/joins.h"
#include "hostapi/host.h"

namespace tav {

struct RoadCentre;

// The chord rule in force and the drawing units per metre it was made for.
struct ChordRuleInForce {
  double unitsPerMetre = 1000.0;
  ChordRule rule = chordRuleFor(1000.0);
};

// Drawing units per metre for the chord rule; a value that is not a
// positive number means millimetres (1000). Another rule than before drops
// the links found under the old one.
void setRoadUnitsPerMetre(RoadCentre& road, double unitsPerMetre);
// Back to millimetres (module unload).
void releaseChordRule(ChordRuleInForce& chordRule);

// How far the road runs straight from the joint J along the straight piece
// from J to F: its length and the lengths of the straight pieces that
// continue it in line beyond F, within the polyline that holds the piece
// and on into road-centre elements that touch its end; counted up to just
// past the rule's longest chord. In line: parting by no more than tol, as
// two straights must to be smooth without the chord rule, and turning by no
// more than `mostTurn` radians, a quarter of the joint's own deflection (the
// chords of a curve turn at every vertex alike, so that the run of a chord
// is the chord, even where tol takes in the little turn between a straight
// and the first chord; the pieces of a straight do not turn at all). The
// piece is segment `segment` of `polyline`, continued by segment + step
// ...; or, with a null polyline, the line element `owner`.
double straightRunFrom(RoadCentre& road, double jx, double jy, double fx, double fy,
                       AcDbObjectId owner, const AcDbPolyline* polyline, int segment, int step,
                       double mostTurn, double tol);

// A quarter of the turn from the direction of (ux, uy) to (vx, vy): the
// mostTurn of the runs through a joint that turns so.
double runTurnLimit(double ux, double uy, double vx, double vy);

}  // namespace tav

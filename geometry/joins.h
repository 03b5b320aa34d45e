// Smooth-join tests between two straights, a straight and an arc, and two
// arcs. Arcs are given as their end points in travel order, their centre
// and whether travel from the first end to the second is clockwise.
// 0 = smooth.
//
// A joint is smooth when the two paths part by no more than tol over the
// length of the shorter piece at the joint: the angle between their
// directions there times that length. A real corner between pieces of a
// road is then refused however small its angle, and the rounding of
// coordinates, which tilts a piece by about the rounding over its length,
// never is.
#pragma once

#include "geometry/records.h"

namespace tav {

// The straight from Q to J continued by the straight from K to R, K meeting
// J (callers have matched the two ends): 0 when both ends of the shorter
// piece lie within tol of the longer piece's line and the continuation does
// not run back along the first piece (an overlap or a copy of it) by more
// than tol.
int testStraightContinuation(double qx, double qy, double jx, double jy, double kx, double ky,
                             double rx, double ry, double tol);

// Ends are matched by coincidence (records.h). A line too short to have a
// perpendicular foot answers 1.
int testTangentLineArc(double a1x, double a1y, double a2x, double a2y, double b1x, double b1y,
                       double b2x, double b2y, double mx, double my, bool arcClockwise, double tol);

// The arcs are assumed to share an end point: when no other pair of ends
// coincides, the start of arc 1 is taken to meet the end of arc 2. Centres
// within tol of each other are one circle continued.
int testTangentArcArc(double s1x, double s1y, double e1x, double e1y, double m1x, double m1y,
                      bool clockwise1, double s2x, double s2y, double e2x, double e2y, double m2x,
                      double m2y, bool clockwise2, double tol);

// The length of the arc travelled from its first end to its second about
// the centre, clockwise or not: radius times the swept angle in [0, 2*pi).
double travelledArcLength(double x1, double y1, double x2, double y2, double mx, double my,
                          bool clockwise);

}  // namespace tav

namespace tav {

// Curves drawn in chords. Road-design programs export a transition curve
// (or a whole curve) as short straight chords; every chord vertex then
// deflects by about chord / radius, which parts the two chords by chord^2 /
// radius over their length: millimetres, far beyond tol. Such a vertex is a
// chord vertex, and smooth, when
// - the straight is short on at least one side: the shorter of the two
//   straight runs through the vertex (a run: the piece and the pieces that
//   continue it in line, as the caller measures it) is at most
//   longestChord, and
// - the deflection is one a curve of road radius gives to such chords: at
//   most (c1 + c2) / (2 * smallestRadius), each piece's length c counted at
//   most longestChord, an arc's as 0 (a chord of a circle of radius R turns
//   from its tangent by c / 2R at the circle, from the next chord by c / R).
// A real corner has long straights on both sides and ends the walk however
// small its angle; a side road meets at an angle no curve gives its chords.
// The two lengths are in drawing units: the rule is one of metres, and
// chordRuleFor converts it for a drawing.
struct ChordRule {
  double longestChord = 0.0;  // 0: no chord vertices (the rule is off)
  double smallestRadius = 0.0;
};

// Chords of at most 10 m on curves of at least 30 m radius, for a drawing of
// `unitsPerMetre` drawing units to the metre (1000 in millimetres). A value
// that is not a positive number gives the rule for millimetres.
ChordRule chordRuleFor(double unitsPerMetre);

// The straight from Q to J continued at J (K, matched by the caller) by the
// straight from K to R: 0 when J is a chord vertex by the rule above, with
// runBefore and runAfter the straight runs through J on the side of Q and of
// R; 1 otherwise (also for a piece of no length, or one that turns back).
int testChordVertex(double qx, double qy, double jx, double jy, double kx, double ky, double rx,
                    double ry, double runBefore, double runAfter, const ChordRule& rule);

// Whether the deflection alone could make the joint of testChordVertex a
// chord vertex: the test to make before measuring the runs.
bool mayBeChordVertex(double qx, double qy, double jx, double jy, double kx, double ky, double rx,
                      double ry, const ChordRule& rule);

// A straight (a1-a2, either order) meeting an arc (b1 to b2 in travel order
// about M, clockwise or not) at an end, matched by coincidence as in
// testTangentLineArc: 0 when the straight's run from the joint (`run`) is
// at most longestChord and it deflects from the arc's tangent, continuing
// the path, by at most min(length, longestChord) / (2 * smallestRadius).
int testChordArcJoint(double a1x, double a1y, double a2x, double a2y, double b1x, double b1y,
                      double b2x, double b2y, double mx, double my, bool arcClockwise, double run,
                      const ChordRule& rule, double tol);

// The turn (radians, either sign) from the line's direction to the arc's
// tangent at their joint, as the path runs through it, with the ends
// matched as testChordArcJoint matches them; false when no ends meet, the
// line has no length or the arc no radius.
bool lineArcTurn(double a1x, double a1y, double a2x, double a2y, double b1x, double b1y, double b2x,
                 double b2y, double mx, double my, bool arcClockwise, double tol, double& turn);

}  // namespace tav

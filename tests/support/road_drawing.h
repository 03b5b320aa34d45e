// Road-plan drawings for the tests and the benchmarks, with the truth of
// every label by construction. First the benchmarks' large ones: a smooth
// road centre of a given number of elements (lines, arcs and lightweight polylines with
// bulges, each drawn in a random direction, in shuffled order) on layer
// "CL", station circles every 20 m along it, leaders beside it, and as many
// unrelated entities on other layers as it takes to reach a target file
// size. Units are millimetres. The output is an R2000 ASCII DXF with
// handles, code page 932, that both our reader and ezdxf read.
//
// The road runs in lanes back and forth within a few tens of kilometres of
// the origin, 0.3 to 0.7 radian off the x axis, with coordinates written to
// full precision, and two arcs meet only where arc entities of one curve
// share its centre. These drawings stay byte for byte as they were, so that
// speed figures compare across versions; every leader comes with the label
// it must get (drawing.leaders). The drawings users make, without such
// care, are generateRoadPlan's below.
//
// Deterministic: the same recipe gives the same bytes on every machine with
// the same standard library (the random engine is std::mt19937, the
// distributions are our own arithmetic on its output).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// One label as the user makes it, and what it must read: the leader, the
// road element and the station circle picked by handle, and the truth by
// construction (lengths laid out, never measured by the system).
struct LabelTruth {
  std::uint64_t leaderHandle = 0, roadHandle = 0, circleHandle = 0;
  double leaderMidX = 0.0, leaderMidY = 0.0;  // where the label's alignment point goes
  double circleX = 0.0, circleY = 0.0;
  double plusDistance = 0.0;    // drawing units, along the road from circle to foot
  double circleChainage = 0.0;  // drawing units, from the circle back to the end of its road
  int stationNumber = 0;
  // With the foot on the circle the road has no direction from one to the
  // other: the chainage may run either way, and this is the station number
  // of the other way (-1 when the foot is off the circle).
  int otherStationNumber = -1;
  bool refused = false;       // the circle lies beyond a real corner: no label may come out
  double footChainage = 0.0;  // drawing units, along the road (or ramp) from its start to the foot
  double metre = 1000.0;      // drawing units per metre
  // The way from the circle to the road's end passes a fork: the station
  // number depends on the branch (not judged), and TAV must say so.
  bool forkAhead = false;
  // With the foot on the circle, the other way (otherStationNumber) passes
  // a fork: either branch's number is right.
  bool otherWayForks = false;
  // The leader lies within 10 m of both branches of a fork and the element
  // picked lies before it: the command may refuse it, saying so, instead of
  // labelling it (never label it wrong).
  bool mayRefuseAtFork = false;
  // Where a ramp leaves the road: the leader is the ramp's (1) or the main
  // road's (0), and lies within 10 m of the other branch.
  int branch = 0;
  bool nearOtherBranch = false;
  // The road the leader is beside: 0 the road, 1 the second road of a
  // drawing with two (its own circles, No.0 at its start).
  int road = 0;
  // On a closed road: the user types the station number (TAV proposes one
  // counted round the ring and says so).
  bool onRing = false;
  std::string what;  // how the case was made, for the failure report
};

struct RoadDrawing {
  std::string dxf;
  LabelPicks picks;
  std::vector<LabelTruth> leaders;  // every leader, its circle the station just before it
  std::size_t roadElements = 0;
  std::size_t stationCircles = 0;
  std::size_t otherEntities = 0;  // leaders and unrelated entities
  double roadLength = 0.0;        // drawing units
};

// The road-centre layer of generated drawings.
inline const char* const kGeneratedRoadLayer = "CL";

RoadDrawing generateRoadDrawing(const RoadDrawingRecipe& recipe);

// ---------------------------------------------------------------------------
// Drawings of the kinds road offices make, for the ground-truth tests of the
// station labels. A smooth road (straights and arcs laid out by arc length,
// in metres, drawn in millimetres, one class also in metres) is drawn as lines, arcs and
// lightweight polylines on layer "CL", each in a random direction and a shuffled order, with a
// station circle every 20 m from the road's start (layer "STATION") and the leaders of the labels
// (layer "LEADER"). Nothing keeps away from the axes, from joints or from arc ends. Radii are 40 m
// to 2 km, one in seven 2 to 10 km. Each class adds what its drawings have; kEverything has all of
// them but the corner (its odd seeds drawn as polylines with a vertex at every station, its even
// ones mixed).
enum class RoadClass {
  kSurvey,           // 100-300 km from the origin
  kStationVertices,  // polylines with a vertex at every station, 4-12 bulges per curve
  kCompoundReverse,  // arcs meeting arcs of the same and the opposite turn
  kNearAxis,         // straights 1e-7 to 1e-3 rad off an axis, quarter turns between
  kRounded,          // coordinates rounded to 0.001 mm, EPS 0.2
  kJoints,           // element joints and arc ends on or within 3 m of stations
  kDuplicates,       // a line drawn twice, a line folded back, doubled polyline vertices
  kCorner,           // a real corner of 0.1 degree between 20 m pieces
  kClothoidChords,   // transition curves (A 40-800 m) drawn in chords of 0.5-5 m, in a
                     // polyline or as lines (odd seeds), in mm or metres (seed % 4 >= 2)
  kDivergingRamp,    // a ramp leaving the road tangentially at an element joint, leaders on
                     // it near and far from the diverge (drawing order shuffled)
  kTicks,            // half the leaders drawn as ticks across the road, centred on it
  kTJunction,        // a side road meeting the road at 60-120 degrees (now and then at a
                     // joint), with its own circles from No.0 at the junction and leaders
  kParallelRoad,     // a road 30 m beside a stretch of the road, its own circles and leaders
  kClosedRoad,       // a ring: four tangent quarter arcs, a closed polyline of bulges drawn
                     // either way, or a ring of chords; stations once round from No.0
  kEverything,
};
std::vector<RoadClass> allRoadClasses();
const char* roadClassName(RoadClass roadClass);

struct PlanVertex {
  double x, y, bulge;
};
// One entity of a generated drawing.
struct PlanEntity {
  enum Kind { kLine, kArc, kPolyline, kCircle };
  Kind kind = kLine;
  const char* layer = "";
  double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;  // line
  double cx = 0.0, cy = 0.0, radius = 0.0;        // arc, circle
  double startAngle = 0.0, endAngle = 0.0;        // arc, radians, counter-clockwise
  std::vector<PlanVertex> vertices;               // polyline
  bool closed = false;                            // polyline
};

struct RoadPlan {
  RoadClass roadClass = RoadClass::kSurvey;
  std::uint32_t seed = 0;
  double eps = 0.005;                // the EPS setting the drawing is labelled with
  double unit = 1000.0;              // drawing units per metre
  double scale = 1.0;                // the SCALE setting: unit / 1000
  std::vector<PlanEntity> entities;  // in drawing order; entity i has handle kPlanFirstHandle + i
  std::vector<LabelTruth> labels;    // handles as in the DXF
  std::uint64_t startCircleHandle = 0;      // the circle of No.0 at the road's start
  std::uint64_t secondRoadStartCircle = 0;  // the second road's No.0 (0: no second road)
  double farX = 0.0, farY = 0.0;  // a point well outside the drawing (nothing to pick there)
  std::string summary;            // pieces and elements, for the failure report
};
inline constexpr std::uint64_t kPlanFirstHandle = 0x100;

RoadPlan generateRoadPlan(RoadClass roadClass, std::uint32_t seed);
// The plan as an R2000 ASCII DXF in its units, code page 932.
std::string roadPlanDxf(const RoadPlan& plan);

// The plan as an old drawing writes it: R12 (AC1009) with handles
// ($HANDLING 1), polylines as 2D POLYLINE/VERTEX/SEQEND. With allPolylines
// every line and arc of the road centre is a POLYLINE too (an arc as one
// bulge); with codePage the header declares ANSI_932; with blockMarks every
// station circle is a reference to a block that holds it, by turns scaled,
// turned, mirrored by a negative scale or by its extrusion, its circle at
// the base point or off it (the handles stay those of the plan).
struct R12Form {
  bool allPolylines = false;
  bool codePage = true;
  bool blockMarks = false;
};
std::string roadPlanDxfR12(const RoadPlan& plan, const R12Form& form);

// A script for `tav` (or the command in the stand-in host): one TAV run per
// label, picks by handle, OK in the dialog, the text point at (farX, farY).
// A refused label leaves the rest of its lines harmless: the next TAV starts
// afresh.
std::string labelScript(const std::vector<LabelTruth>& labels, double farX, double farY);

// A label found in a labelled drawing: its text and alignment point (the
// leader's midpoint).
struct WrittenLabel {
  std::string text;
  double alignX = 0.0, alignY = 0.0;
};
struct LabelTally {
  std::size_t right = 0, wrongNumber = 0, wrongPlus = 0, missing = 0, refusedRight = 0,
              notRefused = 0;
  std::size_t refusedAtFork = 0;    // of mayRefuseAtFork leaders, refused (counted right)
  std::vector<std::string> faults;  // one line per wrong label, with its numbers
  std::size_t wrong() const { return wrongNumber + wrongPlus + missing + notRefused; }
};
// Matches written labels to the truths by alignment point and judges each:
// the station number exact, the "+" distance within 0.5 mm plus 1e-9 of the
// chainage of the truth, plus half a unit of the label's last decimal.
LabelTally tallyLabels(const std::vector<LabelTruth>& truths,
                       const std::vector<WrittenLabel>& written);

}  // namespace tav::bench

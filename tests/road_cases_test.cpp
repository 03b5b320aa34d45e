// The smallest drawings of each way labels went wrong on ordinary road
// drawings, one label each, labelled by the command through the stand-in
// host: circles on joints, vertices and the road's start, feet at the
// road's end, survey coordinates, rounded coordinates, bulges continuing
// one circle, reverse curves, straights just off an axis, a line drawn
// twice, a piece of a line drawn again over it, doubled vertices and real
// corners. Each expected label follows from how the drawing was laid out
// (millimetres, stations 20 m apart).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/module_entry.h"
#include "command/command_test_support.h"
#include "host/runtime/runtime.h"
#include "host/testing/fixture.h"
#include "tests/support/written_labels.h"

namespace tav {
namespace {

using host::testing::DrawingBuilder;
using host::testing::PolylineVertex;

// Builds small road drawings in memory, runs the TAV command on them inside the test process and
// compares the text in model space with the label the layout implies. A case's draw function walks
// a Layout along the road, draws the pieces and returns the leader, road piece and circle, whose
// handles become the command's script. The number in an expected label is the circle's distance
// from the road's start divided by 20 m; the part after the plus is the distance along the road
// from circle to foot. The cases share one loaded module but not a database.
constexpr double kPi = 3.14159265358979323846;
constexpr double kSurveyX = 2e8, kSurveyY = -1.5e8;  // 200 km east, 150 km south

struct Point {
  double x, y;
};

// A road laid out by arc length in metres from a start point and heading,
// in drawing units (millimetres).
class Layout {
 public:
  // Heading is in radians, counterclockwise from the x axis. Position and heading are the whole
  // state, so a copy is an independent probe: cases copy a Layout to reach a foot or circle
  // without moving the road.
  Layout(double x, double y, double heading) : x_(x), y_(y), heading_(heading) {}
  // The point `metres` further along a straight, or along an arc of radius
  // `radius` m turning left (+1) or right (-1); the layout moves there.
  Point straight(double metres) {
    // Metres become millimetres: 20 m at heading 0.3 moves by about (19106.7, 5910.4).
    x_ += metres * 1000.0 * std::cos(heading_);
    y_ += metres * 1000.0 * std::sin(heading_);
    return here();
  }
  Point arc(double radius, double metres, int turn) {
    const double r = radius * 1000.0;
    // The centre lies one radius to the left of the heading for turn +1, to the right for -1, and
    // must be found before heading_ changes. The heading then turns by length over radius, 20 m at
    // 2000 m being 0.01 rad, and the same offset taken at the new heading gives the end point.
    const double cx = x_ - turn * r * std::sin(heading_);
    const double cy = y_ + turn * r * std::cos(heading_);
    heading_ += turn * metres / radius;
    x_ = cx + turn * r * std::sin(heading_);
    y_ = cy - turn * r * std::cos(heading_);
    return here();
  }
  void turn(double radians) { heading_ += radians; }
  Point here() const { return {x_, y_}; }
  double heading() const { return heading_; }

 private:
  double x_, y_, heading_;
};

// A bulge is the tangent of a quarter of the arc's included angle, positive for a left turn, and
// belongs to the vertex where the arc starts. 60 m at radius 500 m is 0.12 rad, so the bulge is
// tan(0.03), about 0.03.
double bulge(double radius, double metres, int turn) {
  return turn * std::tan(metres / radius / 4.0);
}

// A leader 3 m to 5 m off the road at `foot`, left of the heading.
AcDbObjectId leader(DrawingBuilder& d, Point foot, double heading) {
  // The unit normal to the left. The leader does not touch the road; its line extended backwards
  // meets the foot at a right angle.
  const double nx = -std::sin(heading), ny = std::cos(heading);
  return d.line(foot.x + 3000.0 * nx, foot.y + 3000.0 * ny, foot.x + 5000.0 * nx,
                foot.y + 5000.0 * ny, "LEADER");
}
AcDbObjectId circle(DrawingBuilder& d, Point at) { return d.circle(at.x, at.y, 1000.0, "STATION"); }

// In the order the script picks them. Cases create them inside a braced list, which C++ evaluates
// left to right, so a leader made there is drawn before the road piece beside it.
struct Label {
  AcDbObjectId leader, road, circle;
};

struct RoadCase {
  const char* name;
  double eps;
  const char* expected;  // the label, or "" when none may be written
  std::function<Label(DrawingBuilder&)> draw;
};

void PrintTo(const RoadCase& c, std::ostream* out) { *out << c.name; }

// Keeps three decimals of a millimetre, so a coordinate moves by at most about 0.0005.
Point rounded(Point p) {
  return {std::round(p.x * 1000.0) / 1000.0, std::round(p.y * 1000.0) / 1000.0};
}

// Points in one declaration are evaluated left to right and their distances add up: in the first
// case the foot is at 10 m and b at 40 m. Reordering them changes the road.
const RoadCase kCases[] = {
    {"CircleAtTheRoadsStart", 0.005, "No.0+10.000",
     [](DrawingBuilder& d) {
       Layout road(0.0, 0.0, 0.3);
       const Point a = road.here(), foot = road.straight(10.0), b = road.straight(30.0);
       return Label{leader(d, foot, 0.3), d.line(a.x, a.y, b.x, b.y, "CL"), circle(d, a)};
     }},
    {"CircleAtTheJointOfTwoLines", 0.005, "No.1+10.000",
     [](DrawingBuilder& d) {
       Layout road(0.0, 0.0, 0.3);
       const Point a = road.here(), joint = road.straight(20.0), foot = road.straight(10.0),
                   b = road.straight(10.0);
       d.line(a.x, a.y, joint.x, joint.y, "CL");
       return Label{leader(d, foot, 0.3), d.line(joint.x, joint.y, b.x, b.y, "CL"),
                    circle(d, joint)};
     }},
    {"CircleOnAVertexBetweenStraights", 0.005, "No.1+10.000",
     [](DrawingBuilder& d) {
       Layout road(0.0, 0.0, 0.3);
       const Point a = road.here(), joint = road.straight(20.0), foot = road.straight(10.0),
                   b = road.straight(10.0);
       return Label{leader(d, foot, 0.3),
                    d.polyline({{a.x, a.y}, {joint.x, joint.y}, {b.x, b.y}}, false, "CL"),
                    circle(d, joint)};
     }},
    {"FootAtTheRoadsEnd", 0.005, "No.1+20.000",
     [](DrawingBuilder& d) {
       Layout road(0.0, 0.0, 0.3);
       // The foot is the end of the last line, 20 m past the circle. The expected label keeps
       // +20.000 with No.1 and does not carry it over to No.2.
       const Point a = road.here(), joint = road.straight(20.0), b = road.straight(20.0);
       d.line(a.x, a.y, joint.x, joint.y, "CL");
       return Label{leader(d, b, 0.3), d.line(joint.x, joint.y, b.x, b.y, "CL"), circle(d, joint)};
     }},
    {"CircleOnAStraight250kmFromTheOrigin", 0.005, "No.3+10.000",
     [](DrawingBuilder& d) {
       Layout road(kSurveyX, kSurveyY, 0.5);
       const Point a = road.here(), c = road.straight(60.0), foot = road.straight(10.0),
                   b = road.straight(430.0);
       return Label{leader(d, foot, 0.5), d.line(a.x, a.y, b.x, b.y, "CL"), circle(d, c)};
     }},
    {"CircleOnAStraightWithRoundedCoordinates", 0.2, "No.3+10.000",
     [](DrawingBuilder& d) {
       Layout road(1000.0, 2000.0, 0.5);
       // Circle and line ends are rounded separately, so the circle's centre may lie slightly off
       // the line; EPS is 0.2 here instead of 0.005.
       const Point a = rounded(road.here()), c = rounded(road.straight(60.0)),
                   foot = road.straight(10.0), b = rounded(road.straight(30.0));
       return Label{leader(d, foot, 0.5), d.line(a.x, a.y, b.x, b.y, "CL"), circle(d, c)};
     }},
    {"BulgesOnOneCircleOf2km", 0.005, "No.1+70.000",
     [](DrawingBuilder& d) {
       Layout road(0.0, 0.0, 0.3);
       std::vector<PolylineVertex> vertices{{0.0, 0.0, bulge(2000.0, 20.0, 1)}};
       std::vector<Point> at{road.here()};
       for (int i = 0; i < 6; ++i) {
         at.push_back(road.arc(2000.0, 20.0, 1));
         vertices.push_back({at.back().x, at.back().y, i < 5 ? bulge(2000.0, 20.0, 1) : 0.0});
       }
       // road has already reached the end, so a second layout restarts at at[4], 80 m along, where
       // the heading is 0.3 + 0.04. The foot at 90 m is 70 m past the circle at at[1], hence
       // No.1+70.000.
       Layout back(at[4].x, at[4].y, 0.3 + 80.0 / 2000.0);
       const Point foot = back.arc(2000.0, 10.0, 1);
       return Label{leader(d, foot, back.heading()), d.polyline(vertices, false, "CL"),
                    circle(d, at[1])};
     }},
    {"BulgesOnOneCircleOf400m250kmFromTheOrigin", 0.005, "No.1+70.000",
     [](DrawingBuilder& d) {
       Layout road(kSurveyX, kSurveyY, 0.3);
       std::vector<PolylineVertex> vertices{{kSurveyX, kSurveyY, bulge(400.0, 20.0, 1)}};
       std::vector<Point> at{road.here()};
       for (int i = 0; i < 5; ++i) {
         at.push_back(road.arc(400.0, 20.0, 1));
         vertices.push_back({at.back().x, at.back().y, i < 4 ? bulge(400.0, 20.0, 1) : 0.0});
       }
       Layout back(at[4].x, at[4].y, 0.3 + 80.0 / 400.0);
       const Point foot = back.arc(400.0, 10.0, 1);
       return Label{leader(d, foot, back.heading()), d.polyline(vertices, false, "CL"),
                    circle(d, at[1])};
     }},
    {"ArcContinuedByBulgesOnItsCircle250kmFromTheOrigin", 0.005, "No.1+50.000",
     [](DrawingBuilder& d) {
       Layout road(kSurveyX, kSurveyY, 0.3);
       const double r = 800000.0;
       const Point centre{kSurveyX - r * std::sin(0.3), kSurveyY + r * std::cos(0.3)};
       const Point c = road.arc(800.0, 20.0, 1), joint = road.arc(800.0, 20.0, 1);
       // This foot is not used for the leader, but the step is needed to move road on by 10 m, so
       // that end lies at 80 m.
       const Point mid = road.arc(800.0, 20.0, 1), foot = road.arc(800.0, 10.0, 1),
                   end = road.arc(800.0, 10.0, 1);
       (void)foot;
       const double start = std::atan2(kSurveyY - centre.y, kSurveyX - centre.x);
       // The arc covers the first 40 m, 0.05 rad, and the polyline takes over at joint on the same
       // circle.
       d.arc(centre.x, centre.y, r, start, start + 40.0 / 800.0, "CL");
       // Restarts at mid, 60 m along, because the leader needs the heading at the foot and road
       // has moved past it. The foot at 70 m is 50 m beyond the circle.
       Layout back(mid.x, mid.y, 0.3 + 60.0 / 800.0);
       const Point f = back.arc(800.0, 10.0, 1);
       const AcDbObjectId poly = d.polyline({{joint.x, joint.y, bulge(800.0, 20.0, 1)},
                                             {mid.x, mid.y, bulge(800.0, 20.0, 1)},
                                             {end.x, end.y}},
                                            false, "CL");
       return Label{leader(d, f, back.heading()), poly, circle(d, c)};
     }},
    {"ReverseCurveInsideAPolyline250kmFromTheOrigin", 0.005, "No.2+70.000",
     [](DrawingBuilder& d) {
       Layout road(kSurveyX, kSurveyY, 0.3);
       const Point a = road.here();
       // probe finds the circle at 40 m and second finds the foot 50 m into the right-hand arc,
       // while road goes on to joint and end. 20 m up to the joint and 50 m after it give the
       // expected 70.
       Layout probe = road;
       const Point c = probe.arc(800.0, 40.0, 1);
       const Point joint = road.arc(800.0, 60.0, 1);
       Layout second = road;
       const Point foot = second.arc(400.0, 50.0, -1);
       const Point b = road.arc(400.0, 60.0, -1);
       const AcDbObjectId poly = d.polyline({{a.x, a.y, bulge(800.0, 60.0, 1)},
                                             {joint.x, joint.y, bulge(400.0, 60.0, -1)},
                                             {b.x, b.y}},
                                            false, "CL");
       return Label{leader(d, foot, second.heading()), poly, circle(d, c)};
     }},
    // An arc whose start angle lies below the x axis (a negative polar
    // angle, wrapped into [0, 2 pi)), radius 5 km, circle at its start.
    {"CircleAtTheStartOfAnArcOf5km", 0.005, "No.0+50.000",
     [](DrawingBuilder& d) {
       Layout road(0.0, 0.0, 0.3);
       Layout probe = road;
       const Point foot = probe.arc(5000.0, 50.0, 1);
       const double r = 5000000.0;
       const Point centre{-r * std::sin(0.3), r * std::cos(0.3)};
       // atan2 gives 0.3 - pi/2, about -1.271; the full turn makes it about 5.012.
       const double start = std::atan2(-centre.y, -centre.x) + 2.0 * kPi;  // as a file gives it
       const AcDbObjectId arc = d.arc(centre.x, centre.y, r, start, start + 100.0 / 5000.0, "CL");
       return Label{leader(d, foot, probe.heading()), arc, circle(d, {0.0, 0.0})};
     }},
    {"StraightJustOffTheXAxisIntoATangentArc", 0.005, "No.4+70.000",
     [](DrawingBuilder& d) {
       // At this heading the 100 m straight rises 30 mm, hardly visible but far above EPS.
       Layout road(0.0, 0.0, 3e-4);
       const Point a = road.here(), c = road.straight(80.0), joint = road.straight(20.0);
       Layout probe = road;
       const Point foot = probe.arc(800.0, 50.0, 1);
       const double r = 800000.0;
       const Point centre{joint.x - r * std::sin(3e-4), joint.y + r * std::cos(3e-4)};
       const double start = std::atan2(joint.y - centre.y, joint.x - centre.x);
       d.line(a.x, a.y, joint.x, joint.y, "CL");
       const AcDbObjectId arc = d.arc(centre.x, centre.y, r, start, start + 100.0 / 800.0, "CL");
       return Label{leader(d, foot, probe.heading()), arc, circle(d, c)};
     }},
    {"TwoStraightsJustOffTheYAxis", 0.005, "No.74+10.000",
     [](DrawingBuilder& d) {
       const double heading = kPi / 2.0 + 5e-4;
       Layout road(0.0, 0.0, heading);
       const Point a = road.here(), joint = road.straight(1000.0);
       Layout probe = road;
       const Point c = probe.straight(480.0), foot = probe.straight(10.0);
       const Point b = road.straight(1000.0);
       const AcDbObjectId first = d.line(a.x, a.y, joint.x, joint.y, "CL");
       d.line(joint.x, joint.y, b.x, b.y, "CL");
       // The piece picked is the first line, although circle and foot lie on the second, at 1480 m
       // and 1490 m; 1480 / 20 gives No.74.
       return Label{leader(d, foot, heading), first, circle(d, c)};
     }},
    {"LineDrawnTwicePickedOnTheCopy", 0.005, "No.1+90.000",
     [](DrawingBuilder& d) {
       Layout road(0.0, 0.0, 0.3);
       const Point a = road.here(), c = road.straight(20.0), j1 = road.straight(10.0),
                   j2 = road.straight(40.0), foot = road.straight(40.0), b = road.straight(10.0);
       d.line(a.x, a.y, j1.x, j1.y, "CL");
       d.line(j1.x, j1.y, j2.x, j2.y, "CL");
       // The copy runs the other way, from 70 m back to 30 m, and is the piece picked. Its 40 m
       // must count once: from the circle at 20 m to the foot at 110 m is 90 m.
       const AcDbObjectId copy = d.line(j2.x, j2.y, j1.x, j1.y, "CL");
       d.line(j2.x, j2.y, b.x, b.y, "CL");
       return Label{leader(d, foot, 0.3), copy, circle(d, c)};
     }},
    {"PieceOfALineDrawnAgainOverIt", 0.005, "No.1+90.000",
     [](DrawingBuilder& d) {
       // Lines 0-30, 30-70, 70-120 m and, drawn first, 50-70 m again.
       Layout road(0.0, 0.0, 0.3);
       const Point a = road.here(), c = road.straight(20.0), j1 = road.straight(10.0);
       const Point piece = road.straight(20.0), j2 = road.straight(20.0),
                   foot = road.straight(40.0), b = road.straight(10.0);
       d.line(piece.x, piece.y, j2.x, j2.y, "CL");
       d.line(a.x, a.y, j1.x, j1.y, "CL");
       d.line(j1.x, j1.y, j2.x, j2.y, "CL");
       return Label{leader(d, foot, 0.3), d.line(j2.x, j2.y, b.x, b.y, "CL"), circle(d, c)};
     }},
    {"PolylineWithItsLastVertexDoubled", 0.005, "No.2+70.000",
     [](DrawingBuilder& d) {
       Layout road(0.0, 0.0, 0.3);
       const Point a = road.here(), s1 = road.straight(30.0);
       Layout probe = road;
       const Point c = probe.arc(500.0, 10.0, 1);
       // here() repeats s2, so the polyline's last segment has no length and no direction; the
       // road must still run on into the line that starts at end.
       const Point s2 = road.arc(500.0, 60.0, 1), end = road.here();
       const Point foot = road.straight(20.0), b = road.straight(10.0);
       d.polyline({{a.x, a.y}, {s1.x, s1.y, bulge(500.0, 60.0, 1)}, {s2.x, s2.y}, {end.x, end.y}},
                  false, "CL");
       return Label{leader(d, foot, road.heading()), d.line(end.x, end.y, b.x, b.y, "CL"),
                    circle(d, c)};
     }},
    {"PolylineWithADoubledInnerVertex", 0.005, "No.1+60.000",
     [](DrawingBuilder& d) {
       Layout road(0.0, 0.0, 0.3);
       const Point a = road.here(), c = road.straight(20.0), s1 = road.straight(10.0);
       const Point s2 = road.arc(500.0, 30.0, 1);
       Layout probe = road;
       const Point foot = probe.arc(500.0, 20.0, 1);
       const Point s3 = road.arc(500.0, 30.0, 1), b = road.straight(30.0);
       // s2 appears twice, with a segment of zero length between. The bulge sits on the second one
       // because the next arc starts there.
       const AcDbObjectId poly = d.polyline({{a.x, a.y},
                                             {s1.x, s1.y, bulge(500.0, 30.0, 1)},
                                             {s2.x, s2.y},
                                             {s2.x, s2.y, bulge(500.0, 30.0, 1)},
                                             {s3.x, s3.y},
                                             {b.x, b.y}},
                                            false, "CL");
       return Label{leader(d, foot, probe.heading()), poly, circle(d, c)};
     }},
    // A real corner of 0.1 degree between 20 m pieces ends the road.
    {"CircleBeyondARealCorner", 0.005, "",
     [](DrawingBuilder& d) {
       Layout road(0.0, 0.0, 0.3);
       const Point a = road.here(), c = road.straight(10.0), corner = road.straight(10.0);
       // 0.1 degree moves the end of the next 20 m sideways by about 35 mm, well above EPS.
       road.turn(0.1 * kPi / 180.0);
       const Point foot = road.straight(10.0), b = road.straight(10.0);
       d.line(a.x, a.y, corner.x, corner.y, "CL");
       return Label{leader(d, foot, road.heading()), d.line(corner.x, corner.y, b.x, b.y, "CL"),
                    circle(d, c)};
     }},
    {"CircleBeyondARealCornerInsideAPolyline", 0.2, "",
     [](DrawingBuilder& d) {
       Layout road(kSurveyX, kSurveyY, 0.3);
       const Point a = road.here(), c = road.straight(10.0), corner = road.straight(10.0);
       // This corner lies inside the picked polyline and turns right; it must end the road even
       // with EPS at 0.2.
       road.turn(-0.1 * kPi / 180.0);
       const Point foot = road.straight(10.0), b = road.straight(10.0);
       return Label{leader(d, foot, road.heading()),
                    d.polyline({{a.x, a.y}, {corner.x, corner.y}, {b.x, b.y}}, false, "CL"),
                    circle(d, c)};
     }},
    {"CircleOnTheCornerVertexOfTheFootsPolyline", 0.005, "No.0+10.000",
     [](DrawingBuilder& d) {
       Layout road(0.0, 0.0, 0.3);
       // The polyline starts 20 m before the corner, so counting from there would give
       // No.1+10.000. The expected No.0+10.000 follows because the corner ends the road and the
       // count starts at it.
       const Point a = road.straight(20.0), corner = road.straight(20.0);
       road.turn(0.1 * kPi / 180.0);
       const Point foot = road.straight(10.0), b = road.straight(10.0);
       return Label{leader(d, foot, road.heading()),
                    d.polyline({{a.x, a.y}, {corner.x, corner.y}, {b.x, b.y}}, false, "CL"),
                    circle(d, corner)};
     }},
    {"CornerOnTheFarSideOfTheFoot", 0.005, "No.0+30.000",
     [](DrawingBuilder& d) {
       Layout road(0.0, 0.0, 0.3);
       // The circle at 0 m and the foot at 30 m both lie before the corner at 40 m, so the corner
       // does not prevent the label.
       const Point start = road.here(), a = road.straight(20.0), foot = road.straight(10.0),
                   corner = road.straight(10.0);
       road.turn(0.1 * kPi / 180.0);
       const Point b = road.straight(20.0);
       d.line(start.x, start.y, a.x, a.y, "CL");
       return Label{leader(d, foot, 0.3),
                    d.polyline({{a.x, a.y}, {corner.x, corner.y}, {b.x, b.y}}, false, "CL"),
                    circle(d, start)};
     }},
};

std::string handleText(AcDbObjectId id) {
  char text[24];
  // A 64-bit value has at most 16 hex digits, which fit in the buffer with the NUL.
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(id.handle().value()));
  return text;
}

class RoadCasesTest : public ::testing::TestWithParam<RoadCase> {
 protected:
  static void SetUpTestSuite() {
    std::string reason;
    ASSERT_TRUE(host::loadModule(acrxEntryPoint, DllMain, &reason)) << reason;
  }
  static void TearDownTestSuite() { host::unloadModule(acrxEntryPoint); }
};

TEST_P(RoadCasesTest, LabelMatchesTheLayout) {
  const RoadCase& c = GetParam();
  DrawingBuilder drawing;
  const Label label = c.draw(drawing);
  testing::TempFolder work;
  testing::writeBytes(work.file(testing::kLayerListName), "CL,CL\n");
  char settings[96];
  std::snprintf(settings, sizeof settings, "HYOUJI_KETA,3\nEPS,%f\nSCALE,1.000000\n", c.eps);
  testing::writeBytes(work.file(testing::kSettingsName), settings);
  // One answer per line, in the order leader, road, circle, accept, and then a point 1000 km out
  // on both axes, clear of the drawings.
  const std::string script = "handle:" + handleText(label.leader) +
                             "\nhandle:" + handleText(label.road) +
                             "\nhandle:" + handleText(label.circle) + "\naccept\n-1e9,-1e9\n";
  const host::testing::CommandRun run =
      host::testing::runCommand(drawing.database(), "TAV", script, work.path());
  EXPECT_TRUE(run.faults.empty());
  const std::vector<std::string> texts = testsupport::modelSpaceTexts(drawing.database());
  std::string messages;
  for (const std::string& event : testing::moduleEvents(run.transcript)) {
    // Events starting with '!' are gathered without the mark, to explain a missing label in the
    // failure text below.
    if (!event.empty() && event[0] == '!') messages += " " + event.substr(1);
  }
  if (*c.expected == '\0') {
    EXPECT_TRUE(texts.empty()) << "a label across a real corner: " << texts.front();
  } else {
    // ASSERT rather than EXPECT, since front() below needs an element.
    ASSERT_EQ(texts.size(), 1u) << "no label; messages:" << messages;
    EXPECT_EQ(texts.front(), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Drawings, RoadCasesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RoadCase>& param) {
                           // Case names become test names, so they must be unique and hold just
                           // letters, digits or underscores.
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace tav

// Station marks drawn as blocks: a reference to a block that holds the
// circle gives the circle's centre through the reference's position, scale
// (mirrored by a negative one), rotation and extrusion; TAV's circle pick
// takes such a reference, clicked on the circle it shows.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "command/command_test_support.h"
#include "command/picking.h"
#include "command/station_mark.h"
#include "host/dxf/dxf.h"
#include "host/dxf/dxf_test_support.h"
#include "host/testing/fixture.h"
#include "hostapi/host.h"

namespace tav {
namespace {

using dxftest::PlainTag;
using Tags = std::vector<PlainTag>;

// Wraps the contents in the DXF tags of one block definition with its base point at (bx, by).
// std::to_string writes six decimals, which is exact for the whole and half numbers used in this
// drawing.
Tags block(const std::string& name, double bx, double by, const Tags& contents) {
  Tags tags = {{0, "BLOCK"},
               {8, "0"},
               {2, name},
               {70, "0"},
               {10, std::to_string(bx)},
               {20, std::to_string(by)},
               {30, "0"},
               {3, name}};
  tags.insert(tags.end(), contents.begin(), contents.end());
  tags.push_back({0, "ENDBLK"});
  return tags;
}

Tags circle(double x, double y, double r) {
  return {{0, "CIRCLE"},           {8, "0"},  {10, std::to_string(x)},
          {20, std::to_string(y)}, {30, "0"}, {40, std::to_string(r)}};
}

// One block reference to be written; by default it is unscaled, unturned and upright, so a case
// names only what it changes.
struct InsertSpec {
  std::string name;
  double x, y;
  double sx = 1, sy = 1, rotationDegrees = 0;
  double nx = 0, ny = 0, nz = 1;
};

// Groups 41 and 42 carry the scale, 50 the rotation in degrees and 210 to 230 the extrusion. The
// insertion point is in the reference's own coordinate system, so with an extrusion of (0, 0, -1)
// a position of x = 4000 lies at -4000 in the drawing.
Tags insert(const InsertSpec& s) {
  return {{0, "INSERT"},
          {8, "MARKS"},
          {2, s.name},
          {10, std::to_string(s.x)},
          {20, std::to_string(s.y)},
          {30, "0"},
          {41, std::to_string(s.sx)},
          {42, std::to_string(s.sy)},
          {43, "1"},
          {50, std::to_string(s.rotationDegrees)},
          {210, std::to_string(s.nx)},
          {220, std::to_string(s.ny)},
          {230, std::to_string(s.nz)}};
}

// The expected centre is worked out by hand: scale, turn, then shift. For "scaled and turned" the
// circle at (2, 1) becomes (4, 2) at scale 2, (-2, 4) after 90 degrees, and (1998, 504) once moved
// by (2000, 500).
struct MarkCase {
  const char* what;
  InsertSpec reference;
  int status;
  double cx, cy;  // with kMarkFound
};

constexpr double kCos30 = 0.86602540378443865;

// (2, 1) of block M3 turned by 30 degrees: (2 cos 30 - sin 30, 2 sin 30 + cos 30).
const MarkCase kCases[] = {
    {"circle at the base point", {"M1", 1000, 500}, kMarkFound, 1000, 500},
    {"scaled and turned", {"M3", 2000, 500, 2, 2, 90}, kMarkFound, 1998, 504},
    {"mirrored by a negative scale", {"M3", 3000, 500, -1, 1}, kMarkFound, 2998, 501},
    {"mirrored by its extrusion, turned",
     {"M3", 4000, 500, 1, 1, 30, 0, 0, -1},
     kMarkFound,
     -(4000 + 2 * kCos30 - 0.5),
     500 + 1 + kCos30},
    {"of two circles the one at the base point", {"M2", 5000, 500, 3, 3}, kMarkFound, 5000, 500},
    {"block without a circle", {"M4", 6000, 500}, kMarkBlockNoCircle, 0, 0},
    {"two circles, neither at the base point", {"M5", 7000, 500}, kMarkBlockAmbiguous, 0, 0},
    {"standing out of plan", {"M1", 8000, 500, 1, 1, 0, 1, 0, 0}, kMarkNotInPlan, 0, 0},
    {"block the drawing lacks", {"NOPE", 9000, 500}, kMarkBlockNoCircle, 0, 0},
};

// Builds the whole drawing as DXF text: the blocks, one reference for each row of kCases in the
// same order, then a plain circle and a line. The tests match results to rows by this order.
std::string markDrawing() {
  Tags tags = {{0, "SECTION"}, {2, "BLOCKS"}};
  const Tags blocks[] = {
      block("M1", 0, 0, circle(0, 0, 1)),
      block("M2", 10, 5,
            [] {
              // The circle away from the base point comes first, so code that simply took the
              // first circle of the block would fail.
              Tags t = circle(13, 5, 0.5);
              const Tags base = circle(10, 5, 2);
              t.insert(t.end(), base.begin(), base.end());
              return t;
            }()),
      block("M3", 0, 0, circle(2, 1, 1)),
      block("M4", 0, 0,
            {{0, "LINE"},
             {8, "0"},
             {10, "0"},
             {20, "0"},
             {30, "0"},
             {11, "1"},
             {21, "0"},
             {31, "0"}}),
      block("M5", 0, 0,
            [] {
              // Both circles lie 1 unit from the base point, on opposite sides, so neither can be
              // preferred.
              Tags t = circle(1, 0, 0.5);
              const Tags other = circle(-1, 0, 0.5);
              t.insert(t.end(), other.begin(), other.end());
              return t;
            }()),
  };
  for (const Tags& b : blocks) tags.insert(tags.end(), b.begin(), b.end());
  tags.insert(tags.end(), {{0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}});
  for (const MarkCase& c : kCases) {
    const Tags t = insert(c.reference);
    tags.insert(tags.end(), t.begin(), t.end());
  }
  // The circle and the line follow the references, which puts them at indexes count and count + 1
  // in marks.
  const Tags plain = circle(10000, 500, 1);
  tags.insert(tags.end(), plain.begin(), plain.end());
  tags.insert(tags.end(), {{0, "LINE"},
                           {8, "0"},
                           {10, "11000"},
                           {20, "500"},
                           {30, "0"},
                           {11, "11001"},
                           {21, "500"},
                           {31, "0"}});
  tags.insert(tags.end(), {{0, "ENDSEC"}, {0, "EOF"}});
  return dxftest::dxfText(tags);
}

// What the test commands found.
struct Found {
  int status;
  double cx, cy;
};
// A registered command takes no arguments and returns nothing, so results reach the tests through
// these globals. Each command resets its own at the start, and nothing is left over from an
// earlier run.
std::vector<Found> marks;
Found picked;

// Runs stationMarkCentre on every entity of Model Space and records one result for each, failures
// included, to keep the indexes in step with the drawing.
void markCommand() {
  marks.clear();
  AcDbBlockTable* table = nullptr;
  acdbHostApplicationServices()->workingDatabase()->getSymbolTable(table, AcDb::kForRead);
  AcDbBlockTableRecord* space = nullptr;
  table->getAt(ACDB_MODEL_SPACE, space, AcDb::kForRead);
  table->close();
  AcDbBlockTableRecordIterator* iterator = nullptr;
  space->newIterator(iterator);
  space->close();
  for (; !iterator->done(); iterator->step()) {
    AcDbEntity* entity = nullptr;
    iterator->getEntity(entity, AcDb::kForRead);
    // The -1 values stand for "not written" and differ from every status in StationMarkStatus.
    Found found{-1, -1, -1};
    stationMarkCentre(entity, 0.005, found.cx, found.cy, found.status);
    entity->close();
    marks.push_back(found);
  }
  delete iterator;
}

void pickCommand() {
  picked = {-1, -1, -1};
  int markStatus = -1;
  pickStationCircle("\ncircle", 0.005, picked.cx, picked.cy, picked.status, &markStatus);
  // On failure the mark's own status is reported with 100 added, so it cannot be mistaken for a
  // success: a line, kMarkNotCircle, gives 101.
  if (picked.status != 0) picked.status = 100 + markStatus;
}

// Registers the two commands once for the suite and removes their group afterwards; the drawing is
// read anew for each test.
class StationMarks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(acedRegCmds->addCommand("TAVMARKS", "MARKS", "MARKS", ACRX_CMD_MODAL, markCommand),
              Acad::eOk);
    ASSERT_EQ(
        acedRegCmds->addCommand("TAVMARKS", "PICKMARK", "PICKMARK", ACRX_CMD_MODAL, pickCommand),
        Acad::eOk);
  }
  static void TearDownTestSuite() { acedRegCmds->removeGroup("TAVMARKS"); }
  void SetUp() override {
    drawing_ = host::dxf::readDxf(markDrawing(), "marks.dxf", database_, diagnostics_);
    ASSERT_NE(drawing_, nullptr) << diagnostics_.error;
  }
  // Declared before drawing_, and therefore destroyed after it.
  AcDbDatabase database_;
  host::dxf::Diagnostics diagnostics_;
  std::unique_ptr<host::dxf::Drawing> drawing_;
  testing::TempFolder work_;
};

TEST_F(StationMarks, CentreThroughTheReference) {
  const host::testing::CommandRun run =
      host::testing::runCommand(database_, "MARKS", "", work_.path());
  EXPECT_TRUE(run.faults.empty());
  const std::size_t count = sizeof kCases / sizeof kCases[0];
  // An assertion rather than an expectation, because the checks below index marks up to count + 1.
  ASSERT_EQ(marks.size(), count + 2);
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(kCases[i].what);
    EXPECT_EQ(marks[i].status, kCases[i].status);
    // Without a found mark there is no centre to compare; the zeros in those rows are only
    // fillers.
    if (kCases[i].status != kMarkFound) continue;
    EXPECT_NEAR(marks[i].cx, kCases[i].cx, 1e-9);
    EXPECT_NEAR(marks[i].cy, kCases[i].cy, 1e-9);
  }
  EXPECT_EQ(marks[count].status, kMarkFound);  // a plain circle
  EXPECT_EQ(marks[count].cx, 10000);
  EXPECT_EQ(marks[count + 1].status, kMarkNotCircle);  // a line
}

// The pick radius is far smaller than the distance from the click to the
// reference's insertion point: the reference is found by the circle it shows.
TEST_F(StationMarks, PickedOnTheCircleItShows) {
  // A click typed as the answer to the command's prompt, with the status as pickCommand stores it:
  // 0, or 100 plus the mark's status.
  struct Click {
    const char* what;
    const char* at;
    int status;
    double cx, cy;
  };
  // Each click on a mark lies on the drawn outline, not at the centre. M3 at scale 2 has radius 2,
  // so (2000, 504) is the right-hand end of the circle around (1998, 504). In M2 at scale 3 the
  // smaller circle sits at 5009 with radius 1.5 and is hit at 5010.5, yet the centre returned is
  // that of the circle at the base point.
  const Click clicks[] = {
      {"scaled and turned", "2000,504", 0, 1998, 504},
      {"mirrored by its extrusion", "-4002.2320508,501.8660254", 0, -(4000 + 2 * kCos30 - 0.5),
       500 + 1 + kCos30},
      {"the block's other circle", "5010.5,500", 0, 5000, 500},
      {"no circle in the block", "6000.5,500", 100 + kMarkBlockNoCircle, 0, 0},
      {"a line", "11000.5,500", 100 + kMarkNotCircle, 0, 0},
  };
  for (const Click& c : clicks) {
    SCOPED_TRACE(c.what);
    const host::testing::CommandRun run = host::testing::runCommand(
        database_, "PICKMARK", std::string(c.at) + "\n", work_.path(), 0.01);
    EXPECT_TRUE(run.faults.empty());
    // Stops at the first wrong status and prints the transcript, since the centre would mean
    // nothing then.
    ASSERT_EQ(picked.status, c.status) << run.transcript;
    if (c.status != 0) continue;
    EXPECT_NEAR(picked.cx, c.cx, 1e-6);
    EXPECT_NEAR(picked.cy, c.cy, 1e-6);
  }
}

}  // namespace
}  // namespace tav

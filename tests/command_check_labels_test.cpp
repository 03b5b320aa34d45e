// TAVCHECK end to end through the stand-in host, on generated roads that
// TAVALL labelled: every label ok; after a revision (a station circle moved
// 1.5 m along the road, a stretch of road lengthened with everything beyond
// it moved along), exactly the labels whose truth changed are stale, each
// with the text the construction gives; a deleted leader leaves an orphan,
// a copied text is a duplicate, the labels of another road are that road's;
// the drawing is never changed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/module_entry.h"
#include "command/check_labels.h"
#include "command/command_test_support.h"
#include "host/database/undo.h"
#include "host/dxf/dxf.h"
#include "host/dxf/dxf_test_support.h"
#include "host/dxf/saving.h"
#include "host/testing/fixture.h"
#include "host/text/codepage.h"
#include "tests/support/smooth_curve.h"
#include "tests/support/whole_file.h"
#include "tests/support/written_labels.h"

namespace tav {
namespace {

using host::testing::CommandRun;
using host::testing::DrawingBuilder;
using testing::TempFolder;
using testing::writeBytes;
using testsupport::readBytes;
using Curve = testsupport::SmoothCurve;

constexpr double kPi = 3.14159265358979323846;
constexpr double kStation = 20000.0;  // mm

std::string handleOf(AcDbObjectId id) { return "handle:" + id.handle().toString(); }
std::string hex(AcDbObjectId id) { return id.handle().toString(); }

// The label the construction gives a foot at chainage s with the station
// circles at `circles` (chainages, ascending): the circle behind, its
// number as TAV counts it, the distance in metres to three decimals.
std::string truthText(double s, const std::vector<double>& circles) {
  double behind = circles.front();
  for (double c : circles) {
    if (c <= s) behind = c;
  }
  const int number = static_cast<int>((behind + 1000.0) / kStation);
  char text[64];
  std::snprintf(text, sizeof text, "No.%d+%.3f", number, (s - behind) / 1000.0);
  return text;
}

// A road of straights and curves (radii 40 m to 2 km) 35 km from the
// origin, drawn as lines (some split in two, some drawn backwards),
// two-vertex polylines and arcs on CL; station circles every 20 m on
// STATION; leaders 3 to 6 m out on either side at random chainages (whole
// millimetres and 0.3 mm, so that no truth lies on a rounding tie).
// `longer` lengthens the straight `stretch` by that much: everything beyond
// it moves along, the circles are laid again every 20 m, leaders beyond it
// keep their place on the road (chainage + longer).
struct RoadSpec {
  std::uint32_t seed = 1;
  int stretch = -1;
  double longer = 0.0;
};

struct DrawnLeader {
  double s = 0.0;  // chainage of the foot
  AcDbObjectId id;
};

struct DrawnRoad {
  Curve curve{0.0, 0.0, 0.0};
  AcDbObjectId picked, first;
  std::vector<AcDbObjectId> circleIds;
  std::vector<double> circles;  // chainages
  std::vector<DrawnLeader> leaders;
  double stretchEnd = 0.0;  // chainage where the stretch ended before it was lengthened
};

Curve curveOf(const RoadSpec& spec, double& stretchEnd) {
  std::mt19937 random(spec.seed);
  auto uniform = [&](double a, double b) {
    return a + (b - a) * std::uniform_real_distribution<double>(0.0, 1.0)(random);
  };
  Curve curve(-35250000.0 + uniform(0, 1e6), 12125000.0 + uniform(0, 1e6), uniform(0, 2 * kPi));
  for (int i = 0; i < 5; ++i) {
    double straight = std::floor(uniform(30000.0, 150000.0));
    if (i == spec.stretch) {
      stretchEnd = curve.length() + straight;
      straight += spec.longer;
    }
    curve.addStraight(straight);
    const double radius = std::exp(uniform(std::log(40000.0), std::log(2000000.0)));
    curve.addArc(radius, std::floor(uniform(20000.0, std::min(120000.0, 3.0 * radius))),
                 random() % 2 == 0 ? 1 : -1);
  }
  return curve;
}

DrawnRoad drawRoad(DrawingBuilder& drawing, const RoadSpec& spec) {
  DrawnRoad road;
  road.curve = curveOf(spec, road.stretchEnd);
  const Curve& curve = road.curve;
  std::mt19937 random(spec.seed * 7919u + 1u);
  for (const Curve::Piece& piece : curve.pieces()) {
    const double end = piece.startS + piece.length;
    if (!piece.isArc) {
      std::vector<double> cuts = {piece.startS};
      if (random() % 2 == 0) cuts.push_back(piece.startS + std::floor(piece.length * 0.37));
      cuts.push_back(end);
      for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        Curve::Pose a = curve.at(cuts[i]), b = curve.at(cuts[i + 1]);
        if (random() % 2 == 0) std::swap(a, b);
        const AcDbObjectId id = random() % 3 == 0
                                    ? drawing.polyline({{a.x, a.y}, {b.x, b.y}}, false, "CL")
                                    : drawing.line(a.x, a.y, b.x, b.y, "CL");
        if (road.picked.isNull()) road.picked = id;
      }
    } else {
      const Curve::Point c = Curve::centre(piece);
      const Curve::Pose a = piece.start, b = curve.at(end);
      const double angleA = std::atan2(a.y - c.y, a.x - c.x);
      const double angleB = std::atan2(b.y - c.y, b.x - c.x);
      if (piece.turn > 0) {
        drawing.arc(c.x, c.y, piece.radius, angleA, angleB, "CL");
      } else {
        drawing.arc(c.x, c.y, piece.radius, angleB, angleA, "CL");
      }
    }
  }
  for (double s = 0.0; s <= curve.length(); s += kStation) {
    const Curve::Pose p = curve.at(s);
    road.circleIds.push_back(drawing.circle(p.x, p.y, 1000.0, "STATION"));
    road.circles.push_back(s);
  }
  road.first = road.circleIds.front();
  std::mt19937 places(spec.seed * 104729u + 3u);
  int side = 1;
  const double unshifted = spec.longer > 0.0 ? curve.length() - spec.longer : curve.length();
  for (double s = 0.0; s < unshifted - 1000.0; side = -side) {
    s = std::floor(s + 9000.0 + static_cast<double>(places() % 20000u)) + 0.3;
    if (s >= unshifted - 1000.0) break;
    const double at = spec.longer > 0.0 && s > road.stretchEnd ? s + spec.longer : s;
    const Curve::Pose p = curve.at(at);
    const double nx = -std::sin(p.heading) * side, ny = std::cos(p.heading) * side;
    const double out = 3000.0 + static_cast<double>(places() % 1000u);
    road.leaders.push_back(
        {at, drawing.line(p.x + out * nx, p.y + out * ny, p.x + (out + 3000.0) * nx,
                          p.y + (out + 3000.0) * ny, "LEADER")});
  }
  return road;
}

// A text on 測点 as it stands, read as the host.
using DrawnText = testsupport::WrittenText;

std::vector<DrawnText> textsOf(AcDbDatabase& database) {
  return testsupport::writtenTexts(database);
}

AcDbObjectId addText(DrawingBuilder& drawing, const DrawnText& t, double dx = 0.0,
                     double dy = 0.0) {
  auto* text = new AcDbText();
  text->setTextString(host::text::utf8ToCp932(t.text).c_str());
  text->setHorizontalMode(AcDb::kTextCenter);
  text->setVerticalMode(AcDb::kTextBottom);
  text->setPosition(AcGePoint3d(t.x + dx, t.y + dy, 0.0));
  text->setAlignmentPoint(AcGePoint3d(t.alignX + dx, t.alignY + dy, 0.0));
  text->setRotation(t.rotation);
  text->setHeight(t.height);
  return drawing.add(text, "測点");
}

struct CheckRow {
  std::string leader, label, status, text, oldText, newText, check;
};

class CheckLabelsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string reason;
    ASSERT_TRUE(host::loadModule(acrxEntryPoint, DllMain, &reason)) << reason;
  }
  static void TearDownTestSuite() { host::unloadModule(acrxEntryPoint); }
  void SetUp() override {
    writeBytes(work_.file(testing::kLayerListName),
               host::text::utf8ToCp932("CL,CL\nHIKIDASHI,LEADER\n"));
  }

  CommandRun run(AcDbDatabase& database, const std::string& command, const DrawnRoad& road) {
    CommandRun result = host::testing::runCommand(
        database, command, handleOf(road.picked) + "\n" + handleOf(road.first) + "\n",
        work_.path());
    EXPECT_TRUE(result.faults.empty());
    return result;
  }

  // TAVCHECK's report by text handle; fails the test on a malformed file.
  std::map<std::string, CheckRow> check(AcDbDatabase& database, const DrawnRoad& road,
                                        std::string* transcript = nullptr) {
    std::remove(work_.file("TAVCHECK.csv").c_str());
    const std::vector<DrawnText> before = textsOf(database);
    const std::uint64_t changes = database.undoLog().changes();
    CommandRun result = run(database, "TAVCHECK", road);
    if (transcript != nullptr) *transcript = result.transcript;
    // Nothing in the drawing changes.
    EXPECT_EQ(database.undoLog().changes(), changes);
    EXPECT_EQ(textsOf(database).size(), before.size());
    std::map<std::string, CheckRow> rows;
    const std::optional<std::string> bytes = readBytes(work_.file("TAVCHECK.csv"));
    EXPECT_TRUE(bytes.has_value()) << result.transcript;
    std::istringstream lines(bytes.value_or(""));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line,
              "leader,label,station,plus_m,foot_x,foot_y,near_end_distance,status,circle,"
              "road_element,counted_from_x,counted_from_y,text,old_text,new_text,check");
    while (std::getline(lines, line)) {
      std::vector<std::string> f;
      std::size_t start = 0;
      for (;;) {
        const std::size_t comma = line.find(',', start);
        f.push_back(line.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      EXPECT_EQ(f.size(), 16u) << line;
      f.resize(16);
      rows[f[12]] = {f[0], f[1], f[7], f[12], f[13], f[14], f[15]};
    }
    return rows;
  }

  TempFolder work_;
};

// The leader of each label by its handle, and the truth of every leader
// for the given circles.
std::map<std::string, std::string> truthsByLeader(const DrawnRoad& road,
                                                  const std::vector<double>& circles) {
  std::map<std::string, std::string> truths;
  for (const DrawnLeader& leader : road.leaders)
    truths[hex(leader.id)] = truthText(leader.s, circles);
  return truths;
}

TEST_F(CheckLabelsTest, LabelsTavallWroteAreOkAndAMovedCircleMakesExactlyTheChangedOnesStale) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    DrawingBuilder drawing;
    DrawnRoad road = drawRoad(drawing, {seed});
    run(drawing.database(), "TAVALL", road);
    const std::vector<DrawnText> labels = textsOf(drawing.database());
    ASSERT_EQ(labels.size(), road.leaders.size());
    const auto truths = truthsByLeader(road, road.circles);

    std::string transcript;
    std::map<std::string, CheckRow> rows = check(drawing.database(), road, &transcript);
    ASSERT_EQ(rows.size(), labels.size());
    for (const auto& [handle, row] : rows) {
      EXPECT_EQ(row.check, "ok") << row.oldText;
      EXPECT_EQ(row.oldText, truths.at(row.leader));
      EXPECT_EQ(row.newText, row.oldText);
    }
    char summary[120];
    std::snprintf(summary, sizeof summary,
                  "正しい %zu 件、古い 0 件、引き出し線なし 0 件、ほかの道路 0 件、重複 0 件",
                  labels.size());
    EXPECT_NE(transcript.find(summary), std::string::npos) << transcript;

    // A station circle in the middle moved 1.5 m along the road.
    // (One past the middle with a leader counted from it.)
    std::size_t moved = road.circles.size() / 2;
    const auto counted = [&](std::size_t k) {
      for (const DrawnLeader& leader : road.leaders) {
        if (leader.s >= road.circles[k] && leader.s < road.circles[k] + kStation) return true;
      }
      return false;
    };
    while (moved + 1 < road.circles.size() && !counted(moved)) ++moved;
    {
      HostAccess access;
      const Curve::Pose p = road.curve.at(road.circles[moved] + 1500.0);
      static_cast<AcDbCircle*>(road.circleIds[moved].hostObject())
          ->setCenter(AcGePoint3d(p.x, p.y, 0.0));
    }
    std::vector<double> circles = road.circles;
    circles[moved] += 1500.0;
    const auto revised = truthsByLeader(road, circles);
    rows = check(drawing.database(), road, &transcript);
    ASSERT_EQ(rows.size(), labels.size());
    std::size_t stale = 0;
    for (const auto& [handle, row] : rows) {
      const bool changed = truths.at(row.leader) != revised.at(row.leader);
      EXPECT_EQ(row.check, changed ? "stale" : "ok")
          << row.oldText << " " << revised.at(row.leader);
      EXPECT_EQ(row.newText, revised.at(row.leader));
      if (changed) {
        ++stale;
        // Counted from the moved circle, a label moved back by 1.5 m;
        // counted now from the circle before it, by nothing.
        double s = 0.0;
        for (const DrawnLeader& leader : road.leaders) {
          if (hex(leader.id) == row.leader) s = leader.s;
        }
        const char* by = s >= circles[moved] ? "-1.500" : "+0.000";
        EXPECT_NE(transcript.find("stale " + handle + " " + row.oldText + " -> " + row.newText +
                                  " (道路に沿って " + by + " m)"),
                  std::string::npos)
            << transcript;
      }
    }
    EXPECT_GT(stale, 0u);
  }
}

Curve::Point midpointOf(AcDbDatabase&, AcDbObjectId id) {
  HostAccess access;
  const auto* line = static_cast<const AcDbLine*>(id.hostObject());
  return {(line->startPoint().x + line->endPoint().x) / 2,
          (line->startPoint().y + line->endPoint().y) / 2};
}

// The road lengthened by 0.8 m at the end of its third straight, everything
// beyond moved along with it and the circles laid again: the labels copied
// from the first drawing (moved along with their leaders) are stale exactly
// where the construction's text changed.
TEST_F(CheckLabelsTest, ALengthenedStretchMakesStaleExactlyTheLabelsWhoseTruthChanged) {
  for (std::uint32_t seed : {5u, 6u}) {
    SCOPED_TRACE(seed);
    DrawingBuilder original;
    const DrawnRoad a = drawRoad(original, {seed});
    run(original.database(), "TAVALL", a);
    const RoadSpec spec{seed, 2, 800.0};
    DrawingBuilder revised;
    const DrawnRoad b = drawRoad(revised, spec);
    ASSERT_EQ(a.leaders.size(), b.leaders.size());
    const double heading = b.curve.pieces()[4].start.heading;
    std::map<std::string, std::size_t> leaderOfText;  // in the revised drawing
    for (const DrawnText& label : textsOf(original.database())) {
      for (std::size_t j = 0; j < a.leaders.size(); ++j) {
        const Curve::Point m = midpointOf(original.database(), a.leaders[j].id);
        if (std::hypot(m.x - label.alignX, m.y - label.alignY) > 1e-6) continue;
        const bool beyond = a.leaders[j].s > b.stretchEnd;
        const AcDbObjectId copy = addText(revised, label, beyond ? 800.0 * std::cos(heading) : 0.0,
                                          beyond ? 800.0 * std::sin(heading) : 0.0);
        leaderOfText[hex(copy)] = j;
      }
    }
    ASSERT_EQ(leaderOfText.size(), a.leaders.size());
    const std::map<std::string, CheckRow> rows = check(revised.database(), b);
    ASSERT_EQ(rows.size(), a.leaders.size());
    std::size_t stale = 0, ok = 0;
    for (const auto& [handle, row] : rows) {
      const std::size_t j = leaderOfText.at(handle);
      EXPECT_EQ(row.leader, hex(b.leaders[j].id));
      const std::string before = truthText(a.leaders[j].s, a.circles);
      const std::string after = truthText(b.leaders[j].s, b.circles);
      EXPECT_EQ(row.oldText, before);
      EXPECT_EQ(row.newText, after);
      EXPECT_EQ(row.check, before != after ? "stale" : "ok") << before << " -> " << after;
      (before != after ? stale : ok) += 1;
    }
    EXPECT_GT(stale, 0u);
    EXPECT_GT(ok, 0u);
  }
}

// A deleted leader leaves its text an orphan; a copied text is a
// duplicate of the label its leader has; a text moved off its leader's
// line is stale with the same string, one moved along it is not.
TEST_F(CheckLabelsTest, DeletedLeaderCopiedTextAndMovedTextAreNamed) {
  DrawingBuilder drawing;
  const DrawnRoad road = drawRoad(drawing, {7});
  run(drawing.database(), "TAVALL", road);
  const std::vector<DrawnText> labels = textsOf(drawing.database());
  ASSERT_GE(labels.size(), 6u);
  const DrawnText& orphaned = labels[1];
  const DrawnText& copied = labels[3];
  const DrawnText& shifted = labels[5];
  const DrawnText& alongLine = labels[4];
  {
    HostAccess access;
    for (const DrawnLeader& leader : road.leaders) {
      const Curve::Point m = midpointOf(drawing.database(), leader.id);
      if (std::hypot(m.x - orphaned.alignX, m.y - orphaned.alignY) < 1e-6) {
        leader.id.hostObject()->erase();
      }
    }
    // Off the leader's line by 10 mm.
    static_cast<AcDbText*>(shifted.id.hostObject())
        ->setPosition(AcGePoint3d(shifted.x + 10.0 * std::sin(shifted.rotation),
                                  shifted.y - 10.0 * std::cos(shifted.rotation), 0.0));
    // Along it, where TAV puts a text the user clicks there: still right.
    static_cast<AcDbText*>(alongLine.id.hostObject())
        ->setPosition(AcGePoint3d((alongLine.x + alongLine.alignX) / 2,
                                  (alongLine.y + alongLine.alignY) / 2, 0.0));
  }
  const AcDbObjectId copy = addText(drawing, copied);
  std::string transcript;
  const std::map<std::string, CheckRow> rows = check(drawing.database(), road, &transcript);
  ASSERT_EQ(rows.size(), labels.size() + 1);
  for (const auto& [handle, row] : rows) {
    std::string expected = "ok";
    if (handle == hex(orphaned.id)) expected = "orphan";
    if (handle == hex(copy)) expected = "duplicate";
    if (handle == hex(shifted.id)) expected = "stale";
    EXPECT_EQ(row.check, expected) << handle << " " << row.oldText;
  }
  EXPECT_EQ(rows.at(hex(orphaned.id)).leader, "");
  EXPECT_EQ(rows.at(hex(shifted.id)).newText, shifted.text);
  EXPECT_EQ(rows.at(hex(copy)).leader, rows.at(hex(copied.id)).leader);
  EXPECT_NE(transcript.find("orphan " + hex(orphaned.id) + " " + orphaned.text +
                            " (引き出し線がありません)"),
            std::string::npos)
      << transcript;
  EXPECT_NE(transcript.find("duplicate " + hex(copy) + " " + copied.text + " (引き出し線 " +
                            rows.at(hex(copied.id)).leader + " には文字 " + hex(copied.id) +
                            " もあります)"),
            std::string::npos)
      << transcript;
  EXPECT_NE(
      transcript.find("正しい " + std::to_string(labels.size() - 2) +
                      " 件、古い 1 件、引き出し線なし 1 件、ほかの道路 0 件、重複 1 件 (文字 " +
                      std::to_string(labels.size() + 1) + " 個)"),
      std::string::npos)
      << transcript;
}

// Two parallel roads 30 m apart, each labelled by TAVALL: checking the
// first names the second's labels as another road's, leaves a label 2 km
// away out (with its leader or without), and adds no layer to a drawing
// that has none.
TEST_F(CheckLabelsTest, AnotherRoadsLabelsAreThatRoadsAndAFarOneIsLeftOut) {
  DrawingBuilder drawing;
  DrawnRoad a, b;
  a.picked = drawing.line(0.0, 0.0, 200000.0, 0.0, "CL");
  b.picked = drawing.line(200000.0, 30000.0, 0.0, 30000.0, "CL");
  for (int k = 0; k <= 10; ++k) {
    const AcDbObjectId ca = drawing.circle(k * kStation, 0.0, 500.0, "STATION");
    const AcDbObjectId cb = drawing.circle(k * kStation, 30000.0, 500.0, "STATION");
    if (k == 0) {
      a.first = ca;
      b.first = cb;
    }
  }
  // No 測点 layer yet: TAVCHECK does not add one.
  std::string transcript;
  check(drawing.database(), a, &transcript);
  EXPECT_NE(transcript.find("測点の文字 0 個を照合します"), std::string::npos) << transcript;

  drawing.line(35000.0, -3000.0, 35000.0, -6000.0, "LEADER");
  drawing.line(151000.0, 3000.0, 151000.0, 6000.0, "LEADER");
  drawing.line(47000.0, 33000.0, 47000.0, 36000.0, "LEADER");
  drawing.line(60000.0, 2000000.0, 60000.0, 2003000.0, "LEADER");
  run(drawing.database(), "TAVALL", a);
  run(drawing.database(), "TAVALL", b);
  // The far leader's label, drawn by hand.
  DrawnText far{AcDbObjectId(), "No.3+0.000", 60000.0, 2003000.0,
                60000.0,        2001500.0,    kPi / 2, 500.0};
  addText(drawing, far);
  // A text with no leader that far away is no orphan of this road either.
  addText(drawing,
          {AcDbObjectId(), "No.9+0.000", 60000.0, 2010000.0, 60000.0, 2010000.0, 0.0, 500.0});
  const std::vector<DrawnText> labels = textsOf(drawing.database());
  ASSERT_EQ(labels.size(), 5u);
  std::map<std::string, CheckRow> rows = check(drawing.database(), a, &transcript);
  ASSERT_EQ(rows.size(), 3u) << transcript;
  EXPECT_EQ(rows.at(hex(labels[0].id)).check, "ok");
  EXPECT_EQ(rows.at(hex(labels[1].id)).check, "ok");
  EXPECT_EQ(rows.at(hex(labels[2].id)).check, "other road");
  EXPECT_EQ(rows.at(hex(labels[2].id)).status, "another road is nearer");
  rows = check(drawing.database(), b);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows.at(hex(labels[2].id)).check, "ok");
}

// Moves station circle k of the road `by` along it.
void moveCircle(const DrawnRoad& road, std::size_t k, double by) {
  HostAccess access;
  const Curve::Pose p = road.curve.at(road.circles[k] + by);
  static_cast<AcDbCircle*>(road.circleIds[k].hostObject())->setCenter(AcGePoint3d(p.x, p.y, 0.0));
}

// The circle one past the middle that has a leader counted from it.
std::size_t circleWithALeader(const DrawnRoad& road) {
  for (std::size_t k = road.circles.size() / 2; k + 1 < road.circles.size(); ++k) {
    for (const DrawnLeader& leader : road.leaders) {
      if (leader.s >= road.circles[k] && leader.s < road.circles[k] + kStation) return k;
    }
  }
  return road.circles.size() / 2;
}

bool sameText(const DrawnText& a, const DrawnText& b) {
  return a.id == b.id && a.text == b.text && a.x == b.x && a.y == b.y && a.alignX == b.alignX &&
         a.alignY == b.alignY && a.rotation == b.rotation;
}

// TAVALL on a road whose circle moved: asked, it keeps the stale labels by
// default and rewrites them in place when told; each rewritten text is the
// one a fresh TAVALL writes on the revised road, TAVCHECK then says ok
// everywhere, and one undo puts every text back as it was.
TEST_F(CheckLabelsTest, RefreshRewritesStaleLabelsInPlaceAsAFreshTavallWritesThemInOneUndoStep) {
  for (std::uint32_t seed : {1u, 2u}) {
    SCOPED_TRACE(seed);
    DrawingBuilder drawing;
    const DrawnRoad road = drawRoad(drawing, {seed});
    run(drawing.database(), "TAVALL", road);
    const std::size_t moved = circleWithALeader(road);
    moveCircle(road, moved, 1500.0);
    const std::vector<DrawnText> before = textsOf(drawing.database());
    std::size_t stale = 0;
    for (const auto& [handle, row] : check(drawing.database(), road)) stale += row.check == "stale";
    ASSERT_GT(stale, 0u);
    const std::string question =
        "古くなった測点の記入が " + std::to_string(stale) + " 件あります。";

    // Enter, 0, Esc: nothing is rewritten (a number out of range is asked again).
    for (const char* answer : {"", "0", "7\n0", "ESC"}) {
      SCOPED_TRACE(answer);
      const std::string script =
          handleOf(road.picked) + "\n" + handleOf(road.first) + "\n" + answer + "\n";
      CommandRun kept =
          host::testing::runCommand(drawing.database(), "TAVALL", script, work_.path());
      EXPECT_NE(kept.transcript.find(question), std::string::npos) << kept.transcript;
      const std::vector<DrawnText> after = textsOf(drawing.database());
      ASSERT_EQ(after.size(), before.size());
      for (std::size_t i = 0; i < after.size(); ++i)
        EXPECT_TRUE(sameText(after[i], before[i])) << i;
    }

    const int steps = host::undo::undoSteps(drawing.database());
    const std::string script = handleOf(road.picked) + "\n" + handleOf(road.first) + "\n1\n";
    CommandRun refreshed =
        host::testing::runCommand(drawing.database(), "TAVALL", script, work_.path());
    EXPECT_TRUE(refreshed.faults.empty());
    EXPECT_NE(refreshed.transcript.find("書き直し " + std::to_string(stale) + " 件"),
              std::string::npos)
        << refreshed.transcript;
    EXPECT_NE(refreshed.transcript.find("記入 0 件"), std::string::npos) << refreshed.transcript;
    EXPECT_EQ(host::undo::undoSteps(drawing.database()), steps + 1);
    const std::vector<DrawnText> after = textsOf(drawing.database());
    ASSERT_EQ(after.size(), before.size());

    // A fresh TAVALL on the revised road, with no labels yet.
    DrawingBuilder fresh;
    const DrawnRoad again = drawRoad(fresh, {seed});
    moveCircle(again, moved, 1500.0);
    run(fresh.database(), "TAVALL", again);
    const std::vector<DrawnText> truth = textsOf(fresh.database());
    ASSERT_EQ(truth.size(), after.size());
    std::size_t rewritten = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].id, before[i].id);  // in place: the same handle
      const DrawnText* expected = nullptr;
      for (const DrawnText& t : truth) {
        if (t.alignX == after[i].alignX && t.alignY == after[i].alignY) expected = &t;
      }
      ASSERT_NE(expected, nullptr) << after[i].text;
      EXPECT_EQ(after[i].text, expected->text);
      EXPECT_EQ(after[i].x, expected->x);
      EXPECT_EQ(after[i].y, expected->y);
      EXPECT_EQ(after[i].rotation, expected->rotation);
      rewritten += after[i].text != before[i].text;
    }
    EXPECT_EQ(rewritten, stale);

    // One undo takes the whole refresh back, redo brings it again (before
    // the next command, which starts its own undo list).
    EXPECT_EQ(host::undo::undo(drawing.database(), 1), 1);
    const std::vector<DrawnText> undone = textsOf(drawing.database());
    ASSERT_EQ(undone.size(), before.size());
    for (std::size_t i = 0; i < undone.size(); ++i)
      EXPECT_TRUE(sameText(undone[i], before[i])) << i;
    EXPECT_EQ(host::undo::redo(drawing.database(), 1), 1);
    const std::vector<DrawnText> redone = textsOf(drawing.database());
    for (std::size_t i = 0; i < redone.size(); ++i) EXPECT_TRUE(sameText(redone[i], after[i])) << i;

    for (const auto& [handle, row] : check(drawing.database(), road))
      EXPECT_EQ(row.check, "ok") << row.oldText;
  }
}

// A label read from a file, rewritten: the save writes it in its place,
// as the first save wrote it; after U the drawing saves byte for byte as it
// was read.
TEST_F(CheckLabelsTest, ARewrittenTextOfTheFileIsSavedInPlaceAndUndoSavesTheFileAsRead) {
  writeBytes(work_.file(testing::kLayerListName),
             host::text::utf8ToCp932("CL,道路中心\nHIKIDASHI,引出線\n"));
  const std::optional<std::string> example =
      readBytes(dxftest::sourceDir() + "/examples/road/road.dxf");
  ASSERT_TRUE(example.has_value());
  DrawnRoad picks;
  std::string labelled;
  {
    AcDbDatabase database;
    host::dxf::Diagnostics diagnostics;
    auto drawing = host::dxf::readDxf(*example, "road.dxf", database, diagnostics);
    ASSERT_NE(drawing, nullptr) << diagnostics.error;
    CommandRun result =
        host::testing::runCommand(database, "TAVALL", "49500,0\n0,-500\n", work_.path());
    ASSERT_NE(result.transcript.find("記入 7 件"), std::string::npos) << result.transcript;
    labelled = host::dxf::writeDxf(*drawing, database);
  }
  const std::string right = "\nNo.4+15.000\n";
  ASSERT_EQ(labelled.find(right), labelled.rfind(right));
  std::string misread = labelled;
  misread.replace(misread.find(right), right.size(), "\nNo.4+14.000\n");
  const std::string path = work_.file("road.dxf");
  writeBytes(path, misread);
  AcDbDatabase database;
  host::dxf::Diagnostics diagnostics;
  auto drawing = host::dxf::loadDxfFile(path, database, diagnostics);
  ASSERT_NE(drawing, nullptr) << diagnostics.error;
  EXPECT_EQ(host::dxf::writeDxf(*drawing, database), misread);
  host::dxf::DrawingSaver saver(*drawing, database, path, std::nullopt);
  CommandRun result =
      host::testing::runCommand(database, "TAVALL", "49500,0\n0,-500\n1\n", work_.path());
  EXPECT_NE(result.transcript.find("No.4+14.000 を No.4+15.000 に書き直しました"),
            std::string::npos)
      << result.transcript;
  EXPECT_EQ(host::dxf::writeDxf(*drawing, database), labelled);
  EXPECT_EQ(host::dxf::countAdditions(database).changedTexts, 1);
  // The rewritten label is work to save: End asks about it.
  EXPECT_EQ(saver.unsavedLabels(), 1);
  const host::dxf::RuleSave saved = saver.save();
  ASSERT_TRUE(saved.written) << saved.message;
  EXPECT_NE(saved.message.find("0 labels added, 1 rewritten"), std::string::npos) << saved.message;
  EXPECT_EQ(readBytes(path), labelled);
  EXPECT_EQ(saver.unsavedLabels(), 0);
  EXPECT_EQ(host::undo::undo(database, 1), 1);
  EXPECT_EQ(saver.unsavedLabels(), 1);
  EXPECT_EQ(host::dxf::writeDxf(*drawing, database), misread);
  EXPECT_EQ(host::dxf::countAdditions(database).changedTexts, 0);
}

// The parts of a label as the check reads them; a text of another form is
// no label.
TEST(StationLabelParse, ReadsNumberDistanceAndDecimals) {
  struct Case {
    const char* text;
    bool parses;
    int station, decimals;
    double metres;
  };
  const Case cases[] = {
      {"No.12+3.456", true, 12, 3, 3.456},
      {"No.0+0", true, 0, 0, 0.0},
      {"No.3+-0.25", true, 3, 2, -0.25},
      {"No.9999+19.99999", true, 9999, 5, 19.99999},
      {"No.12+3.", false, 0, 0, 0},
      {"No.+3.4", false, 0, 0, 0},
      {"No.1+3.4 ", false, 0, 0, 0},
      {"BP No.1+3", false, 0, 0, 0},
      {"No.1", false, 0, 0, 0},
      {"No.1+x", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int station = -1, decimals = -1;
    double metres = -1.0;
    EXPECT_EQ(parseStationLabel(c.text, station, metres, decimals), c.parses) << c.text;
    if (!c.parses) continue;
    EXPECT_EQ(station, c.station) << c.text;
    EXPECT_EQ(decimals, c.decimals) << c.text;
    EXPECT_DOUBLE_EQ(metres, c.metres) << c.text;
  }
}

}  // namespace
}  // namespace tav

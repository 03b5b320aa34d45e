// TAV says why it refuses a road centre or a circle: the circle's distance
// from the road with the tolerance and its file, a layer that differs from
// the road-centre layer only in letter case (still refused), the kind of an
// element it does not take; and a station mark drawn as a block labels like
// its circle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/module_entry.h"
#include "command/command_test_support.h"
#include "command/refusal_reasons.h"
#include "host/dxf/dxf.h"
#include "host/dxf/dxf_test_support.h"
#include "host/testing/fixture.h"
#include "host/text/codepage.h"
#include "tests/support/written_labels.h"

namespace tav {
namespace {

using Events = std::vector<std::string>;
using dxftest::PlainTag;

const char kDefaultSettings[] = "HYOUJI_KETA,3\nEPS,0.005000\nSCALE,1.000000\n";

std::string joinLines(const std::vector<std::string>& lines) {
  std::string script;
  for (const std::string& line : lines) script += line + "\n";
  return script;
}

class Refusals : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string reason;
    ASSERT_TRUE(host::loadModule(acrxEntryPoint, DllMain, &reason)) << reason;
  }
  static void TearDownTestSuite() { host::unloadModule(acrxEntryPoint); }

  void SetUp() override {
    testing::writeBytes(work_.file(testing::kLayerListName),
                        host::text::utf8ToCp932("CL,Road_CL\n"));
    testing::writeBytes(work_.file(testing::kSettingsName), kDefaultSettings);
  }
  Events run(AcDbDatabase& database, const std::vector<std::string>& script) {
    const host::testing::CommandRun result =
        host::testing::runCommand(database, "TAV", joinLines(script), work_.path(), 5.0);
    EXPECT_TRUE(result.faults.empty());
    return testing::moduleEvents(result.transcript);
  }
  testing::TempFolder work_;
};

TEST_F(Refusals, TheReasonFollowsTheMessage) {
  host::testing::DrawingBuilder drawing;
  drawing.line(0, 0, 100000, 0, "Road_CL");
  drawing.line(33456, 0, 33456, 5000);             // the leader
  drawing.circle(20000, 0.006, 500);               // 0.006 off, EPS 0.005
  drawing.line(0, 1000, 100000, 1000, "ROAD_CL");  // the layer in other letter case
  auto* spline = new AcDbGenericEntity;
  spline->typeName = "SPLINE";
  spline->planPaths = {{AcGePoint2d(0, 2000), AcGePoint2d(100000, 2000)}};
  drawing.add(spline, "Road_CL");
  struct Case {
    const char* what;
    std::vector<std::string> script;
    Events events;
  };
  const Case cases[] = {
      {"a circle just off the road",
       {"33456,4000", "10000,0", "20000,500.006", "2", "ESC"},
       {"leader", "road", "circle",
        "!円が道路中心上にありません。円の中心は道路中心から0.006の位置にあります(許容差EPS 0.005、C:\\work\\TAV.envで設定)。",
        "goback", "leader"}},
      {"a layer differing only in case",
       {"33456,4000", "10000,1000", "ESC"},
       {"leader", "road",
        "!道路中心ではありません。要素のレイヤ[ROAD_CL]は道路中心のレイヤ[Road_CL](C:\\work\\レイヤ名一覧.csvで指定)と大文字・小文字だけが違います。",
        "leader"}},
      {"a spline on the road-centre layer",
       {"33456,4000", "10000,2000", "ESC"},
       {"leader", "road",
        "!道路中心として許されない種類の要素を指定しました。(SPLINE: 道路中心には線分、円弧、ポリラインが使えます)",
        "leader"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run(drawing.database(), c.script), c.events);
  }
  EXPECT_TRUE(testsupport::modelSpaceTexts(drawing.database()).empty());
}

// The road's start drawn as a spline (or a 3D polyline) the command cannot
// follow: the count starts at its end, 40 m along, and the message says so
// before the dialog; the number is the one counted from there.
TEST_F(Refusals, ACountStoppedByACurveItCannotFollowSaysWhere) {
  // 0: a spline, 1: a 3D polyline, both before the line that carries foot
  // and circle; 2: a spline, then a line, then the line of foot and circle.
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind == 0 ? "spline" : kind == 1 ? "3D polyline" : "spline, two lines");
    host::testing::DrawingBuilder drawing;
    if (kind == 2) {
      auto* spline = new AcDbSpline;
      spline->path = {AcGePoint2d(0, 0), AcGePoint2d(20000, 0), AcGePoint2d(40000, 0)};
      drawing.add(spline, "Road_CL");
      drawing.line(60000, 0, 40000, 0, "Road_CL");  // drawn backwards
      drawing.line(60000, 0, 120000, 0, "Road_CL");
      drawing.line(93456, 0, 93456, 5000);
      drawing.circle(80000, 0, 500);
      EXPECT_EQ(
          run(drawing.database(),
              {"93456,4000", "110000,0", "80000,500", "accept", "90000,3000", "ESC"}),
          (Events{
              "leader", "road", "circle",
              "!測点番号は(40000.000, 0.000)から数えています。道路中心はそこでSPLINEにつながっていますが、この種類の要素はたどれません。",
              "point", "leader"}));
      EXPECT_EQ(testsupport::modelSpaceTexts(drawing.database()),
                std::vector<std::string>{"No.2+13.456"});
      continue;
    }
    if (kind == 0) {
      auto* spline = new AcDbSpline;
      spline->path = {AcGePoint2d(0, 0), AcGePoint2d(20000, 0), AcGePoint2d(40000, 0)};
      drawing.add(spline, "Road_CL");
    } else {
      auto* polyline = new AcDb3dPolyline;
      polyline->vertices = {AcGePoint3d(0, 0, 5), AcGePoint3d(40000, 0, 7)};
      drawing.add(polyline, "Road_CL");
    }
    drawing.line(40000, 0, 100000, 0, "Road_CL");
    drawing.line(73456, 0, 73456, 5000);
    drawing.circle(60000, 0, 500);
    const std::string kindText = kind == 0 ? "SPLINE" : "3Dポリライン";
    EXPECT_EQ(run(drawing.database(),
                  {"73456,4000", "50000,0", "60000,500", "accept", "70000,3000", "ESC"}),
              (Events{"leader", "road", "circle",
                      "!測点番号は(40000.000, 0.000)から数えています。道路中心はそこで" + kindText +
                          "につながっていますが、この種類の要素はたどれません。",
                      "point", "leader"}));
    EXPECT_EQ(testsupport::modelSpaceTexts(drawing.database()),
              std::vector<std::string>{"No.1+13.456"});
  }
}

// Only ASCII letters fold: ア (0x83 0x41) and ャ (0x83 0x61) differ in a
// second byte that looks like A and a, and are different characters.
TEST(LayerCase, OnlyAsciiLettersFold) {
  struct Case {
    const char* a;
    const char* b;
    bool onlyCase;
  };
  const Case cases[] = {
      {"Road_CL", "ROAD_cl", true},
      {"Road_CL", "Road_CL", false},
      {"Road_CL", "Road_CL2", false},
      {"\x95\x5c"
       "A",
       "\x95\x5c"
       "a",
       true},                           // 表A, 表a
      {"\x83\x41", "\x83\x61", false},  // ア, ャ
      {"", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(layersDifferOnlyInCase(c.a, c.b), c.onlyCase) << c.a << " / " << c.b;
}

// The road along x, the station circle at 20 m drawn as a block reference:
// the block's circle sits 1 m off its base point, the reference is scaled
// by -2 in x (mirrored) and turned by 90 degrees, placed so that the circle
// lands on the road at 20 m.
TEST_F(Refusals, AStationMarkDrawnAsABlockLabelsLikeItsCircle) {
  // Block circle (1000, 0) -> scaled (-2000, 0) -> turned 90 degrees (0, -2000):
  // the reference at (20000, 2000) puts it at (20000, 0).
  const std::string dxf = dxftest::dxfText({
      {0, "SECTION"}, {2, "BLOCKS"},   {0, "BLOCK"}, {8, "0"},       {2, "STA"},    {70, "0"},
      {10, "0"},      {20, "0"},       {30, "0"},    {3, "STA"},     {0, "CIRCLE"}, {8, "0"},
      {10, "1000"},   {20, "0"},       {30, "0"},    {40, "250"},    {0, "ENDBLK"}, {0, "ENDSEC"},
      {0, "SECTION"}, {2, "ENTITIES"}, {0, "LINE"},  {8, "Road_CL"}, {10, "0"},     {20, "0"},
      {30, "0"},      {11, "100000"},  {21, "0"},    {31, "0"},      {0, "LINE"},   {8, "0"},
      {10, "33456"},  {20, "0"},       {30, "0"},    {11, "33456"},  {21, "5000"},  {31, "0"},
      {0, "INSERT"},  {8, "0"},        {2, "STA"},   {10, "20000"},  {20, "2000"},  {30, "0"},
      {41, "-2"},     {42, "2"},       {50, "90"},   {0, "ENDSEC"},  {0, "EOF"},
  });
  AcDbDatabase database;
  host::dxf::Diagnostics diagnostics;
  auto drawing = host::dxf::readDxf(dxf, "block-mark.dxf", database, diagnostics);
  ASSERT_NE(drawing, nullptr) << diagnostics.error;
  // Picked on the circle it shows (radius 500 drawn), 2 m from the
  // reference's insertion point.
  const Events events =
      run(database, {"33456,4000", "10000,0", "20000,500", "accept", "30000,3000", "ESC"});
  EXPECT_EQ(events, (Events{"leader", "road", "circle", "point", "leader"}));
  EXPECT_EQ(testsupport::modelSpaceTexts(database), std::vector<std::string>{"No.1+13.456"});
}

}  // namespace
}  // namespace tav

// The label layer and the label itself, read back from the drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "command/station_label.h"
#include "host/database/entities.h"
#include "host/testing/fixture.h"
#include "host/text/codepage.h"

namespace tav {
namespace {

// Expected rotation for vertical leaders, where the slope has a zero divisor and only its sign is
// left.
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kQuarterPi = 0.7853981633974483;

// Values copied out of one AcDbText, so a test can compare them after the entity is closed.
// Strings are held as UTF-8 to match the literals in this source.
struct TextRead {
  std::string utf8;
  double x, y, z;
  double alignX, alignY;
  double height;
  double rotation;
  std::string layerUtf8;
};

// Gives the texts of Model Space in entity order and skips every other kind of entity. The result
// is also empty when Model Space cannot be opened, so tests that index into it assert the size
// first.
std::vector<TextRead> labelsIn(AcDbDatabase& database) {
  std::vector<TextRead> texts;
  AcDbObject* object = nullptr;
  if (acdbOpenObject(object, database.modelSpaceId(), AcDb::kForRead) != Acad::eOk) return texts;
  // The ids are copied, so the block record can be closed before the entities are opened one by
  // one.
  const std::vector<AcDbObjectId> ids = static_cast<AcDbBlockTableRecord*>(object)->entityIds();
  object->close();
  for (AcDbObjectId id : ids) {
    AcDbEntity* entity = nullptr;
    if (acdbOpenAcDbEntity(entity, id, AcDb::kForRead) != Acad::eOk) continue;
    if (entity->isKindOf(AcDbText::desc())) {
      auto* text = static_cast<AcDbText*>(entity);
      texts.push_back({host::text::cp932ToUtf8(text->textString()), text->position().x,
                       text->position().y, text->position().z, text->alignmentPoint().x,
                       text->alignmentPoint().y, text->height(), text->rotation(),
                       host::text::cp932ToUtf8(text->layer())});
    }
    entity->close();
  }
  return texts;
}

// Layer names of the drawing, in table order.
std::vector<std::string> layerNames(AcDbDatabase& database) {
  std::vector<std::string> names;
  AcDbLayerTable* table = nullptr;
  if (database.getLayerTable(table, AcDb::kForRead) != Acad::eOk) return names;
  // Each record is closed again before the next one is opened; the table stays open until the loop
  // has ended.
  for (AcDbObjectId id : table->recordIds()) {
    AcDbObject* object = nullptr;
    if (acdbOpenObject(object, id, AcDb::kForRead) != Acad::eOk) continue;
    std::string name;
    static_cast<AcDbLayerTableRecord*>(object)->getName(name);
    names.push_back(host::text::cp932ToUtf8(name));
    object->close();
  }
  table->close();
  return names;
}

// Gives each test a drawing of its own and makes it the working database, because the label
// functions take no database argument and write to the working one.
class LabelTest : public ::testing::Test {
 protected:
  void SetUp() override { acdbHostApplicationServices()->setWorkingDatabase(&drawing_.database()); }
  void TearDown() override {
    std::vector<std::string> report;
    // The ledger is checked while the drawing is still the working database; its report lines are
    // printed only on failure.
    EXPECT_TRUE(drawing_.database().checkLedger(&report)) << ::testing::PrintToString(report);
    // drawing_ is destroyed with the fixture right after this, so the host must not go on pointing
    // at its database.
    acdbHostApplicationServices()->setWorkingDatabase(nullptr);
  }
  AcDbDatabase& database() { return drawing_.database(); }
  host::testing::DrawingBuilder drawing_;
};

TEST_F(LabelTest, MissingLayerIsAddedOnce) {
  // A layer whose name merely begins with the wanted one must not count as a match. The second
  // call then has to find the layer that the first call added.
  drawing_.layer("測点A");
  ensureStationLayer();
  ensureStationLayer();
  EXPECT_EQ(layerNames(database()), (std::vector<std::string>{"0", "測点A", "測点"}));
}

TEST_F(LabelTest, ExistingLayerIsLeftAsItIs) {
  // The layer starts switched off, so a call that reset an existing layer would show up in isOff
  // below.
  AcDbObjectId layer = drawing_.layer("測点", /*off=*/true);
  ensureStationLayer();
  EXPECT_EQ(layerNames(database()), (std::vector<std::string>{"0", "測点"}));
  AcDbObject* object = nullptr;
  ASSERT_EQ(acdbOpenObject(object, layer, AcDb::kForRead), Acad::eOk);
  EXPECT_TRUE(static_cast<AcDbLayerTableRecord*>(object)->isOff());
  object->close();
}

// Labels go onto the layer the command makes sure of at its start.
class StationLayerTest : public LabelTest {
 protected:
  void SetUp() override {
    // The base SetUp has to come first: ensureStationLayer works on the working database, which is
    // set there.
    LabelTest::SetUp();
    ensureStationLayer();
  }
};

// plusDistance is in drawing units and the expected text in metres: 3456 at scale 0.1 gives 3456 /
// 0.1 * 0.001 = 34.56, written as 34.560 with three decimals.
struct DistanceCase {
  double plusDistance;
  double scale;
  int digits;
  const char* text;
};

class LabelDistanceTest : public StationLayerTest,
                          public ::testing::WithParamInterface<DistanceCase> {};

TEST_P(LabelDistanceTest, FormatsMetresWithTheDecimals) {
  const DistanceCase& c = GetParam();
  // The points only need to give a valid label here; the leader is vertical and the text alone is
  // compared.
  writeStationLabel(5.0, 5.0, 0.0, 10.0, 0.0, 0.0, "12", c.plusDistance, c.digits, c.scale);
  std::vector<TextRead> texts = labelsIn(database());
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].utf8, c.text);
}

// The last two rows meet the limit of 19 characters. With 40 decimals asked for, "3." leaves room
// for 17. For 1.0e18 the distance is 1.0e15 metres, 16 digits; three decimals would make 20
// characters, so two are written.
INSTANTIATE_TEST_SUITE_P(
    Label, LabelDistanceTest,
    ::testing::Values(DistanceCase{3456.0, 1.0, 3, "No.12+3.456"},
                      DistanceCase{3456.0, 0.1, 3, "No.12+34.560"},
                      DistanceCase{3456.0, 1.0, 0, "No.12+3"},
                      DistanceCase{0.0, 1.0, 2, "No.12+0.00"},
                      DistanceCase{3456.0, 1.0, -1, "No.12+3.456000"},  // printf's default
                      DistanceCase{3456.0, 1.0, 7, "No.12+3.4560000"},
                      // More decimals than 19 characters hold: as many as fit.
                      DistanceCase{3456.0, 1.0, 40, "No.12+3.45599999999999996"},
                      DistanceCase{1.0e18, 1.0, 3, "No.12+1000000000000000.00"}));

TEST_F(StationLayerTest, DistanceBeyondEveryBoundGivesNoLabel) {
  // 1.0e40 units are 1.0e37 metres, 38 digits before the decimal point, so dropping all decimals
  // still leaves the text too long.
  writeStationLabel(5.0, 5.0, 0.0, 10.0, 0.0, 0.0, "1", 1.0e40, 3, 1.0);
  EXPECT_TRUE(labelsIn(database()).empty());
}

TEST_F(StationLayerTest, FixedProperties) {
  // The click lies far from M, so Q is (0, 100) while M is (0, 10). An alignment point taken from
  // Q or from the click would fail the checks below.
  writeStationLabel(3.0, 100.0, 0.0, 10.0, 0.0, 0.0, "7", 1000.0, 3, 1.0);
  std::vector<TextRead> texts = labelsIn(database());
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].layerUtf8, "測点");
  EXPECT_EQ(texts[0].height, 500.0);
  EXPECT_EQ(texts[0].z, 0.0);
  EXPECT_EQ(texts[0].alignX, 0.0);
  EXPECT_EQ(texts[0].alignY, 10.0);
}

// Leader through M (its middle) and F (its foot); the click P.
struct PlacementCase {
  // Also becomes the name of the generated test, so it must be unique and hold only letters,
  // digits or underscores.
  const char* name;
  double px, py, mx, my, fx, fy;
  double qx, qy;  // where the text goes
  double rotation;
};

// Rows show by name in failure messages.
void PrintTo(const PlacementCase& row, std::ostream* os) { *os << row.name; }

class LabelPlacementTest : public StationLayerTest,
                           public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(LabelPlacementTest, LiesOnTheLeaderReadingLeftToRight) {
  const PlacementCase& c = GetParam();
  // Station text and distance are the same for all rows, since only the position and rotation are
  // under test.
  writeStationLabel(c.px, c.py, c.mx, c.my, c.fx, c.fy, "1", 0.0, 3, 1.0);
  std::vector<TextRead> texts = labelsIn(database());
  ASSERT_EQ(texts.size(), 1u);
  // The kernel's feet carry the small offset of its value of pi.
  EXPECT_NEAR(texts[0].x, c.qx, 1e-6);
  EXPECT_NEAR(texts[0].y, c.qy, 1e-6);
  EXPECT_NEAR(texts[0].rotation, c.rotation, 1e-8);
}

// In SlopeUp the click (30, 10) falls on the line y = x at (20, 20), and the slope to M is (10 -
// 20) / (10 - 20) = 1, a quarter of pi. In VerticalAboveM, M.y - Q.y is 10 - 20, negative, hence
// minus half pi; VerticalBelowM has 10 - 5 and turns the other way.
INSTANTIATE_TEST_SUITE_P(
    Label, LabelPlacementTest,
    ::testing::Values(PlacementCase{"SlopeUp", 30, 10, 10, 10, 0, 0, 20, 20, kQuarterPi},
                      PlacementCase{"SlopeUpOtherEnd", 30, 10, 10, 10, 20, 20, 20, 20, kQuarterPi},
                      PlacementCase{"SlopeDown", 30, -10, 10, -10, 0, 0, 20, -20, -kQuarterPi},
                      PlacementCase{"SlopeDownClickBehind", -30, 10, 10, -10, 0, 0, -20, 20,
                                    -kQuarterPi},
                      PlacementCase{"VerticalAboveM", 5, 20, 0, 10, 0, 0, 0, 20, -kHalfPi},
                      PlacementCase{"VerticalBelowM", 5, 5, 0, 10, 0, 0, 0, 5, kHalfPi},
                      PlacementCase{"BeyondTheLeaderEnd", 3, 100, 0, 10, 0, 0, 0, 100, -kHalfPi},
                      PlacementCase{"Horizontal", 7, 3, 10, 0, 0, 0, 7, 0, 0.0},
                      // The click projects onto M: the leader line's own direction.
                      PlacementCase{"ClickOntoMiddle", 20, 0, 10, 10, 0, 0, 10, 10, kQuarterPi},
                      PlacementCase{"ClickOntoMiddleVertical", 5, 10, 0, 10, 0, 0, 0, 10, kHalfPi},
                      // M and F too close for a line: the text goes to F.
                      PlacementCase{"NoLeaderLine", 50, 50, 1, 1, 1, 1, 1, 1, 0.0}),
    [](const ::testing::TestParamInfo<PlacementCase>& row) { return row.param.name; });

}  // namespace
}  // namespace tav

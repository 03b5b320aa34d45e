// Ground truth for the labels on the drawings road offices make: every
// class of generated drawing (survey coordinates, a vertex at every station,
// compound and reverse curves, straights just off an axis, rounded
// coordinates, joints on stations, duplicates, a real corner) labelled by
// the command through the stand-in host, each label against the lengths the
// generator laid out. Station numbers exact, "+" distances within 0.5 mm
// (plus 1e-9 of the chainage); a circle beyond a real corner gives no label.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "app/module_entry.h"
#include "command/command_test_support.h"
#include "host/database/database.h"
#include "host/database/entities.h"
#include "host/runtime/runtime.h"
#include "host/testing/fixture.h"
#include "tests/support/road_drawing.h"
#include "tests/support/written_labels.h"

namespace tav {
namespace {

using bench::LabelTally;
using bench::PlanEntity;
using bench::RoadClass;
using bench::RoadPlan;
using bench::WrittenLabel;

constexpr std::uint32_t kSeeds = 100;  // drawings per class, 8 labels each

// The start of TAV's caution for a leader near both branches of a fork
// as the transcript has it.
constexpr char kAtFork[] = "引き出し線は道路中心が分岐する";

// The plan's entities in its drawing order; the handles the script uses.
std::vector<std::uint64_t> buildPlan(host::testing::DrawingBuilder& drawing, const RoadPlan& plan) {
  std::vector<std::uint64_t> handles;
  for (const PlanEntity& e : plan.entities) {
    AcDbObjectId id;
    switch (e.kind) {
      case PlanEntity::kLine:
        id = drawing.line(e.x1, e.y1, e.x2, e.y2, e.layer);
        break;
      case PlanEntity::kArc:
        id = drawing.arc(e.cx, e.cy, e.radius, e.startAngle, e.endAngle, e.layer);
        break;
      case PlanEntity::kCircle:
        id = drawing.circle(e.cx, e.cy, e.radius, e.layer);
        break;
      case PlanEntity::kPolyline: {
        std::vector<host::testing::PolylineVertex> vertices;
        for (const bench::PlanVertex& v : e.vertices) vertices.push_back({v.x, v.y, v.bulge});
        id = drawing.polyline(vertices, e.closed, e.layer);
        break;
      }
    }
    handles.push_back(id.handle().value());
  }
  return handles;
}

std::vector<WrittenLabel> labelsOf(AcDbDatabase& database) {
  std::vector<WrittenLabel> labels;
  for (const testsupport::WrittenText& text : testsupport::writtenTexts(database, ""))
    labels.push_back({text.text, text.alignX, text.alignY});
  return labels;
}

std::string handleText(std::uint64_t handle) {
  char text[24];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(handle));
  return text;
}

}  // namespace
}  // namespace tav

namespace tav::bench {
void PrintTo(RoadClass roadClass, std::ostream* out) { *out << roadClassName(roadClass); }
}  // namespace tav::bench

namespace tav {
namespace {

class RoadClassesTest : public ::testing::TestWithParam<RoadClass> {
 protected:
  static void SetUpTestSuite() {
    std::string reason;
    ASSERT_TRUE(host::loadModule(acrxEntryPoint, DllMain, &reason)) << reason;
  }
  static void TearDownTestSuite() { host::unloadModule(acrxEntryPoint); }
};

TEST_P(RoadClassesTest, EveryLabelMatchesTheConstruction) {
  const RoadClass roadClass = GetParam();
  LabelTally total;
  std::size_t labels = 0, nearFork = 0;
  std::vector<std::string> faults;
  for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
    const RoadPlan plan = bench::generateRoadPlan(roadClass, seed);
    host::testing::DrawingBuilder drawing;
    const std::vector<std::uint64_t> handles = buildPlan(drawing, plan);
    testing::TempFolder work;
    testing::writeBytes(work.file(testing::kLayerListName), "CL,CL\n");
    char settings[96];
    std::snprintf(settings, sizeof settings, "HYOUJI_KETA,6\nEPS,%f\nSCALE,%f\n", plan.eps,
                  plan.scale);
    testing::writeBytes(work.file(testing::kSettingsName), settings);
    char far[64];
    std::snprintf(far, sizeof far, "%.3f,%.3f\n", plan.farX, plan.farY);

    // One run of the command per label: a refused label cannot shift the
    // script of the next.
    std::vector<bench::LabelTruth> truths = plan.labels;
    for (bench::LabelTruth& truth : truths) {
      auto local = [&](std::uint64_t planHandle) {
        return handles[static_cast<std::size_t>(planHandle - bench::kPlanFirstHandle)];
      };
      // On a ring TAV says it counted round it, and the user types the number.
      const std::string number =
          truth.onRing ? "Number=" + std::to_string(truth.stationNumber) + "\n" : "";
      const std::string script = "handle:" + handleText(local(truth.leaderHandle)) +
                                 "\nhandle:" + handleText(local(truth.roadHandle)) +
                                 "\nhandle:" + handleText(local(truth.circleHandle)) + "\n" +
                                 number + "accept\n" + far;
      const std::size_t before = labelsOf(drawing.database()).size();
      const host::testing::CommandRun run =
          host::testing::runCommand(drawing.database(), "TAV", script, work.path());
      EXPECT_TRUE(run.faults.empty()) << plan.summary;
      // A leader near both branches of a fork, picked before it, may be
      // refused: then with the reason, and only then.
      const bool written = labelsOf(drawing.database()).size() > before;
      const bool saysFork = run.transcript.find(kAtFork) != std::string::npos;
      if (saysFork) {
        EXPECT_TRUE(truth.mayRefuseAtFork && !written) << truth.what << "\n" << run.transcript;
      } else if (!written && truth.mayRefuseAtFork) {
        ADD_FAILURE() << "refused without the reason: " << truth.what << "\n" << run.transcript;
      }
      if (truth.onRing) {
        EXPECT_NE(
            run.transcript.find("道路中心は閉じています。測点番号は環を一周して数えた値です。"),
            std::string::npos)
            << truth.what << "\n"
            << run.transcript;
        // And the dialog's tile of how the number is counted.
        EXPECT_NE(run.transcript.find("環状: 一周して数えた番号"), std::string::npos)
            << truth.what << "\n"
            << run.transcript;
      }
      // Where the way to the road's end forks, the transcript says through where.
      if (truth.forkAhead) {
        EXPECT_NE(run.transcript.find("分岐点"), std::string::npos) << truth.what << "\n"
                                                                    << run.transcript;
      }
    }
    const LabelTally tally = bench::tallyLabels(truths, labelsOf(drawing.database()));
    labels += truths.size();
    total.right += tally.right;
    total.wrongNumber += tally.wrongNumber;
    total.wrongPlus += tally.wrongPlus;
    total.missing += tally.missing;
    total.notRefused += tally.notRefused;
    total.refusedAtFork += tally.refusedAtFork;
    for (const bench::LabelTruth& truth : truths) nearFork += truth.mayRefuseAtFork ? 1 : 0;
    for (const std::string& fault : tally.faults) {
      if (faults.size() < 12) {
        faults.push_back(std::string(bench::roadClassName(roadClass)) + " seed " +
                         std::to_string(seed) + ": " + fault + "\n    road:" + plan.summary);
      }
    }
  }
  RecordProperty("labels_right", static_cast<int>(total.right));
  RecordProperty("labels", static_cast<int>(labels));
  RecordProperty("leaders_near_both_branches", static_cast<int>(nearFork));
  RecordProperty("refused_at_fork", static_cast<int>(total.refusedAtFork));
  if (nearFork > 0) {
    std::printf(
        "%s: %zu of %zu labels right, %zu leaders near both branches of the fork, "
        "%zu of them refused with the reason\n",
        bench::roadClassName(roadClass), total.right, labels, nearFork, total.refusedAtFork);
  }
  std::string report;
  for (const std::string& fault : faults) report += fault + "\n";
  EXPECT_EQ(total.wrong(), 0u) << bench::roadClassName(roadClass) << ": " << total.right << " of "
                               << labels << " labels right (" << total.wrongNumber
                               << " wrong station number, " << total.wrongPlus
                               << " wrong \"+\" only, " << total.missing << " missing, "
                               << total.notRefused << " not refused); the first wrong ones:\n"
                               << report;
}

INSTANTIATE_TEST_SUITE_P(Classes, RoadClassesTest, ::testing::ValuesIn(bench::allRoadClasses()),
                         [](const ::testing::TestParamInfo<RoadClass>& param) {
                           std::string name = bench::roadClassName(param.param);
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace tav

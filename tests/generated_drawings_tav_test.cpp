// The `tav` program end to end on generated drawings, every label against
// the construction: every leader of the two small benchmark drawings (read
// back with our reader), and drawings of the classes road offices make
// (read back with python3-ezdxf). The large benchmark drawing is labelled by
// tav_bench_label_truth, not here: too slow for a unit test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench/labelled_drawing.h"
#include "bench/standard_drawings.h"
#include "host/dxf/dxf_test_support.h"
#include "tests/support/road_drawing.h"

namespace {

using tav::bench::LabelTally;
using tav::bench::RoadClass;
using tav::bench::WrittenLabel;

std::string summary(const std::string& what, const LabelTally& tally, std::size_t labels) {
  std::ostringstream text;
  text << what << ": " << tally.right << " of " << labels << " labels right (" << tally.wrongNumber
       << " wrong station number, " << tally.wrongPlus << " wrong \"+\" only, " << tally.missing
       << " missing, " << tally.notRefused << " not refused)";
  for (std::size_t i = 0; i < tally.faults.size() && i < 12; ++i) text << "\n  " << tally.faults[i];
  return text.str();
}

class GeneratedDrawings : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = dxftest::scratchDir("generated"); }
  void TearDown() override { dxftest::run("rm -rf '" + folder_ + "'"); }

  // Writes the drawing, labels it through tav, returns the saved file.
  std::string label(const std::string& dxf, double eps, const std::string& script,
                    double scale = 1.0) {
    const std::string input = folder_ + "/drawing.dxf";
    std::string output = folder_ + "/labelled.dxf";
    dxftest::writeFile(input, dxf);
    EXPECT_TRUE(tav::bench::writeWorkFolder(folder_, eps, scale));
    const tav::bench::TavRun run = tav::bench::runTav(TAV_PROGRAM, folder_, input, script, output);
    EXPECT_EQ(run.status, 0) << run.errors;
    return output;
  }

  std::string folder_;
};

TEST_F(GeneratedDrawings, EveryLeaderOfTheSmallBenchmarkDrawingsIsLabelledRight) {
  for (const tav::bench::StandardDrawing& standard : tav::bench::standardDrawings()) {
    if (standard.recipe.roadElements > 1000) continue;
    SCOPED_TRACE(standard.fileName);
    const tav::bench::RoadDrawing drawing = tav::bench::generateRoadDrawing(standard.recipe);
    ASSERT_FALSE(drawing.leaders.empty());
    const std::string output =
        label(drawing.dxf, 0.005, tav::bench::labelScript(drawing.leaders, -1e9, -1e9));
    std::string error;
    const std::vector<WrittenLabel> written = tav::bench::readWrittenLabels(output, error);
    ASSERT_TRUE(error.empty()) << error;
    const LabelTally tally = tav::bench::tallyLabels(drawing.leaders, written);
    EXPECT_EQ(tally.wrong(), 0u) << summary(standard.fileName, tally, drawing.leaders.size());
  }
}

// The labels of a saved drawing as python3-ezdxf reads them.
std::vector<WrittenLabel> ezdxfLabels(const std::string& path) {
  std::string out;
  const int status = dxftest::run(
      "/usr/bin/python3 '" + dxftest::sourceDir() + "/tests/read_labels.py' '" + path + "'", &out);
  EXPECT_EQ(status, 0) << out;
  std::vector<WrittenLabel> labels;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = line.find('\t', tab1 + 1);
    if (tab1 == std::string::npos || tab2 == std::string::npos) continue;
    labels.push_back({line.substr(0, tab1), std::strtod(line.c_str() + tab1 + 1, nullptr),
                      std::strtod(line.c_str() + tab2 + 1, nullptr)});
  }
  return labels;
}

TEST_F(GeneratedDrawings, DrawingsOfEveryClassAreLabelledRightAsEzdxfReadsThem) {
  for (RoadClass roadClass : tav::bench::allRoadClasses()) {
    for (std::uint32_t seed = 101; seed <= 102; ++seed) {
      const std::string what =
          std::string(tav::bench::roadClassName(roadClass)) + " seed " + std::to_string(seed);
      SCOPED_TRACE(what);
      const tav::bench::RoadPlan plan = tav::bench::generateRoadPlan(roadClass, seed);
      const std::string output =
          label(tav::bench::roadPlanDxf(plan), plan.eps,
                tav::bench::labelScript(plan.labels, plan.farX, plan.farY), plan.scale);
      const LabelTally tally = tav::bench::tallyLabels(plan.labels, ezdxfLabels(output));
      EXPECT_EQ(tally.wrong(), 0u)
          << summary(what, tally, plan.labels.size()) << "\n  road:" << plan.summary;
    }
  }
}

}  // namespace

namespace {

// Old drawings: every class written as R12 with 2D POLYLINEs (mixed with
// lines and arcs, or the whole road centre in them), with and without a
// declared code page, and with the station circles drawn as block
// references (scaled, turned, mirrored). Every label as the construction
// gives it, read back with python3-ezdxf.
TEST_F(GeneratedDrawings, OldDrawingsAndBlockMarksAreLabelledRightAsEzdxfReadsThem) {
  struct Form {
    const char* what;
    tav::bench::R12Form form;
  };
  const Form forms[] = {
      {"R12 mixed", {false, true, false}},
      {"R12 polylines only, no code page", {true, false, false}},
      {"R12 block marks", {false, true, true}},
      {"R12 polylines only, block marks", {true, true, true}},
  };
  for (RoadClass roadClass : tav::bench::allRoadClasses()) {
    for (const Form& form : forms) {
      const std::uint32_t seed = 201;
      const std::string what = std::string(tav::bench::roadClassName(roadClass)) + ", " + form.what;
      SCOPED_TRACE(what);
      const tav::bench::RoadPlan plan = tav::bench::generateRoadPlan(roadClass, seed);
      const std::string output = label(tav::bench::roadPlanDxfR12(plan, form.form), plan.eps,
                                       tav::bench::labelScript(plan.labels, plan.farX, plan.farY));
      const LabelTally tally = tav::bench::tallyLabels(plan.labels, ezdxfLabels(output));
      EXPECT_EQ(tally.wrong(), 0u)
          << summary(what, tally, plan.labels.size()) << "\n  road:" << plan.summary;
    }
  }
}

}  // namespace

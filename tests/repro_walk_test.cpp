// The small drawings of ../shared/repro/whole-road that show a road as
// drawn: a transition curve in 1 m chords, a ramp leaving the main road
// tangentially (drawn first), a tick across the road. Each label's script is
// run through tav and the label compared with EXPECTED.txt: the text exact,
// its insertion point within 1 mm (of 1e-3 drawing units in millimetres),
// its rotation within 1e-4 rad. Skipped with one line when the folder is
// absent, unless TAV_REQUIRE_SAMPLES=1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/dxf/dxf_test_support.h"
#include "tests/support/sample_drawings.h"
#include "tests/support/whole_file.h"

namespace {

// Labels sample road drawings with the tav program and checks the written label against the line
// recorded for it in EXPECTED.txt. A case names a drawing and a label number; the test reads the
// expected values, runs the matching script on a copied work folder, and has a Python script print
// the saved labels as tab-separated lines to compare. The samples live outside the source tree, so
// the test looks for them first and skips or fails when they are absent.
std::string reproDir() {
  const char* root = std::getenv("TAV_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/../shared/repro/whole-road";
}

bool present(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

struct Expected {
  std::string text;
  double x = 0.0, y = 0.0, rotation = 0.0;
};

// "# label N: ...; expected TEXT at (X, Y) rotation R rad"
bool expectedLabel(const std::string& folder, const std::string& name, int label, Expected& e) {
  std::istringstream lines(tav::testsupport::readFile(folder + "/EXPECTED.txt"));
  std::string line;
  // The colon ends the number, so label 1 does not match a line for label 10.
  const std::string head = "# label " + std::to_string(label) + ":";
  while (std::getline(lines, line)) {
    if (line.compare(0, head.size(), head) != 0) continue;
    const std::size_t at = line.find("expected ");
    if (at == std::string::npos) return false;
    char text[64];
    // The width 63 leaves room for the NUL in text[64], and %s stops at a space, so an expected
    // text cannot contain one. Fewer than four converted values make the line unusable.
    if (std::sscanf(line.c_str() + at, "expected %63s at (%lf, %lf) rotation %lf", text, &e.x, &e.y,
                    &e.rotation) != 4) {
      return false;
    }
    e.text = text;
    return true;
  }
  (void)name;
  return false;
}

struct Case {
  const char* name;
  int label;
};

// GoogleTest calls this to print a parameter; without it a failure would show the raw bytes of the
// struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name << " label " << c.label; }

class ReproWalkTest : public ::testing::TestWithParam<Case> {};

TEST_P(ReproWalkTest, LabelAsExpected) {
  const Case c = GetParam();
  const std::string folder = reproDir() + "/" + c.name;
  if (!present(folder + "/EXPECTED.txt")) {
    const std::string line = "the repro drawings are missing: no folder " + folder;
    // FAIL returns from the test, so the skip below is reached just when the samples are optional.
    if (sampletest::samplesRequired()) FAIL() << line;
    GTEST_SKIP() << line << " (set TAV_REQUIRE_SAMPLES=1 to fail)";
  }
  Expected expected;
  ASSERT_TRUE(expectedLabel(folder, c.name, c.label, expected)) << folder << "/EXPECTED.txt";

  const std::string scratch = dxftest::scratchDir("repro-walk");
  const std::string name = c.name;
  const std::string output = scratch + "/out.dxf";
  ASSERT_EQ(dxftest::run("cp -r '" + folder + "/" + name + ".work' '" + scratch + "/work'"), 0);
  const std::string command =
      std::string("'") + TAV_PROGRAM + "' '" + folder + "/" + name + ".dxf' --script '" + folder +
      "/" + name + ".label" + std::to_string(c.label) + ".scr' --work-dir '" + scratch +
      "/work' -o '" + output + "' --pick-radius 20 > '" + scratch + "/transcript.txt' 2>&1";
  ASSERT_EQ(dxftest::run(command), 0) << tav::testsupport::readFile(scratch + "/transcript.txt");
  std::string labels;
  ASSERT_EQ(dxftest::run("/usr/bin/python3 '" + dxftest::sourceDir() +
                             "/tests/read_label_placement.py' '" + output + "'",
                         &labels),
            0);
  std::istringstream lines(labels);
  std::string line;
  int found = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string text, x, y, rotation;
    // Output lines without four tab-separated fields are passed over and not counted.
    if (!std::getline(fields, text, '\t') || !std::getline(fields, x, '\t') ||
        !std::getline(fields, y, '\t') || !std::getline(fields, rotation, '\t')) {
      continue;
    }
    ++found;
    EXPECT_EQ(text, expected.text);
    EXPECT_NEAR(std::strtod(x.c_str(), nullptr), expected.x, 1e-3);
    EXPECT_NEAR(std::strtod(y.c_str(), nullptr), expected.y, 1e-3);
    EXPECT_NEAR(std::strtod(rotation.c_str(), nullptr), expected.rotation, 1e-4);
  }
  // Without this count a run that wrote no label would pass, as the loop would have compared
  // nothing; it also catches a second label.
  EXPECT_EQ(found, 1) << tav::testsupport::readFile(scratch + "/transcript.txt");
  dxftest::run("rm -rf '" + scratch + "'");
}

INSTANTIATE_TEST_SUITE_P(WholeRoad, ReproWalkTest,
                         ::testing::Values(Case{"r3_chords_eps0.005", 0},
                                           Case{"r3_chords_eps0.005", 1},
                                           Case{"r4_fork_first_drawn", 0},
                                           Case{"r4_fork_first_drawn", 1},
                                           Case{"r5_tick_across", 0}),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           // Test names may hold letters, digits and underscores, so the dot in
                           // "r3_chords_eps0.005" cannot appear: the first two characters and the
                           // label number give "r3_label0".
                           std::string name = std::string(param.param.name).substr(0, 2) +
                                              "_label" + std::to_string(param.param.label);
                           return name;
                         });

}  // namespace

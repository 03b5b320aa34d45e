// The small drawings of ../shared/repro/whole-road that show old (R12)
// drawings' 2D polylines, labelled by the `tav` program: every label as the
// construction gives it (read back with python3-ezdxf), and the save holds
// the input's bytes, POLYLINE, VERTEX and SEQEND included, with only the
// label added. Skipped with a line naming the folder when it is absent.
#include <gtest/gtest.h>

#include <string>

#include "host/dxf/dxf_test_support.h"
#include "tests/support/sample_drawings.h"
#include "tests/support/whole_file.h"

namespace {

std::string reproDir() { return dxftest::sourceDir() + "/../shared/repro/whole-road"; }

bool present(const std::string& path) { return dxftest::run("test -e '" + path + "'") == 0; }

// Compares the labels of `output` with the drawing's JSON record: the text
// exactly, the alignment point within 0.5 drawing units (mm).
const char kCompare[] = R"PY(
import json, sys, ezdxf
record = json.load(open(sys.argv[1], encoding="utf-8"))
want = record["labels"][int(sys.argv[3])]
texts = [t for t in ezdxf.readfile(sys.argv[2]).modelspace().query("TEXT") if t.dxf.layer == "測点"]
if len(texts) != 1:
    sys.exit("%d labels written" % len(texts))
t = texts[0]
align = t.dxf.get("align_point", t.dxf.insert)
if t.dxf.text != want["text"] or abs(align[0] - want["ax"]) > 0.5 or abs(align[1] - want["ay"]) > 0.5:
    sys.exit("wrote %s at %.3f,%.3f; right: %s at %.3f,%.3f" % (t.dxf.text, align[0], align[1], want["text"], want["ax"], want["ay"]))
)PY";

class OldPolylineRepro : public ::testing::TestWithParam<const char*> {};

TEST_P(OldPolylineRepro, LabelRightAndTheDrawingKeptAsRead) {
  const std::string name = GetParam();
  const std::string folder = reproDir() + "/" + name;
  if (!present(folder + "/" + name + ".dxf")) {
    if (sampletest::samplesRequired()) FAIL() << "no drawing " << folder;
    GTEST_SKIP() << "the repro drawings are missing: no folder " << folder
                 << " (set TAV_REQUIRE_SAMPLES=1 to fail)";
  }
  const std::string scratch = dxftest::scratchDir("repro-" + name);
  ASSERT_EQ(dxftest::run("cp -R '" + folder + "/" + name + ".work' '" + scratch + "/work'"), 0);
  dxftest::writeFile(scratch + "/compare.py", kCompare);
  const std::string input = folder + "/" + name + ".dxf";
  const std::string output = scratch + "/out.dxf";
  std::string transcript;
  const int status = dxftest::run("'" TAV_PROGRAM "' '" + input + "' --script '" + folder + "/" +
                                      name + ".label0.scr' --work-dir '" + scratch + "/work' -o '" +
                                      output + "' --pick-radius 20 2>&1 </dev/null",
                                  &transcript);
  ASSERT_EQ(status, 0) << transcript;
  std::string compared;
  EXPECT_EQ(dxftest::run("/usr/bin/python3 '" + scratch + "/compare.py' '" + folder + "/" + name +
                             ".json' '" + output + "' 0 2>&1",
                         &compared),
            0)
      << compared << "\n"
      << transcript;

  const dxftest::Insertions diff =
      dxftest::diffTags(tav::testsupport::readFile(input), tav::testsupport::readFile(output));
  EXPECT_TRUE(diff.problem.empty()) << diff.problem;
  for (const auto& object : diff.objects) {
    ASSERT_FALSE(object.empty());
    EXPECT_TRUE(object[0].value == "TEXT" || object[0].value == "LAYER") << object[0].value;
  }
  dxftest::run("rm -rf '" + scratch + "'");
}

INSTANTIATE_TEST_SUITE_P(WholeRoad, OldPolylineRepro,
                         ::testing::Values("r1_r12_heavy_polyline", "r2_r12_mixed_number"));

}  // namespace

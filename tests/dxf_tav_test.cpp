// The `tav` program end to end: the bundled example labels its stations,
// the transcript holds the module's prompts in UTF-8, the saving rules hold,
// and a wrong command line or an unreadable drawing ends with a one-line
// reason and a non-zero status, writing nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "host/dxf/dxf_test_support.h"
#include "tests/support/whole_file.h"
#include "tests/support/written_labels.h"

namespace {

// Runs the tav program through the shell and judges it by its exit status, its two output streams
// and the files it leaves. The fixture gives a test a scratch folder with a copy of the example's
// work folder, and tav() turns a command line into a ProgramRun. Tests then compare the saved
// drawing with the input, through a reader or byte for byte. The tests of saving in place first
// copy the drawing into the scratch folder, so the example keeps its contents.
constexpr double kPi = 3.14159265358979323846;

struct ProgramRun {
  int status;
  std::string out;
  std::string err;
};

// Runs tav with the arguments (already quoted for the shell).
ProgramRun tav(const std::string& arguments, const std::string& folder) {
  ProgramRun run;
  const std::string errFile = folder + "/stderr.txt";
  // Standard error goes to a file that a later run in the same folder overwrites, so it is read at
  // once. With /dev/null as standard input, a program that asks for input gets end of file instead
  // of waiting.
  run.status =
      dxftest::run("'" TAV_PROGRAM "' " + arguments + " 2>'" + errFile + "' </dev/null", &run.out);
  run.err = tav::testsupport::readFile(errFile);
  return run;
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Matches do not overlap: the search resumes after the last hit, so "aa" is found once in "aaa".
// The searched text must not be empty, or the position would never advance.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + what.size()))
    ++n;
  return n;
}

class TavProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = dxftest::scratchDir("tav");
    example_ = dxftest::sourceDir() + "/examples/road";
    // A copy, because a test may write into the work folder, as the undo test does. If copying
    // fails, the test body does not run, but TearDown still does.
    ASSERT_EQ(dxftest::run("cp -R '" + example_ + "/work' '" + folder_ + "/work'"), 0);
  }
  void TearDown() override { dxftest::run("rm -rf '" + folder_ + "'"); }
  std::string folder_;
  std::string example_;
};

// Rows stand in the order the labels are read back; x and y are the insertion point. The alignment
// point lies 2400 units from it along the rotation: for No.7+10.000 the step is (1200, -2078.461),
// which is 2400 at -60 degrees.
struct ExpectedLabel {
  const char* text;
  double x, y, alignX, alignY, rotationDegrees;
};

// From examples/road/make_road.py: where each leader is, what it reads.
const ExpectedLabel kExampleLabels[] = {
    {"No.2+7.500", 47500.000, 5400.000, 47500.000, 3000.000, -90.0},
    {"No.4+15.000", 93434.673, 9318.506, 93989.605, 6983.544, -76.6310},
    {"No.7+10.000", 142224.810, 30502.818, 143424.810, 28424.357, -60.0},
    {"No.10+10.000", 196074.674, 58664.812, 196934.262, 56424.029, -69.0127},
    {"No.13+2.000", 247413.365, 71540.400, 247830.121, 69176.862, -80.0},
    {"No.15+5.000", 289365.777, 79149.873, 289938.602, 76819.235, -76.1915},
    {"No.17+15.000", 331707.548, 100988.459, 333084.131, 99022.494, -55.0},
};

TEST_F(TavProgram, TheExampleLabelsItsStations) {
  const std::string out = folder_ + "/road-labelled.dxf";
  const ProgramRun run = tav("'" + example_ + "/road.dxf' --script '" + example_ +
                                 "/road.scr' --work-dir '" + folder_ + "/work' -o '" + out + "'",
                             folder_);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("tav: saved " + out + " (7 labels added)"), std::string::npos) << run.err;

  // The module's prompts, converted to UTF-8, each time it asked.
  EXPECT_EQ(
      count(run.out,
            "引き出し線を記入する線分を指定して下さい。終了する場合はEscキーを押してください。"),
      8u);
  // Seven labels take seven answers here, while the leader prompt above appears eight times: it is
  // asked once more after the last label, where the command ends.
  EXPECT_EQ(count(run.out, "道路中心を選んで下さい"), 7u);
  EXPECT_EQ(count(run.out, "測点の円を指定してください"), 7u);
  EXPECT_EQ(count(run.out, "表示する点をクリックしてください。:"), 7u);
  EXPECT_EQ(count(run.out, "[注意]"), 0u) << run.out;

  // The labels, as our reader sees the saved drawing (ezdxf's view of
  // saved drawings is checked on the samples).
  std::string error;
  const std::vector<tav::testsupport::WrittenText> labels =
      tav::testsupport::readWrittenTexts(out, error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_EQ(labels.size(), std::size(kExampleLabels));
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const ExpectedLabel& e = kExampleLabels[i];
    SCOPED_TRACE(e.text);
    EXPECT_EQ(labels[i].text, e.text);
    EXPECT_NEAR(labels[i].x, e.x, 0.01);
    EXPECT_NEAR(labels[i].y, e.y, 0.01);
    EXPECT_NEAR(labels[i].alignX, e.alignX, 0.01);
    EXPECT_NEAR(labels[i].alignY, e.alignY, 0.01);
    // The reader gives radians. Angles above 180 degrees are brought to the negative form of the
    // table, so 270 becomes -90 and 300 becomes -60.
    double rotation = labels[i].rotation * 180 / kPi;
    if (rotation > 180) rotation -= 360;
    EXPECT_NEAR(rotation, e.rotationDegrees, 1e-3);
    EXPECT_DOUBLE_EQ(labels[i].height, 500.0);
  }
  // The drawing beside the labels is the input, byte for byte.
  const dxftest::Insertions diff = dxftest::diffTags(
      tav::testsupport::readFile(example_ + "/road.dxf"), tav::testsupport::readFile(out));
  EXPECT_TRUE(diff.problem.empty()) << diff.problem;
  EXPECT_EQ(diff.objects.size(), 8u);  // the layer and seven texts
}

// The backup must hold the bytes read at the start and the drawing must differ from them, which
// rules out a run that made a backup but saved nothing new.
TEST_F(TavProgram, WithoutOutputALabelledDrawingIsSavedInPlaceWithABackup) {
  const std::string drawing = folder_ + "/road.dxf";
  const std::string original = tav::testsupport::readFile(example_ + "/road.dxf");
  dxftest::writeFile(drawing, original);
  const ProgramRun run = tav(
      "'" + drawing + "' --script '" + example_ + "/road.scr' --work-dir '" + folder_ + "/work'",
      folder_);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(tav::testsupport::readFile(folder_ + "/road.bak"), original);
  EXPECT_NE(tav::testsupport::readFile(drawing), original);
}

// Having nothing to add is no error, so the status is 0. The layer the command made is not reason
// enough to save.
TEST_F(TavProgram, ADrawingWithoutNewLabelsIsNotRewritten) {
  const std::string drawing = folder_ + "/road.dxf";
  const std::string original = tav::testsupport::readFile(example_ + "/road.dxf");
  dxftest::writeFile(drawing, original);
  // Esc at the first prompt: the command ran (and made its layer) but
  // labelled nothing.
  dxftest::writeFile(folder_ + "/quit.scr", "TAV\nESC\n");
  const ProgramRun run =
      tav("'" + drawing + "' --script '" + folder_ + "/quit.scr' --work-dir '" + folder_ + "/work'",
          folder_);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("no labels added"), std::string::npos) << run.err;
  EXPECT_EQ(tav::testsupport::readFile(drawing), original);
  EXPECT_FALSE(exists(folder_ + "/road.bak"));
}

// The status is 0 here too, so the message has to name the output that was not written.
TEST_F(TavProgram, WithOutputADrawingWithoutNewLabelsWritesNoOutput) {
  dxftest::writeFile(folder_ + "/quit.scr", "TAV\nESC\n");
  const std::string out = folder_ + "/out.dxf";
  const ProgramRun run = tav("'" + example_ + "/road.dxf' --script '" + folder_ +
                                 "/quit.scr' --work-dir '" + folder_ + "/work' -o '" + out + "'",
                             folder_);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("no labels added; " + out + " was not written"), std::string::npos)
      << run.err;
  EXPECT_FALSE(exists(out));
}

TEST_F(TavProgram, RefusalsGiveOneLineAndWriteNothing) {
  dxftest::writeFile(folder_ + "/not.dxf", "this is not a drawing\n");
  // The length is given because a plain C string would lose the final NUL: 18 letters and spaces,
  // CR, LF, 0x1A and NUL make 22 bytes.
  dxftest::writeFile(folder_ + "/binary.dxf", std::string("AutoCAD Binary DXF\r\n\x1a\0", 22));
  // Seven lines, ending on group code 10 without its value, hence "cut.dxf:7" in the expected
  // message.
  dxftest::writeFile(folder_ + "/cut.dxf", "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n 10\n");
  const std::string road = "'" + example_ + "/road.dxf'";
  const std::string out = folder_ + "/out.dxf";
  // reason is the start of the message. Status 2 stands for a command line that cannot be
  // understood, 1 for a file, script or code page that cannot be used.
  struct Case {
    const char* name;
    std::string arguments;
    int status;
    std::string reason;
  };
  // The rows with status 1 give -o, so the check for a missing output has a path that could have
  // been written. /dev/zero has no end, so it must be refused before it is read as a script.
  const Case cases[] = {
      {"no drawing", "", 2, "tav: no drawing given"},
      {"unknown option", road + " --colour", 2, "tav: unknown option --colour"},
      {"two drawings", road + " " + road, 2, "tav: one drawing at a time"},
      {"radius not a number", road + " --pick-radius wide", 2,
       "tav: --pick-radius needs a positive number"},
      {"radius not positive", road + " --pick-radius -5", 2,
       "tav: --pick-radius needs a positive number"},
      {"option without value", road + " -o", 2, "tav: option -o needs a value"},
      {"missing drawing", "'" + folder_ + "/none.dxf' -o '" + out + "'", 1,
       "tav: " + folder_ + "/none.dxf: cannot open"},
      {"not a drawing", "'" + folder_ + "/not.dxf' -o '" + out + "'", 1,
       "tav: " + folder_ + "/not.dxf:1: not a DXF file"},
      {"binary", "'" + folder_ + "/binary.dxf' -o '" + out + "'", 1,
       "tav: " + folder_ + "/binary.dxf:1: binary DXF is not supported"},
      {"truncated", "'" + folder_ + "/cut.dxf' -o '" + out + "'", 1,
       "tav: " + folder_ + "/cut.dxf:7: the file ends"},
      {"missing script", road + " --script '" + folder_ + "/none.scr' -o '" + out + "'", 1,
       "tav: "},
      {"script is a folder", road + " --script '" + folder_ + "' -o '" + out + "'", 1,
       "tav: the script \"" + folder_ + "\" is a folder, not a file"},
      {"script is a device", road + " --script /dev/zero -o '" + out + "'", 1,
       "tav: the script \"/dev/zero\" is not a regular file or a pipe"},
      {"unknown code page", road + " --codepage klingon -o '" + out + "'", 1,
       "tav: unknown code page 'klingon' given with --codepage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = tav(c.arguments, folder_);
    EXPECT_EQ(run.status, c.status);
    // rfind from position 0 can match at the start alone, which makes this a prefix test.
    EXPECT_EQ(run.err.rfind(c.reason, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(exists(out));
  }
}

// A read-only drawing is left as it is, mode and all; the labels go to the
// recovery file beside it and the run says so and fails.
TEST_F(TavProgram, AReadOnlyDrawingKeepsItsLabelsInTheRecoveryFile) {
  const std::string drawing = folder_ + "/road.dxf";
  const std::string original = tav::testsupport::readFile(example_ + "/road.dxf");
  dxftest::writeFile(drawing, original);
  // This takes write permission from the file but not from its folder, so replacing the drawing by
  // a rename would still be possible; the test demands that it does not happen.
  ASSERT_EQ(::chmod(drawing.c_str(), 0444), 0);
  const ProgramRun run = tav(
      "'" + drawing + "' --script '" + example_ + "/road.scr' --work-dir '" + folder_ + "/work'",
      folder_);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("road.dxf is read-only and was not replaced; its 7 labels were saved to " +
                         folder_ + "/road.recover.dxf instead"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(tav::testsupport::readFile(drawing), original);
  struct stat info {};
  ::stat(drawing.c_str(), &info);
  EXPECT_EQ(info.st_mode & 07777, 0444u);
  // Counted relative to the input, which may hold "No." texts of its own.
  EXPECT_EQ(count(tav::testsupport::readFile(folder_ + "/road.recover.dxf"), "No."),
            count(original, "No.") + 7);
  EXPECT_FALSE(exists(folder_ + "/road.bak"));
}

// A TAVALL run is one undo step: U takes back all of its labels, so the
// drawing saves as it was read, byte for byte; REDO puts them all back, so
// it saves as TAVALL alone leaves it.
TEST_F(TavProgram, UndoTakesBackAWholeTavallRunAndRedoPutsItBack) {
  dxftest::writeFile(
      folder_ + "/work/レイヤ名一覧.csv",
      "CL," + dxftest::cp932("道路中心") + "\r\nHIKIDASHI," + dxftest::cp932("引出線") + "\r\n");
  const std::string original = tav::testsupport::readFile(example_ + "/road.dxf");
  // Returns the transcript and the saved bytes, with "(not written)" for a missing file so that
  // absence can be compared like content. A different name per call keeps the outputs apart. The
  // check inside is EXPECT because ASSERT needs a function returning void.
  const auto labelAll = [&](const std::string& name, const std::string& after) {
    const std::string script = folder_ + "/" + name + ".scr";
    dxftest::writeFile(script, "TAVALL\n49500,0\n0,-500\n" + after);
    const std::string out = folder_ + "/" + name + ".dxf";
    const ProgramRun run = tav("'" + example_ + "/road.dxf' --script '" + script +
                                   "' --work-dir '" + folder_ + "/work' -o '" + out + "'",
                               folder_);
    EXPECT_EQ(run.status, 0) << name << ": " << run.err;
    return std::make_pair(run.out + run.err, exists(out) ? tav::testsupport::readFile(out)
                                                         : std::string("(not written)"));
  };
  const auto [allOut, all] = labelAll("all", "");
  ASSERT_NE(allOut.find("記入 7 件"), std::string::npos) << allOut;
  EXPECT_EQ(count(all, "No."), count(original, "No.") + 7);

  // Every label taken back: nothing to save, so no OUT.dxf at all.
  const auto [undoneOut, undone] = labelAll("undone", "U\n");
  EXPECT_EQ(undone, "(not written)") << undoneOut;
  EXPECT_NE(undoneOut.find("no labels added"), std::string::npos) << undoneOut;
  // Whole files are compared, so everything the save writes for the labels must come back
  // unchanged, not just their texts.
  const auto [redoneOut, redone] = labelAll("redone", "U\nREDO\n");
  EXPECT_EQ(redone, all) << redoneOut;
}

}  // namespace

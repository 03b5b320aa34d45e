// Setting up a work folder for a drawing of one's own: `tav --layers`
// counts what each layer holds and finds the road-centre and station-circle
// layers, `tav --init-work` writes the layer list and never overwrites one,
// and a run whose work folder does not serve the drawing gets one line
// after the module's own message naming the real folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "cli/init_work.h"
#include "cli/layers_report.h"
#include "cli/options.h"
#include "host/database/database.h"
#include "host/dxf/dxf.h"
#include "host/dxf/dxf_test_support.h"
#include "tests/support/sample_drawings.h"
#include "tests/support/whole_file.h"

namespace {

struct ProgramRun {
  int status;
  std::string out;
  std::string err;
};

// Runs tav in the folder with the arguments (quoted for the shell) and the
// environment assignments before it.
// The program's folder first on PATH, as for a user who installed it: its
// hints then name it "tav".
const std::string kOnPath = "PATH=\"$(dirname '" TAV_PROGRAM "'):$PATH\"";

ProgramRun tav(const std::string& arguments, const std::string& folder,
               const std::string& environment = "") {
  ProgramRun run;
  const std::string errFile = folder + "/stderr.txt";
  run.status =
      dxftest::run("cd '" + folder + "' && " + kOnPath + " " + environment + " '" TAV_PROGRAM "' " +
                       arguments + " 2>'" + errFile + "' </dev/null",
                   &run.out);
  run.err = tav::testsupport::readFile(errFile);
  return run;
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

struct Expected {
  const char* layer;  // UTF-8
  int lines, arcs, polylines, circles, texts;
};

struct SurveyCase {
  std::string drawing;
  std::vector<Expected> layers;  // every layer with something on it, and some without
  const char* roadCentre;        // nullptr: none stands out
  const char* stationCircles;
};

void expectSurvey(const SurveyCase& c) {
  SCOPED_TRACE(c.drawing);
  AcDbDatabase database;
  host::dxf::Diagnostics diagnostics;
  auto drawing = host::dxf::loadDxfFile(c.drawing, database, diagnostics);
  ASSERT_NE(drawing, nullptr) << diagnostics.error;
  const tav::cli::LayerSurvey survey = tav::cli::surveyLayers(database);
  EXPECT_TRUE(database.checkLedger());
  for (const Expected& expected : c.layers) {
    SCOPED_TRACE(expected.layer);
    const tav::cli::LayerCounts* found = nullptr;
    for (const auto& layer : survey.layers) {
      if (layer.nameUtf8 == expected.layer) found = &layer;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->lines, expected.lines);
    EXPECT_EQ(found->arcs, expected.arcs);
    EXPECT_EQ(found->polylines, expected.polylines);
    EXPECT_EQ(found->circles, expected.circles);
    EXPECT_EQ(found->texts, expected.texts);
  }
  const auto nameAt = [&](int index) {
    return index < 0 ? std::string("(none)")
                     : survey.layers[static_cast<std::size_t>(index)].nameUtf8;
  };
  EXPECT_EQ(nameAt(survey.roadCentre), c.roadCentre != nullptr ? c.roadCentre : "(none)");
  EXPECT_EQ(nameAt(survey.stationCircles),
            c.stationCircles != nullptr ? c.stationCircles : "(none)");
}

// Counts as ezdxf reports them for the model space of each drawing.
TEST(LayerSurvey, TheExampleRoadHasItsRoadCentreAndCirclesFound) {
  expectSurvey({dxftest::sourceDir() + "/examples/road/road.dxf",
                {{"道路中心", 3, 2, 1, 0, 0},
                 {"道路端", 6, 0, 0, 0, 0},
                 {"測点円", 0, 0, 0, 19, 0},
                 {"文字", 0, 0, 0, 0, 20},
                 {"引出線", 7, 0, 0, 0, 0},
                 {"Defpoints", 0, 0, 0, 0, 0}},
                "道路中心",
                "測点円"});
}

TEST(LayerSurvey, SampleDrawingsWithoutARoad) {
  TAV_NEEDS_SAMPLE_DRAWINGS();
  const std::string samples = sampletest::samplesDir() + "/";
  const SurveyCase cases[] = {
      // R12: its 21 plain 2D polylines count as polylines, its 3D polylines
      // and mesh do not; layers only entities name are listed too.
      {samples + "acadsharp/sample_AC1009_ascii.dxf",
       {{"0", 16, 1, 21, 6, 24},
        {"LAYER2", 6, 0, 0, 2, 1},
        {"LAYER_LT_DASH", 6, 0, 0, 0, 0},
        {"LAYER_TRUE_COLOR", 0, 0, 0, 0, 1},
        {"0___1", 0, 0, 0, 0, 1},
        {"LAYER1", 0, 0, 0, 0, 0}},
       nullptr,
       nullptr},
      {samples + "netdxf/sample.dxf",
       {{"Layer1", 1, 1, 0, 1, 0},
        {"Layer2", 6, 1, 1, 2, 1},
        {"EntityProperties", 4, 0, 0, 0, 0},
        {"Groups", 5, 0, 0, 0, 0},
        {"ConstructionLines", 0, 0, 0, 0, 0}},
       nullptr,
       nullptr},
      {samples + "qcad/entities.dxf",
       {{"boxes", 29, 0, 29, 0, 0}, {"entities", 0, 0, 0, 0, 0}},
       nullptr,
       nullptr},
  };
  for (const SurveyCase& c : cases) expectSurvey(c);
}

class WorkFolder : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = dxftest::scratchDir("work-folder"); }
  void TearDown() override { dxftest::run("rm -rf '" + folder_ + "'"); }
  std::string folder_;
  const std::string road_ = dxftest::sourceDir() + "/examples/road/road.dxf";
};

TEST_F(WorkFolder, LayersListsTheDrawingAndPrintsTheLayerListLine) {
  const ProgramRun run = tav("--layers '" + road_ + "'", folder_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(
      run.out.find(
          "      3      2          1        0      0  道路中心   <- likely the road centre\n"),
      std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("  測点円   <- likely the station circles\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\nCL,道路中心\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("tav --init-work work --road-layer 道路中心\n"), std::string::npos)
      << run.out;
}

TEST_F(WorkFolder, HintsNameTheProgramAsTheShellFindsIt) {
  // Not on PATH: the hint names the program by its path, which runs as pasted.
  std::string resolved;
  ASSERT_EQ(dxftest::run("readlink -f '" TAV_PROGRAM "'", &resolved), 0);
  resolved.erase(resolved.find_last_not_of('\n') + 1);
  ProgramRun run = tav("--init-work work --road-layer 道路中心", folder_, "PATH=/usr/bin:/bin");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("run: " + resolved + " DRAWING.dxf --work-dir work\n"), std::string::npos)
      << run.out;
  run = tav("--layers '" + road_ + "'", folder_, "PATH=/usr/bin:/bin");
  EXPECT_NE(run.out.find("  " + resolved + " --init-work work --road-layer 道路中心\n"),
            std::string::npos)
      << run.out;
  // On PATH: plain tav.
  ASSERT_EQ(dxftest::run("rm -rf '" + folder_ + "/work'"), 0);
  run = tav("--init-work work --road-layer 道路中心", folder_);
  EXPECT_NE(run.out.find("run: tav DRAWING.dxf --work-dir work\n"), std::string::npos) << run.out;
}

TEST_F(WorkFolder, InitWorkWritesTheLayerListOnceAndTheRunUsesIt) {
  const std::string work = folder_ + "/new/work";
  ProgramRun run = tav("--init-work '" + work + "' --road-layer 道路中心", folder_);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string list = work + "/" + tav::cli::kLayerListName;
  EXPECT_EQ(tav::testsupport::readFile(list), "CL," + dxftest::cp932("道路中心") + "\r\n");

  // A second time, with another layer: refused, the list unchanged.
  run = tav("--init-work '" + work + "' --road-layer other", folder_);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("exists already"), std::string::npos) << run.err;
  EXPECT_EQ(tav::testsupport::readFile(list), "CL," + dxftest::cp932("道路中心") + "\r\n");

  // The module reads the list: the first label of the example is written.
  dxftest::writeFile(folder_ + "/one.scr",
                     "TAV\n47500,4500\n49500,0\n40000,-500\naccept\n47500,5400\n");
  run = tav("'" + road_ + "' --script one.scr --work-dir '" + work + "' -o out.dxf", folder_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("[dialog TAV: OK]"), std::string::npos) << run.out;
  EXPECT_NE(tav::testsupport::readFile(folder_ + "/out.dxf").find("No.2+7.500"), std::string::npos);
}

TEST_F(WorkFolder, InitWorkRefusesNamesTheLayerListCannotHold) {
  const struct {
    const char* layer;
    const char* reason;
  } cases[] = {
      {"road\xF0\x9F\x98\x80", "code page 932 cannot hold"},
      {"", "needs a value"},
  };
  for (const auto& c : cases) {
    const ProgramRun run =
        tav("--init-work work --road-layer '" + std::string(c.layer) + "'", folder_);
    EXPECT_NE(run.status, 0) << c.layer;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_FALSE(exists(folder_ + "/work/" + tav::cli::kLayerListName));
  }
  std::string made;
  std::string error;
  EXPECT_FALSE(tav::cli::initWorkFolder(folder_ + "/w", "a\r\nCL,b", made, error));
  EXPECT_NE(error.find("line end"), std::string::npos);
}

TEST(WorkFolderOptions, MisusesAreRefused) {
  const struct {
    std::vector<std::string> arguments;
    const char* reason;  // nullptr: accepted
  } cases[] = {
      {{"--layers", "a.dxf"}, nullptr},
      {{"--init-work", "w", "--road-layer", "CL"}, nullptr},
      {{"--init-work", "w"}, "needs --road-layer"},
      {{"--road-layer", "x", "a.dxf"}, "needs --init-work"},
      {{"--init-work", "w", "--road-layer", "x", "a.dxf"}, "takes no drawing"},
      {{"--layers", "a.dxf", "--script", "s"}, "takes no other option"},
      {{"--layers"}, "no drawing given"},
  };
  for (const auto& c : cases) {
    tav::cli::Options options;
    std::string error;
    const bool parsed = tav::cli::parseOptions(c.arguments, options, error);
    EXPECT_EQ(parsed, c.reason == nullptr) << c.arguments[0] << " " << error;
    if (c.reason != nullptr) {
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
  }
}

TEST_F(WorkFolder, ARunWithoutAServingWorkFolderIsToldWhichFolderAndWhatToRun) {
  dxftest::writeFile(folder_ + "/tav.scr", "TAV\n47500,4500\n49500,0\n");
  const std::string work = folder_ + "/work";
  const std::string unreadable =
      "[注意] レイヤファイル[C:\\work\\レイヤ名一覧.csv]が読込めません。\n";

  // No work folder at all: the module's message, then the folder and the command.
  ProgramRun run = tav("'" + road_ + "' --script tav.scr -o out.dxf", folder_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(
      run.out.find(
          unreadable + "[tav] no layer list: C:\\work\\ stands for " + work +
          " (the default ./work), which holds no レイヤ名一覧.csv; make it with: tav --init-work " +
          work + " --road-layer 道路中心 ("),
      std::string::npos)
      << run.out;

  // The folder from TAV_WORK_DIR, holding a list whose CL names a layer the drawing lacks.
  const std::string other = folder_ + "/other";
  ASSERT_EQ(dxftest::run("mkdir '" + other + "'"), 0);
  dxftest::writeFile(other + "/" + tav::cli::kLayerListName, "CL,Centre\r\n");
  run = tav("'" + road_ + "' --script tav.scr -o out.dxf", folder_, "TAV_WORK_DIR='" + other + "'");
  EXPECT_NE(run.out.find(
                "[注意] 道路中心ではありません。\n[tav] the layer list " + other +
                "/レイヤ名一覧.csv (C:\\work\\ stands for " + other +
                " (TAV_WORK_DIR)) names the road-centre layer Centre, which this drawing lacks; "),
            std::string::npos)
      << run.out;

  // A list without CL, named by --work-dir.
  dxftest::writeFile(other + "/" + tav::cli::kLayerListName, "HIKIDASHI,引出線\r\n");
  run = tav("'" + road_ + "' --script tav.scr --work-dir '" + other + "' -o out.dxf", folder_);
  EXPECT_NE(
      run.out.find("がありません。\n[tav] " + other + "/レイヤ名一覧.csv (C:\\work\\ stands for " +
                   other + " (--work-dir)) has no line CL,<road-centre layer>; "),
      std::string::npos)
      << run.out;
}

// The picture's texts name fonts with Japanese glyphs, and this machine
// has one of them (the set-up installs it), so no label shows as boxes.
TEST_F(WorkFolder, ThePictureNamesAJapaneseFontThatIsInstalled) {
  dxftest::writeFile(folder_ + "/none.scr", "");
  const ProgramRun run = tav("'" + road_ + "' --script none.scr --svg out.svg -o out.dxf", folder_);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string picture = tav::testsupport::readFile(folder_ + "/out.svg");
  const std::size_t style = picture.find("text{font-family:");
  ASSERT_NE(style, std::string::npos);
  const std::string families = picture.substr(style, picture.find('}', style) - style);
  std::string installed;
  ASSERT_EQ(dxftest::run("fc-list ':lang=ja' family", &installed), 0)
      << "fontconfig's fc-list is needed";
  bool found = false;
  for (const char* font : {"Noto Sans CJK JP", "IPAGothic", "IPAexGothic"}) {
    if (families.find(std::string("'") + font + "'") == std::string::npos) continue;
    if (installed.find(font) != std::string::npos) found = true;
  }
  EXPECT_TRUE(found) << families << "\ninstalled:\n" << installed;
}

}  // namespace

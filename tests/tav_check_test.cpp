// `tav --check` end to end: the example road labelled by its script is all
// ok (status 0); a label whose text no longer reads right, and a label
// whose leader was deleted, give status 1; a pick the command refuses, a
// drawing that cannot be read and a wrong command line give status 2. The
// report's path is the last line of standard output, and the drawing is
// never written.
#include <gtest/gtest.h>

#include <string>

#include "host/dxf/dxf_test_support.h"
#include "tests/support/whole_file.h"

namespace {

struct ProgramRun {
  int status;
  std::string out;
  std::string err;
};

ProgramRun tav(const std::string& arguments, const std::string& folder) {
  ProgramRun run;
  const std::string errFile = folder + "/stderr.txt";
  run.status = dxftest::run(
      "cd '" + folder + "' && '" TAV_PROGRAM "' " + arguments + " 2>'" + errFile + "' </dev/null",
      &run.out);
  run.err = tav::testsupport::readFile(errFile);
  return run;
}

std::string lastLine(const std::string& out) {
  std::string text = out;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const std::size_t at = text.rfind('\n');
  return at == std::string::npos ? text : text.substr(at + 1);
}

// The entity with the given handle taken out of the DXF text (from its
// "  0" line to the next one).
std::string withoutEntity(const std::string& dxf, const std::string& kind,
                          const std::string& handle) {
  const std::string head = "\n" + kind + "\n  5\n" + handle + "\n";
  const std::size_t at = dxf.find(head);
  if (at == std::string::npos) return dxf;
  const std::size_t start = dxf.rfind('\n', at - 1);
  const std::size_t end = dxf.find("\n  0\n", at + head.size());
  return dxf.substr(0, start) + dxf.substr(end);
}

class TavCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = dxftest::scratchDir("tavcheck");
    const std::string example = dxftest::sourceDir() + "/examples/road";
    ASSERT_EQ(dxftest::run("cp -R '" + example + "/work' '" + example + "/road.dxf' '" + example +
                           "/road.scr' '" + folder_ + "/'"),
              0);
    ProgramRun labelled =
        tav("road.dxf --script road.scr --work-dir work -o labelled.dxf", folder_);
    ASSERT_EQ(labelled.status, 0) << labelled.err;
    labelled_ = tav::testsupport::readFile(folder_ + "/labelled.dxf");
  }
  void TearDown() override { dxftest::run("rm -rf '" + folder_ + "'"); }

  ProgramRun check(const std::string& drawing,
                   const std::string& picks = "--road 49500,0 --start 0,-500") {
    return tav("--check " + drawing + " --work-dir work " + picks, folder_);
  }

  std::string folder_;
  std::string labelled_;
};

TEST_F(TavCheck, ExitStatusSaysWhetherEveryLabelIsRight) {
  struct Case {
    const char* what;
    std::string dxf;
    int status;
    const char* line;  // in the transcript
  };
  std::string misread = labelled_;
  misread.replace(misread.find("\nNo.4+15.000\n"), 13, "\nNo.4+14.000\n");
  const Case cases[] = {
      {"as labelled", labelled_, 0, "正しい 7 件、古い 0 件"},
      {"a text that no longer reads right", misread, 1,
       "stale 73 No.4+14.000 -> No.4+15.000 (道路に沿って +1.000 m)"},
      {"a leader deleted", withoutEntity(labelled_, "LINE", "66"), 1, "orphan 72 No.2+7.500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.dxf, "");
    dxftest::writeFile(folder_ + "/checked.dxf", c.dxf);
    const ProgramRun run = check("checked.dxf");
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
    EXPECT_EQ(lastLine(run.out), "work/TAVCHECK.csv");
    EXPECT_NE(tav::testsupport::readFile(folder_ + "/work/TAVCHECK.csv").find(",check\n"),
              std::string::npos);
    // Nothing written: the drawing as it was, no backup.
    EXPECT_EQ(tav::testsupport::readFile(folder_ + "/checked.dxf"), c.dxf);
    EXPECT_EQ(dxftest::run("test ! -e '" + folder_ + "/checked.bak'"), 0);
  }
  // Picks by handle: the road element and the circle of No.0.
  const ProgramRun byHandle = check("labelled.dxf", "--road 34 --start 44");
  EXPECT_EQ(byHandle.status, 0) << byHandle.out;
}

TEST_F(TavCheck, AnyCheckNotMadeIsStatusTwo) {
  struct Case {
    const char* what;
    std::string arguments;
    const char* reason;  // on standard error
  };
  const Case cases[] = {
      {"a road pick on nothing",
       "--check labelled.dxf --work-dir work --road 1e9,1e9 --start 0,-500",
       "the check made no report"},
      {"no such drawing", "--check missing.dxf --work-dir work --road 34 --start 44",
       "missing.dxf"},
      {"no layer list", "--check labelled.dxf --work-dir nowhere --road 34 --start 44",
       "the check made no report"},
      {"no start", "--check labelled.dxf --road 34", "needs --road HANDLE_OR_POINT and --start"},
      {"a pick that is neither", "--check labelled.dxf --road x1 --start 44",
       "--road needs a handle"},
      {"a handle of 0", "--check labelled.dxf --road 0 --start 44", "--road needs a handle"},
      {"with -o", "--check labelled.dxf --road 34 --start 44 -o out.dxf", "changes nothing"},
      {"--road without --check", "labelled.dxf --road 34", "are the picks of --check"},
  };
  // A report left by an earlier check does not count for a later one.
  ASSERT_EQ(check("labelled.dxf").status, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = tav(c.arguments, folder_);
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
  }
  EXPECT_EQ(tav::testsupport::readFile(folder_ + "/labelled.dxf"), labelled_);
}

}  // namespace

// What a run of the command says about its settings file: a write that
// fails is reported in a message box naming the file; values that make
// labels nonsense are used as read, with one message box each per run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/module_entry.h"
#include "command/command_test_support.h"
#include "host/runtime/runtime.h"
#include "host/testing/fixture.h"
#include "host/text/codepage.h"
#include "tests/support/whole_file.h"

namespace tav {
namespace {

using Events = std::vector<std::string>;

class SettingsRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string reason;
    ASSERT_TRUE(host::loadModule(acrxEntryPoint, DllMain, &reason)) << reason;
  }
  static void TearDownTestSuite() { host::unloadModule(acrxEntryPoint); }
  void SetUp() override {
    testing::writeBytes(work_.file(testing::kLayerListName),
                        host::text::utf8ToCp932("CL,道路中心線\n"));
  }
  std::string settingsPath() const { return work_.file(testing::kSettingsName); }
  Events escRun() {
    host::testing::CommandRun result =
        host::testing::runCommand(drawing_.database(), "TAV", "ESC\n", work_.path());
    EXPECT_TRUE(result.faults.empty());
    return testing::moduleEvents(result.transcript);
  }

  testing::TempFolder work_;
  host::testing::DrawingBuilder drawing_;
};

TEST_F(SettingsRunTest, AFailedWriteIsReportedNamingTheFile) {
  // A folder where the file should be: the partial file is completed at
  // the end of the run, and that write fails.
  std::filesystem::create_directory(settingsPath());
  EXPECT_EQ(
      escRun(),
      (Events{"leader",
              "!設定ファイル[C:\\work\\TAV.env]に書き込めません。設定は保存されませんでした。"}));
}

TEST_F(SettingsRunTest, AReadOnlyFileIsKeptAndTheRunSaysSo) {
  const std::string original = "SCALE,0.01\n";
  testing::writeBytes(settingsPath(), original);
  std::filesystem::permissions(settingsPath(), std::filesystem::perms::owner_read);
  EXPECT_EQ(
      escRun(),
      (Events{"leader",
              "!設定ファイル[C:\\work\\TAV.env]に書き込めません。設定は保存されませんでした。"}));
  EXPECT_EQ(testsupport::readBytes(settingsPath()), original);
}

TEST_F(SettingsRunTest, NonsenseValuesAreUsedWithOneWarningEach) {
  struct Case {
    const char* file;
    Events events;
  };
  const std::string file = "!設定ファイル[C:\\work\\TAV.env]の";
  const Case cases[] = {
      {"HYOUJI_KETA,3\nEPS,0.005\nSCALE,1\n", {"leader"}},
      {"HYOUJI_KETA,0\nEPS,1e-9\nSCALE,0.001\n", {"leader"}},
      {"HYOUJI_KETA,19\nEPS,0.005\nSCALE,1\n", {"leader"}},
      {"HYOUJI_KETA,20\nEPS,0.005\nSCALE,1\n",
       {file + "HYOUJI_KETAの値(20)が0から19の範囲外です。このまま使います。", "leader"}},
      {"HYOUJI_KETA,-1\n",
       {file + "HYOUJI_KETAの値(-1)が0から19の範囲外です。このまま使います。", "leader"}},
      {"EPS,0\n", {file + "EPSの値(0)が0以下です。このまま使います。", "leader"}},
      {"SCALE,-2\nEPS,x\n",
       {file + "EPSの値(0)が0以下です。このまま使います。",
        file + "SCALEの値(-2)が0以下です。このまま使います。", "leader"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    testing::writeBytes(settingsPath(), c.file);
    EXPECT_EQ(escRun(), c.events);
  }
}

}  // namespace
}  // namespace tav

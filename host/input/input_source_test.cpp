// The input sources on their own: the plain terminal's bounded, UTF-8-only
// lines and the script file's line numbers, byte order mark and refusals.
#include "host/input/input_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(TerminalSource, SkipsLinesThatAreNotUtf8OrTooLong) {
  // 0x91 cannot begin a UTF-8 sequence, and 70000 bytes are meant to exceed the limit on a line.
  std::istringstream typed("\x91\xaa\x93\x5f\n" + std::string(70000, 'x') + "\nESC\n");
  std::unique_ptr<host::InputSource> input = host::makeTerminalSource(typed);
  EXPECT_EQ(input->nextLine(host::InputKind::kCommand, ""), "ESC");
  EXPECT_EQ(input->where(), "input line 3");
  EXPECT_EQ(input->nextLine(host::InputKind::kCommand, ""), std::nullopt);
}

// Gives each test a folder named after it, so tests run side by side do not touch each other's
// files.
class ScriptFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("tav-scripts-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string write(const std::string& name, const std::string& bytes) {
    // Binary mode keeps the line ends as given. The unnamed stream closes at the end of the
    // statement, so the file is complete before its path is returned.
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
    return (folder_ / name).u8string();
  }
  fs::path folder_;
};

TEST_F(ScriptFiles, ABomAndWindowsLineEndsAreDropped) {
  std::string path = write("a.scr", "\xEF\xBB\xBFTAV\r\n# c\r\n\xE6\xB8\xAC\r\n");
  std::string error;
  std::unique_ptr<host::InputSource> input = host::makeScriptFileSource(path, &error);
  ASSERT_NE(input, nullptr) << error;
  EXPECT_EQ(input->nextLine(host::InputKind::kCommand, ""), "TAV");
  EXPECT_EQ(input->where(), path + ":1");
  EXPECT_EQ(input->nextLine(host::InputKind::kDialog, ""), "\xE6\xB8\xAC");
  EXPECT_EQ(input->where(), path + ":3");
  EXPECT_EQ(input->nextLine(host::InputKind::kPoint, ""), std::nullopt);
}

TEST_F(ScriptFiles, UnreadableOrNonUtf8ScriptsAreRefusedWithTheReason) {
  std::string error;
  EXPECT_EQ(host::makeScriptFileSource((folder_ / "none.scr").u8string(), &error), nullptr);
  EXPECT_EQ(error, "cannot read the script \"" + (folder_ / "none.scr").u8string() + "\"");
  // Shift-JIS bytes (測点) where UTF-8 is expected.
  std::string path = write("sjis.scr", "TAV\n\x91\xaa\x93\x5f\n");
  EXPECT_EQ(host::makeScriptFileSource(path, &error), nullptr);
  EXPECT_EQ(error, path + ":2: not UTF-8 (scripts are UTF-8 text)");
}

}  // namespace

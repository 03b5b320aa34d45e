// Where the module's "C:\work\..." names land on this machine, and how
// resource files are found.
#include "host/input/paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Gives each test a folder on disk named after the test, and puts the settings of the paths code
// back afterwards.
class WorkFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("tav-paths-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier run may have left a folder of the same name; its files would change what the
    // searches find.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // Both settings live in process-wide statics, so a value left behind would reach the next
    // test.
    host::setWorkDirectory("");
    host::setSearchPath({});
    fs::remove_all(folder_);
  }
  std::string folder() const { return folder_.u8string(); }
  void write(const fs::path& path, const std::string& content) {
    // Lets a test name a file in a folder that does not exist yet, such as "first/only-first.dcl".
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the test goes on.
    std::ofstream(path, std::ios::binary) << content;
  }

  fs::path folder_;
};

TEST_F(WorkFolder, WorkPrefixIsMappedInAnyCaseAndBothSlashes) {
  // No such folder has to exist: nativePath rewrites text and does not look at the disk.
  host::setWorkDirectory("/data/w");
  struct Case {
    const char* cp932;
    const char* native;
  };
  const Case cases[] = {
      {"C:\\work\\TAV.env", "/data/w/TAV.env"},
      {"c:\\WORK\\TAV.env", "/data/w/TAV.env"},
      {"C:/work/sub\\a.csv", "/data/w/sub/a.csv"},
      {"C:\\work", "/data/w"},
      // Not the work folder: only the slashes change.
      {"C:\\workshop\\a.csv", "C:/workshop/a.csv"},
      {"relative\\a.csv", "relative/a.csv"},
      // レイヤ名一覧.csv, and 表\ソ whose trail bytes are 0x5C: the file name is
      // converted whole, never split at those bytes.
      {"C:\\work\\\x83\x8c\x83\x43\x83\x84\x96\xbc\x88\xea\x97\x97.csv",
       "/data/w/レイヤ名一覧.csv"},
      {"C:\\work\\\x95\x5c\\\x83\x5c.txt", "/data/w/表/ソ.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(host::nativePath(c.cp932), c.native) << c.native;
}

TEST_F(WorkFolder, WorkDirectoryComesFromTheOptionThenTheEnvironmentThenTheDefault) {
  host::setWorkDirectory("");
  ::unsetenv("TAV_WORK_DIR");
  EXPECT_EQ(host::workDirectory(), "./work");
  ::setenv("TAV_WORK_DIR", "/from/env", 1);
  EXPECT_EQ(host::workDirectory(), "/from/env");
  // The variable is still set to "/from/env" here, so the next check shows that the option wins
  // over it.
  host::setWorkDirectory("/from/option");
  EXPECT_EQ(host::workDirectory(), "/from/option");
  ::unsetenv("TAV_WORK_DIR");
}

TEST_F(WorkFolder, AJapaneseFileNameOpensTheUtf8FileOnDisk) {
  // Created under its UTF-8 name and opened below through its code page 932 name, so prefix and
  // file name are both tested against a real file.
  write(folder_ / "レイヤ名一覧.csv", "CL,centre\n");
  host::setWorkDirectory(folder());
  std::string path =
      host::nativePath("C:\\work\\\x83\x8c\x83\x43\x83\x84\x96\xbc\x88\xea\x97\x97.csv");
  std::FILE* file = std::fopen(path.c_str(), "r");
  // Stops the test here, since fgets must not be given a null stream.
  ASSERT_NE(file, nullptr) << path;
  char buffer[32] = {};
  EXPECT_NE(std::fgets(buffer, sizeof buffer, file), nullptr);
  std::fclose(file);
  EXPECT_STREQ(buffer, "CL,centre\n");
}

TEST_F(WorkFolder, SearchPathIsTriedInOrder) {
  // The same name in two folders: the result tells which folder was tried first.
  write(folder_ / "first" / "only-first.dcl", "a");
  write(folder_ / "second" / "only-first.dcl", "b");
  write(folder_ / "second" / "only-second.dcl", "c");
  // "missing" is not created; a folder that is not there is passed over without ending the search.
  host::setSearchPath({folder() + "/missing", folder() + "/first", folder() + "/second"});
  EXPECT_EQ(host::findOnSearchPath("only-first.dcl"), folder() + "/first/only-first.dcl");
  EXPECT_EQ(host::findOnSearchPath("only-second.dcl"), folder() + "/second/only-second.dcl");
  EXPECT_EQ(host::findOnSearchPath("nowhere.dcl"), "");
  // A name with a folder is not searched for.
  EXPECT_EQ(host::findOnSearchPath("first/only-first.dcl"), "");
  // A full path to an existing file comes back unchanged, without the search folders being used.
  EXPECT_EQ(host::findOnSearchPath((folder() + "/second/only-second.dcl").c_str()),
            folder() + "/second/only-second.dcl");
}

}  // namespace

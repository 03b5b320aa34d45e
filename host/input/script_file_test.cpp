// Bounded line input: scripts that are folders, devices or hold overlong
// lines are refused with the reason; pipes are read; terminal lines are
// read a piece at a time, overlong ones dropped.
#include "host/input/script_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder named after the process, removed again after the test.
class ScriptFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("tav-script-file-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string write(const std::string& name, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the reader finds all the
    // bytes.
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
    return (folder_ / name).u8string();
  }
  fs::path folder_;
};

TEST_F(ScriptFile, LinesUpToTheCapAreRead) {
  // Exactly at the limit. It is followed by "\r\n" below, so the "\r" must not count toward the
  // length.
  const std::string longest(host::kMostLineBytes, 'x');
  std::vector<std::string> lines;
  std::string error;
  ASSERT_TRUE(host::readScriptFile(write("ok.scr", "\xEF\xBB\xBFTAV\r\n" + longest + "\r\n\nlast"),
                                   lines, error))
      << error;
  // The byte order mark is gone from "TAV", the second of two line feeds in a row gives the empty
  // line, and "last" counts without a line end.
  EXPECT_EQ(lines, (std::vector<std::string>{"TAV", longest, "", "last"}));
}

// Comment lines are counted, not kept: a script of a million comments
// holds nothing but its responses, each with its line number; a bad line
// after them is named by its own number.
TEST_F(ScriptFile, CommentsAreCountedNotKept) {
  std::string text;
  // A million lines of 48 bytes, about 48 MB, that must not end up in the result.
  for (int i = 0; i < 1000000; ++i) text += "# a comment line of the kind a generator writes\n";
  const std::string path = write("comments.scr", "TAV\n  # indented\n" + text + "ESC\n");
  std::vector<std::string> lines;
  std::vector<long> numbers;
  std::string error;
  ASSERT_TRUE(host::readScriptFile(path, lines, error, host::kMostLineBytes, &numbers)) << error;
  EXPECT_EQ(lines, (std::vector<std::string>{"TAV", "ESC"}));
  EXPECT_EQ(numbers, (std::vector<long>{1, 1000003}));
  // The capacity is checked, not the size, because a vector that once held the comments would
  // still have their room.
  EXPECT_LT(lines.capacity(), 16u);
  ASSERT_FALSE(host::readScriptFile(write("bad.scr", "#\n#\nTAV\n\xff\n"), lines, error,
                                    host::kMostLineBytes, &numbers));
  EXPECT_NE(error.find("bad.scr:4: not UTF-8"), std::string::npos) << error;
}

TEST_F(ScriptFile, WhatIsNotAScriptIsRefusedWithTheReason) {
  const std::string overlong(host::kMostLineBytes + 1, 'x');
  struct Case {
    const char* name;
    std::string path;
    std::string error;
  };
  // The limit is written out as a number, so a change of kMostLineBytes shows up here.
  const std::string tooLong =
      ": the line is longer than 65536 bytes (a script holds one response per line)";
  const std::string folder = (folder_ / "folder.scr").u8string();
  fs::create_directory(folder);
  // One byte too long with a line feed after it: found by the exact check at the line end.
  const std::string second = write("second.scr", "TAV\n" + overlong + "\nESC\n");
  // The same without a line feed: found by the check after the last read.
  const std::string last = write("last.scr", "TAV\n" + overlong);
  // Refused as soon as the second piece makes the unfinished line too long, without waiting for
  // its end.
  const std::string huge = write("huge.scr", std::string(3 * host::kMostLineBytes, 'y'));
  const Case cases[] = {
      {"folder", folder, "the script \"" + folder + "\" is a folder, not a file"},
      {"device", "/dev/zero", "the script \"/dev/zero\" is not a regular file or a pipe"},
      {"overlong second line", second, second + ":2" + tooLong},
      {"overlong last line", last, last + ":2" + tooLong},
      {"one huge line", huge, huge + ":1" + tooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Old content shows that a refusal empties the caller's vector.
    std::vector<std::string> lines{"stale"};
    std::string error;
    EXPECT_FALSE(host::readScriptFile(c.path, lines, error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(lines.empty());
  }
}

TEST_F(ScriptFile, APipeIsReadToItsEnd) {
  const std::string fifo = (folder_ / "pipe.scr").u8string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The writer needs a thread of its own, because opening either end of a pipe waits for the other
  // end.
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << "TAV\nESC\n"; });
  std::vector<std::string> lines;
  std::string error;
  // Not an ASSERT: returning before the join would destroy a running thread object, which ends the
  // program.
  EXPECT_TRUE(host::readScriptFile(fifo, lines, error)) << error;
  writer.join();
  EXPECT_EQ(lines, (std::vector<std::string>{"TAV", "ESC"}));
}

TEST(TerminalLines, AreReadInPiecesAndOverlongOnesDropped) {
  const std::string longest(host::kMostLineBytes, 'a');
  // Five lines on one stream, read in turn. The overlong one spans many pieces, and the empty line
  // after it shows that skipping stopped at the right line feed.
  std::istringstream typed("TAV\r\n" + longest + "\n" + std::string(5 * host::kMostLineBytes, 'b') +
                           "\n\nend");
  std::string line;
  EXPECT_EQ(host::readBoundedLine(typed, line), host::LineRead::kLine);
  EXPECT_EQ(line, "TAV");
  EXPECT_EQ(host::readBoundedLine(typed, line), host::LineRead::kLine);
  EXPECT_EQ(line, longest);
  EXPECT_EQ(host::readBoundedLine(typed, line), host::LineRead::kTooLong);
  EXPECT_EQ(line, "");
  // An empty line is still a line and must not be taken for the end.
  EXPECT_EQ(host::readBoundedLine(typed, line), host::LineRead::kLine);
  EXPECT_EQ(line, "");
  EXPECT_EQ(host::readBoundedLine(typed, line), host::LineRead::kLine);
  EXPECT_EQ(line, "end");
  EXPECT_EQ(host::readBoundedLine(typed, line), host::LineRead::kEnd);
}

}  // namespace

// The settings file and the layer list file: what is read from which bytes,
// when the settings are written and what a failed write leaves behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "command/command_test_support.h"
#include "command/layer_list.h"
#include "command/settings_file.h"
#include "host/input/paths.h"
#include "host/text/codepage.h"
#include "tests/support/whole_file.h"

namespace tav {
namespace {

using testing::TempFolder;
using testing::writeBytes;
using testsupport::readBytes;

constexpr char kSettingsPath[] = "C:\\work\\TAV.env";

std::string cp932(const std::string& utf8) { return host::text::utf8ToCp932(utf8); }
// The host side takes its paths in code page 932, while layerFile() gives the same file by its
// UTF-8 name on disk.
std::string layerListPath() { return cp932("C:\\work\\レイヤ名一覧.csv"); }

// Gives every test its own empty work folder. SetUp points the host at it, and TearDown takes the
// setting back while work_ still exists, because members are destroyed only after TearDown has
// run.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { host::setWorkDirectory(work_.path()); }
  void TearDown() override { host::setWorkDirectory(""); }
  std::string settingsFile() const { return work_.file(testing::kSettingsName); }
  std::string layerFile() const { return work_.file(testing::kLayerListName); }
  TempFolder work_;
};

// --- Reading the settings. ---

struct SettingsReadCase {
  const char* name;
  std::optional<std::string> content;  // nullopt: no file
  // 0 when the file could be read, even if it is empty or has no known key; 1 when there is no
  // file.
  int status;
  // The first of each pair is the value in force, the second what the file itself gave, or -1 when
  // it gave nothing. With only "SCALE,0.01" in the file, digits is 3 and readDigits -1, while
  // scale and readScale are both 0.01.
  int digits, readDigits;
  double eps, readEps;
  double scale, readScale;
};

// Rows show by name in failure messages.
void PrintTo(const SettingsReadCase& row, std::ostream* os) { *os << row.name; }

class SettingsReadTest : public FilesTest,
                         public ::testing::WithParamInterface<SettingsReadCase> {};

TEST_P(SettingsReadTest, ReadsValuesAndCopies) {
  const SettingsReadCase& c = GetParam();
  // A row without content leaves the file absent, which is a different case from an empty file:
  // status 1 against status 0.
  if (c.content) writeBytes(settingsFile(), *c.content);
  Settings settings;
  settings.digits = 99;  // anything left from before is replaced
  // -1 is no result the reader gives, so a status left unset fails the comparison. The other tests
  // start theirs the same way.
  int status = -1;
  readSettings(kSettingsPath, settings, status);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(settings.digits, c.digits);
  EXPECT_EQ(settings.readDigits, c.readDigits);
  EXPECT_DOUBLE_EQ(settings.eps, c.eps);
  EXPECT_DOUBLE_EQ(settings.readEps, c.readEps);
  EXPECT_DOUBLE_EQ(settings.scale, c.scale);
  EXPECT_DOUBLE_EQ(settings.readScale, c.readScale);
}

// Pins the reader's piece length. The first 255 characters are taken as one piece, so the next
// piece begins with EPS and counts as a line of its own, giving 0.3. A longer or shorter buffer
// would put the key in mid-piece and this row would fail.
const std::string kLongLineThenEps = std::string(255, 'x') + "EPS,0.3\n";

// A key with a comma counts as read whatever follows it: "HYOUJI_KETA,abc" gives 0 for both the
// value and its read copy. A key without a comma is passed over and the default 3 stays. Spaces
// matter before the key but not before the number.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsReadTest,
    ::testing::Values(
        SettingsReadCase{"NoFile", std::nullopt, 1, 3, -1, 0.005, -1.0, 1.0, -1.0},
        SettingsReadCase{"EmptyFile", "", 0, 3, -1, 0.005, -1.0, 1.0, -1.0},
        SettingsReadCase{"OnlyScale", "SCALE,0.01\n", 0, 3, -1, 0.005, -1.0, 0.01, 0.01},
        SettingsReadCase{"Complete", "HYOUJI_KETA,2\nEPS,0.01\nSCALE,0.1\n", 0, 2, 2, 0.01, 0.01,
                         0.1, 0.1},
        SettingsReadCase{"AnyOrderLaterWins", "SCALE,0.1\nHYOUJI_KETA,1\nSCALE,0.01\n", 0, 1, 1,
                         0.005, -1.0, 0.01, 0.01},
        SettingsReadCase{"SpaceBeforeKeyIgnored", " EPS,0.1\n", 0, 3, -1, 0.005, -1.0, 1.0, -1.0},
        SettingsReadCase{"SmallLettersIgnored", "eps,0.1\nScale,2\n", 0, 3, -1, 0.005, -1.0, 1.0,
                         -1.0},
        SettingsReadCase{"SpaceAfterComma", "EPS, 0.1\n", 0, 3, -1, 0.1, 0.1, 1.0, -1.0},
        SettingsReadCase{"LastLineWithoutLineFeed", "HYOUJI_KETA,1\nEPS,0.25", 0, 1, 1, 0.25, 0.25,
                         1.0, -1.0},
        SettingsReadCase{"TwoByteLineEnds", "HYOUJI_KETA,2\r\nSCALE,0.1\r\n", 0, 2, 2, 0.005, -1.0,
                         0.1, 0.1},
        SettingsReadCase{"LeadingCommasSkipped", ",,EPS,0.2\n", 0, 3, -1, 0.2, 0.2, 1.0, -1.0},
        SettingsReadCase{"KeyWithoutCommaIgnored", "HYOUJI_KETA\nSCALE\n", 0, 3, -1, 0.005, -1.0,
                         1.0, -1.0},
        SettingsReadCase{"NotANumberReadsZero", "HYOUJI_KETA,abc\nSCALE,x1\n", 0, 0, 0, 0.005, -1.0,
                         0.0, 0.0},
        SettingsReadCase{"NoRangeTest", "HYOUJI_KETA,7\nEPS,0\nSCALE,0\n", 0, 7, 7, 0.0, 0.0, 0.0,
                         0.0},
        SettingsReadCase{"LongLineArrivesInPieces", kLongLineThenEps, 0, 3, -1, 0.3, 0.3, 1.0,
                         -1.0}),
    [](const ::testing::TestParamInfo<SettingsReadCase>& row) { return row.param.name; });

// --- Writing the settings. ---

Settings readBack(const char* path) {
  // The status is dropped on purpose: with no file the caller still gets the defaults, with -1 in
  // the read copies, which is the state the writing tests start from.
  Settings settings;
  int status = -1;
  readSettings(path, settings, status);
  return settings;
}

TEST_F(FilesTest, MissingFileIsCreatedWithTheDefaults) {
  Settings settings = readBack(kSettingsPath);
  int status = -1;
  writeSettings(kSettingsPath, settings, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readBytes(settingsFile()), "HYOUJI_KETA,3\nEPS,0.005000\nSCALE,1.000000\n");
}

TEST_F(FilesTest, PartialFileIsCompletedEvenWithoutChange) {
  writeBytes(settingsFile(), "SCALE,0.01\n");
  Settings settings = readBack(kSettingsPath);
  int status = -1;
  // Nothing was edited, but the file gave no digits and no eps, so their read copies are -1
  // against 3 and 0.005 in force. That difference is what makes the writer complete the file.
  writeSettings(kSettingsPath, settings, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readBytes(settingsFile()), "HYOUJI_KETA,3\nEPS,0.005000\nSCALE,0.010000\n");
}

TEST_F(FilesTest, UnchangedCompleteFileIsLeftAlone) {
  const std::string original = "# kept\nHYOUJI_KETA,2\nEPS,0.01\nSCALE,0.1\nOTHER,1\n";
  writeBytes(settingsFile(), original);
  // Equal bytes alone would not rule out a rewrite with the same content, so the time of last
  // writing is compared too. The comment line, the OTHER line and the short "0.01" would also be
  // lost in a rewrite.
  const auto stamp = std::filesystem::last_write_time(settingsFile());
  Settings settings = readBack(kSettingsPath);
  int status = -1;
  writeSettings(kSettingsPath, settings, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readBytes(settingsFile()), original);
  EXPECT_EQ(std::filesystem::last_write_time(settingsFile()), stamp);
}

TEST_F(FilesTest, ChangedValueRewritesExactlyThreeLines) {
  writeBytes(settingsFile(), "OTHER,1\nHYOUJI_KETA,2\nEPS,0.01\nSCALE,0.1\n");
  Settings settings = readBack(kSettingsPath);
  // One changed value rewrites the whole file: OTHER disappears, the three keys come in fixed
  // order, and the untouched eps turns from 0.01 into 0.010000.
  settings.scale = 0.001;
  int status = -1;
  writeSettings(kSettingsPath, settings, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readBytes(settingsFile()), "HYOUJI_KETA,2\nEPS,0.010000\nSCALE,0.001000\n");
  EXPECT_FALSE(std::filesystem::exists(settingsFile() + ".tmp"));
}

// Reals read back as the numbers written: "%f" whenever it does (so files
// of ordinary values stay as they always were), else the shortest form
// that does.
TEST_F(FilesTest, RealsReadBackAsWritten) {
  struct Case {
    double value;
    const char* text;
  };
  // The first seven values survive "%f" and its six decimals. 1e-7 would become 0.000000 there, so
  // it needs the shortest form; 0.1 + 0.2 needs 17 digits to come back as the same double, and a
  // third needs 16.
  const Case cases[] = {{0.005, "0.005000"},
                        {0.0005, "0.000500"},
                        {1.0, "1.000000"},
                        {0.25, "0.250000"},
                        {100000.0, "100000.000000"},
                        {0.0, "0.000000"},
                        {-2.5, "-2.500000"},
                        {1e-7, "1e-07"},
                        {0.1 + 0.2, "0.30000000000000004"},
                        {1e-300, "1e-300"},
                        {0.0000001234, "1.234e-07"},
                        {1.0 / 3.0, "0.3333333333333333"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Settings settings;
    settings.eps = c.value;
    settings.scale = c.value;
    int status = -1;
    writeSettings(kSettingsPath, settings, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(readBytes(settingsFile()),
              std::string("HYOUJI_KETA,3\nEPS,") + c.text + "\nSCALE," + c.text + "\n");
    const Settings back = readBack(kSettingsPath);
    // Compared exactly, not with EXPECT_DOUBLE_EQ, which lets neighbouring doubles pass and would
    // hide a lost last digit.
    EXPECT_EQ(back.eps, c.value);
    EXPECT_EQ(back.scale, c.value);
  }
}

// A read-only file is the user's choice: never replaced, whoever runs.
TEST_F(FilesTest, ReadOnlyFileIsNeverReplaced) {
  const std::string original = "HYOUJI_KETA,2\nEPS,0.01\nSCALE,0.1\n";
  writeBytes(settingsFile(), original);
  std::filesystem::permissions(settingsFile(), std::filesystem::perms::owner_read |
                                                   std::filesystem::perms::group_read |
                                                   std::filesystem::perms::others_read);
  Settings settings = readBack(kSettingsPath);
  // Without a changed value the complete file would be left alone anyway, and the refusal would
  // not be tested.
  settings.digits = 0;
  int status = -1;
  writeSettings(kSettingsPath, settings, status);
  // Permission bits do not stop root from writing, so under root this status can come only from
  // the writer looking at the file's mode itself.
  EXPECT_EQ(status, 1);
  EXPECT_EQ(readBytes(settingsFile()), original);
  EXPECT_EQ(std::filesystem::status(settingsFile()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                std::filesystem::perms::others_read);
  EXPECT_FALSE(std::filesystem::exists(settingsFile() + ".tmp"));
}

TEST_F(FilesTest, RewrittenFileKeepsItsPermissions) {
  writeBytes(settingsFile(), "HYOUJI_KETA,2\n");
  // Mode 0640 differs from the 0644 a new file commonly gets, so a replacement that did not copy
  // the old mode would be noticed.
  const auto mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                    std::filesystem::perms::group_read;
  std::filesystem::permissions(settingsFile(), mode);
  Settings settings = readBack(kSettingsPath);
  int status = -1;
  writeSettings(kSettingsPath, settings, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(std::filesystem::status(settingsFile()).permissions() & std::filesystem::perms::all,
            mode);
}

TEST_F(FilesTest, SettingsFileThatIsAFolderIsNotWritten) {
  // The folder takes the very name of the settings file. The write has to fail with the folder
  // still in place and no .tmp file left beside it.
  std::filesystem::create_directory(settingsFile());
  Settings settings;
  int status = -1;
  writeSettings(kSettingsPath, settings, status);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(std::filesystem::is_directory(settingsFile()));
  EXPECT_FALSE(std::filesystem::exists(settingsFile() + ".tmp"));
}

TEST_F(FilesTest, NotANumberAlwaysCountsAsChanged) {
  Settings settings;
  // NaN is unequal even to itself, so eps differs from its read copy although both were set alike.
  // The two lines below make the other pairs equal, leaving eps as the only difference.
  settings.eps = settings.readEps = std::nan("");
  settings.readDigits = settings.digits;
  settings.readScale = settings.scale;
  int status = -1;
  writeSettings(kSettingsPath, settings, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(std::filesystem::exists(settingsFile()));
}

TEST_F(FilesTest, FailedWriteKeepsTheOldFileWhole) {
  const std::string original = "HYOUJI_KETA,2\nEPS,0.01\nSCALE,0.1\n";
  writeBytes(settingsFile(), original);
  // The file beside the target cannot be created: a folder has its name.
  std::filesystem::create_directory(settingsFile() + ".tmp");
  Settings settings = readBack(kSettingsPath);
  settings.digits = 0;
  int status = -1;
  writeSettings(kSettingsPath, settings, status);
  EXPECT_EQ(status, 1);
  // The new text goes to the .tmp file first and reaches the target only when that has worked, so
  // a failure at this stage leaves the old bytes as they were.
  EXPECT_EQ(readBytes(settingsFile()), original);
}

TEST_F(FilesTest, WriteIntoMissingFolderFails) {
  Settings settings;
  int status = -1;
  // The fresh work folder has no such subfolder, so there is nowhere to put the file and the
  // caller must learn that nothing was saved.
  writeSettings("C:\\work\\missing\\TAV.env", settings, status);
  EXPECT_EQ(status, 1);
}

// --- The layer list. ---

struct LayerListCase {
  const char* name;
  std::optional<std::string> contentUtf8;  // nullopt: no file
  // 0 when the keyword has a value, 1 when the file cannot be read, 2 when the file was read but
  // the keyword is missing or its value is empty.
  int status;
  std::string valueUtf8;
};

// Rows show by name in failure messages.
void PrintTo(const LayerListCase& row, std::ostream* os) { *os << row.name; }

class LayerListTest : public FilesTest, public ::testing::WithParamInterface<LayerListCase> {};

TEST_P(LayerListTest, ReadsTheKeyword) {
  const LayerListCase& c = GetParam();
  // The list is stored in code page 932, so the readable UTF-8 text of the row is converted before
  // it is written, as is the expected value below.
  if (c.contentUtf8) writeBytes(layerFile(), cp932(*c.contentUtf8));
  // Both strings start filled to show that the reader overwrites them in every outcome: the value
  // is emptied on failure, and the message is emptied on success.
  std::string value = "left over";
  std::string message = "left over";
  int status = -1;
  readLayerList(layerListPath().c_str(), "CL", value, status, message);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(value, cp932(c.valueUtf8));
  switch (c.status) {
    case 0:
      EXPECT_EQ(message, "");
      break;
    case 1:
      EXPECT_EQ(message, cp932("レイヤファイル[C:\\work\\レイヤ名一覧.csv]が読込めません。"));
      break;
    default:
      EXPECT_EQ(message,
                cp932("レイヤファイル内に「道路中心」に対するキーワード[CL]がありません。"));
  }
}

// The first CL line settles the result: "CL," followed by "CL,道路中心線" gives status 2, not the later
// value. Only the comma after the keyword separates, so "CL,A,B" yields "A,B", and trailing spaces
// belong to the layer name. The long row again rests on pieces of 255 characters.
INSTANTIATE_TEST_SUITE_P(
    Files, LayerListTest,
    ::testing::Values(LayerListCase{"NoFile", std::nullopt, 1, ""},
                      LayerListCase{"FirstLine", "CL,道路中心線\nWL,白線\n", 0, "道路中心線"},
                      LayerListCase{"AfterOtherKeywords", "WL,白線\nCL,中心\n", 0, "中心"},
                      LayerListCase{"TrailingSpaceKept", "CL,道路中心線 \n", 0, "道路中心線 "},
                      LayerListCase{"CommaInValueKept", "CL,A,B\n", 0, "A,B"},
                      LayerListCase{"SmallLettersDoNotCount", "cl,道路中心線\n", 2, ""},
                      LayerListCase{"FirstClLineWinsEvenEmpty", "CL,\nCL,道路中心線\n", 2, ""},
                      LayerListCase{"ClWithoutCommaIsEmpty", "CL\nCL,道路中心線\n", 2, ""},
                      LayerListCase{"EmptyFile", "", 2, ""},
                      LayerListCase{"LastLineWithoutLineFeed", "WL,白線\nCL,中心", 0, "中心"},
                      LayerListCase{"TwoByteLineEnds", "WL,白線\r\nCL,中心\r\n", 0, "中心"},
                      LayerListCase{"LeadingCommasSkipped", ",CL,中心\n", 0, "中心"},
                      // 表 ends in the byte of a backslash in code page 932.
                      LayerListCase{"TrailByteOfBackslashKept", "CL,表示\\線\n", 0, "表示\\線"},
                      LayerListCase{"LongLineArrivesInPieces", std::string(255, 'a') + "CL,中心\n",
                                    0, "中心"}),
    [](const ::testing::TestParamInfo<LayerListCase>& row) { return row.param.name; });

// --- Work files that are not plain files. ---

// Runs `read` in a child; its exit status, or -1 when it has not ended
// within two seconds (it is killed then).
int inChild(const std::function<int()>& read) {
  // The read runs in a child because it could hang: opening a FIFO for reading waits for a writer,
  // and /dev/zero has no end. The child inherits the host's work directory, so the same paths work
  // there, but only its exit status comes back.
  const pid_t child = ::fork();
  // _exit ends the child here without exit handlers or flushing output buffers copied from the
  // parent. Returning instead would run the rest of the test twice.
  if (child == 0) _exit(read());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    // WNOHANG makes waitpid return 0 while the child still runs, so the loop can watch the
    // deadline. After the kill a second, blocking waitpid collects the child so that no zombie
    // stays.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Exit statuses run from 0 to 255, so -1 stands apart from them; it also covers a child ended by
  // a signal, such as a crash.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A layer list or TAV.env that is a link to /dev/zero, a FIFO or a huge
// file is refused at once, naming the file; the defaults hold.
TEST_F(FilesTest, WorkFilesThatAreNotPlainFilesAreRefusedAtOnce) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
  };
  // The last case is 1048577 bytes long, a single byte past 1 MiB, so it tests the limit itself
  // and not just some large size.
  const std::vector<Case> cases = {
      {"a link to /dev/zero",
       [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
      {"a file over 1 MiB",
       [](const std::string& p) { writeBytes(p, std::string((1 << 20) + 1, '#')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Making a link or a FIFO fails if the name is taken, so the previous round's files go first.
    // remove takes away a link and not its target, and a missing file is no error in the first
    // round.
    std::filesystem::remove(settingsFile());
    std::filesystem::remove(layerFile());
    c.make(settingsFile());
    c.make(layerFile());
    // A failed EXPECT inside the child would not reach the parent's test result, so the checks are
    // folded into exit status 0 or 1. Status 2 sets a refused settings file apart from a missing
    // one, which gives 1.
    EXPECT_EQ(inChild([] {
                Settings settings;
                int status = -1;
                readSettings(kSettingsPath, settings, status);
                return status == 2 && settings.digits == Settings{}.digits ? 0 : 1;
              }),
              0);
    EXPECT_EQ(
        inChild([] {
          // For the layer list a refused file has the same status 1 as a missing one, so only the
          // message tells the two apart.
          std::string value, message;
          int status = -1;
          readLayerList(layerListPath().c_str(), "CL", value, status, message);
          return status == 1 &&
                         message ==
                             cp932(
                                 "ファイル[C:\\work\\レイヤ名一覧.csv]は通常のファイルでないか大きすぎるため、読み込みません。")
                     ? 0
                     : 1;
        }),
        0);
    // Nothing replaces a FIFO or device with a regular file either.
    if (std::string(c.name) != "a file over 1 MiB") {
      // The oversized file is left out here because it is a regular file from the start, so the
      // last check could not hold for it.
      Settings changed;
      changed.digits = 1;
      int status = -1;
      writeSettings(kSettingsPath, changed, status);
      EXPECT_EQ(status, 1);
      // symlink_status looks at the name itself without following it, so a plain file put in the
      // link's place would be seen.
      EXPECT_FALSE(
          std::filesystem::is_regular_file(std::filesystem::symlink_status(settingsFile())));
    }
  }
}

// TAV.env as a link to an office-wide settings file: the dialog's Save
// writes the shared file, and the link stays.
TEST_F(FilesTest, ALinkedSettingsFileIsWrittenThroughItsLink) {
  // A second folder outside the work folder holds the shared file, so the link leads to a
  // different directory.
  TempFolder office;
  const std::string shared = office.file("TAV.env");
  writeBytes(shared, "HYOUJI_KETA,2\nEPS,0.01\nSCALE,0.1\n");
  std::filesystem::create_symlink(shared, settingsFile());
  Settings settings = readBack(kSettingsPath);
  // Reading 2 and not the default 3 shows that the reader follows the link.
  EXPECT_EQ(settings.digits, 2);
  settings.digits = 4;
  int status = -1;
  writeSettings(kSettingsPath, settings, status);
  EXPECT_EQ(status, 0);
  // Moving a new file onto the link's own name would turn the link into a plain file and leave the
  // shared settings at 2, so both the link and the shared bytes are checked.
  EXPECT_TRUE(std::filesystem::is_symlink(settingsFile()));
  EXPECT_EQ(readBytes(shared), "HYOUJI_KETA,4\nEPS,0.010000\nSCALE,0.100000\n");
}

}  // namespace
}  // namespace tav

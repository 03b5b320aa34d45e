// The saving rules of a run: Save, Save keeps the original as .bak; a
// drawing changed on disk or read-only is never overwritten and its labels
// go to the recovery file; a full disk or a file-size limit leaves the old
// files whole and no temporary file; kills at random moments of saving a
// 10 MB drawing leave a whole drawing, a whole backup and nothing else.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "host/database/database.h"
#include "host/database/undo.h"
#include "host/dxf/dxf.h"
#include "host/dxf/dxf_test_support.h"
#include "host/dxf/saving.h"
#include "tests/support/whole_file.h"

namespace {

using host::dxf::DrawingSaver;
using host::dxf::RuleSave;

constexpr double kPi = 3.14159265358979323846;

const std::vector<dxftest::Label> kFirst = {{"No.2+7.500", 47500, 3000, 47500, 4500, kPi / 2}};
const std::vector<dxftest::Label> kSecond = {
    {"No.4+15.000", 93989.605, 6983.544, 93642.773, 8442.895, 0.0}};

std::string smallDrawing() {
  return dxftest::entitiesOnly(
      {{0, "LINE"}, {8, "ROAD"}, {10, "0"}, {20, "0"}, {11, "100"}, {21, "0"}});
}

// A header-less drawing of about `bytes` bytes of lines.
std::string largeDrawing(std::size_t bytes) {
  std::string entities;
  for (int i = 0; entities.size() < bytes; ++i) {
    const std::string x = std::to_string(i);
    entities += "  0\nLINE\n  8\nROAD\n 10\n" + x + ".25\n 20\n0.5\n 11\n" + x + ".75\n 21\n1.5\n";
  }
  return "  0\nSECTION\n  2\nENTITIES\n" + entities + "  0\nENDSEC\n  0\nEOF\n";
}

std::string listing(const std::string& folder) {
  std::string out;
  dxftest::run("ls -A '" + folder + "'", &out);
  return out;
}

mode_t modeOf(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Whether bytes load as a drawing.
bool loads(const std::string& bytes) {
  AcDbDatabase database;
  host::dxf::Diagnostics diagnostics;
  return host::dxf::readDxf(bytes, "check.dxf", database, diagnostics) != nullptr;
}

class SaveRules : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = dxftest::scratchDir("rules");
    path_ = folder_ + "/road.dxf";
    original_ = smallDrawing();
    dxftest::writeFile(path_, original_);
    load();
  }
  void TearDown() override {
    dxftest::run("chmod -R u+w '" + folder_ + "'; rm -rf '" + folder_ + "'");
  }
  void load() {
    database_ = std::make_unique<AcDbDatabase>();
    host::dxf::Diagnostics diagnostics;
    drawing_ = host::dxf::loadDxfFile(path_, *database_, diagnostics);
    ASSERT_NE(drawing_, nullptr) << diagnostics.error;
  }
  std::string labelled() const { return host::dxf::writeDxf(*drawing_, *database_); }

  std::string folder_, path_, original_;
  std::unique_ptr<AcDbDatabase> database_;
  std::unique_ptr<host::dxf::Drawing> drawing_;
};

TEST_F(SaveRules, SaveTwiceKeepsTheOpenedDrawingAsBackup) {
  DrawingSaver saver(*drawing_, *database_, path_, std::nullopt);
  const RuleSave none = saver.save();
  EXPECT_TRUE(none.ok);
  EXPECT_FALSE(none.written);
  EXPECT_EQ(listing(folder_), "road.dxf\n");

  dxftest::addLabels(*database_, "測点", kFirst);
  EXPECT_EQ(saver.unsavedLabels(), 1);
  const RuleSave first = saver.save();
  ASSERT_TRUE(first.ok) << first.message;
  EXPECT_TRUE(first.written);
  EXPECT_EQ(saver.unsavedLabels(), 0);
  const std::string once = labelled();
  EXPECT_EQ(tav::testsupport::readFile(path_), once);
  EXPECT_EQ(tav::testsupport::readFile(folder_ + "/road.bak"), original_);

  // Nothing new: nothing written, the same message does not come again.
  const RuleSave again = saver.save();
  EXPECT_TRUE(again.ok);
  EXPECT_FALSE(again.written);
  EXPECT_NE(again.message.find("nothing changed since the last save"), std::string::npos)
      << again.message;

  // More labels: the drawing is replaced again, the backup stays the original.
  dxftest::addLabels(*database_, "測点", kSecond);
  const RuleSave second = saver.save();
  ASSERT_TRUE(second.ok) << second.message;
  EXPECT_EQ(tav::testsupport::readFile(path_), labelled());
  EXPECT_NE(labelled(), once);
  EXPECT_EQ(tav::testsupport::readFile(folder_ + "/road.bak"), original_);
  EXPECT_EQ(listing(folder_), "road.bak\nroad.dxf\n");
}

// Undo and redo change the drawing though the count of labels may not:
// a label taken back and another written is saved; every label taken back
// after a save in place saves the drawing as it was read.
TEST_F(SaveRules, ChangesByUndoCountAsChanges) {
  DrawingSaver saver(*drawing_, *database_, path_, std::nullopt);
  dxftest::addLabels(*database_, "測点", kFirst);
  ASSERT_TRUE(saver.save().written);

  ASSERT_EQ(host::undo::undo(*database_), 1);
  dxftest::addLabels(*database_, "測点", kSecond);
  EXPECT_EQ(saver.unsavedLabels(), 1);
  const RuleSave other = saver.save();
  ASSERT_TRUE(other.written) << other.message;
  EXPECT_EQ(tav::testsupport::readFile(path_), labelled());

  ASSERT_EQ(host::undo::undo(*database_), 1);
  const RuleSave none = saver.save();
  ASSERT_TRUE(none.written) << none.message;
  EXPECT_EQ(tav::testsupport::readFile(path_), original_);
  EXPECT_EQ(tav::testsupport::readFile(folder_ + "/road.bak"), original_);
  EXPECT_EQ(saver.unsavedLabels(), 0);
}

// What is unsaved is counted by the labels: the layer a command makes
// before its first label is none, a label undone before any save leaves
// none, and with -o a drawing without labels writes no OUT.dxf.
TEST_F(SaveRules, UnsavedCountsLabelsNotOtherChanges) {
  const std::string out = folder_ + "/out.dxf";
  DrawingSaver saver(*drawing_, *database_, path_, out);
  dxftest::addLabels(*database_, "測点", {});  // the layer alone
  EXPECT_EQ(saver.unsavedLabels(), 0);
  const RuleSave none = saver.save();
  EXPECT_TRUE(none.ok);
  EXPECT_FALSE(none.written);
  EXPECT_NE(none.message.find("no labels added; " + out + " was not written"), std::string::npos)
      << none.message;
  EXPECT_EQ(listing(folder_), "road.dxf\n");

  dxftest::addLabels(*database_, "測点", kFirst);
  dxftest::addLabels(*database_, "測点", kSecond);
  EXPECT_EQ(saver.unsavedLabels(), 2);
  ASSERT_EQ(host::undo::undo(*database_, 2), 2);
  EXPECT_EQ(saver.unsavedLabels(), 0);
  EXPECT_FALSE(saver.save().written);
  EXPECT_EQ(listing(folder_), "road.dxf\n");

  ASSERT_EQ(host::undo::redo(*database_), 1);
  EXPECT_EQ(saver.unsavedLabels(), 1);
  ASSERT_TRUE(saver.save().written);
  EXPECT_EQ(saver.unsavedLabels(), 0);
  // Once labels went to -o, taking them back is a change to save there.
  ASSERT_EQ(host::undo::undo(*database_), 1);
  EXPECT_EQ(saver.unsavedLabels(), 1);
  const RuleSave emptied = saver.save();
  ASSERT_TRUE(emptied.written) << emptied.message;
  EXPECT_EQ(tav::testsupport::readFile(out), labelled());
}

TEST_F(SaveRules, ANewRunMakesItsOwnBackupOverAnOldOne) {
  dxftest::writeFile(folder_ + "/road.bak", "an old backup");
  dxftest::addLabels(*database_, "測点", kFirst);
  ASSERT_TRUE(DrawingSaver(*drawing_, *database_, path_, std::nullopt).save().ok);
  EXPECT_EQ(tav::testsupport::readFile(folder_ + "/road.bak"), original_);
}

TEST_F(SaveRules, ADrawingChangedOnDiskIsNotOverwritten) {
  struct Change {
    const char* what;
    std::function<void(const std::string&)> apply;
    const char* said;
  };
  const std::vector<Change> changes = {
      {"longer", [](const std::string& p) { dxftest::writeFile(p, smallDrawing() + "\n"); },
       "size"},
      {"touched",
       [](const std::string& p) {
         const timespec times[2] = {{0, UTIME_NOW}, {12345, 0}};
         ::utimensat(AT_FDCWD, p.c_str(), times, 0);
       },
       "modification time"},
      {"same size and time, other bytes",
       [](const std::string& p) {
         struct stat before {};
         ::stat(p.c_str(), &before);
         std::string other = smallDrawing();
         other[other.find("ROAD")] = 'T';
         dxftest::writeFile(p, other);
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ::utimensat(AT_FDCWD, p.c_str(), times, 0);
       },
       "contents"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    dxftest::writeFile(path_, original_);
    ::unlink((folder_ + "/road.recover.dxf").c_str());
    load();
    DrawingSaver saver(*drawing_, *database_, path_, std::nullopt);
    dxftest::addLabels(*database_, "測点", kFirst);
    change.apply(path_);
    const std::string theirs = tav::testsupport::readFile(path_);
    const RuleSave saved = saver.save();
    EXPECT_FALSE(saved.ok);
    EXPECT_NE(saved.message.find("changed on disk"), std::string::npos) << saved.message;
    EXPECT_NE(saved.message.find(change.said), std::string::npos) << saved.message;
    EXPECT_NE(saved.message.find("-o"), std::string::npos) << saved.message;
    EXPECT_EQ(tav::testsupport::readFile(path_), theirs);
    EXPECT_EQ(tav::testsupport::readFile(folder_ + "/road.recover.dxf"), labelled());
    EXPECT_EQ(listing(folder_), "road.dxf\nroad.recover.dxf\n");
  }
}

TEST_F(SaveRules, AChangeAfterThisRunsOwnSaveIsSeenToo) {
  DrawingSaver saver(*drawing_, *database_, path_, std::nullopt);
  dxftest::addLabels(*database_, "測点", kFirst);
  ASSERT_TRUE(saver.save().ok);
  dxftest::writeFile(path_, "edited elsewhere");
  dxftest::addLabels(*database_, "測点", kSecond);
  const RuleSave saved = saver.save();
  EXPECT_FALSE(saved.ok);
  EXPECT_EQ(tav::testsupport::readFile(path_), "edited elsewhere");
  EXPECT_EQ(tav::testsupport::readFile(folder_ + "/road.bak"), original_);
}

TEST_F(SaveRules, AReadOnlyDrawingIsNeverReplaced) {
  ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
  dxftest::addLabels(*database_, "測点", kFirst);
  const RuleSave saved = DrawingSaver(*drawing_, *database_, path_, std::nullopt).save();
  EXPECT_FALSE(saved.ok);
  EXPECT_NE(saved.message.find("road.dxf is read-only"), std::string::npos) << saved.message;
  EXPECT_NE(saved.message.find("road.recover.dxf"), std::string::npos) << saved.message;
  EXPECT_EQ(tav::testsupport::readFile(path_), original_);
  EXPECT_EQ(modeOf(path_), 0444u);
  EXPECT_EQ(tav::testsupport::readFile(folder_ + "/road.recover.dxf"), labelled());
  EXPECT_EQ(listing(folder_), "road.dxf\nroad.recover.dxf\n");
}

TEST_F(SaveRules, ModesAreKeptAndOutputGoesWhereAsked) {
  ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
  dxftest::addLabels(*database_, "測点", kFirst);
  ASSERT_TRUE(DrawingSaver(*drawing_, *database_, path_, std::nullopt).save().ok);
  EXPECT_EQ(modeOf(path_), 0640u);

  const std::string out = folder_ + "/out.dxf";
  dxftest::writeFile(out, "old output");
  ASSERT_EQ(::chmod(out.c_str(), 0600), 0);
  DrawingSaver toOutput(*drawing_, *database_, path_, out);
  ASSERT_TRUE(toOutput.save().ok);
  EXPECT_EQ(tav::testsupport::readFile(out), labelled());
  EXPECT_EQ(modeOf(out), 0600u);
  EXPECT_FALSE(toOutput.save().written);

  // Save as never replaces a file.
  const RuleSave as = toOutput.saveAs(out);
  EXPECT_FALSE(as.ok);
  EXPECT_NE(as.message.find("exists already"), std::string::npos) << as.message;
  ASSERT_TRUE(toOutput.saveAs(folder_ + "/copy.dxf").ok);
  EXPECT_EQ(tav::testsupport::readFile(folder_ + "/copy.dxf"), labelled());
  EXPECT_EQ(listing(folder_), "copy.dxf\nout.dxf\nroad.bak\nroad.dxf\n");
}

TEST(SaveNames, RecoveryFileNames) {
  EXPECT_EQ(host::dxf::recoveryPath("road.dxf"), "road.recover.dxf");
  EXPECT_EQ(host::dxf::recoveryPath("/a.b/road"), "/a.b/road.recover.dxf");
  EXPECT_EQ(host::dxf::recoveryPath("dir/x.recover.dxf"), "dir/x.recover.recover.dxf");
}

// A folder that holds only a few kilobytes: a small tmpfs when this test
// may mount one, else nothing (the file-size limit stands in then).
class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = dxftest::scratchDir("full");
    mounted_ = ::mount("tav-test", folder_.c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0;
  }
  void TearDown() override {
    if (mounted_) ::umount(folder_.c_str());
    dxftest::run("rm -rf '" + folder_ + "'");
  }
  // A save that cannot be written: on the small disk, or under a 32 KiB
  // file-size limit.
  void check(bool limited);
  std::string folder_;
  bool mounted_ = false;
};

TEST_F(FullDisk, AFailedWriteLeavesTheDrawingItsBackupAndNoTemporaryFile) { check(!mounted_); }

// The file-size limit whether or not a small disk could be had.
TEST_F(FullDisk, AFileSizeLimitIsReportedNotDiedOf) {
  if (mounted_) {
    ASSERT_EQ(::umount(folder_.c_str()), 0);
    mounted_ = false;
  }
  check(true);
}

void FullDisk::check(bool limited) {
  const std::string path = folder_ + "/road.dxf";
  const std::string original = smallDrawing();
  dxftest::writeFile(path, original);
  dxftest::writeFile(folder_ + "/road.bak", "an older backup");
  AcDbDatabase database;
  host::dxf::Diagnostics diagnostics;
  auto drawing = host::dxf::loadDxfFile(path, database, diagnostics);
  ASSERT_NE(drawing, nullptr);
  // Labels long enough that the saved drawing cannot fit.
  std::vector<dxftest::Label> many;
  for (int i = 0; i < 2000; ++i)
    many.push_back({"No." + std::to_string(i) + "+1.000", 1.0 * i, 0, 1.0 * i, 0, 0});
  dxftest::addLabels(database, "測点", many);

  // Under the limit the process would die of SIGXFSZ without a word; the
  // save reports it instead. In a child, so that the limit stays there.
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeEnds[0]);
    if (limited) {
      const rlimit limit{32 * 1024, 32 * 1024};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    const RuleSave saved = DrawingSaver(*drawing, database, path, std::nullopt).save();
    const std::string report = (saved.ok ? "ok " : "failed ") + saved.message;
    if (::write(pipeEnds[1], report.data(), report.size()) < 0) _exit(3);
    _exit(0);
  }
  ::close(pipeEnds[1]);
  std::string report;
  char buffer[512];
  for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, got);
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_EQ(report.rfind("failed ", 0), 0u) << report;
  EXPECT_NE(report.find(limited ? "file-size limit" : "No space"), std::string::npos) << report;
  EXPECT_EQ(tav::testsupport::readFile(path), original);
  EXPECT_EQ(tav::testsupport::readFile(folder_ + "/road.bak"), "an older backup");
  EXPECT_EQ(listing(folder_), "road.bak\nroad.dxf\n");
}

// Kills at random moments of saving a 10 MB drawing: afterwards the drawing
// is the old or the new one, whole; the backup the older one or the drawing
// as it was; never the new drawing with a lost backup; no temporary file.
TEST(SaveKill, KillsDuringSavesLoseNothing) {
  const std::string folder = dxftest::scratchDir("kill");
  const std::string path = folder + "/road.dxf";
  const std::string backup = folder + "/road.bak";
  const std::string original = largeDrawing(10u << 20);
  const std::string olderBackup = smallDrawing();
  dxftest::writeFile(path, original);
  AcDbDatabase database;
  host::dxf::Diagnostics diagnostics;
  auto drawing = host::dxf::loadDxfFile(path, database, diagnostics);
  ASSERT_NE(drawing, nullptr) << diagnostics.error;
  dxftest::addLabels(database, "測点", kFirst);
  const std::string saved = host::dxf::writeDxf(*drawing, database);

  // Each child is a run that saves once; the files are put back before each.
  const auto reset = [&] {
    // New files, not rewritten ones: a kill between the backup's link and
    // the rename leaves the drawing and its backup one file under two names.
    ::unlink(path.c_str());
    ::unlink(backup.c_str());
    dxftest::writeFile(path, original);
    dxftest::writeFile(backup, olderBackup);
    struct stat info {};
    ::stat(path.c_str(), &info);
    drawing->file.size = static_cast<std::uint64_t>(info.st_size);
    drawing->file.modifiedSeconds = info.st_mtim.tv_sec;
    drawing->file.modifiedNanoseconds = info.st_mtim.tv_nsec;
  };
  const auto startSave = [&] {
    const pid_t child = ::fork();
    if (child == 0) {
      host::dxf::cleanUpTemporaryFilesOnSignals();
      _exit(DrawingSaver(*drawing, database, path, std::nullopt).save().ok ? 0 : 1);
    }
    return child;
  };

  reset();
  const auto begin = std::chrono::steady_clock::now();
  const pid_t timed = startSave();
  int status = 0;
  ::waitpid(timed, &status, 0);
  const auto took = std::chrono::steady_clock::now() - begin;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(tav::testsupport::readFile(path), saved);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(took).count();

  std::mt19937 random(20261221);
  std::uniform_int_distribution<long long> moment(0, micros + micros / 5);
  int interrupted = 0;
  int killed = 0;
  int leftovers = 0;
  constexpr int kRounds = 48;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    reset();
    const pid_t child = startSave();
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    // Every fourth a SIGKILL, which no handler sees: what it leaves is the
    // next run's to remove.
    const int signal = round % 4 == 3 ? SIGKILL : round % 4 == 2 ? SIGINT : SIGTERM;
    ::kill(child, signal);
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) ++interrupted;
    if (signal == SIGKILL && WIFSIGNALED(status)) {
      ++killed;
      leftovers += static_cast<int>(host::dxf::removeLeftovers(path).size());
    }

    const std::string now = tav::testsupport::readFile(path);
    const std::string kept = tav::testsupport::readFile(backup);
    ASSERT_TRUE(now == original || now == saved)
        << "the drawing is neither the old nor the new one";
    ASSERT_TRUE(kept == olderBackup || kept == original)
        << "the backup is neither the old one nor the drawing";
    if (now == saved) {
      EXPECT_EQ(kept, original);
    }
    EXPECT_EQ(listing(folder), "road.bak\nroad.dxf\n");
  }
  // Each of the contents the files can hold loads whole.
  for (const std::string* bytes : {&original, &saved, &olderBackup}) EXPECT_TRUE(loads(*bytes));
  EXPECT_GT(interrupted, 0);
  std::printf(
      "kills: %d of %d interrupted a save of %lld us; %d SIGKILLs left %d temporary files, removed\n",
      interrupted, kRounds, static_cast<long long>(micros), killed, leftovers);
  dxftest::run("rm -rf '" + folder + "'");
}

}  // namespace

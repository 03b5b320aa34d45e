// What a save must not lose when more than one thing touches the drawing:
// two runs of one drawing (the lock, a write by another program while this
// one saves), targets that are links, FIFOs or devices, a symlinked
// drawing, owner and extended attributes, recovery files that never
// replace one another and that go elsewhere when the drawing's folder takes
// none, and the leftovers of a run killed outright.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/database/database.h"
#include "host/dxf/drawing_lock.h"
#include "host/dxf/dxf.h"
#include "host/dxf/dxf_test_support.h"
#include "host/dxf/saving.h"
#include "tests/support/whole_file.h"

namespace {

using host::dxf::DrawingSaver;
using host::dxf::RuleSave;

const std::vector<dxftest::Label> kMine = {{"No.2+7.500", 47500, 3000, 47500, 4500, 0}};
const std::vector<dxftest::Label> kTheirs = {
    {"No.4+15.000", 93989.605, 6983.544, 93642.773, 8442.895, 0}};

std::string smallDrawing() {
  return dxftest::entitiesOnly(
      {{0, "LINE"}, {8, "ROAD"}, {10, "0"}, {20, "0"}, {11, "100"}, {21, "0"}});
}

std::string listing(const std::string& folder) {
  std::string out;
  dxftest::run("ls -A '" + folder + "'", &out);
  return out;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

mode_t kindOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & S_IFMT;
}

// One run of a drawing: its database, the drawing as it read it, its saver.
struct OneRun {
  explicit OneRun(const std::string& path, std::optional<std::string> output = std::nullopt) {
    host::dxf::Diagnostics diagnostics;
    drawing = host::dxf::loadDxfFile(path, database, diagnostics);
    EXPECT_NE(drawing, nullptr) << diagnostics.error;
    saver = std::make_unique<DrawingSaver>(*drawing, database, path, std::move(output));
  }
  std::string labelled() const { return host::dxf::writeDxf(*drawing, database); }
  AcDbDatabase database;
  std::unique_ptr<host::dxf::Drawing> drawing;
  std::unique_ptr<DrawingSaver> saver;
};

class SaveSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = dxftest::scratchDir("safety");
    path_ = folder_ + "/road.dxf";
    original_ = smallDrawing();
    dxftest::writeFile(path_, original_);
  }
  void TearDown() override {
    host::dxf::setBeforeReplaceHookForTesting({});
    host::dxf::setRecoveryFolders({});
    dxftest::run("chmod -R u+w '" + folder_ + "' 2>/dev/null; rm -rf '" + folder_ + "'");
  }
  std::string folder_, path_, original_;
};

// Two runs save at about the same time, the second while the first's new
// file is whole but not yet in place: the first finds the drawing changed
// at its last look and keeps its labels in a recovery file; the drawing as
// it was opened stays in the .bak.
TEST_F(SaveSafety, ASaveRacingAnotherSaveKeepsTheOriginalInTheBackup) {
  OneRun first(path_);
  OneRun second(path_);
  dxftest::addLabels(first.database, "測点", kMine);
  dxftest::addLabels(second.database, "測点", kTheirs);
  bool raced = false;
  host::dxf::setBeforeReplaceHookForTesting([&](const std::string& target) {
    if (raced || target != path_) return;
    raced = true;
    const RuleSave theirs = second.saver->save();
    EXPECT_TRUE(theirs.ok) << theirs.message;
  });
  const RuleSave mine = first.saver->save();
  ASSERT_TRUE(raced);
  EXPECT_FALSE(mine.ok);
  EXPECT_TRUE(contains(mine.message, "changed on disk while it was being saved")) << mine.message;
  EXPECT_EQ(tav::testsupport::readFile(path_), second.labelled());
  EXPECT_EQ(tav::testsupport::readFile(folder_ + "/road.bak"), original_);
  EXPECT_EQ(tav::testsupport::readFile(folder_ + "/road.recover.dxf"), first.labelled());
  EXPECT_EQ(listing(folder_), "road.bak\nroad.dxf\nroad.recover.dxf\n");
}

// The lock: the second run is told who has the drawing and saves its
// labels elsewhere; once the first ends the lock is gone; a lock left by a
// process that ended is taken over with a note.
TEST_F(SaveSafety, ASecondRunOfALockedDrawingIsReadOnly) {
  auto held = std::make_unique<host::dxf::DrawingLock>(path_);
  ASSERT_TRUE(held->held()) << held->note();
  EXPECT_EQ(held->note(), "");
  const std::string lockFile = folder_ + "/road.dxf.lock";
  EXPECT_TRUE(contains(tav::testsupport::readFile(lockFile), "pid=" + std::to_string(::getpid())))
      << tav::testsupport::readFile(lockFile);

  OneRun first(path_);
  OneRun second(path_);
  {
    host::dxf::DrawingLock other(path_);
    EXPECT_FALSE(other.held());
    EXPECT_TRUE(contains(other.holder(), "process " + std::to_string(::getpid())))
        << other.holder();
    EXPECT_TRUE(contains(other.holder(), " on ")) << other.holder();
    second.saver->setHeldElsewhere(other.holder());
  }
  dxftest::addLabels(second.database, "測点", kTheirs);
  const RuleSave refused = second.saver->save();
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(contains(refused.message, "road.dxf is open in another run (")) << refused.message;
  EXPECT_TRUE(contains(refused.message, "road.recover.dxf instead")) << refused.message;
  EXPECT_EQ(tav::testsupport::readFile(path_), original_);
  EXPECT_EQ(tav::testsupport::readFile(folder_ + "/road.recover.dxf"), second.labelled());

  dxftest::addLabels(first.database, "測点", kMine);
  ASSERT_TRUE(first.saver->save().ok);
  EXPECT_EQ(tav::testsupport::readFile(folder_ + "/road.bak"), original_);
  held.reset();
  EXPECT_EQ(kindOf(lockFile), 0u) << "the lock file stays after its run";

  // A lock file of an ended run: no advisory lock on it any more.
  dxftest::writeFile(lockFile,
                     "user=someone\nhost=elsewhere\npid=4000000\nsince=2026-12-20 17:00:00\n");
  host::dxf::DrawingLock taken(path_);
  EXPECT_TRUE(taken.held());
  EXPECT_TRUE(contains(taken.note(), "took over the lock")) << taken.note();
  EXPECT_TRUE(contains(taken.note(), "someone on elsewhere, process 4000000")) << taken.note();
}

// -o onto what is not a regular file: never replaced. A link is followed to
// its file. -o naming the drawing itself is a save in place.
TEST_F(SaveSafety, OutputOntoLinksFifosAndDevices) {
  struct Target {
    const char* what;
    std::function<bool(const std::string&)> make;  // false: cannot be made here
    mode_t kind;
  };
  const std::vector<Target> targets = {
      {"a FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0644) == 0; }, S_IFIFO},
      {"a folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0755) == 0; }, S_IFDIR},
      {"a null-like device",
       [](const std::string& p) {
         return ::geteuid() == 0 && ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
       },
       S_IFCHR},
      {"a link to a FIFO",
       [this](const std::string& p) {
         return ::mkfifo((folder_ + "/fifo-behind").c_str(), 0644) == 0 &&
                ::symlink("fifo-behind", p.c_str()) == 0;
       },
       S_IFLNK},
  };
  for (const Target& target : targets) {
    SCOPED_TRACE(target.what);
    const std::string out = folder_ + "/out.dxf";
    dxftest::run("rm -rf '" + out + "' '" + folder_ + "/fifo-behind' '" + folder_ +
                 "'/road.recover*");
    if (!target.make(out)) {
      std::printf("skipped %s: cannot make one here (not root)\n", target.what);
      continue;
    }
    OneRun run(path_, out);
    dxftest::addLabels(run.database, "測点", kMine);
    const RuleSave saved = run.saver->save();
    EXPECT_FALSE(saved.ok);
    EXPECT_TRUE(contains(saved.message, "not a regular file")) << saved.message;
    EXPECT_TRUE(contains(saved.message, "road.recover.dxf")) << saved.message;
    EXPECT_EQ(kindOf(out), target.kind);
    EXPECT_EQ(tav::testsupport::readFile(path_), original_);
  }

  // A link to a file: the file gets the drawing, the link stays a link.
  dxftest::run("rm -rf '" + folder_ + "/out.dxf' '" + folder_ + "'/road.recover*");
  dxftest::writeFile(folder_ + "/real-out.dxf", "old");
  ASSERT_EQ(::symlink("real-out.dxf", (folder_ + "/out.dxf").c_str()), 0);
  {
    OneRun run(path_, folder_ + "/out.dxf");
    dxftest::addLabels(run.database, "測点", kMine);
    ASSERT_TRUE(run.saver->save().ok);
    EXPECT_EQ(kindOf(folder_ + "/out.dxf"), static_cast<mode_t>(S_IFLNK));
    EXPECT_EQ(tav::testsupport::readFile(folder_ + "/real-out.dxf"), run.labelled());
  }

  // -o the drawing by another name: the backup is made, a change on disk is seen.
  {
    OneRun run(path_, folder_ + "/./road.dxf");
    EXPECT_TRUE(run.saver->savesInPlace());
    dxftest::addLabels(run.database, "測点", kMine);
    ASSERT_TRUE(run.saver->save().ok);
    EXPECT_EQ(tav::testsupport::readFile(folder_ + "/road.bak"), original_);
    dxftest::writeFile(path_, "edited elsewhere");
    dxftest::addLabels(run.database, "測点", kTheirs);
    const RuleSave again = run.saver->save();
    EXPECT_FALSE(again.ok);
    EXPECT_TRUE(contains(again.message, "changed on disk")) << again.message;
    EXPECT_EQ(tav::testsupport::readFile(path_), "edited elsewhere");
  }
}

// A drawing that is a link is saved into the file it names; the backup sits
// beside that file; the link stays. Its owner, group and extended
// attributes stay too.
TEST_F(SaveSafety, ALinkedDrawingIsSavedThroughItsLinkKeepingOwnerAndAttributes) {
  const std::string shared = folder_ + "/shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  const std::string real = shared + "/road.dxf";
  dxftest::writeFile(real, original_);
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  ASSERT_EQ(::symlink("shared/road.dxf", path_.c_str()), 0);
  const bool attributes = ::setxattr(real.c_str(), "user.office", "plans", 5, 0) == 0;
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(real.c_str(), 1234, 5678), 0);
  }

  OneRun run(path_);
  dxftest::addLabels(run.database, "測点", kMine);
  const RuleSave saved = run.saver->save();
  ASSERT_TRUE(saved.ok) << saved.message;
  EXPECT_EQ(kindOf(path_), static_cast<mode_t>(S_IFLNK));
  EXPECT_EQ(tav::testsupport::readFile(real), run.labelled());
  EXPECT_EQ(kindOf(shared + "/road.bak"), static_cast<mode_t>(S_IFREG));
  EXPECT_EQ(tav::testsupport::readFile(shared + "/road.bak"), original_);
  EXPECT_EQ(listing(folder_), "road.dxf\nshared\n");
  EXPECT_EQ(listing(shared), "road.bak\nroad.dxf\n");
  if (attributes) {
    char value[16] = {};
    EXPECT_EQ(::getxattr(real.c_str(), "user.office", value, sizeof value), 5);
    EXPECT_STREQ(value, "plans");
  } else {
    std::printf("skipped the extended attribute: this file system takes no user attributes\n");
  }
  if (root) {
    struct stat info {};
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 1234u);
    EXPECT_EQ(info.st_gid, 5678u);
  } else {
    std::printf("skipped the owner: only root may give a file away\n");
  }
  // The lock of a linked drawing sits beside the file, shared by every link.
  EXPECT_EQ(host::dxf::lockPath(path_), real + ".lock");
}

// Recovery files never replace one another: two runs refused, two files;
// a run refused twice rewrites its own. They are listed for the next run.
TEST_F(SaveSafety, RecoveryFilesNeverReplaceOneAnother) {
  ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
  OneRun first(path_);
  OneRun second(path_);
  dxftest::addLabels(first.database, "測点", kMine);
  dxftest::addLabels(second.database, "測点", kTheirs);
  const RuleSave one = first.saver->save();
  const RuleSave two = second.saver->save();
  EXPECT_EQ(one.path, folder_ + "/road.recover.dxf") << one.message;
  EXPECT_EQ(two.path, folder_ + "/road.recover-2.dxf") << two.message;
  EXPECT_TRUE(contains(two.message, "road.recover-2.dxf instead")) << two.message;
  EXPECT_EQ(tav::testsupport::readFile(folder_ + "/road.recover.dxf"), first.labelled());
  EXPECT_EQ(tav::testsupport::readFile(folder_ + "/road.recover-2.dxf"), second.labelled());

  dxftest::addLabels(first.database, "測点", kTheirs);
  EXPECT_EQ(first.saver->save().path, folder_ + "/road.recover.dxf");
  EXPECT_EQ(tav::testsupport::readFile(folder_ + "/road.recover.dxf"), first.labelled());
  // The free function (a run ended by a signal without a saver) takes a new name too.
  EXPECT_EQ(host::dxf::saveRecoveryFile(*second.drawing, second.database, path_).path,
            folder_ + "/road.recover-3.dxf");
  EXPECT_EQ(
      host::dxf::recoveryFilesOf(path_),
      (std::vector<std::string>{folder_ + "/road.recover.dxf", folder_ + "/road.recover-2.dxf",
                                folder_ + "/road.recover-3.dxf"}));
}

// A save that cannot be written anywhere near the drawing: the labels go to
// the next recovery folder and the message names it; where none takes
// them, the message says so plainly.
TEST_F(SaveSafety, AFailedSaveNamesWhereItsLabelsWent) {
  const std::string elsewhere = folder_ + "/work";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
  const std::string full = folder_ + "/full";
  ASSERT_EQ(::mkdir(full.c_str(), 0755), 0);
  const bool mounted = ::mount("tav-test", full.c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0;
  const std::string drawing = full + "/road.dxf";
  dxftest::writeFile(drawing, original_);
  host::dxf::setRecoveryFolders({elsewhere});

  const auto saveInChild = [&](bool limited) {
    OneRun run(drawing);
    std::vector<dxftest::Label> many;
    for (int i = 0; i < 2000; ++i)
      many.push_back({"No." + std::to_string(i) + "+1.000", 1.0 * i, 0, 1.0 * i, 0, 0});
    dxftest::addLabels(run.database, "測点", many);
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(ends[0]);
      if (limited) {
        const rlimit limit{32 * 1024, 32 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      const RuleSave saved = run.saver->save();
      const std::string report = (saved.ok ? "ok " : "failed ") + saved.message;
      if (::write(ends[1], report.data(), report.size()) < 0) _exit(3);
      _exit(0);
    }
    ::close(ends[1]);
    std::string report;
    char buffer[512];
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
      report.append(buffer, got);
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return report;
  };

  if (mounted) {
    const std::string report = saveInChild(false);
    EXPECT_TRUE(contains(report, "No space")) << report;
    EXPECT_TRUE(
        contains(report, "2000 labels were saved to " + elsewhere + "/road.recover.dxf instead"))
        << report;
    EXPECT_EQ(tav::testsupport::readFile(drawing), original_);
    EXPECT_EQ(listing(full), "road.dxf\n");
    ::umount(full.c_str());
    dxftest::writeFile(drawing, original_);
  } else {
    std::printf("skipped the full disk: no small file system can be mounted here (not root)\n");
  }
  // Under a file-size limit no folder takes them.
  const std::string report = saveInChild(true);
  EXPECT_TRUE(contains(report, "file-size limit")) << report;
  EXPECT_TRUE(contains(report, "its labels are NOT saved: the labels could not be kept anywhere ("))
      << report;
  EXPECT_EQ(tav::testsupport::readFile(drawing), original_);
}

// What a run killed outright leaves: temporary names of ended processes go
// at the next start, those of running ones and other names stay. A drawing
// named .bak gets a backup of its own; a backup that already was a link of
// the drawing leaves no temporary file.
TEST_F(SaveSafety, LeftoversGoAndBackupNamesStayApart) {
  const std::string dead = "4000001";
  const std::string alive = std::to_string(::getppid());
  const std::vector<std::string> gone = {
      "road.dxf.tmp-" + dead + "-abc123", "road.bak.tmp-" + dead + "-x0y1z2",
      "road.bak.tmp-k3j4h5g6", "road.recover-2.dxf.tmp-" + dead + "-qqqqqq"};
  const std::vector<std::string> kept = {"road.dxf.tmp-" + alive + "-abc123",
                                         "other.dxf.tmp-" + dead + "-abc123",
                                         "road.dxf.tmp-notours"};
  for (const auto* names : {&gone, &kept}) {
    for (const std::string& name : *names) dxftest::writeFile(folder_ + "/" + name, "x");
  }
  std::vector<std::string> expected;
  for (const std::string& name : gone) expected.push_back(folder_ + "/" + name);
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> removed = host::dxf::removeLeftovers(path_);
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, expected);
  std::string left;
  for (const std::string& name : kept) left += name + "\n";
  EXPECT_EQ(listing(folder_), "other.dxf.tmp-" + dead + "-abc123\nroad.dxf\nroad.dxf.tmp-" + alive +
                                  "-abc123\nroad.dxf.tmp-notours\n");

  // plan.bak keeps its previous self as plan.bak.bak.
  const std::string plan = folder_ + "/plan.bak";
  dxftest::writeFile(plan, original_);
  {
    OneRun run(plan);
    dxftest::addLabels(run.database, "測点", kMine);
    const RuleSave saved = run.saver->save();
    ASSERT_TRUE(saved.ok) << saved.message;
    EXPECT_TRUE(contains(saved.message, "previous drawing kept as " + plan + ".bak"))
        << saved.message;
    EXPECT_EQ(tav::testsupport::readFile(plan), run.labelled());
    EXPECT_EQ(tav::testsupport::readFile(plan + ".bak"), original_);
  }

  // road.bak already a second name of road.dxf.
  dxftest::run("cd '" + folder_ + "' && rm -f *.tmp-* plan.bak* && ln road.dxf road.bak");
  {
    OneRun run(path_);
    dxftest::addLabels(run.database, "測点", kMine);
    ASSERT_TRUE(run.saver->save().ok);
    EXPECT_EQ(tav::testsupport::readFile(path_), run.labelled());
    EXPECT_EQ(tav::testsupport::readFile(folder_ + "/road.bak"), original_);
    EXPECT_EQ(listing(folder_), "road.bak\nroad.dxf\n");
  }
}

}  // namespace

// The tav program at a terminal, driven through a pseudo-terminal the way a
// user types: the Esc key, an arrow key, Ctrl-C at a prompt and at
// Command:, U, REDO, HELP, QUIT; and a SIGTERM with labels not saved, which
// leaves them in the recovery file for any reader (ezdxf here).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "host/dxf/dxf_test_support.h"
#include "tests/support/whole_file.h"

namespace {

constexpr auto kPatience = std::chrono::seconds(60);

const std::string kCommand = "Command: ";
const std::string kLeader = "終了する場合はEscキーを押してください。";
const std::string kRoad = "道路中心を選んで下さい";
const std::string kCircle = "測点の円を指定してください";
const std::string kTextPoint = "表示する点をクリックしてください。:";

// One run of tav on a pseudo-terminal.
class Terminal {
 public:
  explicit Terminal(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::string program = TAV_PROGRAM;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  // Waits until `text` appears in the output after what was waited for
  // before; false on time-out or when the program ends first.
  bool waitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (true) {
      const std::size_t at = output_.find(text, seen_);
      if (at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !readSome(static_cast<int>(left.count()))) return false;
    }
  }
  void send(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void signal(int number) { ::kill(pid_, number); }
  // A long line in pieces, reading what the program echoes between them as
  // a terminal would (else both sides wait on full buffers).
  void sendInPieces(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += 1024) {
      send(bytes.substr(at, 1024));
      while (readSome(5)) {
      }
    }
  }
  // The terminal's settings as the program left them.
  termios settings() const {
    termios now{};
    ::tcgetattr(master_, &now);
    return now;
  }
  // The exit status, after reading the rest of the output; -1 on time-out.
  int exitStatus() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      readSome(100);
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        while (readSome(50)) {
        }
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
      }
    }
    return -1;
  }
  const std::string& output() const { return output_; }
  // The output since the last waitFor.
  std::string rest() const { return output_.substr(seen_); }

 private:
  bool readSome(int milliseconds) {
    pollfd fd{master_, POLLIN, 0};
    if (::poll(&fd, 1, milliseconds) <= 0) return false;
    char buffer[4096];
    const ssize_t count = ::read(master_, buffer, sizeof buffer);
    if (count <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(count));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  int status_ = -1;
  std::string output_;
  std::size_t seen_ = 0;
};

class TerminalRun : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = dxftest::scratchDir("terminal");
    const std::string example = dxftest::sourceDir() + "/examples/road";
    ASSERT_EQ(
        dxftest::run("cp -r '" + example + "/road.dxf' '" + example + "/work' '" + folder_ + "/'"),
        0);
    drawing_ = folder_ + "/road.dxf";
    original_ = tav::testsupport::readFile(drawing_);
  }
  std::vector<std::string> arguments(std::vector<std::string> more = {}) const {
    std::vector<std::string> all = {drawing_, "--work-dir", folder_ + "/work"};
    all.insert(all.end(), more.begin(), more.end());
    return all;
  }
  // The first label of the example, from the leader prompt on; an up arrow
  // typed before the leader's point finds no earlier pick and does nothing.
  static void label(Terminal& t) {
    ASSERT_TRUE(t.waitFor(kLeader)) << t.output();
    t.send("\x1b[A47500.000,4500.000\r");
    ASSERT_TRUE(t.waitFor(kRoad)) << t.output();
    t.send("49500.000,0.000\r");
    ASSERT_TRUE(t.waitFor(kCircle)) << t.output();
    t.send("40000.000,-500.000\r");
    ASSERT_TRUE(t.waitFor("  > ")) << t.output();
    t.send("accept\r");
    ASSERT_TRUE(t.waitFor(kTextPoint)) << t.output();
    t.send("47500.000,5400.000\r");
    ASSERT_TRUE(t.waitFor("Label No.2+7.500 at 47500.000,5400.000")) << t.output();
  }
  // The texts ezdxf finds on layer 測点 in Model Space, one a line.
  static std::string labelsIn(const std::string& path) {
    std::string out;
    const int status = dxftest::run(
        "/usr/bin/python3 -c \"import ezdxf,sys; d=ezdxf.readfile(sys.argv[1]); "
        "print(' '.join(e.dxf.text for e in d.modelspace().query('TEXT') if e.dxf.layer=='測点'))\" '" +
            path + "'",
        &out);
    EXPECT_EQ(status, 0) << out;
    return out;
  }

  std::string folder_;
  std::string drawing_;
  std::string original_;
};

TEST_F(TerminalRun, KeysUndoRedoHelpAndQuit) {
  Terminal t(arguments({"-o", folder_ + "/out.dxf"}));
  ASSERT_TRUE(t.waitFor(kCommand)) << t.output();
  t.send("TAV\r");
  label(t);
  EXPECT_EQ(t.output().find("is not an entity pick"), std::string::npos)
      << "the arrow key was taken as text";

  // Ctrl-C at the leader prompt is Esc there: the command ends.
  ASSERT_TRUE(t.waitFor(kLeader)) << t.output();
  t.send("\x03");
  ASSERT_TRUE(t.waitFor(kCommand)) << t.output();
  // The up arrow brings back the last command; the Esc key alone, without
  // Enter, ends it as Ctrl-C did.
  t.send("\x1b[A\r");
  ASSERT_TRUE(t.waitFor(kLeader)) << t.output();
  t.send("\x1b");
  ASSERT_TRUE(t.waitFor(kCommand)) << t.output();

  t.send("U\r");
  ASSERT_TRUE(t.waitFor("Undone: label \"No.2+7.500\".")) << t.output();
  ASSERT_TRUE(t.waitFor(kCommand)) << t.output();
  t.send("REDO\r");
  ASSERT_TRUE(t.waitFor("Redone: label \"No.2+7.500\".")) << t.output();
  ASSERT_TRUE(t.waitFor(kCommand)) << t.output();
  t.send("HELP\r");
  ASSERT_TRUE(t.waitFor("Ctrl-C     cancel the prompt; at Command: end the run")) << t.output();
  ASSERT_TRUE(t.waitFor(kCommand)) << t.output();
  t.send("QUIT\r");
  ASSERT_TRUE(t.waitFor("tav: saved " + folder_ + "/out.dxf (1 label added)")) << t.output();
  EXPECT_EQ(t.exitStatus(), 0) << t.output();
  EXPECT_EQ(labelsIn(folder_ + "/out.dxf"), "No.2+7.500\n");
}

TEST_F(TerminalRun, CtrlCAtTheCommandPromptEndsTheRunAsTheEndOfInputDoes) {
  Terminal t(arguments());
  ASSERT_TRUE(t.waitFor(kCommand)) << t.output();
  t.send("TAV\r");
  label(t);
  ASSERT_TRUE(t.waitFor(kLeader)) << t.output();
  t.send("ESC\r");
  ASSERT_TRUE(t.waitFor(kCommand)) << t.output();
  t.send("\x03");
  ASSERT_TRUE(t.waitFor("tav: saved " + drawing_)) << t.output();
  EXPECT_EQ(t.exitStatus(), 0) << t.output();
  EXPECT_EQ(labelsIn(drawing_), "No.2+7.500\n");
}

class EndSignal : public TerminalRun, public ::testing::WithParamInterface<int> {};

TEST_P(EndSignal, WritesTheUnsavedLabelsToTheRecoveryFile) {
  const int signal = GetParam();
  Terminal t(arguments());
  ASSERT_TRUE(t.waitFor(kCommand)) << t.output();
  t.send("TAV\r");
  label(t);
  ASSERT_TRUE(t.waitFor(kLeader)) << t.output();
  t.signal(signal);
  EXPECT_EQ(t.exitStatus(), 128 + signal) << t.output();
  const std::string name = signal == SIGTERM ? "SIGTERM" : "SIGHUP";
  EXPECT_NE(t.output().find("tav: " + name +
                            " received; labels not saved: the drawing with its 1 label is in " +
                            folder_ + "/road.recover.dxf"),
            std::string::npos)
      << t.output();
  EXPECT_EQ(tav::testsupport::readFile(drawing_), original_)
      << "the drawing itself is never written";
  EXPECT_EQ(labelsIn(folder_ + "/road.recover.dxf"), "No.2+7.500\n");
}

INSTANTIATE_TEST_SUITE_P(Terminal, EndSignal, ::testing::Values(SIGTERM, SIGHUP));

// A line longer than 64 KiB and one that is not UTF-8 are ignored with a
// message at a terminal as from a pipe: never run as a command.
TEST_F(TerminalRun, LongAndNonUtf8LinesAreIgnoredAsFromAPipe) {
  Terminal t(arguments());
  ASSERT_TRUE(t.waitFor(kCommand)) << t.output();
  t.sendInPieces(std::string(70000, 'A') + "\r");
  ASSERT_TRUE(t.waitFor("the line is longer than 65536 bytes; ignored"))
      << t.output().substr(t.output().size() - 300);
  t.send("T\xff\xfeV\r");
  ASSERT_TRUE(t.waitFor("not UTF-8 (the terminal must send UTF-8 text); ignored")) << t.output();
  t.send("QUIT\r");
  EXPECT_EQ(t.exitStatus(), 0) << t.output();
  EXPECT_EQ(t.output().find("Unknown command"), std::string::npos)
      << t.output().substr(t.output().size() - 300);
}

// SIGQUIT at a prompt kills the program; the terminal gets back its line
// editing and echo on the way out.
TEST_F(TerminalRun, SigquitAtAPromptPutsTheTerminalBack) {
  Terminal t(arguments());
  const termios before = t.settings();
  ASSERT_TRUE((before.c_lflag & ICANON) != 0 && (before.c_lflag & ECHO) != 0);
  ASSERT_TRUE(t.waitFor(kCommand)) << t.output();
  t.send("TAV\r");
  ASSERT_TRUE(t.waitFor(kLeader)) << t.output();
  ASSERT_EQ(t.settings().c_lflag & ICANON, 0u) << "keys are read one by one at a prompt";
  t.signal(SIGQUIT);
  EXPECT_EQ(t.exitStatus(), 128 + SIGQUIT) << t.output();
  const termios after = t.settings();
  EXPECT_NE(after.c_lflag & ICANON, 0u);
  EXPECT_NE(after.c_lflag & ECHO, 0u);
}

// Two runs of one drawing at once: the second is told that the first has
// it; both ended by SIGTERM keep their labels in two recovery files, and
// the next run says that they are there.
TEST_F(TerminalRun, TwoRunsAtOnceKeepEachOthersLabels) {
  Terminal first(arguments());
  ASSERT_TRUE(first.waitFor(kCommand)) << first.output();
  Terminal second(arguments());
  ASSERT_TRUE(second.waitFor(drawing_ + " is open in another run (")) << second.output();
  ASSERT_TRUE(second.waitFor("opened read-only")) << second.output();
  ASSERT_TRUE(second.waitFor(kCommand)) << second.output();
  for (Terminal* t : {&first, &second}) {
    t->send("TAV\r");
    label(*t);
    ASSERT_TRUE(t->waitFor(kLeader)) << t->output();
  }
  first.signal(SIGTERM);
  EXPECT_EQ(first.exitStatus(), 128 + SIGTERM) << first.output();
  second.signal(SIGTERM);
  EXPECT_EQ(second.exitStatus(), 128 + SIGTERM) << second.output();
  EXPECT_NE(second.output().find("is in " + folder_ + "/road.recover-2.dxf"), std::string::npos)
      << second.output();
  EXPECT_EQ(tav::testsupport::readFile(drawing_), original_);
  EXPECT_EQ(labelsIn(folder_ + "/road.recover.dxf"), "No.2+7.500\n");
  EXPECT_EQ(labelsIn(folder_ + "/road.recover-2.dxf"), "No.2+7.500\n");

  Terminal third(arguments());
  ASSERT_TRUE(third.waitFor(
      "recovery files of this drawing from earlier runs (labels they did not save): " + folder_ +
      "/road.recover.dxf " + folder_ + "/road.recover-2.dxf"))
      << third.output();
  ASSERT_TRUE(third.waitFor(kCommand)) << third.output();
  third.send("QUIT\r");
  EXPECT_EQ(third.exitStatus(), 0) << third.output();
  EXPECT_FALSE(::access((drawing_ + ".lock").c_str(), F_OK) == 0) << "the lock outlives its run";
}

// A script run: SAVE saves in place once; the end of the run does not save
// again, so the backup stays the drawing as it was loaded.
TEST_F(TerminalRun, SaveThenQuitKeepsTheOriginalAsTheBackup) {
  const std::string script = folder_ + "/run.scr";
  dxftest::writeFile(
      script,
      "TAV\n47500.000,4500.000\n49500.000,0.000\n40000.000,-500.000\naccept\n47500.000,5400.000\n"
      "ESC\nSAVE\nQUIT\nTAV\n");
  std::string output;
  const int status =
      dxftest::run("'" + std::string(TAV_PROGRAM) + "' '" + drawing_ + "' --work-dir '" + folder_ +
                       "/work' --script '" + script + "' 2>&1",
                   &output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("Command: SAVE\nsaved " + drawing_ +
                        " (1 label added; previous drawing kept as " + folder_ +
                        "/road.bak)\nCommand: QUIT\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("tav: nothing changed since the last SAVE"), std::string::npos) << output;
  EXPECT_EQ(output.find("Command: TAV", output.find("QUIT")), std::string::npos)
      << "nothing is read after QUIT";
  EXPECT_EQ(tav::testsupport::readFile(folder_ + "/road.bak"), original_);
  EXPECT_EQ(labelsIn(drawing_), "No.2+7.500\n");
}

}  // namespace

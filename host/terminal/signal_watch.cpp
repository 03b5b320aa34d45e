/*
 * Holds the signal state in file-scope variables, because a signal handler is given no object to
 * work on; SignalWatch has no fields of its own and reads these. The handler sets its flag first
 * and writes to the pipe second, so a loop woken through fd() finds the flag already set. Readers
 * go the other way, draining the pipe before they look at the flags: a signal landing in between
 * leaves its byte behind, which costs at most one needless wake-up and loses nothing.
 */
#include "host/terminal/signal_watch.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace host::terminal {
namespace {

int pipeRead = -1;
int pipeWrite = -1;
volatile sig_atomic_t interrupted = 0;
// The number of the first SIGTERM or SIGHUP, 0 while none has come.
volatile sig_atomic_t ending = 0;

struct sigaction previousInt {};
struct sigaction previousTerm {};
struct sigaction previousHup {};

// Restores errno because write() may change it while the interrupted code is about to test its
// own.
extern "C" void noteSignal(int signal) {
  const int savedErrno = errno;
  if (signal == SIGINT) {
    interrupted = 1;
  } else if (ending == 0) {
    ending = signal;
  }
  const char byte = static_cast<char>(signal);
  // Non-blocking: a full pipe already says that a signal came.
  ssize_t ignored = ::write(pipeWrite, &byte, 1);
  (void)ignored;
  errno = savedErrno;
}

void install(int signal, struct sigaction& previous) {
  struct sigaction action {};
  action.sa_handler = noteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read returns
  ::sigaction(signal, &action, &previous);
}

// Keeps references only, so the inner source and the watch must outlive it.
class WatchedSource : public InputSource {
 public:
  WatchedSource(InputSource& inner, SignalWatch& watch) : inner_(inner), watch_(watch) {}
  std::optional<std::string> nextLine(InputKind kind, const std::string& prompt) override {
    watch_.drain();
    if (watch_.endSignal() != 0) return std::nullopt;
    if (watch_.takeInterrupt()) {
      if (kind == InputKind::kCommand) return std::nullopt;
      return std::string("ESC");
    }
    std::optional<std::string> line = inner_.nextLine(kind, prompt);
    // A read cut short by a signal: answer for the signal, not for the end.
    if (!line) {
      watch_.drain();
      // takeInterrupt() stands before the test of kind, so a Ctrl-C at the command prompt is used
      // up too and does not answer the next prompt as well.
      if (watch_.endSignal() == 0 && watch_.takeInterrupt() && kind != InputKind::kCommand) {
        return std::string("ESC");
      }
    }
    return line;
  }
  std::string where() const override { return inner_.where(); }
  bool echoes() const override { return inner_.echoes(); }

 private:
  InputSource& inner_;
  SignalWatch& watch_;
};

}  // namespace

SignalWatch::SignalWatch() {
  int fds[2] = {-1, -1};
  // If pipe() fails both ends stay -1: nothing can wait on fd(), but the flags still work.
  if (::pipe(fds) == 0) {
    for (int fd : fds) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  pipeRead = fds[0];
  pipeWrite = fds[1];
  interrupted = 0;
  ending = 0;
  install(SIGINT, previousInt);
  install(SIGTERM, previousTerm);
  install(SIGHUP, previousHup);
}

SignalWatch::~SignalWatch() {
  ::sigaction(SIGINT, &previousInt, nullptr);
  ::sigaction(SIGTERM, &previousTerm, nullptr);
  ::sigaction(SIGHUP, &previousHup, nullptr);
  // The old handlers are back by now, so noteSignal can no longer write to a closed descriptor.
  if (pipeRead >= 0) ::close(pipeRead);
  if (pipeWrite >= 0) ::close(pipeWrite);
  pipeRead = pipeWrite = -1;
}

int SignalWatch::fd() const { return pipeRead; }

void SignalWatch::drain() {
  char bytes[64];
  // Ends when read() fails on the empty pipe, which relies on O_NONBLOCK; a blocking pipe would
  // hang here.
  while (pipeRead >= 0 && ::read(pipeRead, bytes, sizeof bytes) > 0) {
  }
}

bool SignalWatch::takeInterrupt() {
  if (interrupted == 0) return false;
  interrupted = 0;
  return true;
}

int SignalWatch::endSignal() const { return ending; }

std::unique_ptr<InputSource> watchedSource(InputSource& inner, SignalWatch& watch) {
  return std::make_unique<WatchedSource>(inner, watch);
}

std::string signalName(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    default:
      return "signal " + std::to_string(signal);
  }
}

}  // namespace host::terminal

// The program's hold on SIGINT, SIGTERM and SIGHUP. The handlers only note
// the signal and write a byte to a pipe (the self-pipe), so that a loop
// waiting for input wakes up and does the work outside the handler: Ctrl-C
// answers the prompt as Esc, a SIGTERM or SIGHUP ends the run and the
// program writes what is not saved to a recovery file (recovery.h).
//
// One watch at a time; it restores the previous handlers when it goes.
// Handlers are installed without SA_RESTART, so a blocking read of standard
// input returns early (EINTR) when a signal comes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/input/input_source.h"

namespace host::terminal {

class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Readable when a signal has come since the last drain().
  int fd() const;
  // Empties the pipe.
  void drain();
  // True once for every SIGINT (counted up to one) since the last take.
  bool takeInterrupt();
  // SIGTERM or SIGHUP when one came, else 0. Stays set.
  int endSignal() const;
};

// An input source that honours the watch for sources that cannot wait on
// it themselves (a script, a pipe): after SIGTERM or SIGHUP every prompt
// gets end of input; after Ctrl-C the next prompt is answered Esc (at the
// command prompt: end of input).
std::unique_ptr<InputSource> watchedSource(InputSource& inner, SignalWatch& watch);

// "SIGTERM", "SIGHUP", "SIGINT", else "signal N".
std::string signalName(int signal);

}  // namespace host::terminal

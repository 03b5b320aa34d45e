// Input typed at a terminal, read key by key: the line is edited here
// (Backspace, Ctrl-U), the up and down arrows step through the lines given
// before at the same kind of prompt (commands, picks, points, numbers,
// dialog lines), the Esc key alone answers Esc, other escape sequences are
// passed over, Ctrl-C answers the prompt as Esc (at the command prompt it
// ends the input), Ctrl-D on an empty line ends the input.
// The terminal is put in non-canonical mode without echo only while a line
// is being read, and restored after it.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "host/input/input_source.h"

namespace host::terminal {

class SignalWatch;

// What a run of key bytes means, one event per key.
struct KeyEvent {
  enum Kind {
    kText,
    kEnter,
    kBackspace,
    kKillLine,
    kEsc,
    kInterrupt,
    kEndOfInput,
    kEarlier,
    kLater
  } kind = kText;
  std::string text;  // kText: the bytes of one or more characters
};

// Turns the bytes a terminal sends into key events. An ESC byte is held
// until the next byte says what it starts: "[" or "O" an escape sequence
// (the up and down arrows give kEarlier and kLater, every other one is
// skipped to its end), another ESC or a line end a lone Esc (the line end
// taken with it), any other byte a key pressed with Alt (skipped); when no
// byte follows in time the caller says so with timeOut(), and the ESC alone
// is Esc.
class KeyDecoder {
 public:
  void feed(const char* bytes, std::size_t count, std::vector<KeyEvent>& events, bool lineEmpty);
  // No byte came after a held ESC: it was the Esc key.
  void timeOut(std::vector<KeyEvent>& events);
  // True while an ESC waits for the byte after it.
  bool holdingEscape() const { return state_ == kEscape; }

 private:
  enum State { kNormal, kEscape, kSequence, kSingleShift };
  void normal(unsigned char byte, std::vector<KeyEvent>& events, bool lineEmpty);
  static void arrow(unsigned char finalByte, std::vector<KeyEvent>& events);
  State state_ = kNormal;
};

// The terminal on `fd` (a tty) as the session's input; typed keys are
// echoed to `echo`. With a watch, a SIGTERM or SIGHUP ends the input at
// once and a Ctrl-C that came as a signal counts as the key.
std::unique_ptr<InputSource> makeKeyboardSource(int fd, std::ostream& echo, SignalWatch* watch);

// The keys, for HELP: one line each.
std::string keyboardHelp();

}  // namespace host::terminal

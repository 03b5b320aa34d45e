#include "host/terminal/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <map>
#include <ostream>

#include "host/dxf/saving.h"
#include "host/input/context.h"
#include "host/input/script_file.h"
#include "host/terminal/signal_watch.h"

namespace host::terminal {
namespace {

constexpr unsigned char kEscByte = 0x1B;
constexpr unsigned char kCtrlC = 0x03;
constexpr unsigned char kCtrlD = 0x04;
constexpr unsigned char kCtrlU = 0x15;
constexpr unsigned char kBackspace = 0x08;
constexpr unsigned char kDelete = 0x7F;
// How long an ESC waits for the rest of an escape sequence; the bytes of
// one sequence arrive together.
constexpr int kEscapeWaitMilliseconds = 60;
// An Enter right after an Esc answer belongs to it (the habit of typing
// ESC and Enter), not to the next prompt.
constexpr auto kEnterAfterEsc = std::chrono::milliseconds(1000);
constexpr std::size_t kHistoryLines = 200;

bool isLineEnd(unsigned char byte) { return byte == '\r' || byte == '\n'; }

// Columns a UTF-8 character takes: wide for the scripts of East Asia.
int columnsOf(const std::string& character) { return character.size() >= 3 ? 2 : 1; }

// The last UTF-8 character of the line, taken off it.
std::string popCharacter(std::string& line) {
  std::size_t start = line.size();
  while (start > 0) {
    --start;
    if ((static_cast<unsigned char>(line[start]) & 0xC0) != 0x80) break;
  }
  std::string character = line.substr(start);
  line.erase(start);
  return character;
}

// The terminal's settings while keys are read one by one, for a signal
// that kills the program (SIGQUIT) to put back on its way out.
termios gSavedTerminal{};
std::atomic<int> gSavedTerminalFd{-1};

void restoreTerminal() {
  const int fd = gSavedTerminalFd.load();
  if (fd >= 0) ::tcsetattr(fd, TCSANOW, &gSavedTerminal);
}

void keepForSignals(int fd, const termios& saved) {
  gSavedTerminalFd.store(-1);
  if (fd < 0) return;
  gSavedTerminal = saved;
  gSavedTerminalFd.store(fd);
  dxf::setLastWordsOnSignals(restoreTerminal);
}

class KeyboardSource : public InputSource {
 public:
  KeyboardSource(int fd, std::ostream& echo, SignalWatch* watch)
      : fd_(fd), echo_(echo), watch_(watch) {}

  std::optional<std::string> nextLine(InputKind kind, const std::string&) override {
    while (true) {
      std::optional<std::string> line = readLine(kind);
      if (!line) return line;
      ++lineNumber_;
      // The same rule as for a pipe: such a line is not run.
      if (line->size() > kMostLineBytes) {
        std::cerr << "tav: " << where() << ": the line is longer than " << kMostLineBytes
                  << " bytes; ignored\n";
        continue;
      }
      if (!isValidUtf8(*line)) {
        std::cerr << "tav: " << where()
                  << ": not UTF-8 (the terminal must send UTF-8 text); ignored\n";
        continue;
      }
      if (!line->empty() && (*line)[0] == '#') continue;
      return line;
    }
  }
  std::string where() const override { return "input line " + std::to_string(lineNumber_); }
  bool echoes() const override { return false; }

 private:
  enum class Outcome { kNone, kLine, kEsc, kInterrupt, kEnd };

  void write(const std::string& text) {
    echo_ << text;
    echo_.flush();
  }

  // What a line of keys ends as, the line edited so far in `line`.
  Outcome apply(const KeyEvent& event, std::string& line) {
    switch (event.kind) {
      case KeyEvent::kText:
        // Past the longest line taken the keys are dropped: the line is
        // refused at Enter all the same.
        if (line.size() > kMostLineBytes) return Outcome::kNone;
        line += event.text;
        write(event.text);
        return Outcome::kNone;
      case KeyEvent::kBackspace:
        if (!line.empty()) {
          const int columns = columnsOf(popCharacter(line));
          write(std::string(columns, '\b') + std::string(columns, ' ') +
                std::string(columns, '\b'));
        }
        return Outcome::kNone;
      case KeyEvent::kKillLine:
        while (!line.empty()) apply(KeyEvent{KeyEvent::kBackspace, {}}, line);
        return Outcome::kNone;
      case KeyEvent::kEnter:
        if (line.empty() && std::chrono::steady_clock::now() < swallowEnterUntil_) {
          swallowEnterUntil_ = {};
          return Outcome::kNone;
        }
        return Outcome::kLine;
      case KeyEvent::kEsc:
        return Outcome::kEsc;
      case KeyEvent::kInterrupt:
        return Outcome::kInterrupt;
      case KeyEvent::kEndOfInput:
        return Outcome::kEnd;
      case KeyEvent::kEarlier:
      case KeyEvent::kLater:
        recall(event.kind == KeyEvent::kEarlier ? -1 : 1, line);
        return Outcome::kNone;
    }
    return Outcome::kNone;
  }

  // Replaces the line shown with the one `step` places earlier (-1) or
  // later (+1) in the history of this kind of prompt; past the latest, the
  // line that was being typed comes back.
  void recall(int step, std::string& line) {
    std::vector<std::string>& lines = history_[static_cast<int>(kind_)];
    const long next = static_cast<long>(recalled_) + step;
    if (next < 0 || next > static_cast<long>(lines.size())) return;
    if (recalled_ == lines.size()) draft_ = line;
    recalled_ = static_cast<std::size_t>(next);
    apply(KeyEvent{KeyEvent::kKillLine, {}}, line);
    line = recalled_ == lines.size() ? draft_ : lines[recalled_];
    write(line);
  }

  void remember(const std::string& line) {
    std::vector<std::string>& lines = history_[static_cast<int>(kind_)];
    if (line.empty() || (!lines.empty() && lines.back() == line)) return;
    lines.push_back(line);
    if (lines.size() > kHistoryLines) lines.erase(lines.begin());
  }

  std::optional<std::string> finish(Outcome outcome, InputKind kind, std::string line) {
    swallowEnterUntil_ = {};
    switch (outcome) {
      case Outcome::kLine:
        write("\n");
        remember(line);
        return line;
      case Outcome::kEsc:
      case Outcome::kInterrupt:
        write(outcome == Outcome::kInterrupt ? "^C *Cancel*\n" : "*Cancel*\n");
        swallowEnterUntil_ = std::chrono::steady_clock::now() + kEnterAfterEsc;
        if (outcome == Outcome::kInterrupt && kind == InputKind::kCommand) {
          ended_ = true;
          return std::nullopt;
        }
        return std::string("ESC");
      case Outcome::kEnd:
      case Outcome::kNone:
        write("\n");
        ended_ = true;
        return std::nullopt;
    }
    return std::nullopt;
  }

  // Non-canonical, no echo. Keys still raise signals (Ctrl-Z suspends), so
  // Ctrl-C comes as SIGINT through the watch, or as its byte where the
  // terminal does not raise it.
  bool enterKeyMode(termios& saved) {
    if (::tcgetattr(fd_, &saved) != 0) return false;
    keepForSignals(fd_, saved);
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return ::tcsetattr(fd_, TCSANOW, &raw) == 0;
  }

  std::optional<std::string> readLine(InputKind kind) {
    if (ended_) return std::nullopt;
    echo_.flush();
    if (watch_ != nullptr) {
      watch_->drain();
      if (watch_->endSignal() != 0) return finish(Outcome::kEnd, kind, {});
      if (watch_->takeInterrupt()) return finish(Outcome::kInterrupt, kind, {});
    }
    termios saved{};
    const bool keyMode = enterKeyMode(saved);
    kind_ = kind;
    recalled_ = history_[static_cast<int>(kind)].size();
    draft_.clear();
    std::string line;
    Outcome outcome = Outcome::kNone;
    while (outcome == Outcome::kNone) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {watch_ != nullptr ? watch_->fd() : -1, POLLIN, 0}};
      const int timeout = decoder_.holdingEscape() ? kEscapeWaitMilliseconds : -1;
      const int ready = ::poll(fds, 2, timeout);
      std::vector<KeyEvent> events;
      if (ready < 0 && errno != EINTR) {
        outcome = Outcome::kEnd;
        break;
      }
      if (ready == 0) decoder_.timeOut(events);
      if (watch_ != nullptr && (ready < 0 || (fds[1].revents & POLLIN) != 0)) {
        watch_->drain();
        if (watch_->endSignal() != 0) {
          outcome = Outcome::kEnd;
          break;
        }
        if (watch_->takeInterrupt()) events.push_back(KeyEvent{KeyEvent::kInterrupt, {}});
      }
      if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char bytes[256];
        const ssize_t count = ::read(fd_, bytes, sizeof bytes);
        if (count <= 0) {
          if (count < 0 && errno == EINTR) continue;
          outcome = Outcome::kEnd;
          break;
        }
        decoder_.feed(bytes, static_cast<std::size_t>(count), events, line.empty());
      }
      for (const KeyEvent& event : events) {
        outcome = apply(event, line);
        if (outcome != Outcome::kNone) break;
      }
    }
    if (keyMode) {
      ::tcsetattr(fd_, TCSANOW, &saved);
      keepForSignals(-1, saved);
    }
    return finish(outcome, kind, line);
  }

  int fd_;
  std::ostream& echo_;
  SignalWatch* watch_;
  KeyDecoder decoder_;
  // Lines given before, by the kind of prompt they answered.
  std::map<int, std::vector<std::string>> history_;
  InputKind kind_ = InputKind::kCommand;
  std::size_t recalled_ = 0;  // index into the kind's history; its size: the line being typed
  std::string draft_;
  long lineNumber_ = 0;
  bool ended_ = false;
  std::chrono::steady_clock::time_point swallowEnterUntil_{};
};

}  // namespace

void KeyDecoder::normal(unsigned char byte, std::vector<KeyEvent>& events, bool lineEmpty) {
  if (byte == kEscByte) {
    state_ = kEscape;
  } else if (isLineEnd(byte)) {
    events.push_back({KeyEvent::kEnter, {}});
  } else if (byte == kDelete || byte == kBackspace) {
    events.push_back({KeyEvent::kBackspace, {}});
  } else if (byte == kCtrlU) {
    events.push_back({KeyEvent::kKillLine, {}});
  } else if (byte == kCtrlC) {
    events.push_back({KeyEvent::kInterrupt, {}});
  } else if (byte == kCtrlD) {
    if (lineEmpty) events.push_back({KeyEvent::kEndOfInput, {}});
  } else if (byte >= 0x20) {
    if (!events.empty() && events.back().kind == KeyEvent::kText) {
      events.back().text += static_cast<char>(byte);
    } else {
      events.push_back({KeyEvent::kText, std::string(1, static_cast<char>(byte))});
    }
  }
  // Other control keys (Tab, Ctrl-letters) are passed over.
}

void KeyDecoder::arrow(unsigned char finalByte, std::vector<KeyEvent>& events) {
  if (finalByte == 'A') events.push_back({KeyEvent::kEarlier, {}});
  if (finalByte == 'B') events.push_back({KeyEvent::kLater, {}});
}

void KeyDecoder::feed(const char* bytes, std::size_t count, std::vector<KeyEvent>& events,
                      bool lineEmpty) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    switch (state_) {
      case kNormal:
        normal(byte, events, lineEmpty);
        break;
      case kEscape:
        if (byte == '[') {
          state_ = kSequence;
        } else if (byte == 'O') {
          state_ = kSingleShift;
        } else if (byte == kEscByte) {
          events.push_back({KeyEvent::kEsc, {}});  // and the second one waits in turn
        } else if (isLineEnd(byte)) {
          events.push_back({KeyEvent::kEsc, {}});
          state_ = kNormal;
        } else {
          state_ = kNormal;  // Alt and a key
        }
        break;
      case kSequence:
        // Parameters and intermediates (0x20-0x3F) up to the final byte.
        if (byte >= 0x20 && byte <= 0x3F) break;
        arrow(byte, events);
        state_ = kNormal;
        break;
      case kSingleShift:
        arrow(byte, events);
        state_ = kNormal;
        break;
    }
  }
}

void KeyDecoder::timeOut(std::vector<KeyEvent>& events) {
  if (state_ != kEscape) return;
  state_ = kNormal;
  events.push_back({KeyEvent::kEsc, {}});
}

std::unique_ptr<InputSource> makeKeyboardSource(int fd, std::ostream& echo, SignalWatch* watch) {
  return std::make_unique<KeyboardSource>(fd, echo, watch);
}

std::string keyboardHelp() {
  return "Esc        cancel the prompt (as the line ESC does)\n"
         "Up, Down   step through the lines given before at this kind of prompt\n"
         "Ctrl-C     cancel the prompt; at Command: end the run\n"
         "Ctrl-D     end the input (on an empty line); the run ends as at the end of a script\n"
         "Backspace  erase the last character; Ctrl-U the whole line\n"
         "Enter      an empty line: no selection";
}

}  // namespace host::terminal

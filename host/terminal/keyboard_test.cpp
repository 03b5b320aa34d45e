// Keys as a terminal sends them, turned into key events; and the recovery
// file's name.
#include "host/terminal/keyboard.h"

#include <gtest/gtest.h>

#include "host/terminal/recovery.h"

namespace {

using host::terminal::KeyDecoder;
using host::terminal::KeyEvent;

// Events as letters: t(text) E(nter) B(ackspace) K(ill line) X (Esc)
// C (Ctrl-C) D (end of input) ^ v (up, down arrows).
std::string decode(const std::vector<std::string>& bursts, bool timeOutAfterEach = true) {
  KeyDecoder decoder;
  std::string out;
  for (const std::string& burst : bursts) {
    std::vector<KeyEvent> events;
    decoder.feed(burst.data(), burst.size(), events, true);
    if (timeOutAfterEach) decoder.timeOut(events);
    for (const KeyEvent& event : events) {
      switch (event.kind) {
        case KeyEvent::kText:
          out += "t(" + event.text + ")";
          break;
        case KeyEvent::kEnter:
          out += "E";
          break;
        case KeyEvent::kBackspace:
          out += "B";
          break;
        case KeyEvent::kKillLine:
          out += "K";
          break;
        case KeyEvent::kEsc:
          out += "X";
          break;
        case KeyEvent::kInterrupt:
          out += "C";
          break;
        case KeyEvent::kEndOfInput:
          out += "D";
          break;
        case KeyEvent::kEarlier:
          out += "^";
          break;
        case KeyEvent::kLater:
          out += "v";
          break;
      }
    }
  }
  return out;
}

TEST(KeyDecoder, KeysAndEscapeSequences) {
  struct Case {
    std::vector<std::string> bursts;
    const char* events;
  };
  const Case cases[] = {
      {{"12,3\r"}, "t(12,3)E"},
      {{"\x1b"}, "X"},    // Esc alone, nothing after it in time
      {{"\x1b\r"}, "X"},  // Esc with Enter: one answer
      {{"\x1b\x1b"}, "XX"},
      {{"1\x1b[A2\x1bOB\r"}, "t(1)^t(2)vE"},  // up and down, in both forms
      {{"\x1b[1;5C\x1bOP\x1b[Dx"}, "t(x)"},   // Ctrl-right, F1, left: passed over
      {{"\x1b", "[B"}, "Xt([B)"},             // the ESC timed out before the rest came
      {{"\x1b"
        "a"},
       ""},  // Alt-a
      {{"a\x7f\x08\x15"}, "t(a)BBK"},
      {{"\x03"}, "C"},
      {{"\x04"}, "D"},
      {{"\t\x01z"}, "t(z)"},  // other control keys passed over
      {{"\xe6\xb8\xac\xe7\x82\xb9\n"}, "t(\xe6\xb8\xac\xe7\x82\xb9)E"},  // UTF-8 as it comes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.bursts), c.events) << testing::PrintToString(c.bursts);
  }
  // A sequence split across reads is still one sequence when no time-out came between.
  EXPECT_EQ(decode({"\x1b", "[", "A", "q"}, false), "^t(q)");
}

TEST(Recovery, BesideTheDrawing) {
  EXPECT_EQ(host::terminal::recoveryPath("road.dxf"), "road.recover.dxf");
  EXPECT_EQ(host::terminal::recoveryPath("plans/road.DXF"), "plans/road.recover.dxf");
  EXPECT_EQ(host::terminal::recoveryPath("plans.v2/road"), "plans.v2/road.recover.dxf");
}

}  // namespace

// Tests of the web input source and the server: a session running on its own
// command thread with the page's input source, and the test thread playing
// the page (reading the event log, answering prompts).
#pragma once

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/session/session.h"
#include "host/web/events.h"
#include "host/web/json.h"
#include "host/web/web_input.h"

namespace host::web::testing {

class ServedSession {
 public:
  // Starts the session at once; it waits at the command prompt.
  explicit ServedSession(AcDbDatabase& database, double pickRadius = 50.0);
  // Ends the run (as Ctrl-C does) and waits for the command thread.
  ~ServedSession();
  ServedSession(const ServedSession&) = delete;
  ServedSession& operator=(const ServedSession&) = delete;

  // Every event up to and including the next "prompt" one, waiting up to
  // ten seconds; the prompt's data is the last element's json.
  std::vector<Event> untilPrompt();
  // The data of the next prompt event.
  JsonValue nextPrompt();
  // Answers the waiting prompt (the lock taken here).
  Refusal answer(const PageAnswer& answer);
  Refusal answerLine(const std::string& line) { return answer(PageAnswer{{line}, std::nullopt}); }
  void end();
  // The transcript, complete once the session has ended (join() first).
  void join();
  std::string transcript() const { return transcript_.str(); }

  EventLog events;
  WebInput input;

 private:
  std::ostringstream transcript_;
  TranscriptTee tee_{transcript_, events, [this] { input.transcriptFlushing(); }};
  std::ostream teeStream_{&tee_};
  std::uint64_t seen_ = 0;
  std::thread thread_;
};

// The type and data of each event, "type data" per line, for messages.
std::string describe(const std::vector<Event>& events);

}  // namespace host::web::testing

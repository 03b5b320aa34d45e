/*
 * Runs a session on its own thread while the test thread plays the page. The constructor starts
 * the thread, untilPrompt() reads the event log onward from seen_, and answer() replies to
 * whichever prompt is waiting. end() has to come before join(), because a session waiting at a
 * prompt would otherwise never return.
 */
#include "host/web/web_test_support.h"

#include <gtest/gtest.h>

namespace host::web::testing {

ServedSession::ServedSession(AcDbDatabase& database, double pickRadius)
    : input(database, events, pickRadius) {
  thread_ = std::thread([this, &database, pickRadius] {
    input.beginCommandThread();
    {
      SessionOptions options;
      options.pickRadius = pickRadius;
      options.observer = &input;
      // Destroyed at the inner block's end, while this thread still holds the lock that
      // endCommandThread() gives up.
      Session session(database, input, teeStream_, options);
      session.run();
    }
    input.endCommandThread();
  });
}

ServedSession::~ServedSession() {
  end();
  join();
}

void ServedSession::end() {
  auto lock = input.lock();
  input.end();
}

void ServedSession::join() {
  if (thread_.joinable()) thread_.join();
}

std::vector<Event> ServedSession::untilPrompt() {
  std::vector<Event> seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    EventLog::Batch batch = events.waitAfter(seen_, std::chrono::milliseconds(100));
    for (Event& event : batch.events) {
      // Advances per event, so with events 4, 5 (the prompt) and 6 in one batch it stops at 5 and
      // the next call fetches 6.
      seen_ = event.sequence;
      const bool prompt = event.type == "prompt";
      seen.push_back(std::move(event));
      if (prompt) return seen;
    }
  }
  ADD_FAILURE() << "no prompt came; events:\n" << describe(seen);
  return seen;
}

JsonValue ServedSession::nextPrompt() {
  std::vector<Event> seen = untilPrompt();
  if (seen.empty() || seen.back().type != "prompt") return JsonValue();
  std::string error;
  std::optional<JsonValue> value = parseJson(seen.back().json, &error);
  EXPECT_TRUE(value) << error;
  return value.value_or(JsonValue());
}

Refusal ServedSession::answer(const PageAnswer& answer) {
  // Held across both calls, so the prompt cannot change between reading its id and answering it.
  auto lock = input.lock();
  std::optional<WebInput::Prompt> prompt = input.waitingPrompt();
  if (!prompt) return {409, "no prompt is waiting"};
  return input.answer(prompt->id, answer);
}

std::string describe(const std::vector<Event>& events) {
  std::string text;
  for (const Event& event : events) text += event.type + " " + event.json + "\n";
  return text;
}

}  // namespace host::web::testing

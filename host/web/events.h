// The run's event log: everything the browser page is told (prompts,
// transcript text, message boxes, dialogs, new entities), numbered in order
// so that a page that reconnects asks for what came after the last number it
// saw. The command thread publishes; the server's threads wait for news.
// Thread-safe; owned by the run, outliving the server that reads it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host::web {

struct Event {
  std::uint64_t sequence = 0;  // 1, 2, 3, ...
  std::string type;            // "prompt", "transcript", ...
  std::string json;            // the event's data, one JSON value
};

class EventLog {
 public:
  // Keeps the last `keptEvents` events for reconnecting pages and the last
  // `keptTranscript` bytes of the transcript for pages that load afresh.
  explicit EventLog(std::size_t keptEvents = 4096, std::size_t keptTranscript = 256 * 1024);

  // Appends an event and wakes the waiting readers. Returns its number.
  std::uint64_t publish(std::string type, std::string json);
  // Transcript text (UTF-8): published as a "transcript" event and kept.
  void appendTranscript(std::string_view utf8);

  struct Batch {
    std::vector<Event> events;
    bool closed = false;  // the log is closed: no more events will come
    bool missed = false;  // events after `after` were dropped from the log
  };
  // The events numbered above `after`, waiting up to `timeout` for the first.
  Batch waitAfter(std::uint64_t after, std::chrono::milliseconds timeout);

  std::uint64_t lastSequence() const;
  // The end of the transcript, starting at a line start when it was cut.
  std::string transcriptTail() const;

  // Ends every wait; later waits return at once with closed set.
  void close();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Event> events_;
  std::size_t keptEvents_;
  std::size_t keptTranscript_;
  std::string transcript_;
  std::uint64_t last_ = 0;
  bool closed_ = false;
};

// A stream buffer for the session's transcript: writes everything to the
// terminal stream and, at every flush (the transcript flushes after each
// prompt, response and line), publishes it to the log.
class TranscriptTee : public std::streambuf {
 public:
  // Neither is owned; both must outlive the tee. `beforeFlush`, when given,
  // is called at every flush before the text is published, on the thread
  // that writes the transcript (the command thread): what the command has
  // done so far can reach the log ahead of the line that tells of it.
  TranscriptTee(std::ostream& terminal, EventLog& log, std::function<void()> beforeFlush = {})
      : terminal_(terminal), log_(log), beforeFlush_(std::move(beforeFlush)) {}

 protected:
  int overflow(int c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  std::ostream& terminal_;
  EventLog& log_;
  std::function<void()> beforeFlush_;
  std::string pending_;
};

}  // namespace host::web

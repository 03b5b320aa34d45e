/*
 * Splits the session's output two ways and numbers everything that readers will see. Bytes written
 * to the tee go to the terminal at once and into a pending buffer; a flush hands the whole
 * characters of that buffer to the log, which stores them as an event and in a bounded transcript.
 * Readers sleep on the condition variable until a higher number exists, the log closes or time
 * runs out, then copy events under the mutex that guards the numbering. Old events fall off the
 * front, so a slow reader is told of a gap.
 */
#include "host/web/events.h"

#include <ostream>

#include "host/web/json.h"

namespace host::web {
namespace {

// The length of the longest prefix that ends on a whole UTF-8 character.
std::size_t wholeCharacters(std::string_view text) {
  std::size_t end = text.size();
  // Step back over at most three continuation bytes to the lead byte.
  std::size_t back = 0;
  // With the bytes E6 B8 of a three-byte character at the end, back becomes 1, the lead E6 needs
  // 3, and 2 < 3 cuts before E6. A byte that is no valid lead needs 1, so malformed text is passed
  // on, not held back for ever.
  while (back < 4 && back < end &&
         (static_cast<unsigned char>(text[end - 1 - back]) & 0xC0) == 0x80)
    ++back;
  if (back == end) return end;
  const unsigned char lead = static_cast<unsigned char>(text[end - 1 - back]);
  const std::size_t need = lead < 0x80             ? 1
                           : (lead & 0xE0) == 0xC0 ? 2
                           : (lead & 0xF0) == 0xE0 ? 3
                           : (lead & 0xF8) == 0xF0 ? 4
                                                   : 1;
  return back + 1 < need ? end - 1 - back : end;
}

}  // namespace

EventLog::EventLog(std::size_t keptEvents, std::size_t keptTranscript)
    : keptEvents_(keptEvents == 0 ? 1 : keptEvents), keptTranscript_(keptTranscript) {}

std::uint64_t EventLog::publish(std::string type, std::string json) {
  std::uint64_t sequence = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sequence = ++last_;
    events_.push_back(Event{sequence, std::move(type), std::move(json)});
    while (events_.size() > keptEvents_) events_.pop_front();
  }
  changed_.notify_all();
  return sequence;
}

void EventLog::appendTranscript(std::string_view utf8) {
  if (utf8.empty()) return;
  JsonWriter json;
  json.beginObject().key("text").string(utf8).endObject();
  {
    // The event is added here, not through publish(), because the mutex is not recursive and the
    // transcript and its event must change under one lock.
    std::lock_guard<std::mutex> lock(mutex_);
    transcript_.append(utf8);
    if (transcript_.size() > keptTranscript_) {
      std::size_t cut = transcript_.size() - keptTranscript_;
      const std::size_t lineStart = transcript_.find('\n', cut);
      cut = lineStart == std::string::npos ? cut : lineStart + 1;
      // Without a later newline the cut may fall inside a character, so its remaining continuation
      // bytes are dropped too.
      while (cut < transcript_.size() &&
             (static_cast<unsigned char>(transcript_[cut]) & 0xC0) == 0x80)
        ++cut;
      transcript_.erase(0, cut);
    }
    events_.push_back(Event{++last_, "transcript", json.take()});
    while (events_.size() > keptEvents_) events_.pop_front();
  }
  changed_.notify_all();
}

EventLog::Batch EventLog::waitAfter(std::uint64_t after, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return closed_ || last_ > after; });
  Batch batch;
  batch.closed = closed_;
  if (last_ > after) {
    // A reader at 5 that finds 8 at the front has lost 6 and 7.
    batch.missed = events_.empty() || events_.front().sequence > after + 1;
    for (const Event& event : events_) {
      if (event.sequence > after) batch.events.push_back(event);
    }
  }
  return batch;
}

std::uint64_t EventLog::lastSequence() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_;
}

std::string EventLog::transcriptTail() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return transcript_;
}

void EventLog::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

int TranscriptTee::overflow(int c) {
  if (c == traits_type::eof()) return traits_type::not_eof(c);
  const char byte = static_cast<char>(c);
  terminal_.put(byte);
  pending_ += byte;
  return c;
}

std::streamsize TranscriptTee::xsputn(const char* s, std::streamsize n) {
  terminal_.write(s, n);
  pending_.append(s, static_cast<std::size_t>(n));
  return n;
}

int TranscriptTee::sync() {
  terminal_.flush();
  // Runs without the log's lock, so the callback may itself publish.
  if (beforeFlush_) beforeFlush_();
  const std::size_t whole = wholeCharacters(pending_);
  log_.appendTranscript(std::string_view(pending_).substr(0, whole));
  pending_.erase(0, whole);
  return 0;
}

}  // namespace host::web

/*
 * Writes the transcript to its stream. Text goes through write(), which notes whether the stream
 * stands at a line start; the other methods use that to add a line feed only where one is needed.
 */
#include "host/input/transcript.h"

#include "host/text/codepage.h"

namespace host {

void Transcript::write(std::string_view utf8) {
  // Empty text has no last character to look at and leaves the line state as it was.
  if (utf8.empty()) return;
  out_ << utf8;
  atLineStart_ = utf8.back() == '\n';
}

void Transcript::prompt(std::string_view cp932) { promptUtf8(text::cp932ToUtf8(cp932)); }

void Transcript::promptUtf8(std::string_view utf8) {
  if (!utf8.empty() && utf8.front() == '\n') {
    if (!atLineStart_) write("\n");
    utf8.remove_prefix(1);
  }
  write(utf8);
  // A terminal user reads the prompt before typing.
  out_.flush();
}

void Transcript::response(std::string_view utf8) {
  write(utf8);
  write("\n");
  out_.flush();
}

void Transcript::line(std::string_view utf8) {
  if (!atLineStart_) write("\n");
  write(utf8);
  if (!atLineStart_) write("\n");
  out_.flush();
}

void Transcript::messageBox(std::string_view cp932Caption, std::string_view cp932Text) {
  line("[" + text::cp932ToUtf8(cp932Caption) + "] " + text::cp932ToUtf8(cp932Text));
}

void Transcript::finish() {
  if (!atLineStart_) write("\n");
  out_.flush();
}

}  // namespace host

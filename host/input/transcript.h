// The transcript: the host's command history in UTF-8. Prompts are written
// as the module wrote them (code page 932, converted here); a prompt's
// leading line feed starts a new line, so a prompt never runs on from the
// text before it and never leaves an empty line. Responses follow their
// prompt on the same line. Owned by the session that writes it.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace host {

class Transcript {
 public:
  // The stream is not owned and must outlive the transcript.
  explicit Transcript(std::ostream& out) : out_(out) {}

  // A prompt of the module, code page 932. A line feed at its start ends the
  // current line (if anything is on it); line feeds inside are kept. The
  // line stays open for the response.
  void prompt(std::string_view cp932);
  // A host prompt (UTF-8), written the same way.
  void promptUtf8(std::string_view utf8);
  // The response taken, echoed after its prompt, ending the line.
  void response(std::string_view utf8);
  // The terminal echoed the response and its line end by itself.
  void responseEchoed() { atLineStart_ = true; }
  // A line of its own (UTF-8): host messages, reports of unusable input.
  void line(std::string_view utf8);
  // A message box: "[caption] text", both code page 932.
  void messageBox(std::string_view cp932Caption, std::string_view cp932Text);
  // Ends an open line, so that the transcript ends with a line feed.
  void finish();

 private:
  void write(std::string_view utf8);
  std::ostream& out_;
  bool atLineStart_ = true;
};

}  // namespace host

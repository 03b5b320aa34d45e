// Where the host's answers come from: the interface every input source
// implements (a script, the terminal, the keyboard, the browser page), the
// kind of answer a prompt asks for, and the script and plain-terminal
// sources. A session reads its command names from one source and the
// editor's prompts read their answers from the same source, through the
// editor context (context.h); neither owns it: whoever starts the session
// keeps the source alive for the session's lifetime.
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace host {

// What the host is asking for when it reads a line.
enum class InputKind { kCommand, kEntity, kPoint, kInteger, kDialog };

// One response per call, as UTF-8 text without its line end; nullopt when
// the input has ended (which the host treats as Esc at every later prompt).
class InputSource {
 public:
  virtual ~InputSource() = default;
  virtual std::optional<std::string> nextLine(InputKind kind, const std::string& promptUtf8) = 0;
  // Where the last line came from, for messages: "road.scr:12".
  virtual std::string where() const = 0;
  // True when responses should be echoed to the transcript (scripts); a
  // terminal echoes by itself.
  virtual bool echoes() const = 0;
};

std::unique_ptr<InputSource> makeScriptSource(std::string utf8Text, std::string name);
// nullptr and an error text when the file cannot be read or is not UTF-8.
std::unique_ptr<InputSource> makeScriptFileSource(const std::string& utf8Path, std::string* error);
// Lines of a stream, read in bounded pieces; `in` is not owned and must
// outlive the source.
std::unique_ptr<InputSource> makeTerminalSource(std::istream& in);

}  // namespace host

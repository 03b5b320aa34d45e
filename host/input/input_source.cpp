/*
 * Supplies answer lines from a list held in memory or from a stream read one line at a time. Both
 * sources pass over comment lines inside nextLine but count them as they go, so where() names the
 * position of the line last taken. The kind of prompt and its text make no difference to what is
 * returned. Script files are loaded completely up front, so an unreadable one fails before a
 * source exists, while a bad line on a stream is reported when it is reached and then skipped.
 */
#include "host/input/input_source.h"

#include <unistd.h>

#include <iostream>
#include <istream>
#include <string_view>
#include <utility>
#include <vector>

#include "host/input/context.h"
#include "host/input/script_file.h"

namespace host {
namespace {

// An empty line is not a comment: it must reach the prompt, where it means Enter.
bool isComment(const std::string& line) {
  std::string_view trimmed = trimSpaces(line);
  return !trimmed.empty() && trimmed.front() == '#';
}

void dropLineEnd(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

// A line feed at the very end adds no further line, so "ESC\n" is one line, but "ESC\n\n" is two,
// the second being an Enter.
std::vector<std::string> splitScript(std::string text) {
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    dropLineEnd(lines.back());
    start = end + 1;
  }
  return lines;
}

class ScriptSource : public InputSource {
 public:
  // `numbers`: each line's number in the file, when comments were left out.
  ScriptSource(std::vector<std::string> lines, std::string name, std::vector<long> numbers = {})
      : lines_(std::move(lines)), name_(std::move(name)), numbers_(std::move(numbers)) {}

  std::optional<std::string> nextLine(InputKind, const std::string&) override {
    while (next_ < lines_.size()) {
      // The position moves on before the comment test, so skipped lines are counted too.
      const std::string& line = lines_[next_++];
      if (!isComment(line)) return line;
    }
    return std::nullopt;
  }
  std::string where() const override {
    // Before the first read there is no last line to look up, and next_ - 1 would wrap around. The
    // stored numbers are used only if there is one per line: with numbers 1 and 3, the second line
    // taken is reported as 3.
    const long number = next_ == 0 || numbers_.size() != lines_.size() ? static_cast<long>(next_)
                                                                       : numbers_[next_ - 1];
    return name_ + ":" + std::to_string(number);
  }
  bool echoes() const override { return true; }

 private:
  std::vector<std::string> lines_;
  std::string name_;
  std::vector<long> numbers_;
  std::size_t next_ = 0;  // lines taken so far, comments included
};

class TerminalSource : public InputSource {
 public:
  TerminalSource(std::istream& in, bool echoes) : in_(in), echoes_(echoes) {}

  std::optional<std::string> nextLine(InputKind, const std::string&) override {
    std::string line;
    for (LineRead read; (read = readBoundedLine(in_, line)) != LineRead::kEnd;) {
      // Counted before the checks below, so refused lines have numbers as well and the messages
      // name the right one.
      ++lineNumber_;
      if (read == LineRead::kTooLong) {
        std::cerr << "tav: " << where() << ": the line is longer than " << kMostLineBytes
                  << " bytes; ignored\n";
        // Goes on to the next line within the same call, so the prompt is not written again.
        continue;
      }
      if (!isValidUtf8(line)) {
        // Raw bytes would reach the transcript and the tiles as they are.
        std::cerr << "tav: " << where()
                  << ": not UTF-8 (the terminal must send UTF-8 text); ignored\n";
        continue;
      }
      if (!isComment(line)) return line;
    }
    return std::nullopt;
  }
  std::string where() const override { return "input line " + std::to_string(lineNumber_); }
  bool echoes() const override { return echoes_; }

 private:
  std::istream& in_;
  bool echoes_;
  long lineNumber_ = 0;
};

}  // namespace

std::unique_ptr<InputSource> makeScriptSource(std::string utf8Text, std::string name) {
  return std::make_unique<ScriptSource>(splitScript(std::move(utf8Text)), std::move(name));
}

std::unique_ptr<InputSource> makeScriptFileSource(const std::string& utf8Path, std::string* error) {
  std::vector<std::string> lines;
  std::vector<long> numbers;
  std::string why;
  if (!readScriptFile(utf8Path, lines, why, kMostLineBytes, &numbers)) {
    if (error != nullptr) *error = why;
    return nullptr;
  }
  return std::make_unique<ScriptSource>(std::move(lines), utf8Path, std::move(numbers));
}

// Only the process's own standard input can be echoed; another stream, such as a string stream in
// a test, is not, because its address differs from that of std::cin.
std::unique_ptr<InputSource> makeTerminalSource(std::istream& in) {
  // Standard input that is not a terminal (a pipe, a file) shows nobody what
  // it answered, so the transcript echoes it as it does a script's lines.
  bool echoes = &in == &std::cin && ::isatty(STDIN_FILENO) == 0;
  return std::make_unique<TerminalSource>(in, echoes);
}

}  // namespace host

/*
 * Turns lines from an input source into responses and points for the editor, and keeps track of
 * the current context. A scope object installs a context and puts the previous one back when it
 * ends, so scopes must close in reverse order of opening. Each line read is noted in the
 * transcript, if there is one, then trimmed and sorted into Enter, Esc or text. The parsers report
 * bad input by returning false.
 */
#include "host/input/context.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace host {
namespace {

// Shared by the whole process and not owned: the context must outlive its scope.
EditorContext* installed = nullptr;

bool isEsc(std::string_view text) {
  return text.size() == 3 && (text[0] == 'E' || text[0] == 'e') &&
         (text[1] == 'S' || text[1] == 's') && (text[2] == 'C' || text[2] == 'c');
}

bool parseNumber(std::string_view text, double& value) {
  text = trimSpaces(text);
  // from_chars accepts no leading plus sign, so it is dropped first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  // The whole text must be used up, so "12a" fails. The finite test is needed because from_chars
  // also accepts "inf" and "nan".
  return error == std::errc() && stop == end && std::isfinite(value);
}

}  // namespace

EditorContext* currentEditorContext() { return installed; }

// The old pointer is saved before the body overwrites it, which lets scopes nest.
EditorContextScope::EditorContextScope(EditorContext& context) : previous_(installed) {
  installed = &context;
}

EditorContextScope::~EditorContextScope() { installed = previous_; }

std::string_view trimSpaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || i + length > text.size()) return false;
    // The mask keeps the payload bits of the lead byte: for length 3 it is 0x0F, so 0xE3 gives 3.
    unsigned long code = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next >> 6) != 0x2) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static const unsigned long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // The table is indexed by length: C0 80 decodes to 0, below the 0x80 that two bytes require,
    // and is refused.
    if (code < smallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
      return false;
    }
    i += length;
  }
  return true;
}

Response readResponse(EditorContext& context, InputKind kind, const std::string& promptUtf8) {
  Response response;
  std::optional<std::string> line;
  if (context.input != nullptr) line = context.input->nextLine(kind, promptUtf8);
  // A missing input source is treated like one that has run out. endOfInput tells this apart from
  // an Esc that was typed.
  if (!line) {
    response.kind = Response::kEsc;
    response.endOfInput = true;
    if (context.transcript != nullptr) context.transcript->response("*Cancel*");
    return response;
  }
  if (context.transcript != nullptr) {
    // The input pointer cannot be null here, since a line was read from it.
    if (context.input->echoes()) {
      context.transcript->response(*line);
    } else {
      context.transcript->responseEchoed();
    }
  }
  response.raw = *line;
  std::string_view trimmed = trimSpaces(*line);
  if (trimmed.empty()) {
    response.kind = Response::kEnter;
  } else if (isEsc(trimmed)) {
    response.kind = Response::kEsc;
  } else {
    response.kind = Response::kText;
    response.text = std::string(trimmed);
  }
  return response;
}

void reportUnusable(EditorContext& context, const std::string& problemUtf8) {
  if (context.transcript == nullptr) return;
  std::string where = context.input != nullptr ? context.input->where() : "input";
  context.transcript->line(where + ": " + problemUtf8);
}

bool parsePoint(std::string_view text, double point[3]) {
  std::vector<std::string_view> parts;
  while (true) {
    std::size_t comma = text.find(',');
    // For the last part comma is npos, and substr then takes all that remains.
    parts.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (parts.size() != 2 && parts.size() != 3) return false;
  double values[3] = {0.0, 0.0, 0.0};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // An empty part fails too, so "1,,3" and "1,2," are refused.
    if (!parseNumber(parts[i], values[i])) return false;
  }
  // Copied only once every part has parsed, so a failure leaves the caller's point alone. "1,2"
  // gives a z of 0.
  for (int i = 0; i < 3; ++i) point[i] = values[i];
  return true;
}

}  // namespace host

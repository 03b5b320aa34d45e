/*
 * Turns values into JSON text and JSON text into values, with one UTF-8 decoder judging the
 * strings in both directions. The writer appends to a single string and tracks, per open
 * container, whether a comma is due. The reader is a recursive descent over a view of the input:
 * one cursor moves forward through the value, and the first failure unwinds every level with its
 * message. The two differ on bad bytes: the writer replaces them, the reader refuses the text.
 */
#include "host/web/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "host/text/unicode.h"

namespace host::web {
namespace {

// Length of the well-formed UTF-8 sequence at text[i], or 0.
std::size_t utf8SequenceAt(std::string_view text, std::size_t i) {
  // The decoded character is discarded, since the callers copy the original bytes and need only
  // the length.
  std::uint32_t code = 0;
  return text::decodeUtf8(text.substr(i), code);
}

// Parsing methods return false after fail() has stored the problem, and callers pass that straight
// up without moving at_, so the offset reported by document() is where parsing stopped. The input
// is only viewed, but names and strings are copied into the JsonValue, which can therefore outlive
// the text.
class Reader {
 public:
  Reader(std::string_view text, int maxDepth) : text_(text), maxDepth_(maxDepth) {}

  std::optional<JsonValue> document(std::string* error) {
    JsonValue value;
    skipSpace();
    if (!parseValue(value, 0)) {
      if (error != nullptr) *error = problem_ + " at byte " + std::to_string(at_);
      return std::nullopt;
    }
    skipSpace();
    // One value may be complete while input remains: "{} {}" parses the first object, then stops
    // here at byte 3.
    if (at_ != text_.size()) {
      if (error != nullptr) *error = "text after the value at byte " + std::to_string(at_);
      return std::nullopt;
    }
    return value;
  }

 private:
  bool fail(const char* problem) {
    problem_ = problem;
    return false;
  }
  void skipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  bool literal(std::string_view word) {
    // On a mismatch at_ stays at the word's first byte. Letters after a matching word are left for
    // the caller, which finds no comma, bracket or end there.
    if (text_.substr(at_, word.size()) != word) return fail("unknown word");
    at_ += word.size();
    return true;
  }

  bool parseValue(JsonValue& value, int depth) {
    if (at_ >= text_.size()) return fail("value expected");
    const char c = text_[at_];
    if (c == '{' || c == '[') {
      // Bounds the recursion, and so the stack, against deeply nested input. With a limit of 16,
      // sixteen nested brackets pass and the seventeenth, reached at depth 16, fails.
      if (depth >= maxDepth_) return fail("nested too deep");
      return c == '{' ? parseObject(value, depth + 1) : parseArray(value, depth + 1);
    }
    if (c == '"') {
      value.type = JsonValue::Type::kString;
      return parseString(value.string);
    }
    if (c == 't' || c == 'f') {
      value.type = JsonValue::Type::kBool;
      value.boolean = c == 't';
      return literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      value.type = JsonValue::Type::kNull;
      return literal("null");
    }
    // Any other character lands here, so a stray letter or a closing bracket is reported by
    // parseNumber() as "value expected".
    value.type = JsonValue::Type::kNumber;
    return parseNumber(value.number);
  }

  bool parseObject(JsonValue& value, int depth) {
    value.type = JsonValue::Type::kObject;
    ++at_;
    skipSpace();
    if (at_ < text_.size() && text_[at_] == '}') {
      ++at_;
      return true;
    }
    while (true) {
      skipSpace();
      // This check also runs after a comma, which is what refuses a trailing one: {"a":1,} fails
      // at byte 7, on the brace.
      if (at_ >= text_.size() || text_[at_] != '"') return fail("member name expected");
      std::string name;
      if (!parseString(name)) return false;
      skipSpace();
      if (at_ >= text_.size() || text_[at_] != ':') return fail("':' expected");
      ++at_;
      skipSpace();
      JsonValue member;
      if (!parseValue(member, depth)) return false;
      // emplace() leaves an existing member in place and reports false, so a repeated name is an
      // error rather than a silent choice between two values.
      if (!value.object.emplace(std::move(name), std::move(member)).second) {
        return fail("duplicate member name");
      }
      skipSpace();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == '}') {
        ++at_;
        return true;
      }
      return fail("',' or '}' expected");
    }
  }

  bool parseArray(JsonValue& value, int depth) {
    value.type = JsonValue::Type::kArray;
    ++at_;
    skipSpace();
    if (at_ < text_.size() && text_[at_] == ']') {
      ++at_;
      return true;
    }
    while (true) {
      skipSpace();
      JsonValue element;
      if (!parseValue(element, depth)) return false;
      value.array.push_back(std::move(element));
      skipSpace();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == ']') {
        ++at_;
        return true;
      }
      return fail("',' or ']' expected");
    }
  }

  bool hex4(std::uint32_t& code) {
    // Checked up front so that the loop can read four characters without testing for the end each
    // time.
    if (at_ + 4 > text_.size()) return fail("\\u needs four hex digits");
    code = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text_[at_++];
      code <<= 4;
      if (c >= '0' && c <= '9') {
        code |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        code |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        code |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return fail("\\u needs four hex digits");
      }
    }
    return true;
  }

  bool parseString(std::string& out) {
    ++at_;  // the opening quote
    while (true) {
      if (at_ >= text_.size()) return fail("unterminated string");
      const unsigned char c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return fail("control character in a string");
      if (c == '\\') {
        if (++at_ >= text_.size()) return fail("unterminated string");
        const char e = text_[at_++];
        switch (e) {
          case '"':
            out += '"';
            break;
          case '\\':
            out += '\\';
            break;
          case '/':
            out += '/';
            break;
          case 'b':
            out += '\b';
            break;
          case 'f':
            out += '\f';
            break;
          case 'n':
            out += '\n';
            break;
          case 'r':
            out += '\r';
            break;
          case 't':
            out += '\t';
            break;
          case 'u': {
            std::uint32_t code = 0;
            if (!hex4(code)) return false;
            // A low surrogate is valid only as the second half of a pair, which the branch below
            // consumes whole; one met here has no partner.
            if (code >= 0xDC00 && code <= 0xDFFF) return fail("lone low surrogate");
            if (code >= 0xD800 && code <= 0xDBFF) {
              std::uint32_t low = 0;
              if (text_.substr(at_, 2) != "\\u") return fail("high surrogate without its pair");
              at_ += 2;
              if (!hex4(low)) return false;
              if (low < 0xDC00 || low > 0xDFFF) return fail("high surrogate without its pair");
              // Each half carries ten bits: D83D gives 3D << 10 = F400, DE00 gives 200, and 10000
              // + F400 + 200 is 1F600.
              code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            text::appendUtf8(code, out);
            break;
          }
          default:
            // Steps back onto the character after the backslash, so the offset names the unknown
            // escape itself.
            --at_;
            return fail("unknown escape");
        }
        continue;
      }
      // Copies a whole character at a time, so a quote or backslash is only looked for at
      // character boundaries.
      const std::size_t length = utf8SequenceAt(text_, at_);
      if (length == 0) return fail("string is not UTF-8");
      out.append(text_.substr(at_, length));
      at_ += length;
    }
  }

  bool parseNumber(double& number) {
    // JSON's grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    const std::size_t start = at_;
    const auto digits = [&] {
      const std::size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ > from;
    };
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    // A leading zero ends the integer part, so "01" reads as 0 and the 1 is left over for the
    // caller to refuse.
    if (at_ < text_.size() && text_[at_] == '0') {
      ++at_;
    } else if (!digits()) {
      // Undoes a consumed minus sign, so that the offset points to the start of the value.
      at_ = start;
      return fail("value expected");
    }
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (!digits()) return fail("digits expected after '.'");
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (!digits()) return fail("digits expected in the exponent");
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + at_;
    // The grammar is checked first because from_chars() also accepts forms that JSON forbids, such
    // as "inf" or "01". It ignores the locale, so the decimal point is a dot everywhere.
    auto [stop, error] = std::from_chars(first, last, number);
    if (error != std::errc() || stop != last || !std::isfinite(number)) {
      return fail("number out of range");
    }
    return true;
  }

  std::string_view text_;
  int maxDepth_;
  std::size_t at_ = 0;
  std::string problem_;
};

}  // namespace

void appendJsonEscaped(std::string& out, std::string_view utf8) {
  static const char kHex[] = "0123456789abcdef";
  std::size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x80) {
      const std::size_t length = utf8SequenceAt(utf8, i);
      // Skips one byte only, so decoding picks up again at the next valid character; a cut
      // three-byte character with two bytes left gives two replacements.
      if (length == 0) {
        out += text::kReplacementUtf8;
        ++i;
      } else {
        out.append(utf8.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // "<" is escaped too, so that JSON can never close a script element.
        if (c < 0x20 || c == 0x7F || c == '<') {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
}

// Runs before every key and value. For {"a":1,"b":2}, key a finds the container empty and clears
// its flag, the value 1 uses up afterKey_ and so gets no comma, and key b then gets one. At the
// top level first_ is empty and nothing is added.
void JsonWriter::separate() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

// separate() must come before the push, so that the new container counts as an element of its
// parent and not of itself.
JsonWriter& JsonWriter::beginObject() {
  separate();
  out_ += '{';
  first_.push_back(true);
  return *this;
}

// Must match an open beginObject(), since pop_back() on an empty vector is undefined. The parent's
// flag is already false, so whatever follows gets its comma.
JsonWriter& JsonWriter::endObject() {
  out_ += '}';
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::beginArray() {
  separate();
  out_ += '[';
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::endArray() {
  out_ += ']';
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  out_ += '"';
  appendJsonEscaped(out_, name);
  out_ += "\":";
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view utf8) {
  separate();
  out_ += '"';
  appendJsonEscaped(out_, utf8);
  out_ += '"';
  return *this;
}

JsonWriter& JsonWriter::number(double value) {
  separate();
  if (!std::isfinite(value)) {
    out_ += "null";
    return *this;
  }
  // Negative zero compares equal to 0.0, so this assignment drops its sign.
  if (value == 0.0) value = 0.0;  // no "-0"
  // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308.
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, error == std::errc() ? end : buffer);
  return *this;
}

JsonWriter& JsonWriter::integer(long long value) {
  // Does not pass through double, so integers beyond 2^53 keep all their digits.
  separate();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  separate();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json) {
  // Only the comma is handled here; the text goes in unchecked, so the caller answers for its
  // being exactly one valid value.
  separate();
  out_.append(json);
  return *this;
}

const JsonValue* JsonValue::find(const std::string& name) const {
  // Asking a value of another type gives nullptr, the same as a missing member. The pointer refers
  // into this object and lasts only as long as the member does.
  if (type != Type::kObject) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &it->second;
}

// error may be null, and is left untouched on success.
std::optional<JsonValue> parseJson(std::string_view text, std::string* error, int maxDepth) {
  return Reader(text, maxDepth).document(error);
}

}  // namespace host::web

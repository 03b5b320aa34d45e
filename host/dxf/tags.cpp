/*
 * Cuts the bytes of a DXF file into pairs of a group code line and a value line, and turns value
 * texts into numbers. TagReader::next carries a byte position and a line number from tag to tag;
 * both move only once a whole pair was read, so after a failure they still stand at the bad tag.
 * The first error sticks and every later call returns false. Values come out as untrimmed views
 * into the caller's bytes, and the number parsers trim for themselves. The checks on a file's
 * first bytes need no reader and can run before one is made.
 */
#include "host/dxf/tags.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace host::dxf {
namespace {

// The line starting at `from`: its content without the terminator, and the
// position after the terminator. Returns false when `from` is at the end.
bool lineAt(std::string_view bytes, std::size_t from, std::string_view& content, std::size_t& next,
            bool& terminated) {
  if (from >= bytes.size()) return false;
  // Most lines are a few bytes long: look at those by hand before memchr.
  const char* data = bytes.data();
  const std::size_t size = bytes.size();
  // The window is cut off at the end of the buffer, so data[i] stays in range. A line with no line
  // feed in its first 24 bytes is searched again from its start by memchr.
  const std::size_t shortEnd = from + 24 < size ? from + 24 : size;
  for (std::size_t i = from; i < shortEnd; ++i) {
    if (data[i] == '\n') {
      terminated = true;
      next = i + 1;
      std::size_t stop = i;
      // One carriage return belongs to the terminator: "ab\r\n" gives "ab" and moves on by 4. The
      // test against `from` keeps an empty line from looking at the byte before it.
      if (stop > from && data[stop - 1] == '\r') --stop;
      content = bytes.substr(from, stop - from);
      return true;
    }
  }
  const void* found = std::memchr(bytes.data() + from, '\n', bytes.size() - from);
  std::size_t stop = found == nullptr
                         ? bytes.size()
                         : static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
  // A last line without a line feed still counts as a line: it runs to the end of the buffer, and
  // `next` is then the buffer's size.
  terminated = found != nullptr;
  next = terminated ? stop + 1 : stop;
  if (stop > from && bytes[stop - 1] == '\r') --stop;
  content = bytes.substr(from, stop - from);
  return true;
}

// Makes file bytes fit for a one-line message: control bytes become \xHH (a tab reads \x09), and
// anything past 40 bytes is cut and marked with dots.
std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text.substr(0, 40)) {
    // Plain char may be signed; without the cast a byte above 0x7F could be negative, pass for a
    // control byte and index kHex below its start.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += c;
    }
  }
  if (text.size() > 40) out += "...";
  return out;
}

}  // namespace

std::string_view trimSpaces(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
    value.remove_suffix(1);
  return value;
}

TagReader::TagReader(std::string_view bytes, std::size_t start, std::size_t firstLine)
    : bytes_(bytes), position_(start), line_(firstLine) {}

// Only looks ahead and leaves the position alone, so it can be asked at any time between two tags.
bool TagReader::atEnd() const {
  for (std::size_t i = position_; i < bytes_.size(); ++i) {
    const char c = bytes_[i];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\x1A') return false;
  }
  return true;
}

bool TagReader::next(Tag& tag) {
  if (!error_.empty()) return false;
  const std::size_t size = bytes_.size();
  if (position_ >= size) return false;
  const char* data = bytes_.data();
  // The group code line: spaces, digits, spaces, the terminator. This is
  // the hot path of every load, so it is scanned by hand; anything unusual
  // falls back to the careful parse below.
  std::size_t at = position_;
  while (at < size && data[at] == ' ') ++at;
  int code = 0;
  std::size_t digits = 0;
  // Stopping at five digits keeps `code` far from overflow. Five digits always go to the careful
  // parse, which takes "00010" as 10 and refuses "10000".
  while (at < size && data[at] >= '0' && data[at] <= '9' && digits < 5) {
    code = code * 10 + (data[at] - '0');
    ++at;
    ++digits;
  }
  while (at < size && (data[at] == ' ' || data[at] == '\t')) ++at;
  if (at < size && data[at] == '\r') ++at;
  std::size_t afterCode = 0;
  if (digits > 0 && digits < 5 && at < size && data[at] == '\n') {
    afterCode = at + 1;
  } else {
    std::string_view codeLine;
    bool terminated = false;
    lineAt(bytes_, position_, codeLine, afterCode, terminated);
    const std::string_view codeText = trimSpaces(codeLine);
    const char* first = codeText.data();
    const char* last = first + codeText.size();
    const auto [ptr, ec] = std::from_chars(first, last, code);
    // from_chars stops at the first character it cannot use, so "1 2" is caught by ptr != last.
    // Negative codes and those above 9999 do parse, and are refused by range.
    if (codeText.empty() || ec != std::errc() || ptr != last || code < 0 || code > 9999) {
      errorLine_ = line_;
      error_ = "line " + std::to_string(line_) + ": group code is not a number: '" +
               printable(codeLine) + "'";
      return false;
    }
    // Puts afterCode past the buffer, so that the check below reports the missing value. A code
    // line that ends in a line feed as the file's last byte gets there too, as lineAt then finds
    // nothing to read.
    if (!terminated) afterCode = size + 1;  // no value line follows
  }
  std::string_view value;
  std::size_t afterValue = 0;
  bool terminated = false;
  if (afterCode > size || !lineAt(bytes_, afterCode, value, afterValue, terminated)) {
    errorLine_ = line_;
    error_ = "line " + std::to_string(line_) + ": the file ends after group code " +
             std::to_string(code) + " without its value (truncated file)";
    return false;
  }
  // The tag is filled only now, so a call that returns false leaves the caller's tag as it was.
  tag.code = code;
  tag.value = value;
  tag.offset = position_;
  tag.valueOffset = afterCode;
  tag.end = afterValue;
  tag.line = line_;
  position_ = afterValue;
  line_ += 2;
  return true;
}

FileKind sniffFileKind(std::string_view bytes) {
  // The signature every binary DXF file starts with.
  static constexpr std::string_view kBinary = "AutoCAD Binary DXF";
  if (bytes.substr(0, kBinary.size()) == kBinary) return FileKind::kBinaryDxf;
  // DWG files start with their version, "AC1015" and the like.
  if (bytes.size() >= 6 && bytes.substr(0, 2) == "AC" && bytes[2] >= '0' && bytes[2] <= '9' &&
      bytes[3] >= '0' && bytes[3] <= '9' && bytes[4] >= '0' && bytes[4] <= '9' && bytes[5] >= '0' &&
      bytes[5] <= '9') {
    return FileKind::kDwg;
  }
  // With the mark skipped, a file that holds only white space, or nothing, is kEmpty; the first
  // other character makes it ASCII DXF, whatever follows.
  for (const char c : bytes.substr(byteOrderMarkLength(bytes))) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return FileKind::kAsciiDxf;
  }
  return FileKind::kEmpty;
}

std::size_t byteOrderMarkLength(std::string_view bytes) {
  return bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}

std::optional<double> parseDouble(std::string_view value) {
  value = trimSpaces(value);
  // from_chars takes a minus sign but no plus sign, so the plus is dropped by hand.
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  double result = 0.0;
  const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), result);
  // from_chars reads "inf" and "nan" without an error, hence the isfinite test. The pointer test
  // refuses leftovers: "0,5" stops at the comma.
  if (ec != std::errc() || ptr != value.data() + value.size() || !std::isfinite(result)) {
    return std::nullopt;
  }
  return result;
}

std::optional<long long> parseInteger(std::string_view value) {
  value = trimSpaces(value);
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  long long result = 0;
  const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), result);
  if (ec == std::errc() && ptr == value.data() + value.size()) return result;
  // Some writers put integers as reals ("1.0").
  const std::optional<double> real = parseDouble(value);
  // The bound lies below 2^63 (about 9.22e18), so the cast cannot overflow. "1.0" gives 1, while
  // "1.5" differs from its truncated value and is refused.
  if (real && std::fabs(*real) < 9.0e18 && *real == std::trunc(*real)) {
    return static_cast<long long>(*real);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> parseHandle(std::string_view value) {
  value = trimSpaces(value);
  // Sixteen hexadecimal digits fill 64 bits exactly, so a longer text is refused even when its
  // extra digits are leading zeros. "0" is a valid result here, distinct from nullopt.
  if (value.empty() || value.size() > 16) return std::nullopt;
  std::uint64_t result = 0;
  const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), result, 16);
  if (ec != std::errc() || ptr != value.data() + value.size()) return std::nullopt;
  return result;
}

}  // namespace host::dxf

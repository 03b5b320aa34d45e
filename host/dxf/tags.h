// The tag loader: splits ASCII DXF bytes into (group code, value) pairs
// without copying them. A tag's value is a view into the caller's buffer,
// which must outlive the tags; offsets and line numbers say where each tag
// sits, so that errors can name the line and the writer can splice bytes in
// at tag boundaries. Made for untrusted input: every failure is a message
// with a line number, never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host::dxf {

struct Tag {
  int code = 0;
  std::string_view value;       // the value line without its terminator
  std::size_t offset = 0;       // first byte of the group code line
  std::size_t valueOffset = 0;  // first byte of the value line
  std::size_t end = 0;          // first byte after the value line's terminator
  std::size_t line = 0;         // 1-based line number of the group code line
};

class TagReader {
 public:
  // Reads bytes from `start` (after a byte order mark, say), which is line
  // `firstLine` (a group code line); line numbers count from there.
  explicit TagReader(std::string_view bytes, std::size_t start = 0, std::size_t firstLine = 1);

  // The next tag. False at the end of the input, or on a malformed tag, in
  // which case error() tells what and where ("line 7: ...").
  bool next(Tag& tag);
  const std::string& error() const { return error_; }
  std::size_t errorLine() const { return errorLine_; }
  std::size_t position() const { return position_; }
  std::size_t line() const { return line_; }  // of the next tag's group code
  // True when only white space (or a DOS end-of-file mark) is left.
  bool atEnd() const;

 private:
  std::string_view bytes_;
  std::size_t position_;
  std::size_t line_ = 1;
  std::string error_;
  std::size_t errorLine_ = 0;
};

// What the first bytes of a file say it is.
enum class FileKind { kAsciiDxf, kBinaryDxf, kDwg, kEmpty };
FileKind sniffFileKind(std::string_view bytes);

// Length of a UTF-8 byte order mark at the start, or 0.
std::size_t byteOrderMarkLength(std::string_view bytes);

// Numbers as DXF writes them: surrounding spaces allowed; nullopt for
// anything else (a decimal comma, an empty value, an infinity).
std::optional<double> parseDouble(std::string_view value);
std::optional<long long> parseInteger(std::string_view value);
// A hexadecimal handle of 1 to 16 digits; nullopt otherwise.
std::optional<std::uint64_t> parseHandle(std::string_view value);

std::string_view trimSpaces(std::string_view value);

}  // namespace host::dxf

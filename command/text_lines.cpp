/*
 * Two helpers for comma-separated text: one pulls line pieces from a stream, the other finds a
 * field inside a line without copying it.
 */
#include "command/text_lines.h"

#include <cstring>

namespace tav {

bool readLinePiece(std::FILE* file, char* buffer, std::size_t size) {
  std::size_t length = 0;
  bool readAny = false;
  // A line of exactly size - 1 bytes leaves its end unread, so the next call gives an empty piece.
  while (length + 1 < size) {
    int c = std::fgetc(file);
    if (c == EOF) break;
    readAny = true;
    if (c == '\r') {
      int next = std::fgetc(file);
      if (next == '\n') break;  // a two-byte line end
      if (next != EOF) std::ungetc(next, file);
    } else if (c == '\n') {
      break;
    }
    buffer[length++] = static_cast<char>(c);
  }
  buffer[length] = '\0';
  // True for an empty line too, whose end was read though nothing was stored.
  return readAny;
}

bool splitFirstField(const char* line, const char*& field, std::size_t& fieldLength,
                     const char*& rest) {
  const char* start = line;
  while (*start == ',') ++start;
  if (*start == '\0') return false;
  const char* comma = std::strchr(start, ',');
  field = start;
  if (comma == nullptr) {
    fieldLength = std::strlen(start);
    rest = nullptr;
  } else {
    fieldLength = static_cast<std::size_t>(comma - start);
    rest = comma + 1;
  }
  return true;
}

}  // namespace tav

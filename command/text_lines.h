// Line reading shared by the two small text files of the command (the
// settings and the layer list): fixed-size line pieces as the buffered C
// functions give them, and the "key,value" split both files use. Bytes are
// passed through untouched; only the line end is recognised.
#pragma once

#include <cstddef>
#include <cstdio>

namespace tav {

// The size of the line buffer both files are read with: a longer line
// arrives in pieces of at most kLineBufferSize - 1 bytes, each handled as a
// line of its own.
constexpr std::size_t kLineBufferSize = 256;

// Reads the next piece of a line, like fgets into a buffer of `size` bytes,
// with the line end of a text-mode read: "\r\n" counts as "\n", so a file
// written on a system with two-byte line ends reads the same. The line feed
// itself is removed. Returns false at the end of the file (nothing read).
// REQUIRES: size >= 2.
bool readLinePiece(std::FILE* file, char* buffer, std::size_t size);

// The first field of a line and what follows it: leading commas are
// skipped, the field runs up to the next comma. `field` and `fieldLength`
// name the field inside `line`; `rest` points just past the comma that ends
// it, or is null when no comma follows the field. Returns false when the
// line holds nothing but commas.
bool splitFirstField(const char* line, const char*& field, std::size_t& fieldLength,
                     const char*& rest);

}  // namespace tav

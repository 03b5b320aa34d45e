// Reading untrusted line input in bounded pieces: a script file (refused
// whole when it is a folder, a device or anything but a regular file or a
// pipe, or when a line is too long or not UTF-8), and lines typed at a
// terminal (an overlong line skipped, never held whole).
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace host {

// The longest line a script or the terminal may hold, line end excluded.
inline constexpr std::size_t kMostLineBytes = 64 * 1024;

// Reads the script at `utf8Path` into its lines (a leading UTF-8 byte order
// mark and each line's "\r\n" or "\n" dropped; a last line without a line
// end is a line). The file is read in pieces of at most 64 KiB. False with
// a one-line reason naming the file (and the line) when it cannot be
// opened or read, is a folder, is not a regular file or a pipe, holds a
// line longer than `mostLineBytes`, or is not UTF-8; `lines` is then empty.
// With `numbers`, comment lines (# after any spaces) are left out and
// numbers[i] is the line number of lines[i].
bool readScriptFile(const std::string& utf8Path, std::vector<std::string>& lines,
                    std::string& error, std::size_t mostLineBytes = kMostLineBytes,
                    std::vector<long>* numbers = nullptr);

// One line from a stream, read a piece at a time. kLine: `line` holds it,
// its "\r\n" or "\n" dropped. kTooLong: the line was longer than
// `mostLineBytes`; the rest of it has been skipped and `line` is empty.
// kEnd: nothing more.
enum class LineRead { kLine, kTooLong, kEnd };
LineRead readBoundedLine(std::istream& in, std::string& line,
                         std::size_t mostLineBytes = kMostLineBytes);

}  // namespace host

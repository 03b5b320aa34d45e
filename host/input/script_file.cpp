/*
 * Splits script files and typed input into lines while holding little more than one line's limit
 * of an unfinished line. readScriptFile checks what kind of file it has opened, reads it piece by
 * piece, cuts the pieces at line feeds and passes finished lines to a local function that checks
 * and stores them; a failure empties the results and gives one reason. readBoundedLine returns one
 * line per call and reads past an overlong one, so the caller can go on with the next.
 */
#include "host/input/script_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/input/context.h"

namespace host {
namespace {

constexpr std::size_t kPiece = 64 * 1024;

// Takes off one "\r" at most, so "a\r\r" keeps its first.
void dropCarriageReturn(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace

bool readScriptFile(const std::string& utf8Path, std::vector<std::string>& lines,
                    std::string& error, std::size_t mostLineBytes, std::vector<long>* numbers) {
  lines.clear();
  if (numbers != nullptr) numbers->clear();
  long lineNumber = 0;
  // Returns false so that a failing step can end with "return refuse(...)". It does not close the
  // descriptor; once the file is open, that has to happen before the return.
  const auto refuse = [&](const std::string& why) {
    lines.clear();
    if (numbers != nullptr) numbers->clear();
    error = why;
    return false;
  };
  // For a pipe this call waits until a writer opens the other end.
  const int fd = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return refuse("cannot read the script \"" + utf8Path + "\"");
    return refuse("cannot read the script \"" + utf8Path + "\": " + std::strerror(errno));
  }
  // Asked of the open descriptor, not the path, so the answer is about the very file read below.
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return refuse("cannot read the script \"" + utf8Path + "\": " + std::strerror(errno));
  }
  // Opening a folder for reading succeeds, so it has to be recognised by its type.
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    return refuse("the script \"" + utf8Path + "\" is a folder, not a file");
  }
  // Checked before the first read: a device such as /dev/zero has no end.
  if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) {
    ::close(fd);
    return refuse("the script \"" + utf8Path + "\" is not a regular file or a pipe");
  }
  // The line not yet ended; it carries over from one piece to the next.
  std::string current;
  // Each line is checked as it comes; with `numbers`, comment lines are
  // counted and dropped, so a script of comments costs no memory.
  const auto keep = [&](std::string& line) {
    // Counted before the checks, so that notUtf8 names the line just looked at; tooLong is used
    // before this and therefore adds one.
    ++lineNumber;
    if (!isValidUtf8(line)) return false;
    if (numbers != nullptr) {
      const std::string_view trimmed = trimSpaces(line);
      if (!trimmed.empty() && trimmed.front() == '#') return true;
      numbers->push_back(lineNumber);
    }
    lines.push_back(std::move(line));
    return true;
  };
  const auto notUtf8 = [&] {
    return utf8Path + ":" + std::to_string(lineNumber) + ": not UTF-8 (scripts are UTF-8 text)";
  };
  std::vector<char> buffer(kPiece);
  bool first = true;
  bool failed = false;
  const auto tooLong = [&] {
    return utf8Path + ":" + std::to_string(lineNumber + 1) + ": the line is longer than " +
           std::to_string(mostLineBytes) + " bytes (a script holds one response per line)";
  };
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    // A signal interrupted the read before any data came; it is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed = true;
    if (got <= 0) break;
    std::size_t start = 0;
    const std::size_t size = static_cast<std::size_t>(got);
    if (first) {
      first = false;
      if (size >= 3 && std::memcmp(buffer.data(), "\xEF\xBB\xBF", 3) == 0) start = 3;
    }
    while (start < size) {
      const void* found = std::memchr(buffer.data() + start, '\n', size - start);
      const std::size_t end =
          found ? static_cast<std::size_t>(static_cast<const char*>(found) - buffer.data()) : size;
      current.append(buffer.data() + start, end - start);
      // One byte more for a "\r" before the "\n" still to come.
      if (current.size() > mostLineBytes + 1) {
        ::close(fd);
        return refuse(tooLong());
      }
      if (!found) break;
      dropCarriageReturn(current);
      // The exact limit, now that the "\r" is gone: with a limit of 65536, a line of 65537 bytes
      // passes if its last byte was "\r" and is refused otherwise.
      if (current.size() > mostLineBytes) {
        ::close(fd);
        return refuse(tooLong());
      }
      if (!keep(current)) {
        ::close(fd);
        return refuse(notUtf8());
      }
      // The line may have been moved from, which leaves its content unspecified.
      current.clear();
      start = end + 1;
    }
  }
  ::close(fd);
  if (failed) return refuse("cannot read the script \"" + utf8Path + "\"");
  // Text after the last line feed is a line too. A file ending in "\n" leaves nothing here and so
  // gets no extra empty line.
  if (!current.empty()) {
    dropCarriageReturn(current);
    if (current.size() > mostLineBytes) return refuse(tooLong());
    if (!keep(current)) return refuse(notUtf8());
  }
  return true;
}

LineRead readBoundedLine(std::istream& in, std::string& line, std::size_t mostLineBytes) {
  line.clear();
  bool any = false;
  bool tooLong = false;
  char piece[4096];
  for (;;) {
    in.getline(piece, sizeof piece);
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got > 0) any = true;
    // gcount counts the line end when there was one.
    const bool delimited = !in.fail() && !in.eof();
    // "TAV\n" gives a count of 4, of which 3 are text.
    const std::size_t text = delimited ? got - 1 : got;
    // Once set, tooLong stays set: the remaining pieces are read and dropped, so the next call
    // starts at the next line.
    if (!tooLong && line.size() + text > mostLineBytes + 1) {
      tooLong = true;
      line.clear();
    }
    if (!tooLong) line.append(piece, text);
    if (delimited || in.eof()) break;
    // The piece filled up before the line ended: go on with the line.
    in.clear();
  }
  // An empty line has a count of 1 for its line feed, so this is reached without input only at the
  // end of the stream.
  if (!any) return LineRead::kEnd;
  dropCarriageReturn(line);
  if (tooLong || line.size() > mostLineBytes) {
    line.clear();
    return LineRead::kTooLong;
  }
  return LineRead::kLine;
}

}  // namespace host

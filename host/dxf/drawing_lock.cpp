/*
 * Marks a drawing as open by an flock on a file beside it. The constructor opens the file, locks
 * it without waiting, checks that it still has its name and writes who holds it; the destructor
 * undoes this. The flock alone decides who owns the drawing, while the text inside only serves
 * messages. A failed attempt leaves fd_ at -1 and fills either holder_ (another run has it) or
 * note_ (no lock could be made).
 */
#include "host/dxf/drawing_lock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include "host/dxf/saving.h"

namespace host::dxf {
namespace {

std::string userName() {
  if (const passwd* entry = ::getpwuid(::geteuid())) return entry->pw_name;
  return "user " + std::to_string(::geteuid());
}

std::string hostName() {
  // Zeroed and filled to one byte less than its size, so a name cut short still ends in a null.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "?";
  return name;
}

std::string now() {
  const std::time_t seconds = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string readAll(int fd) {
  std::string text;
  char buffer[1024];
  // pread takes its own offset, so the descriptor's position is untouched. The limit is checked
  // before each read, so at most 4095 + 1024 bytes are returned.
  for (off_t at = 0; text.size() < 4096;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
  return text;
}

// "key=value" lines of a lock file.
std::string field(const std::string& text, std::string_view key) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + at, end - at);
    // The key must be followed directly by "=": "user" does not match a line "username=x".
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
        line[key.size()] == '=') {
      std::string value(line.substr(key.size() + 1));
      for (char& c : value) {
        // Control characters are replaced so that the value cannot upset the one-line message it
        // goes into.
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
      }
      return value.substr(0, 200);
    }
    at = end + 1;
  }
  return "";
}

// "alice on host1, process 4242, since 2026-12-21 08:50:01"
std::string describe(const std::string& text) {
  const std::string user = field(text, "user");
  const std::string host = field(text, "host");
  const std::string pid = field(text, "pid");
  const std::string since = field(text, "since");
  // A holder locks the file before writing its lines, so another run can find it still empty.
  if (user.empty() && pid.empty()) return "a run that has not said who it is yet";
  std::string said = (user.empty() ? "someone" : user) + " on " + (host.empty() ? "?" : host);
  if (!pid.empty()) said += ", process " + pid;
  if (!since.empty()) said += ", since " + since;
  return said;
}

}  // namespace

std::string lockPath(const std::string& utf8DrawingPath) {
  return followLinks(utf8DrawingPath) + ".lock";
}

DrawingLock::DrawingLock(const std::string& utf8DrawingPath) : path_(lockPath(utf8DrawingPath)) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    // No O_EXCL, since a leftover file is to be taken over. O_CLOEXEC keeps a program started by
    // this run from inheriting the descriptor and with it the lock.
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      note_ = "cannot make the lock file " + path_ + " (" + std::strerror(errno) +
              "); another run of this drawing would not be told it is open";
      return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      note_ = path_ + " is not a regular file; the drawing is not locked";
      return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Saved first, because reading and closing may change errno.
      const int error = errno;
      const std::string text = readAll(fd);
      ::close(fd);
      if (error == EWOULDBLOCK) {
        holder_ = describe(text);
        return;
      }
      note_ = "cannot lock " + path_ + " (" + std::strerror(error) + "); the drawing is not locked";
      return;
    }
    // The lock holds only while the file keeps its name: a run that was
    // removing it as this one opened it leaves this one a nameless file.
    struct stat named {};
    if (::stat(path_.c_str(), &named) != 0 || named.st_ino != info.st_ino ||
        named.st_dev != info.st_dev) {
      ::close(fd);
      // Otherwise this run would hold a nameless file while a third one creates and locks a new
      // file, and both would believe they have the drawing.
      continue;
    }
    const std::string earlier = readAll(fd);
    if (!earlier.empty()) {
      note_ = "took over the lock " + path_ + " of a run that ended without removing it (" +
              describe(earlier) + ")";
    }
    const std::string mine = "user=" + userName() + "\nhost=" + hostName() +
                             "\npid=" + std::to_string(::getpid()) + "\nsince=" + now() +
                             "\nprogram=tav\n";
    // Emptied first, so that a longer earlier text leaves no tail behind the new one.
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, mine.data(), mine.size(), 0) != static_cast<ssize_t>(mine.size())) {
      // The advisory lock holds all the same; only the name of its holder is missing.
    }
    // Set only once the lock is taken and checked, which is what held() reports.
    fd_ = fd;
    removal_ = new RemovedOnSignal(path_);
    return;
  }
  note_ = "cannot lock " + path_ + " (it keeps being replaced); the drawing is not locked";
}

DrawingLock::~DrawingLock() {
  // Without the lock the file may belong to another run and must stay.
  if (fd_ < 0) return;
  // The header keeps this as void*, so the cast is needed for the destructor to run.
  delete static_cast<RemovedOnSignal*>(removal_);
  // Removed while still locked, so that no other run locks a file about to lose its name.
  ::unlink(path_.c_str());
  ::close(fd_);
}

}  // namespace host::dxf

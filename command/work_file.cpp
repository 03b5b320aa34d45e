/*
 * Opens a work file through one descriptor, checked before any byte is read, and separately
 * resolves symbolic links to the path they lead to.
 */
#include "command/work_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace tav {

WorkFileOpen openWorkFile(const std::string& nativePath, std::FILE*& file) {
  file = nullptr;
  // Without O_NONBLOCK, opening a FIFO that has no writer would block here, before its type could
  // be tested.
  const int fd = ::open(nativePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return WorkFileOpen::kMissing;
  struct stat info {};
  // A folder reads as no file at all, as it always did.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return WorkFileOpen::kMissing;
  }
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<unsigned long long>(info.st_size) > kMaxWorkFileBytes) {
    ::close(fd);
    return WorkFileOpen::kRefused;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // Only the open needed the flag; the stream gets ordinary blocking reads.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  file = ::fdopen(fd, "r");
  if (file == nullptr) {
    ::close(fd);
    return WorkFileOpen::kMissing;
  }
  return WorkFileOpen::kOpened;
}

std::string followWorkFileLinks(const std::string& nativePath) {
  std::string path = nativePath;
  // The bound ends a cycle of links, which would otherwise loop for ever.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size() - 1);
    if (length <= 0) return path;
    const std::string next(target.data(), static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    // A relative target counts from the link's own folder: /work/a.csv pointing to ../office/a.csv
    // becomes /work/../office/a.csv.
    path = next[0] == '/' || slash == std::string::npos ? next : path.substr(0, slash + 1) + next;
  }
  return path;
}

}  // namespace tav

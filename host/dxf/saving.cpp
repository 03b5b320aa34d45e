#include "host/dxf/saving.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <set>

#include "host/database/database.h"
#include "host/database/entities.h"
#include "host/database/undo.h"
#include "host/dxf/cut_entities.h"

namespace host::dxf {
namespace {

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string reason() { return std::strerror(errno); }

// Named temporary files of saves in progress, for removal from a signal
// handler: fixed slots, no allocation, a slot's name complete before it is
// marked in use.
constexpr std::size_t kSlots = 8;
struct Slot {
  std::atomic<int> used{0};
  char path[PATH_MAX + 32];
};
std::array<Slot, kSlots> gSlots;

class Registered {
 public:
  explicit Registered(const std::string& path) {
    if (path.size() >= sizeof(Slot::path)) return;
    for (Slot& slot : gSlots) {
      int expected = 0;
      if (slot.used.compare_exchange_strong(expected, 2)) {  // 2: being filled
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.used.store(1);
        slot_ = &slot;
        return;
      }
    }
  }
  ~Registered() { release(); }
  Registered(const Registered&) = delete;
  Registered& operator=(const Registered&) = delete;
  void release() {
    if (slot_ != nullptr) slot_->used.store(0);
    slot_ = nullptr;
  }

 private:
  Slot* slot_ = nullptr;
};

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

std::string randomSuffix() {
  static std::mutex mutex;
  static std::mt19937_64 generator{std::random_device{}()};
  std::lock_guard<std::mutex> lock(mutex);
  std::string suffix;
  for (int i = 0; i < 6; ++i) suffix += kLetters[generator() % 36];
  return suffix;
}

// A free name beside `path` for a temporary file: the process's number in
// it, so that a later run can tell whether its maker still runs.
std::string temporaryName(const std::string& path) {
  return path + ".tmp-" + std::to_string(::getpid()) + "-" + randomSuffix();
}

std::string fileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == ".") return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Copies the extended attributes (ACLs among them) of the file at `from`
// onto the new file; those this process may not set are passed over.
void copyExtendedAttributes(const std::string& from, int to) {
  const ssize_t length = ::listxattr(from.c_str(), nullptr, 0);
  if (length <= 0) return;
  std::vector<char> names(static_cast<std::size_t>(length));
  const ssize_t got = ::listxattr(from.c_str(), names.data(), names.size());
  if (got <= 0) return;
  for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
    const char* name = names.data() + at;
    at += std::strlen(name) + 1;
    const ssize_t size = ::getxattr(from.c_str(), name, nullptr, 0);
    if (size < 0) continue;
    std::vector<char> value(static_cast<std::size_t>(size) + 1);
    const ssize_t read = ::getxattr(from.c_str(), name, value.data(), value.size());
    if (read < 0) continue;
    ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(read), 0);
  }
}

std::mutex gHookMutex;
std::function<void(const std::string&)> gBeforeReplaceHook;

std::mutex gFoldersMutex;
std::vector<std::string> gRecoveryFolders;

void ignoreFileSizeSignal() {
  struct sigaction current {};
  if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    ::signal(SIGXFSZ, SIG_IGN);
  }
}

std::atomic<void (*)()> gLastWords{nullptr};

void dieOfSignal(int signal) {
  removeTemporaryFiles();
  if (void (*lastWords)() = gLastWords.load()) lastWords();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// A file being written: where its bytes have reached, and up to where the
// disk has been asked to start writing them.
struct WriteProgress {
  std::uint64_t written = 0;
  std::uint64_t flushStarted = 0;
};

// Writes in pieces of at most this, and asks the disk to start writing each
// one as soon as it is in the page cache (sync_file_range without waiting),
// so that the disk writes the file while the rest is still being copied:
// the fsync at the end then waits for the last pieces rather than for the
// whole file. Only a hint: the fsync still decides whether the save is safe.
constexpr std::size_t kWriteChunk = std::size_t{8} << 20;

bool writeAll(int fd, std::string_view piece, ContentHash& hash, WriteProgress& progress,
              std::string& why) {
  hash.add(piece);
  std::size_t written = 0;
  while (written < piece.size()) {
    const std::size_t length = std::min(piece.size() - written, kWriteChunk);
    const ssize_t n = ::write(fd, piece.data() + written, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      why = errno == EFBIG
                ? "cannot write: the file would exceed the file-size limit (" + reason() + ")"
                : "cannot write: " + reason();
      return false;
    }
    written += static_cast<std::size_t>(n);
    progress.written += static_cast<std::uint64_t>(n);
    if (progress.written - progress.flushStarted >= kWriteChunk) {
      (void)::sync_file_range(fd, static_cast<off_t>(progress.flushStarted),
                              static_cast<off_t>(progress.written - progress.flushStarted),
                              SYNC_FILE_RANGE_WRITE);
      progress.flushStarted = progress.written;
    }
  }
  return true;
}

DiskFile stampOf(const struct stat& info, std::uint64_t hash) {
  DiskFile file;
  file.known = S_ISREG(info.st_mode);
  file.hashed = true;
  file.size = static_cast<std::uint64_t>(info.st_size);
  file.modifiedSeconds = info.st_mtim.tv_sec;
  file.modifiedNanoseconds = info.st_mtim.tv_nsec;
  file.hash = hash;
  return file;
}

std::uint64_t hashOf(std::string_view bytes) {
  ContentHash hash;
  hash.add(bytes);
  return hash.value();
}

std::string labelsText(int texts) {
  return std::to_string(texts) + (texts == 1 ? " label" : " labels");
}

// The loaded entities deleted now, in address order.
std::vector<AcDbObjectId> deletedNow(const AcDbDatabase& database) {
  HostAccess access;
  std::vector<AcDbObjectId> ids;
  for (const AcDbObjectId& id : database.undoLog().loadedDeleted()) {
    if (id.hostObject()->isErased()) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end(), [](const AcDbObjectId& a, const AcDbObjectId& b) {
    return a.hostObject() < b.hostObject();
  });
  return ids;
}

// The loaded texts rewritten in place now (and not taken back), with how
// many changes each has, in address order.
std::vector<std::pair<const AcDbObject*, int>> rewrittenNow(const AcDbDatabase& database) {
  HostAccess access;
  std::vector<std::pair<const AcDbObject*, int>> texts;
  for (const AcDbObjectId& id : database.undoLog().changedTexts()) {
    const auto* text = static_cast<const AcDbText*>(id.hostObject());
    if (text->isErased() || text->changes() == 0) continue;
    texts.emplace_back(text, text->changes());
  }
  std::sort(texts.begin(), texts.end());
  return texts;
}

// " added" or " added, 1 deleted": what a save message says of the labels.
std::string addedText(const AcDbDatabase& database) {
  const int deleted = deletedLoadedCount(database);
  return deleted == 0 ? " added" : " added, " + std::to_string(deleted) + " deleted";
}

}  // namespace

std::string differenceOnDisk(const std::string& utf8Path, const DiskFile& expected) {
  if (!expected.known) return "";
  struct stat info {};
  if (::stat(utf8Path.c_str(), &info) != 0) return "was removed";
  if (!S_ISREG(info.st_mode)) return "is no longer a file";
  if (static_cast<std::uint64_t>(info.st_size) != expected.size) return "its size differs";
  if (info.st_mtim.tv_sec != expected.modifiedSeconds ||
      info.st_mtim.tv_nsec != expected.modifiedNanoseconds) {
    return "its modification time differs";
  }
  if (!expected.hashed) return "";
  const int fd = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "it cannot be read (" + reason() + ")";
  ContentHash hash;
  std::vector<char> buffer(1 << 16);
  bool failed = false;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed = true;
    if (got <= 0) break;
    hash.add(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
  ::close(fd);
  if (failed) return "it cannot be read";
  return hash.value() == expected.hash ? "" : "its contents differ";
}

bool isReadOnly(const std::string& utf8Path) {
  struct stat info {};
  if (::stat(utf8Path.c_str(), &info) != 0) return false;
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  return ::access(utf8Path.c_str(), W_OK) != 0;
}

void setLastWordsOnSignals(void (*lastWords)()) { gLastWords.store(lastWords); }

void removeTemporaryFiles() {
  for (Slot& slot : gSlots) {
    if (slot.used.load() == 1) ::unlink(slot.path);
  }
}

void cleanUpTemporaryFilesOnSignals() {
  ignoreFileSizeSignal();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = dieOfSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(signal, &action, nullptr);
  }
}

RemovedOnSignal::RemovedOnSignal(const std::string& utf8Path) : slot_(new Registered(utf8Path)) {}
RemovedOnSignal::~RemovedOnSignal() { delete static_cast<Registered*>(slot_); }

void setBeforeReplaceHookForTesting(std::function<void(const std::string& utf8Target)> hook) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  gBeforeReplaceHook = std::move(hook);
}

std::string followLinks(const std::string& utf8Path) {
  std::string path = utf8Path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::vector<char> buffer(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) +
                             1);
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return path;
    const std::string next(buffer.data(), static_cast<std::size_t>(length));
    if (next[0] == '/') {
      path = next;
    } else {
      const std::size_t slash = path.rfind('/');
      path = slash == std::string::npos ? next : path.substr(0, slash + 1) + next;
    }
  }
  return path;
}

bool namesSameFile(const std::string& utf8First, const std::string& utf8Second) {
  struct stat first {};
  struct stat second {};
  if (::stat(utf8First.c_str(), &first) == 0 && ::stat(utf8Second.c_str(), &second) == 0) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }
  return followLinks(utf8First) == followLinks(utf8Second);
}

std::string backupPathOf(const std::string& utf8DrawingPath) {
  const std::string backup = backupPath(utf8DrawingPath);
  return backup == utf8DrawingPath ? utf8DrawingPath + ".bak" : backup;
}

bool replaceFileAtomically(const std::string& utf8Path, const PieceProducer& produce,
                           const std::string* backup, std::string_view backupBytes, bool replace,
                           DiskFile* written, std::string& error) {
  ReplaceOptions options;
  options.backup = backup;
  options.backupBytes = backupBytes;
  options.replace = replace;
  return replaceFileWith(utf8Path, produce, options, written, error);
}

namespace {

bool replaceFile(const std::string& utf8Path, const PieceProducer& produce,
                 const ReplaceOptions& options, DiskFile* written, std::string& error,
                 bool* existed, bool unnamed);

}  // namespace

bool replaceFileWith(const std::string& utf8Path, const PieceProducer& produce,
                     const ReplaceOptions& options, DiskFile* written, std::string& error,
                     bool* existed) {
  if (existed != nullptr) *existed = false;
  // Through links: the file the path names is replaced, the link stays.
  const std::string target = followLinks(utf8Path);
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    error = utf8Path + ": is " + kindOf(info.st_mode) +
            ", not a regular file; nothing was written to it";
    return false;
  }
  if (!replaceFile(target, produce, options, written, error, existed, true)) {
    if (target != utf8Path && error.rfind(target, 0) == 0)
      error = utf8Path + " (" + target + ")" + error.substr(target.size());
    return false;
  }
  return true;
}

namespace {

// `unnamed`: write into an O_TMPFILE file first (named once whole); the
// named temporary file otherwise, or when that cannot be named (no /proc).
bool replaceFile(const std::string& utf8Path, const PieceProducer& produce,
                 const ReplaceOptions& options, DiskFile* written, std::string& error,
                 bool* existed, bool unnamed) {
  ignoreFileSizeSignal();
  const std::string folder = folderOf(utf8Path);
  // Unnamed until it is whole: a kill while writing leaves nothing behind.
  std::string named;
  int fd = unnamed ? ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600) : -1;
  if (!unnamed) errno = EOPNOTSUPP;
  std::optional<Registered> registration;
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
      named = temporaryName(utf8Path);
      registration.emplace(named);
      fd = ::open(named.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) named.clear();
  }
  if (fd < 0) {
    error = utf8Path + ": cannot create a file in " + folder + ": " + reason();
    return false;
  }
  const auto abandon = [&](const std::string& why) {
    error = utf8Path + ": " + why;
    if (fd >= 0) ::close(fd);
    if (!named.empty()) ::unlink(named.c_str());
    return false;
  };

  ContentHash hash;
  std::string why;
  WriteProgress progress;
  const bool complete =
      produce([&](std::string_view piece) { return writeAll(fd, piece, hash, progress, why); });
  if (!complete) return abandon(why.empty() ? "cannot write" : why);
  if (::fsync(fd) != 0) return abandon("cannot write: " + reason());
  // The new file gets the old one's owner, group, extended attributes and
  // permissions (in that order: a change of owner clears set-id bits), or
  // the usual permissions.
  struct stat old {};
  mode_t mode;
  if (::stat(utf8Path.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
    struct stat mine {};
    if (::fstat(fd, &mine) == 0 && (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid)) {
      // Only root may give a file away; others keep what they may (the group).
      if (::fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    copyExtendedAttributes(utf8Path, fd);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0) return abandon("cannot set the file's permissions: " + reason());
  struct stat info {};
  if (::fstat(fd, &info) != 0) return abandon("cannot write: " + reason());

  if (named.empty()) {
    // Give the whole file a name beside the target.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 16; ++attempt) {
      const std::string candidate = temporaryName(utf8Path);
      registration.emplace(candidate);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        named = candidate;
        break;
      }
      if (errno != EEXIST) break;
    }
    if (named.empty()) {
      if (errno == EEXIST) return abandon("cannot create a file in " + folder + ": " + reason());
      // The unnamed file cannot be named here: once more with a named one.
      ::close(fd);
      return replaceFile(utf8Path, produce, options, written, error, existed, false);
    }
  }
  if (::close(fd) != 0) {
    fd = -1;
    return abandon("cannot write: " + reason());
  }
  fd = -1;

  {
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard<std::mutex> lock(gHookMutex);
      hook = gBeforeReplaceHook;
    }
    if (hook) hook(utf8Path);
  }
  // The last look before anything is replaced: another program may have
  // written the target while this file was being written.
  if (options.lastCheck) {
    const std::string refusal = options.lastCheck();
    if (!refusal.empty()) return abandon(refusal);
  }

  const std::string* backup = options.backup;
  if (backup != nullptr && ::access(utf8Path.c_str(), F_OK) == 0) {
    // The old file becomes the backup in one step, while it still holds
    // its own name too: some whole backup exists at every moment.
    std::string link;
    std::optional<Registered> backupRegistration;
    for (int attempt = 0; attempt < 16 && link.empty(); ++attempt) {
      const std::string candidate = temporaryName(*backup);
      backupRegistration.emplace(candidate);
      if (::link(utf8Path.c_str(), candidate.c_str()) == 0) {
        link = candidate;
      } else if (errno != EEXIST) {
        break;
      }
    }
    std::string backupError;
    if (link.empty()) {
      // No hard links here: a copy of what the drawing was.
      const PieceProducer copy = [&](const std::function<bool(std::string_view)>& sink) {
        return sink(options.backupBytes);
      };
      if (!replaceFileAtomically(*backup, copy, nullptr, {}, true, nullptr, backupError)) {
        return abandon("cannot keep the previous drawing as " + *backup + ": " + backupError);
      }
    } else if (::rename(link.c_str(), backup->c_str()) != 0) {
      const std::string renameError = reason();
      ::unlink(link.c_str());
      return abandon("cannot keep the previous drawing as " + *backup + ": " + renameError);
    } else {
      // A backup that already was a link of the drawing: the rename did
      // nothing and the temporary name stays; it goes now.
      ::unlink(link.c_str());
    }
  }

  if (options.replace) {
    if (::rename(named.c_str(), utf8Path.c_str()) != 0)
      return abandon("cannot replace the file: " + reason());
  } else {
    if (::link(named.c_str(), utf8Path.c_str()) != 0) {
      if (errno == EEXIST && existed != nullptr) *existed = true;
      return abandon(errno == EEXIST ? std::string("exists already; nothing was replaced")
                                     : "cannot create the file: " + reason());
    }
    ::unlink(named.c_str());
  }
  if (written != nullptr) *written = stampOf(info, hash.value());
  return true;
}

// Whether a temporary name's maker ran on this machine and has ended:
// NAME.tmp-PID-XXXXXX with no such process, or the older NAME.tmp-XXXXXXXX
// (no process named, so only its owner's lock vouches for it).
bool leftBehind(const std::string& suffix) {
  const std::size_t dash = suffix.find('-');
  const auto letters = [](const std::string& text) {
    return !text.empty() && text.find_first_not_of(kLetters) == std::string::npos;
  };
  if (dash == std::string::npos) return suffix.size() == 8 && letters(suffix);
  const std::string digits = suffix.substr(0, dash);
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  if (!letters(suffix.substr(dash + 1))) return false;
  const pid_t pid = static_cast<pid_t>(std::stol(digits));
  if (pid == ::getpid()) return false;
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

bool isRecoveryName(const std::string& name, const std::string& drawingName) {
  const std::string first = recoveryPath(drawingName);
  if (name == first) return true;
  const std::string stem = first.substr(0, first.size() - 4);  // "road.recover"
  if (name.size() <= stem.size() + 5 || name.compare(0, stem.size() + 1, stem + "-") != 0)
    return false;
  if (name.compare(name.size() - 4, 4, ".dxf") != 0) return false;
  const std::string number = name.substr(stem.size() + 1, name.size() - stem.size() - 5);
  return !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* directory = ::opendir(folder.c_str());
  if (directory == nullptr) return names;
  while (const dirent* entry = ::readdir(directory)) names.emplace_back(entry->d_name);
  ::closedir(directory);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<std::string> removeLeftovers(const std::string& utf8DrawingPath) {
  std::vector<std::string> removed;
  const std::string target = followLinks(utf8DrawingPath);
  const std::string folder = folderOf(target);
  const std::string drawingName = fileNameOf(target);
  const std::string backupName = fileNameOf(backupPathOf(target));
  for (const std::string& name : namesIn(folder)) {
    const std::size_t mark = name.rfind(".tmp-");
    if (mark == std::string::npos) continue;
    const std::string base = name.substr(0, mark);
    if (base != drawingName && base != backupName && !isRecoveryName(base, drawingName)) continue;
    if (!leftBehind(name.substr(mark + 5))) continue;
    const std::string path = joined(folder, name);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
      continue;
    if (::unlink(path.c_str()) == 0) removed.push_back(path);
  }
  return removed;
}

std::vector<std::string> recoveryFilesOf(const std::string& utf8DrawingPath) {
  std::vector<std::string> found;
  const std::string folder = folderOf(utf8DrawingPath);
  const std::string drawingName = fileNameOf(utf8DrawingPath);
  std::vector<std::pair<int, std::string>> numbered;
  for (const std::string& name : namesIn(folder)) {
    if (!isRecoveryName(name, drawingName)) continue;
    const std::string first = recoveryPath(drawingName);
    const int n = name == first ? 1 : std::atoi(name.c_str() + first.size() - 3);
    numbered.emplace_back(n, joined(folder, name));
  }
  std::sort(numbered.begin(), numbered.end());
  for (auto& entry : numbered) found.push_back(std::move(entry.second));
  return found;
}

void setRecoveryFolders(std::vector<std::string> utf8Folders) {
  std::lock_guard<std::mutex> lock(gFoldersMutex);
  gRecoveryFolders = std::move(utf8Folders);
}

bool saveDxfFile(const Drawing& drawing, const AcDbDatabase& database, const std::string& utf8Path,
                 bool keepBackup, std::string& error, std::vector<std::string>* warnings) {
  const std::string backup = backupPathOf(followLinks(utf8Path));
  const PieceProducer produce = [&](const std::function<bool(std::string_view)>& sink) {
    return writeDxfPieces(drawing, database, sink, warnings);
  };
  return replaceFileAtomically(utf8Path, produce, keepBackup ? &backup : nullptr,
                               drawing.bytes.view(), true, nullptr, error);
}

std::string recoveryPath(const std::string& utf8DrawingPath) {
  const std::size_t slash = utf8DrawingPath.rfind('/');
  const std::size_t dot = utf8DrawingPath.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
    return utf8DrawingPath.substr(0, dot) + ".recover.dxf";
  }
  return utf8DrawingPath + ".recover.dxf";
}

std::string recoveryPath(const std::string& utf8DrawingPath, int n) {
  std::string first = recoveryPath(utf8DrawingPath);
  if (n <= 1) return first;
  return first.substr(0, first.size() - 4) + "-" + std::to_string(n) + ".dxf";
}

namespace {

// Writes a recovery file: `own` (this run's earlier one) again when it is
// as this run left it, else the first free recovery name beside the
// drawing, then in each recovery folder. On success `path` names it; else
// `failure` says why for each place tried.
bool writeRecoveryCopy(const PieceProducer& produce, const std::string& drawingPath,
                       const std::string& own, DiskFile* ownOnDisk, std::string& path,
                       std::string& failure) {
  if (!own.empty() && ownOnDisk != nullptr && ownOnDisk->known &&
      differenceOnDisk(own, *ownOnDisk).empty()) {
    std::string error;
    DiskFile written;
    if (replaceFileAtomically(own, produce, nullptr, {}, true, &written, error)) {
      *ownOnDisk = written;
      path = own;
      return true;
    }
  }
  std::vector<std::string> folders = {folderOf(drawingPath)};
  {
    std::lock_guard<std::mutex> lock(gFoldersMutex);
    for (const std::string& folder : gRecoveryFolders) {
      if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
        folders.push_back(folder);
    }
  }
  const std::string drawingName = fileNameOf(drawingPath);
  std::vector<std::string> reasons;
  for (std::size_t f = 0; f < folders.size(); ++f) {
    // Beside the drawing by the name the user gave it, elsewhere in full.
    const std::string folder =
        f == 0 && drawingPath.find('/') == std::string::npos ? "" : folders[f];
    std::string why;
    for (int n = 1; n <= 999; ++n) {
      const std::string candidate = joined(folder, recoveryPath(drawingName, n));
      struct stat info {};
      if (::lstat(candidate.c_str(), &info) == 0) continue;
      bool existed = false;
      DiskFile written;
      std::string error;
      ReplaceOptions options;
      options.replace = false;
      if (replaceFileWith(candidate, produce, options, &written, error, &existed)) {
        if (ownOnDisk != nullptr) *ownOnDisk = written;
        path = candidate;
        return true;
      }
      if (existed) continue;
      why = error;
      break;
    }
    if (why.empty()) why = folders[f] + ": no free recovery name";
    reasons.push_back(why);
  }
  failure.clear();
  for (const std::string& why : reasons) failure += (failure.empty() ? "" : "; ") + why;
  return false;
}

}  // namespace

RuleSave saveRecoveryFile(const Drawing& drawing, const AcDbDatabase& database,
                          const std::string& utf8DrawingPath,
                          const std::function<std::string(const std::string&)>& shown) {
  RuleSave saved;
  const Additions additions = countAdditions(database);
  saved.texts = additions.texts;
  if (additions.texts + additions.changedTexts == 0 && deletedLoadedCount(database) == 0) {
    saved.ok = true;
    saved.message = "no labels added; no recovery file needed";
    return saved;
  }
  const PieceProducer produce = [&](const std::function<bool(std::string_view)>& sink) {
    return writeDxfPieces(drawing, database, sink, &saved.warnings);
  };
  std::string failure;
  if (!writeRecoveryCopy(produce, utf8DrawingPath, "", nullptr, saved.path, failure)) {
    saved.message = "the labels could not be kept anywhere (" + failure + ")";
    return saved;
  }
  const bool beside = folderOf(saved.path) == folderOf(utf8DrawingPath);
  saved.ok = true;
  saved.written = true;
  saved.message =
      labelsText(saved.texts) + " saved to " + (beside && shown ? shown(saved.path) : saved.path);
  return saved;
}

DrawingSaver::DrawingSaver(const Drawing& drawing, const AcDbDatabase& database,
                           std::string drawingPath, std::optional<std::string> output,
                           std::function<std::string(const std::string&)> shown)
    : drawing_(drawing),
      database_(database),
      drawingPath_(std::move(drawingPath)),
      output_(std::move(output)),
      shown_(std::move(shown)),
      drawingOnDisk_(drawing.file),
      savedChanges_(database.undoLog().changes()),
      labelsSavedAt_(savedChanges_) {
  // -o naming the drawing itself (by any path or link) saves in place, by
  // the same rules: a backup, the changed-on-disk check.
  if (output_ && namesSameFile(*output_, drawingPath_)) output_.reset();
}

std::vector<const AcDbObject*> DrawingSaver::addedTexts() const {
  HostAccess access;
  std::vector<const AcDbObject*> texts;
  const auto* modelSpace =
      static_cast<const AcDbBlockTableRecord*>(database_.modelSpaceId().hostObject());
  if (modelSpace == nullptr) return texts;
  const std::vector<AcDbObjectId>& entityIds = modelSpace->entityIds();
  for (std::size_t i = modelSpace->loadedEntityCount(); i < entityIds.size(); ++i) {
    const AcDbObjectId id = entityIds[i];
    if (database_.wasLoaded(id)) continue;
    const auto* entity = static_cast<const AcDbEntity*>(id.hostObject());
    if (entity != nullptr && !entity->isErased() && entity->isKindOf(AcDbText::desc()))
      texts.push_back(entity);
  }
  std::sort(texts.begin(), texts.end());
  return texts;
}

int DrawingSaver::unsavedLabels() const {
  if (database_.undoLog().changes() == labelsSavedAt_) return 0;
  // By the labels themselves, not by the count of changes: the layer the
  // command makes before its first label is no label, a label undone
  // before any save leaves nothing to save, and a label taken back and
  // another written is one label to save though the number is the same.
  const std::vector<const AcDbObject*> now = addedTexts();
  std::vector<const AcDbObject*> gone;
  std::vector<const AcDbObject*> come;
  std::set_difference(savedTextObjects_.begin(), savedTextObjects_.end(), now.begin(), now.end(),
                      std::back_inserter(gone));
  std::set_difference(now.begin(), now.end(), savedTextObjects_.begin(), savedTextObjects_.end(),
                      std::back_inserter(come));
  // A loaded label deleted, or put back after a save, is a change too.
  const std::vector<AcDbObjectId> deleted = deletedNow(database_);
  std::vector<AcDbObjectId> changed;
  const auto byAddress = [](const AcDbObjectId& a, const AcDbObjectId& b) {
    return a.hostObject() < b.hostObject();
  };
  std::set_symmetric_difference(savedDeleted_.begin(), savedDeleted_.end(), deleted.begin(),
                                deleted.end(), std::back_inserter(changed), byAddress);
  // So is a loaded label rewritten in place, or its rewrite taken back.
  const std::vector<std::pair<const AcDbObject*, int>> rewritten = rewrittenNow(database_);
  std::vector<std::pair<const AcDbObject*, int>> rewrites;
  std::set_symmetric_difference(savedRewrites_.begin(), savedRewrites_.end(), rewritten.begin(),
                                rewritten.end(), std::back_inserter(rewrites));
  std::set<const AcDbObject*> rewrittenTexts;
  for (const auto& text : rewrites) rewrittenTexts.insert(text.first);
  return static_cast<int>(std::max(gone.size(), come.size()) + changed.size() +
                          rewrittenTexts.size());
}

RuleSave DrawingSaver::recover() {
  RuleSave saved;
  saved.texts = countAdditions(database_).texts;
  const PieceProducer produce = [&](const std::function<bool(std::string_view)>& sink) {
    return writeDxfPieces(drawing_, database_, sink, &saved.warnings);
  };
  std::string failure;
  if (!writeRecoveryCopy(produce, drawingPath_, recoveryPath_, &recoveryOnDisk_, saved.path,
                         failure)) {
    saved.message = "the labels could not be kept anywhere (" + failure + ")";
    return saved;
  }
  recoveryPath_ = saved.path;
  saved.ok = true;
  saved.written = true;
  const bool beside = folderOf(saved.path) == folderOf(drawingPath_);
  saved.message =
      labelsText(saved.texts) + " saved to " + (beside ? shown(saved.path) : saved.path);
  return saved;
}

RuleSave DrawingSaver::refuse(const std::string& why) {
  // The labels are not lost: they go to a recovery file.
  RuleSave recovered = recover();
  RuleSave saved;
  saved.texts = recovered.texts;
  saved.written = recovered.written;
  saved.path = recovered.path;
  saved.warnings = std::move(recovered.warnings);
  saved.message = why + "; " +
                  (recovered.ok ? "its " + labelsText(recovered.texts) + " were saved to " +
                                      (folderOf(recovered.path) == folderOf(drawingPath_)
                                           ? shown(recovered.path)
                                           : recovered.path) +
                                      " instead"
                                : "its labels are NOT saved: " + recovered.message) +
                  "; " + elsewhereHint_;
  return saved;
}

RuleSave DrawingSaver::write(const std::string& target, bool inPlace, bool replace,
                             const DiskFile* expected) {
  RuleSave saved;
  const Additions additions = countAdditions(database_);
  saved.texts = additions.texts;
  const PieceProducer produce = [&](const std::function<bool(std::string_view)>& sink) {
    return writeDxfPieces(drawing_, database_, sink, &saved.warnings);
  };
  const std::string backup = backupPathOf(followLinks(target));
  const bool makeBackup = inPlace && !backupMade_;
  std::string error;
  DiskFile written;
  ReplaceOptions options;
  options.backup = makeBackup ? &backup : nullptr;
  options.backupBytes = drawing_.bytes.view();
  options.replace = replace;
  if (expected != nullptr && expected->known) {
    // Size and time again, just before the rename: the contents were
    // compared before the new file was written.
    DiskFile byStat = *expected;
    byStat.hashed = false;
    options.lastCheck = [&, byStat] {
      const std::string difference = differenceOnDisk(target, byStat);
      return difference.empty() ? std::string()
                                : "changed on disk while it was being saved (" + difference +
                                      ") and was not overwritten";
    };
  }
  if (!replaceFileWith(target, produce, options, &written, error)) {
    saved.message = error;
    return saved;
  }
  saved.ok = true;
  saved.written = true;
  saved.path = target;
  if (inPlace || replace) savedChanges_ = database_.undoLog().changes();
  labelsSavedAt_ = database_.undoLog().changes();
  savedTextObjects_ = addedTexts();
  savedDeleted_ = deletedNow(database_);
  savedRewrites_ = rewrittenNow(database_);
  std::string labels = labelsText(saved.texts) + addedText(database_);
  if (additions.changedTexts > 0)
    labels += ", " + std::to_string(additions.changedTexts) + " rewritten";
  if (inPlace) {
    drawingOnDisk_ = written;
    saved.message =
        "saved " + shown(target) + " (" + labels + "; " +
        (makeBackup ? "previous drawing kept as " : "the drawing as it was opened is kept as ") +
        shown(backup) + ")";
    backupMade_ = true;
  } else {
    if (replace) outputOnDisk_ = written;
    saved.message = "saved " + shown(target) + " (" + labels + ")";
  }
  return saved;
}

RuleSave DrawingSaver::save() {
  const Additions additions = countAdditions(database_);
  // Changed since the last save by the undo log's count: a label undone and
  // another written is a change though the numbers agree.
  const bool unchangedSinceSave =
      savedChanges_ == database_.undoLog().changes() && (backupMade_ || outputOnDisk_.has_value());
  const std::string& target = output_ ? *output_ : drawingPath_;
  // A drawing without labels is left alone, in place and at -o alike (no
  // OUT.dxf that is only a copy of the drawing), unless this run saved
  // labels there that were taken back since.
  const bool savedThereBefore = output_ ? outputOnDisk_.has_value() : backupMade_;
  const bool deletes = deletedLoadedCount(database_) > 0;
  const bool noLabels = additions.texts + additions.changedTexts == 0 && !deletes;
  if ((noLabels && !savedThereBefore) || unchangedSinceSave) {
    RuleSave saved;
    saved.ok = true;
    saved.texts = additions.texts;
    saved.message =
        noLabels && !savedThereBefore
            ? "no labels added; " + shown(target) + (output_ ? " was not written" : " is unchanged")
            : "nothing changed since the last save; " + shown(target) + " is unchanged";
    return saved;
  }
  if (!output_ && !heldElsewhere_.empty()) {
    return refuse(shown(target) + " is open in another run (" + heldElsewhere_ +
                  ") and was not replaced");
  }
  {
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      return refuse(shown(target) + " is " + kindOf(info.st_mode) +
                    ", not a regular file, and was not written");
    }
  }
  if (isReadOnly(target)) return refuse(shown(target) + " is read-only and was not replaced");
  const DiskFile* expected =
      output_ ? (outputOnDisk_ ? &*outputOnDisk_ : nullptr) : &drawingOnDisk_;
  if (expected != nullptr) {
    DiskFile withHash = *expected;
    if (!output_ && withHash.known && !withHash.hashed) {
      withHash.hash = hashOf(drawing_.bytes.view());
      withHash.hashed = true;
      drawingOnDisk_ = withHash;
    }
    const std::string difference = differenceOnDisk(target, withHash);
    if (!difference.empty()) {
      return refuse(shown(target) + " changed on disk since it was " +
                    (output_ || backupMade_ ? "saved" : "read") + " (" + difference +
                    ") and was not overwritten");
    }
  }
  RuleSave saved = write(target, !output_, true, expected);
  if (saved.ok) return saved;
  // The write itself failed (a full disk, a limit, a folder in the way, a
  // change on disk at the last moment): the labels go to a recovery file
  // before the message goes out, and it says where.
  RuleSave recovered = recover();
  saved.path = recovered.path;
  saved.message +=
      recovered.ok ? "; its " + labelsText(recovered.texts) + " were saved to " +
                         (folderOf(recovered.path) == folderOf(drawingPath_) ? shown(recovered.path)
                                                                             : recovered.path) +
                         " instead"
                   : "; its labels are NOT saved: " + recovered.message;
  return saved;
}

RuleSave DrawingSaver::saveAs(const std::string& utf8Path) {
  RuleSave saved = write(utf8Path, false, false, nullptr);
  if (!saved.ok) {
    // The reason names the file already; the message names it once, as shown.
    std::string why = saved.message;
    if (why.rfind(utf8Path + ": ", 0) == 0) why.erase(0, utf8Path.size() + 2);
    saved.message = "cannot save as " + shown(utf8Path) + ": " + why;
  }
  return saved;
}

RuleSave DrawingSaver::saveRecovery() {
  if (unsavedLabels() == 0) {
    RuleSave saved;
    saved.ok = true;
    saved.message = "every label is saved; no recovery file needed";
    return saved;
  }
  return recover();
}

}  // namespace host::dxf

#include "host/dxf/saving.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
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

#include "host/database/database.h"
#include "host/database/entities.h"
#include "host/database/undo.h"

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

std::string randomSuffix() {
  static std::mutex mutex;
  static std::mt19937_64 generator{std::random_device{}()};
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::lock_guard<std::mutex> lock(mutex);
  std::string suffix;
  for (int i = 0; i < 8; ++i) suffix += kLetters[generator() % 36];
  return suffix;
}

// A free name beside `path` for a temporary file.
std::string temporaryName(const std::string& path) { return path + ".tmp-" + randomSuffix(); }

void ignoreFileSizeSignal() {
  struct sigaction current {};
  if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    ::signal(SIGXFSZ, SIG_IGN);
  }
}

void dieOfSignal(int signal) {
  removeTemporaryFiles();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

bool writeAll(int fd, std::string_view piece, ContentHash& hash, std::string& why) {
  hash.add(piece);
  std::size_t written = 0;
  while (written < piece.size()) {
    const ssize_t n = ::write(fd, piece.data() + written, piece.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      why = errno == EFBIG ? "cannot write: the file would exceed the file-size limit (" + reason() + ")"
                           : "cannot write: " + reason();
      return false;
    }
    written += static_cast<std::size_t>(n);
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

std::string labelsText(int texts) { return std::to_string(texts) + (texts == 1 ? " label" : " labels"); }

}  // namespace

std::string differenceOnDisk(const std::string& utf8Path, const DiskFile& expected) {
  if (!expected.known) return "";
  struct stat info {};
  if (::stat(utf8Path.c_str(), &info) != 0) return "was removed";
  if (!S_ISREG(info.st_mode)) return "is no longer a file";
  if (static_cast<std::uint64_t>(info.st_size) != expected.size) return "its size differs";
  if (info.st_mtim.tv_sec != expected.modifiedSeconds || info.st_mtim.tv_nsec != expected.modifiedNanoseconds) {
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

namespace {

bool replaceFile(const std::string& utf8Path, const PieceProducer& produce, const std::string* backup,
                 std::string_view backupBytes, bool replace, DiskFile* written, std::string& error,
                 bool unnamed);

}  // namespace

bool replaceFileAtomically(const std::string& utf8Path, const PieceProducer& produce,
                           const std::string* backup, std::string_view backupBytes, bool replace,
                           DiskFile* written, std::string& error) {
  return replaceFile(utf8Path, produce, backup, backupBytes, replace, written, error, true);
}

namespace {

// `unnamed`: write into an O_TMPFILE file first (named once whole); the
// named temporary file otherwise, or when that cannot be named (no /proc).
bool replaceFile(const std::string& utf8Path, const PieceProducer& produce, const std::string* backup,
                 std::string_view backupBytes, bool replace, DiskFile* written, std::string& error,
                 bool unnamed) {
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
  const bool complete = produce([&](std::string_view piece) { return writeAll(fd, piece, hash, why); });
  if (!complete) return abandon(why.empty() ? "cannot write" : why);
  if (::fsync(fd) != 0) return abandon("cannot write: " + reason());
  // The new file gets the old one's permissions, or the usual ones.
  struct stat old {};
  mode_t mode;
  if (::stat(utf8Path.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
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
      return replaceFile(utf8Path, produce, backup, backupBytes, replace, written, error, false);
    }
  }
  if (::close(fd) != 0) {
    fd = -1;
    return abandon("cannot write: " + reason());
  }
  fd = -1;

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
      const PieceProducer copy = [&](const std::function<bool(std::string_view)>& sink) { return sink(backupBytes); };
      if (!replaceFileAtomically(*backup, copy, nullptr, {}, true, nullptr, backupError)) {
        return abandon("cannot keep the previous drawing as " + *backup + ": " + backupError);
      }
    } else if (::rename(link.c_str(), backup->c_str()) != 0) {
      const std::string renameError = reason();
      ::unlink(link.c_str());
      return abandon("cannot keep the previous drawing as " + *backup + ": " + renameError);
    }
  }

  if (replace) {
    if (::rename(named.c_str(), utf8Path.c_str()) != 0) return abandon("cannot replace the file: " + reason());
  } else {
    if (::link(named.c_str(), utf8Path.c_str()) != 0) {
      return abandon(errno == EEXIST ? std::string("exists already; nothing was replaced")
                                     : "cannot create the file: " + reason());
    }
    ::unlink(named.c_str());
  }
  if (written != nullptr) *written = stampOf(info, hash.value());
  return true;
}

}  // namespace

bool saveDxfFile(const Drawing& drawing, const AcDbDatabase& database, const std::string& utf8Path,
                 bool keepBackup, std::string& error, std::vector<std::string>* warnings) {
  const std::string backup = backupPath(utf8Path);
  const PieceProducer produce = [&](const std::function<bool(std::string_view)>& sink) {
    return writeDxfPieces(drawing, database, sink, warnings);
  };
  return replaceFileAtomically(utf8Path, produce, keepBackup ? &backup : nullptr, drawing.bytes.view(), true,
                               nullptr, error);
}

std::string recoveryPath(const std::string& utf8DrawingPath) {
  const std::size_t slash = utf8DrawingPath.rfind('/');
  const std::size_t dot = utf8DrawingPath.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
    return utf8DrawingPath.substr(0, dot) + ".recover.dxf";
  }
  return utf8DrawingPath + ".recover.dxf";
}

RuleSave saveRecoveryFile(const Drawing& drawing, const AcDbDatabase& database,
                          const std::string& utf8DrawingPath,
                          const std::function<std::string(const std::string&)>& shown) {
  const auto name = [&](const std::string& path) { return shown ? shown(path) : path; };
  RuleSave saved;
  saved.texts = countAdditions(database).texts;
  const std::string target = recoveryPath(utf8DrawingPath);
  if (saved.texts == 0) {
    saved.ok = true;
    saved.message = "no labels added; no recovery file needed";
    return saved;
  }
  const PieceProducer produce = [&](const std::function<bool(std::string_view)>& sink) {
    return writeDxfPieces(drawing, database, sink, &saved.warnings);
  };
  std::string error;
  if (isReadOnly(target)) {
    saved.message = name(target) + " is read-only; the labels could not be saved there";
    return saved;
  }
  if (!replaceFileAtomically(target, produce, nullptr, {}, true, nullptr, error)) {
    saved.message = error;
    return saved;
  }
  saved.ok = true;
  saved.written = true;
  saved.message = labelsText(saved.texts) + " saved to " + name(target);
  return saved;
}

DrawingSaver::DrawingSaver(const Drawing& drawing, const AcDbDatabase& database, std::string drawingPath,
                           std::optional<std::string> output,
                           std::function<std::string(const std::string&)> shown)
    : drawing_(drawing),
      database_(database),
      drawingPath_(std::move(drawingPath)),
      output_(std::move(output)),
      shown_(std::move(shown)),
      drawingOnDisk_(drawing.file),
      savedChanges_(database.undoLog().changes()),
      labelsSavedAt_(savedChanges_) {}

std::vector<const AcDbObject*> DrawingSaver::addedTexts() const {
  HostAccess access;
  std::vector<const AcDbObject*> texts;
  const auto* modelSpace = static_cast<const AcDbBlockTableRecord*>(database_.modelSpaceId().hostObject());
  if (modelSpace == nullptr) return texts;
  for (AcDbObjectId id : modelSpace->entityIds()) {
    if (database_.wasLoaded(id)) continue;
    const auto* entity = static_cast<const AcDbEntity*>(id.hostObject());
    if (entity != nullptr && !entity->isErased() && entity->isKindOf(AcDbText::desc())) texts.push_back(entity);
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
  return static_cast<int>(std::max(gone.size(), come.size()));
}

RuleSave DrawingSaver::refuse(const std::string& why) {
  // The labels are not lost: they go beside the drawing.
  RuleSave recovered = saveRecoveryFile(drawing_, database_, drawingPath_, shown_);
  RuleSave saved;
  saved.texts = recovered.texts;
  saved.written = recovered.written;
  saved.warnings = std::move(recovered.warnings);
  saved.message = why + "; " +
                  (recovered.ok ? "its " + labelsText(recovered.texts) + " were saved to " +
                                      shown(recoveryPath(drawingPath_)) + " instead"
                                : "the labels could not be saved either (" + recovered.message + ")") +
                  "; " + elsewhereHint_;
  return saved;
}

RuleSave DrawingSaver::write(const std::string& target, bool inPlace, bool replace) {
  RuleSave saved;
  const Additions additions = countAdditions(database_);
  saved.texts = additions.texts;
  const PieceProducer produce = [&](const std::function<bool(std::string_view)>& sink) {
    return writeDxfPieces(drawing_, database_, sink, &saved.warnings);
  };
  const std::string backup = backupPath(target);
  const bool makeBackup = inPlace && !backupMade_;
  std::string error;
  DiskFile written;
  if (!replaceFileAtomically(target, produce, makeBackup ? &backup : nullptr, drawing_.bytes.view(), replace,
                             &written, error)) {
    saved.message = error;
    return saved;
  }
  saved.ok = true;
  saved.written = true;
  if (inPlace || replace) savedChanges_ = database_.undoLog().changes();
  labelsSavedAt_ = database_.undoLog().changes();
  savedTextObjects_ = addedTexts();
  const std::string labels = labelsText(saved.texts) + " added";
  if (inPlace) {
    drawingOnDisk_ = written;
    saved.message = "saved " + shown(target) + " (" + labels + "; " +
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
  if ((additions.texts == 0 && !savedThereBefore) || unchangedSinceSave) {
    RuleSave saved;
    saved.ok = true;
    saved.texts = additions.texts;
    saved.message = additions.texts == 0 && !savedThereBefore
                        ? "no labels added; " + shown(target) + (output_ ? " was not written" : " is unchanged")
                        : "nothing changed since the last save; " + shown(target) + " is unchanged";
    return saved;
  }
  if (isReadOnly(target)) return refuse(shown(target) + " is read-only and was not replaced");
  const DiskFile* expected = output_ ? (outputOnDisk_ ? &*outputOnDisk_ : nullptr) : &drawingOnDisk_;
  if (expected != nullptr) {
    DiskFile withHash = *expected;
    if (!output_ && withHash.known && !withHash.hashed) {
      withHash.hash = hashOf(drawing_.bytes.view());
      withHash.hashed = true;
      drawingOnDisk_ = withHash;
    }
    const std::string difference = differenceOnDisk(target, withHash);
    if (!difference.empty()) {
      return refuse(shown(target) + " changed on disk since it was " + (output_ || backupMade_ ? "saved" : "read") +
                    " (" + difference + ") and was not overwritten");
    }
  }
  RuleSave saved = write(target, !output_, true);
  if (saved.ok) return saved;
  // The write itself failed (a full disk, a limit, a folder in the way):
  // the labels are tried beside the drawing before the message goes out.
  if (isReadOnly(recoveryPath(drawingPath_)) || recoveryPath(drawingPath_) == target) return saved;
  RuleSave recovered = saveRecoveryFile(drawing_, database_, drawingPath_, shown_);
  if (recovered.ok && recovered.written) {
    saved.message += "; its " + labelsText(recovered.texts) + " were saved to " +
                     shown(recoveryPath(drawingPath_)) + " instead";
  }
  return saved;
}

RuleSave DrawingSaver::saveAs(const std::string& utf8Path) {
  RuleSave saved = write(utf8Path, false, false);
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
  return saveRecoveryFile(drawing_, database_, drawingPath_, shown_);
}

}  // namespace host::dxf

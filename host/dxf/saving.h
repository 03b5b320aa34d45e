// Saving a drawing so that nothing the user had is lost.
//
// Every file is written the same way: into an unnamed file in the target's
// folder (O_TMPFILE; a named temporary file where the file system lacks
// it), synced, given the old file's mode, then renamed over the target, so
// the target is at every moment either the old file or the new one, whole.
// A temporary file is removed on every failure path, and on SIGINT, SIGTERM,
// SIGHUP and SIGQUIT once cleanUpTemporaryFilesOnSignals() has run (or when
// another handler calls removeTemporaryFiles()). SIGXFSZ is ignored while
// saving: a file-size limit makes the write fail with a message instead of
// killing the program.
//
// The rules of a run (DrawingSaver): a save writes only when something
// changed since the last save; the first save over the drawing keeps the
// file on disk as DRAWING.bak (linked into place, replacing an older .bak in
// one step, before the drawing's name is reused); later saves of the same
// run leave that .bak alone. A drawing that changed on disk since it was
// read (size, modification time or contents) is not overwritten; a
// read-only drawing is never replaced. In both cases the labels go to the
// recovery file instead, and the message says how to save elsewhere.
//
// Paths are followed through symbolic links: a drawing that is a link is
// saved into the file it names (the temporary file and the backup beside
// that file), and the link stays. A target that is not a regular file (a
// FIFO, a device, a folder) is never written or replaced. The new file
// keeps the old one's mode, owner and group (where this process may set
// them) and extended attributes.
//
// Recovery files never replace one another: the first free name of
// DRAWING.recover.dxf, DRAWING.recover-2.dxf, ... beside the drawing, else
// in the folders setRecoveryFolders() names (the work folder, the
// temporary folder), and the message names where the labels went or says
// plainly that they could not be kept.
//
// Temporary files are named NAME.tmp-PID-XXXXXX, so that the leftovers of
// a run killed outright can be told apart and removed by the next run
// (removeLeftovers()).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/database/database.h"
#include "host/dxf/dxf.h"

class AcDbDatabase;
class AcDbObject;

namespace host::dxf {

// Why the file at `path` differs from `expected`: "" when it does not,
// else a few words ("was removed", "its size differs", "its modification
// time differs", "its contents differ"). Reads the file only when size and
// time agree. An unknown `expected` never differs.
std::string differenceOnDisk(const std::string& utf8Path, const DiskFile& expected);

// True when the file exists and must not be replaced: it is not writable
// for this process, or it has no write permission bit at all (a chmod 444
// file is read-only even for root).
bool isReadOnly(const std::string& utf8Path);

// Writes the bytes `produce` hands to its sink into a new file that
// replaces `utf8Path` in one step. With `backup`, the file at utf8Path (if
// any) is first linked as *backup, replacing an older one in one step; on a
// file system without hard links `backupBytes` is written there instead.
// With `replace` false an existing target is left alone and the write
// fails. The new file keeps the old one's mode (else 0666 less the umask).
// On success fills `written` when given; on failure leaves no temporary
// file and returns false with a one-line reason naming the file.
using PieceProducer = std::function<bool(const std::function<bool(std::string_view)>& sink)>;
bool replaceFileAtomically(const std::string& utf8Path, const PieceProducer& produce,
                           const std::string* backup, std::string_view backupBytes, bool replace,
                           DiskFile* written, std::string& error);

// Where a path leads after its symbolic links (the path itself when it is
// none; a link to nowhere leads to the file it would create). Relative
// links are taken from the link's folder.
std::string followLinks(const std::string& utf8Path);

// Whether two paths name one file (one inode), or would (the same path
// after links) when neither exists yet.
bool namesSameFile(const std::string& utf8First, const std::string& utf8Second);

// The backup name of a drawing: DRAWING.bak, or DRAWING.bak.bak for a
// drawing whose own name is the .bak one (plan.bak).
std::string backupPathOf(const std::string& utf8DrawingPath);

// What to write: with `backup`, the file at the target (if any) is first
// linked as *backup (backupBytes written there where links fail); with
// `replace` false an existing target is left alone. `lastCheck` runs just
// before the backup is linked and the new file renamed into place: a
// non-empty answer stops the save with that reason, the old files as they
// were.
struct ReplaceOptions {
  const std::string* backup = nullptr;
  std::string_view backupBytes;
  bool replace = true;
  std::function<std::string()> lastCheck;
};
// replaceFileAtomically with options; `existed` (when given) tells a
// refusal because the target exists (replace false) from other failures.
bool replaceFileWith(const std::string& utf8Path, const PieceProducer& produce,
                     const ReplaceOptions& options, DiskFile* written, std::string& error,
                     bool* existed = nullptr);

// For tests: called with the target just before a save's last check, when
// the new file is whole and not yet in place.
void setBeforeReplaceHookForTesting(std::function<void(const std::string& utf8Target)> hook);

// Registers a path for removal by removeTemporaryFiles() (a lock file held
// by the run) while the object lives.
class RemovedOnSignal {
 public:
  explicit RemovedOnSignal(const std::string& utf8Path);
  ~RemovedOnSignal();
  RemovedOnSignal(const RemovedOnSignal&) = delete;
  RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

 private:
  void* slot_ = nullptr;
};

// Removes what a run of this drawing killed outright left behind: its
// temporary files (the drawing's, the backup's and the recovery files'),
// when they belong to this user and their process has ended. Call it only
// while holding the drawing's lock. Returns the names removed.
std::vector<std::string> removeLeftovers(const std::string& utf8DrawingPath);

// The recovery files of earlier runs of this drawing beside it, in order.
std::vector<std::string> recoveryFilesOf(const std::string& utf8DrawingPath);

// The folders a recovery file goes to, in order, when the drawing's own
// folder takes none (read-only, full): e.g. the work folder, then the
// temporary folder. Process-wide.
void setRecoveryFolders(std::vector<std::string> utf8Folders);

// Removes the temporary files of saves in progress. Async-signal-safe: a
// signal handler of the program that ends the process calls it first.
void removeTemporaryFiles();
// An async-signal-safe function the cleanup handlers below call before the
// program dies of the signal (the terminal puts back its settings).
void setLastWordsOnSignals(void (*lastWords)());
// Installs handlers for SIGINT, SIGTERM, SIGHUP and SIGQUIT that remove the
// temporary files and then die of the signal as before; only for signals
// still at their default action, so handlers of the program stay. Also
// ignores SIGXFSZ.
void cleanUpTemporaryFilesOnSignals();

// "road.dxf" -> "road.recover.dxf", "road" -> "road.recover.dxf": the
// first recovery name; later ones are road.recover-2.dxf, ...
std::string recoveryPath(const std::string& utf8DrawingPath);
// The n-th recovery name (n from 1).
std::string recoveryPath(const std::string& utf8DrawingPath, int n);

// The recovery save: writes the drawing with the session's additions to a
// new recovery file (never over an existing one, never over the drawing),
// by the same atomic write; RuleSave::path names it. Writes nothing (ok,
// saying so) when the session added no labels. For a program that must end at once
// (SIGTERM, SIGHUP) with labels unsaved; DrawingSaver uses it when the
// drawing cannot be replaced. Not async-signal-safe: call it from the
// command thread or a thread that watches signals, not from a handler.
RuleSave saveRecoveryFile(const Drawing& drawing, const AcDbDatabase& database,
                          const std::string& utf8DrawingPath,
                          const std::function<std::string(const std::string&)>& shown = {});

// The saving rules of one run of the program. Both the drawing and the
// database must outlive the saver; every call must come from the thread
// that owns the database (or under the lock that guards it).
class DrawingSaver {
 public:
  // `shown` turns a path into the form messages name it by (the whole
  // path, or only its file name for a page); empty keeps the path.
  DrawingSaver(const Drawing& drawing, const AcDbDatabase& database, std::string drawingPath,
               std::optional<std::string> output,
               std::function<std::string(const std::string&)> shown = {});

  // To `output` when one was given, else in place. Writes nothing when no
  // label was added (in place) or nothing changed since the last save. A
  // drawing changed on disk, or a read-only target, is left alone: the
  // labels go to the recovery file and ok is false.
  RuleSave save();
  // To another file, which must not exist yet (nothing is ever replaced
  // by a Save-as). Later saves still go to the drawing or -o.
  RuleSave saveAs(const std::string& utf8Path);
  // The recovery file, when labels were added since the last save.
  RuleSave saveRecovery();

  // Labels added or taken back since the last successful save (or since
  // loading): a label undone and another written counts one; a new empty
  // layer, or labels undone that were never saved, count none.
  int unsavedLabels() const;
  // How a refusal tells the user to save elsewhere; by default "to save
  // elsewhere, use -o OUT.dxf".
  void setSaveElsewhereHint(std::string hint) { elsewhereHint_ = std::move(hint); }
  // Another run holds the drawing's lock (`holder` says whose): saves in
  // place are refused, their labels go to the recovery file.
  void setHeldElsewhere(std::string holder) { heldElsewhere_ = std::move(holder); }
  // Where saves go: -o, or the drawing (also when -o names the drawing).
  const std::string& target() const { return output_ ? *output_ : drawingPath_; }
  bool savesInPlace() const { return !output_.has_value(); }

 private:
  std::string shown(const std::string& path) const { return shown_ ? shown_(path) : path; }
  RuleSave write(const std::string& target, bool inPlace, bool replace, const DiskFile* expected);
  RuleSave refuse(const std::string& why);
  // The session's texts in the drawing now, in address order.
  std::vector<const AcDbObject*> addedTexts() const;
  RuleSave recover();

  const Drawing& drawing_;
  const AcDbDatabase& database_;
  std::string drawingPath_;
  std::optional<std::string> output_;
  std::function<std::string(const std::string&)> shown_;
  DiskFile drawingOnDisk_;                // the drawing as read, then as last written by this run
  std::optional<DiskFile> outputOnDisk_;  // the -o file as last written by this run
  bool backupMade_ = false;
  std::uint64_t savedChanges_ =
      0;  // the undo log's changes() at loading, then at the last save to the drawing or -o
  std::string elsewhereHint_ = "to save elsewhere, use -o OUT.dxf";
  std::uint64_t labelsSavedAt_ = 0;  // changes() at the last save of any kind (a Save-as too)
  std::vector<const AcDbObject*> savedTextObjects_;  // addedTexts() at the last save of any kind
  std::vector<AcDbObjectId>
      savedDeleted_;  // the loaded entities deleted at the last save of any kind
  // The loaded texts rewritten in place at the last save of any kind, with
  // how many changes each then had.
  std::vector<std::pair<const AcDbObject*, int>> savedRewrites_;
  std::string heldElsewhere_;
  std::string recoveryPath_;  // this run's recovery file, once written
  DiskFile recoveryOnDisk_;   // as this run last wrote it
};

}  // namespace host::dxf

// Undo and redo of what a session added to a drawing. The database tells its
// undo log of every object the session adds; the log groups them into steps
// and takes the last steps out of the drawing again, or puts them back.
//
// Steps. By default every new Model Space entity is one step (one label);
// other additions (a new layer record) wait and join the step of the next
// Model Space entity. While a StepScope lives, everything added is one step,
// closed when the outermost scope ends: a command that writes many labels in
// one run makes its whole run one step by holding a scope over the run:
//
//     void writeAllLabels() {
//       host::undo::StepScope step(*acdbHostApplicationServices()->workingDatabase());
//       ...append any number of texts...
//     }  // one `U` takes them all away
//
// Undo takes a step's entities out of the drawing, and its layer records
// too when nothing left in the drawing lies on them. What is taken out is
// erased in place (it stays in its table's or block's list, isErased() true,
// which the writer, the views and the hit test skip) and its handle is
// free again: the next object gets the handle it had, so a drawing saved
// after an undo is byte for byte the drawing saved without that step. Redo
// puts back what undo took out, in the same places. Any new addition ends
// the chance to redo.
//
// Undo and redo open nothing (the open ledger is not touched); they refuse
// while an object of the step is open or a StepScope is recording. They may
// be called while a command waits at a prompt; a layer that the undo would
// take out then stays until the command ends (the command may write another
// label on it), and goes then if nothing lies on it still. Call them on the
// thread that owns the database (for the page: with its lock).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "host/database/database.h"

namespace host::undo {

class UndoLog {
 public:
  // The database calls this for every object the session adds.
  void added(AcDbDatabase& database, AcDbObjectId id);

  int undoSteps() const { return static_cast<int>(done_.size()); }
  int redoSteps() const { return static_cast<int>(undone_.size()); }
  // Bumped by every step undone or redone.
  std::uint64_t revision() const { return revision_; }
  // Bumped by every addition, undo and redo: equal values mean an unchanged
  // drawing (for "changed since the last save").
  std::uint64_t changes() const { return changes_; }

  // Takes a Model Space entity the session added out of the drawing as a
  // step of its own (the page's delete of one label): undo puts it back,
  // redo takes it out again. False, changing nothing, for an entity loaded
  // from the file, one already out, an open one, or while a group records.
  bool deleteAdded(AcDbDatabase& database, AcDbObjectId id);

  // The same for a Model Space entity loaded from the file (the caller
  // has made sure a save can cut it out of the file): erased in place, its
  // handle kept. False, changing nothing, for an entity the session added,
  // one already out, an open one, or while a group records.
  bool deleteLoaded(AcDbDatabase& database, AcDbObjectId id);
  // Every loaded entity deleteLoaded took out, in the order it did; those
  // out of the drawing now are isErased() (undo puts them back).
  const std::vector<AcDbObjectId>& loadedDeleted() const { return loadedDeleted_; }

  bool undoOne(AcDbDatabase& database, std::vector<AcDbObjectId>* entities);
  bool redoOne(AcDbDatabase& database, std::vector<AcDbObjectId>* entities);

  // What was added so far stays: undo goes back no further than here (a
  // session calls it as it starts).
  void forgetSteps();

  // The session brackets every command with these.
  void commandStarted() { ++commandsRunning_; }
  void commandEnded(AcDbDatabase& database);

  void beginGroup() { ++groupDepth_; }
  void endGroup();

  // A command is about to change a text in the drawing (its string, points
  // or rotation, in place: the same handle): the step keeps what it was, so
  // that undo puts it back and redo the change again. Inside a StepScope the
  // change joins the scope's step; outside one it is a step of its own.
  // Undo and redo do not list changed texts among the entities they take
  // out or put back.
  void changing(AcDbDatabase& database, AcDbObjectId id);
  // Every text the session changed so far, each once, in the order first
  // changed (undone or not: a text's changes() tells).
  const std::vector<AcDbObjectId>& changedTexts() const { return changedTexts_; }

 private:
  // A text as it was before a step changed it (or, once undone, as the
  // step left it).
  struct TextState {
    AcDbObjectId id;
    std::string text;
    double x = 0.0, y = 0.0, z = 0.0, alignX = 0.0, alignY = 0.0, alignZ = 0.0, rotation = 0.0;
    int changes = 0;
  };
  static TextState stateOf(AcDbObjectId id);
  // Puts each state back, keeping the one it replaces in its place.
  static void swapStates(std::vector<TextState>& states);
  struct Step {
    std::vector<AcDbObjectId> objects;    // in the order they were added
    std::vector<AcDbObjectId> withdrawn;  // what the undo took out, in that order
    std::vector<AcDbObjectId> deferred;   // records the undo leaves until the command ends
    std::uint64_t firstHandle = 0;        // the handle of its first object
    bool deletion = false;                // a delete of what objects holds, not an addition
    std::vector<TextState> changed;       // the texts it changed, as they were
  };
  void close(Step step);
  void rewind(AcDbDatabase& database, std::uint64_t from);

  std::vector<Step> done_;
  std::vector<Step> undone_;         // the last undone at the back
  Step open_;                        // waiting objects, or the group being recorded
  std::vector<AcDbObjectId> added_;  // every object the session added
  std::vector<AcDbObjectId> changedTexts_;
  std::set<std::uint64_t> changedHandles_;   // of changedTexts_
  std::vector<AcDbObjectId> loadedDeleted_;  // every loaded entity deleteLoaded took out
  int groupDepth_ = 0;
  int commandsRunning_ = 0;
  std::uint64_t revision_ = 0;
  std::uint64_t changes_ = 0;
};

// Undoes up to `count` steps, the last first; returns how many. The
// entities taken out are appended to `entities` when given.
int undo(AcDbDatabase& database, int count = 1, std::vector<AcDbObjectId>* entities = nullptr);
// Redoes up to `count` of the steps undone, the last undone first.
int redo(AcDbDatabase& database, int count = 1, std::vector<AcDbObjectId>* entities = nullptr);
inline int undoSteps(const AcDbDatabase& database) { return database.undoLog().undoSteps(); }
inline int redoSteps(const AcDbDatabase& database) { return database.undoLog().redoSteps(); }
inline std::uint64_t revision(const AcDbDatabase& database) {
  return database.undoLog().revision();
}

// While it lives, every addition to the database is one step.
class StepScope {
 public:
  explicit StepScope(AcDbDatabase& database) : log_(database.undoLog()) { log_.beginGroup(); }
  ~StepScope() { log_.endGroup(); }
  StepScope(const StepScope&) = delete;
  StepScope& operator=(const StepScope&) = delete;

 private:
  UndoLog& log_;
};

}  // namespace host::undo

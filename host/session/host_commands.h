// The host's own commands at the command prompt, beside the ones modules
// register: U and UNDO [n] take back the last labels added in this run
// (host/database/undo.h), REDO puts them back, HELP (or ?) lists the
// commands and keys, SAVE saves now and QUIT ends the run, both by the
// program's saving rules. Names are taken in any letter case.
#pragma once

#include <functional>
#include <string>
#include <vector>

class AcDbDatabase;
class AcDbObjectId;

namespace host {

class Transcript;

// What the host commands need of the program. Empty hooks make SAVE say it
// cannot save here.
struct HostCommandHooks {
  // Saves by the program's rules; returns the line that says what happened.
  std::function<std::string()> save;
  // The keys of the input in use, for HELP (one line each).
  std::string keysHelp;
};

// One step of U or REDO, for a page's buttons (call with the drawing's lock
// held; any prompt may be waiting): whether a step was undone or redone,
// the line U and REDO print ("Undone: label "No.2+7.500"." or "Nothing to
// undo."), and the handles (hexadecimal) of the entities taken out or put back.
struct UndoOutcome {
  bool done = false;
  std::string message;  // UTF-8
  std::vector<std::string> handles;
};
UndoOutcome undoLastLabel(AcDbDatabase& database);
UndoOutcome redoLabel(AcDbDatabase& database);
// Deletes the label with that handle (hexadecimal), one this run wrote, as
// an undo step of its own ("Deleted: label "No.2+7.500"."); refused with a
// message for anything else. A label that came with the drawing is deleted
// too when `whyLoadedStays` is given and answers "" for it (a save can cut
// it out of the file); its answer otherwise is the reason given.
UndoOutcome deleteLabel(AcDbDatabase& database, const std::string& handleHex,
                        const std::function<std::string(AcDbObjectId)>& whyLoadedStays = {});

enum class HostCommandResult { kNotHostCommand, kDone, kQuit };

// Runs `typedUtf8` (the command line as typed, name and arguments) when it
// names a host command.
HostCommandResult runHostCommand(const std::string& typedUtf8, AcDbDatabase& database,
                                 Transcript& transcript, const HostCommandHooks& hooks);

}  // namespace host

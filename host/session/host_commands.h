// The host's own commands at the command prompt, beside the ones modules
// register: U and UNDO [n] take back the last labels added in this run
// (host/database/undo.h), REDO puts them back, HELP (or ?) lists the
// commands and keys, SAVE saves now and QUIT ends the run, both by the
// program's saving rules. Names are taken in any letter case.
#pragma once

#include <functional>
#include <string>

class AcDbDatabase;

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

enum class HostCommandResult { kNotHostCommand, kDone, kQuit };

// Runs `typedUtf8` (the command line as typed, name and arguments) when it
// names a host command.
HostCommandResult runHostCommand(const std::string& typedUtf8, AcDbDatabase& database,
                                 Transcript& transcript, const HostCommandHooks& hooks);

}  // namespace host

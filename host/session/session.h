// A session: one drawing, one input source, one transcript. It reads command
// names from the input and runs the registered commands until the input
// ends; the editor's prompts inside a command take their answers from the
// same source. After every command the open ledger is checked.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "host/input/input_source.h"
#include "host/input/observer.h"
#include "host/session/host_commands.h"

class AcDbDatabase;

namespace host {

struct SessionOptions {
  // Selection distance in drawing units; the default suits drawings in
  // millimetres.
  double pickRadius = 50.0;
  // Told of message boxes and dialogs (a browser page draws them); not
  // owned, may be null.
  SessionObserver* observer = nullptr;
  // SAVE and HELP at the command prompt (host_commands.h).
  HostCommandHooks hostCommands;
};

class Session {
 public:
  Session(AcDbDatabase& database, InputSource& input, std::ostream& transcript,
          const SessionOptions& options = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // Runs commands until the input ends or QUIT is given. Returns the number
  // of commands run (the host's own commands not counted).
  int run();
  // Runs one command by name (as typed), with its prompts answered from the input.
  bool runCommand(const std::string& name);
  // Faults of the open ledger seen after commands, as reported on stderr.
  const std::vector<std::string>& ledgerFaults() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace host

// A session: one drawing, one input source, one transcript. It reads command
// names from the input and runs the registered commands until the input
// ends; the editor's prompts inside a command take their answers from the
// same source. After every command the open ledger is checked.
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/session/host_commands.h"
#include "host/session/observer.h"

class AcDbDatabase;

namespace host {

// What the host is asking for when it reads a line.
enum class InputKind { kCommand, kEntity, kPoint, kInteger, kDialog };

// One response per call, as UTF-8 text without its line end; nullopt when
// the input has ended (which the host treats as Esc at every later prompt).
class InputSource {
 public:
  virtual ~InputSource() = default;
  virtual std::optional<std::string> nextLine(InputKind kind, const std::string& promptUtf8) = 0;
  // Where the last line came from, for messages: "road.scr:12".
  virtual std::string where() const = 0;
  // True when responses should be echoed to the transcript (scripts); a
  // terminal echoes by itself.
  virtual bool echoes() const = 0;
};

std::unique_ptr<InputSource> makeScriptSource(std::string utf8Text, std::string name);
// nullptr and an error text when the file cannot be read or is not UTF-8.
std::unique_ptr<InputSource> makeScriptFileSource(const std::string& utf8Path, std::string* error);
std::unique_ptr<InputSource> makeTerminalSource(std::istream& in);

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

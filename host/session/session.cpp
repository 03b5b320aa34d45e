/*
 * Runs a drawing session as a loop over typed command names. Constructing a session installs its
 * database as the working one, opens a document on it and puts the editor context in scope;
 * destruction undoes this. In between, run() reads a line, offers the name to the host's own
 * commands first and passes what they don't take to runCommand(), which looks it up on the command
 * stack and calls it. Commands take no arguments, so they reach the session only through what the
 * constructor installed.
 */
#include "host/session/session.h"

#include "host/database/database.h"
#include "host/database/undo.h"
#include "host/input/context.h"
#include "host/input/label_report.h"
#include "host/input/transcript.h"
#include "host/runtime/runtime.h"
#include "host/text/codepage.h"

namespace host {
namespace {

// A command name as typed: a leading ' (transparent use) or _ (the
// untranslated name) does not belong to the name.
std::string commandName(std::string_view typed) {
  // Blanks go first, so that a prefix after them is still at the front: " '_LINE" gives "LINE". A
  // lone "'" gives an empty name, which run() treats like Enter.
  typed = trimSpaces(typed);
  while (!typed.empty() && (typed.front() == '\'' || typed.front() == '_')) typed.remove_prefix(1);
  return std::string(typed);
}

}  // namespace

// The context points at members of this struct, so a State must stay at one address while the
// context is in use.
struct Session::State {
  State(AcDbDatabase& db, InputSource& source, std::ostream& out, const SessionOptions& given)
      : database(db), input(source), transcript(out), options(given) {
    context.input = &input;
    context.transcript = &transcript;
    context.database = &database;
    context.pickRadius = options.pickRadius;
    context.observer = options.observer;
  }

  AcDbDatabase& database;
  InputSource& input;
  Transcript transcript;
  SessionOptions options;
  EditorContext context;
  std::unique_ptr<EditorContextScope> scope;
  AcDbDatabase* previousWorkingDatabase = nullptr;
  AcApDocument* document = nullptr;
  std::vector<std::string> faults;
};

Session::Session(AcDbDatabase& database, InputSource& input, std::ostream& transcript,
                 const SessionOptions& options)
    : state_(std::make_unique<State>(database, input, transcript, options)) {
  state_->scope = std::make_unique<EditorContextScope>(state_->context);
  // Must be read before the next line replaces it, or the destructor would have nothing to put
  // back.
  state_->previousWorkingDatabase = acdbHostApplicationServices()->workingDatabase();
  acdbHostApplicationServices()->setWorkingDatabase(&database);
  state_->document = acDocManagerPtr()->openDocument(&database);
  // Undo goes back to the start of the run, no further.
  database.undoLog().forgetSteps();
}

Session::~Session() {
  state_->transcript.finish();
  acDocManagerPtr()->closeDocument(state_->document);
  acdbHostApplicationServices()->setWorkingDatabase(state_->previousWorkingDatabase);
  state_->scope.reset();
}

int Session::run() {
  int commandsRun = 0;
  while (true) {
    reportNewLabels(state_->context);
    state_->transcript.promptUtf8("\nCommand: ");
    std::optional<std::string> line = state_->input.nextLine(InputKind::kCommand, "Command: ");
    if (!line) break;
    if (state_->input.echoes()) {
      state_->transcript.response(*line);
    } else {
      state_->transcript.responseEchoed();
    }
    std::string name = commandName(*line);
    // Esc and Enter at the command prompt start nothing.
    if (name.empty() || text::equalsIgnoreAsciiCaseCp932(name, "ESC")) continue;
    // A name handled here never reaches the command stack, even if a command is registered under
    // it.
    const HostCommandResult hostCommand =
        runHostCommand(name, state_->database, state_->transcript, state_->options.hostCommands);
    if (hostCommand == HostCommandResult::kQuit) break;
    if (hostCommand == HostCommandResult::kDone) continue;
    if (runCommand(name)) ++commandsRun;
  }
  state_->transcript.finish();
  return commandsRun;
}

bool Session::runCommand(const std::string& name) {
  // Callers may come here directly, not through run(); a name already stripped passes unchanged.
  std::string typed = commandName(name);
  std::string cp932 = text::utf8ToCp932(typed);
  const AcEdCommand* command = acedRegCmds->lookupCommand(cp932.c_str());
  if (command == nullptr) {
    state_->transcript.line("Unknown command \"" + typed + "\".");
    return false;
  }
  // Taken before the call: the command may remove itself from the stack.
  AcRxFunctionPtr function = command->functionAddr();
  state_->database.undoLog().commandStarted();
  function();
  state_->database.undoLog().commandEnded(state_->database);
  std::vector<std::string> report;
  // A fault is recorded but the command still counts as run.
  if (!state_->database.checkLedger(&report)) {
    state_->faults.insert(state_->faults.end(), report.begin(), report.end());
  }
  return true;
}

const std::vector<std::string>& Session::ledgerFaults() const { return state_->faults; }

}  // namespace host

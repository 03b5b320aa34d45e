/*
 * Carries out undo, redo, delete, help, save and quit for the host, from a typed line or through
 * direct calls that return an outcome. A typed line is trimmed, split at its first blank and
 * compared with the known names; what matches none is handed back to the caller as not a host
 * command. Both routes work on the undo steps of the database and share one function for the
 * wording, so printed lines and returned messages agree. Undo and redo fill a list of entity ids
 * first, and the text is made from those ids afterwards.
 */
#include "host/session/host_commands.h"

#include <charconv>
#include <string_view>
#include <vector>

#include "host/database/database.h"
#include "host/database/entities.h"
#include "host/database/undo.h"
#include "host/input/context.h"
#include "host/input/editor.h"
#include "host/input/transcript.h"
#include "host/runtime/runtime.h"
#include "host/text/codepage.h"

namespace host {
namespace {

constexpr char kUndoCountPrompt[] = "\nEnter the number of labels to undo <1>: ";

bool sameName(std::string_view typed, std::string_view name) {
  return text::equalsIgnoreAsciiCaseCp932(typed, name);
}

// "label "No.12+3.456"" for a text, the class name for anything else.
std::string describe(const AcDbObjectId& id) {
  // The id has to name an object, as the pointer is used without a null test; deleteLabel checks
  // for a null id before it comes here. The cast to AcDbText relies on the isKindOf test.
  HostAccess access;
  const AcDbObject* object = id.hostObject();
  if (object->isKindOf(AcDbText::desc())) {
    return "label \"" + text::cp932ToUtf8(static_cast<const AcDbText*>(object)->textString()) +
           "\"";
  }
  return object->isA()->name();
}

// What U and REDO print: one line per entity, or `nothing`.
std::vector<std::string> stepLines(const char* verb, int steps,
                                   const std::vector<AcDbObjectId>& entities, const char* nothing) {
  // Steps and entities are counted apart: undoing one step that wrote three labels gives steps 1
  // and three lines.
  if (steps == 0) return {nothing};
  std::vector<std::string> lines;
  for (const AcDbObjectId& id : entities)
    lines.push_back(std::string(verb) + " " + describe(id) + ".");
  return lines;
}

void reportSteps(Transcript& transcript, const char* verb, int steps,
                 const std::vector<AcDbObjectId>& entities, const char* nothing) {
  for (const std::string& line : stepLines(verb, steps, entities, nothing)) transcript.line(line);
}

UndoOutcome outcome(const char* verb, int steps, const std::vector<AcDbObjectId>& entities,
                    const char* nothing) {
  UndoOutcome result;
  result.done = steps > 0;
  for (const std::string& line : stepLines(verb, steps, entities, nothing)) {
    // The line break goes in front of each line but the first, so the message never ends in one.
    result.message += (result.message.empty() ? "" : "\n") + line;
  }
  for (const AcDbObjectId& id : entities) result.handles.push_back(id.handle().toString());
  return result;
}

constexpr char kUndone[] = "Undone:";
constexpr char kRedone[] = "Redone:";
constexpr char kNothingToUndo[] = "Nothing to undo.";
constexpr char kNothingToRedo[] = "Nothing to redo.";

// The count of UNDO: on the command line, else asked for (Enter is 1).
// 0 when the answer is Esc or not a positive number.
int undoCount(std::string_view argument, Transcript& transcript) {
  if (argument.empty()) {
    int count = 1;
    const int result = acedGetInt(kUndoCountPrompt, &count);
    // Enter, a cancelled prompt and a number are told apart by the result code. A cancel returns 0
    // without a word, while a number below 1 is explained first. The caller takes 0 as "do
    // nothing, all has been said".
    if (result == RTNONE) return 1;
    if (result != RTNORM) return 0;
    if (count < 1) transcript.line("The number of labels to undo is a whole number from 1.");
    return count < 1 ? 0 : count;
  }
  int count = 0;
  const auto [end, error] =
      std::from_chars(argument.data(), argument.data() + argument.size(), count);
  // The whole argument must be used up: "3x" parses as 3 but stops at the x and is refused. "-2"
  // parses and fails the range test, and a number too large for an int sets the error.
  if (error != std::errc() || end != argument.data() + argument.size() || count < 1) {
    transcript.line("UNDO " + std::string(argument) + ": the count is a whole number from 1.");
    return 0;
  }
  return count;
}

void help(Transcript& transcript, const HostCommandHooks& hooks) {
  transcript.line("Commands:");
  // The module commands are read from the stack at each call. The lines after them are fixed text,
  // so a new host command has to be added here as well as in runHostCommand.
  for (const AcEdCommand* command : acedRegCmds->commands()) {
    transcript.line("  " + text::cp932ToUtf8(command->globalName()) + "  (" +
                    text::cp932ToUtf8(command->groupName()) + ")");
  }
  transcript.line("  U          undo the last label added in this run");
  transcript.line("  UNDO [n]   undo the last n labels (asked for when not given)");
  transcript.line("  REDO       put back the last label undone");
  transcript.line("  SAVE       save the drawing now");
  transcript.line("  QUIT       end the run (the drawing is saved as at the end of input)");
  transcript.line("  HELP, ?    this list");
  if (!hooks.keysHelp.empty()) {
    transcript.line("Keys:");
    std::string_view keys = hooks.keysHelp;
    while (!keys.empty()) {
      const std::size_t end = keys.find('\n');
      transcript.line("  " + std::string(keys.substr(0, end)));
      // The last line has no line break after it, so the search returns npos and the loop must
      // stop here: npos + 1 wraps to 0, nothing would be removed and the loop would never end.
      if (end == std::string_view::npos) break;
      keys.remove_prefix(end + 1);
    }
  }
}

}  // namespace

UndoOutcome undoLastLabel(AcDbDatabase& database) {
  std::vector<AcDbObjectId> entities;
  const int steps = undo::undo(database, 1, &entities);
  return outcome(kUndone, steps, entities, kNothingToUndo);
}

UndoOutcome redoLabel(AcDbDatabase& database) {
  std::vector<AcDbObjectId> entities;
  const int steps = undo::redo(database, 1, &entities);
  return outcome(kRedone, steps, entities, kNothingToRedo);
}

UndoOutcome deleteLabel(AcDbDatabase& database, const std::string& handleHex,
                        const std::function<std::string(AcDbObjectId)>& whyLoadedStays) {
  UndoOutcome result;
  std::uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(handleHex.data(), handleHex.data() + handleHex.size(), value, 16);
  // A malformed handle becomes a null id, so "zz", "12G" and a handle nobody has all get the same
  // refusal below. A "0x" prefix is refused too, because parsing stops at the x.
  const AcDbObjectId id = error == std::errc() && end == handleHex.data() + handleHex.size()
                              ? database.findByHandle(AcDbHandle(value))
                              : AcDbObjectId();
  bool text = false;
  if (!id.isNull()) {
    HostAccess access;
    text = id.hostObject()->isKindOf(AcDbText::desc());
  }
  if (!text) {
    result.message = "No label has the handle " + handleHex + ".";
    return result;
  }
  // Described before the deletion, since the refusals and the success message below all use these
  // words.
  const std::string what = describe(id);
  if (database.wasLoaded(id)) {
    if (!whyLoadedStays) {
      result.message =
          "The " + what + " came with the drawing; only labels of this run can be deleted here.";
      return result;
    }
    // An empty answer is the permission to go on; any other text is the reason shown.
    const std::string why = whyLoadedStays(id);
    if (!why.empty()) {
      result.message = "The " + what + " came with the drawing and cannot be deleted: " + why + ".";
      return result;
    }
  }
  if (!(database.wasLoaded(id) ? database.undoLog().deleteLoaded(database, id)
                               : database.undoLog().deleteAdded(database, id))) {
    result.message = "The " + what + " cannot be deleted now.";
    return result;
  }
  // Set only after the undo log has accepted the deletion. Each earlier return leaves done false
  // and the handles empty.
  result.done = true;
  result.message = "Deleted: " + what + ".";
  result.handles.push_back(id.handle().toString());
  return result;
}

HostCommandResult runHostCommand(const std::string& typedUtf8, AcDbDatabase& database,
                                 Transcript& transcript, const HostCommandHooks& hooks) {
  std::string_view typed = trimSpaces(typedUtf8);
  const std::size_t space = typed.find_first_of(" \t");
  const std::string_view name = typed.substr(0, space);
  const std::string_view argument =
      space == std::string_view::npos ? std::string_view() : trimSpaces(typed.substr(space));
  // Only UNDO takes an argument.
  if (!argument.empty() && !sameName(name, "UNDO")) return HostCommandResult::kNotHostCommand;

  if (sameName(name, "U") || sameName(name, "UNDO")) {
    const int count = sameName(name, "U") ? 1 : undoCount(argument, transcript);
    if (count == 0) return HostCommandResult::kDone;
    std::vector<AcDbObjectId> entities;
    const int steps = undo::undo(database, count, &entities);
    reportSteps(transcript, kUndone, steps, entities, kNothingToUndo);
    // UNDO 5 with two steps in the log undoes both and adds this line. With no step at all,
    // "Nothing to undo." is enough.
    if (steps > 0 && steps < count)
      transcript.line("Everything added in this run has been undone.");
    return HostCommandResult::kDone;
  }
  if (sameName(name, "REDO")) {
    std::vector<AcDbObjectId> entities;
    const int steps = undo::redo(database, 1, &entities);
    reportSteps(transcript, kRedone, steps, entities, kNothingToRedo);
    return HostCommandResult::kDone;
  }
  if (sameName(name, "HELP") || name == "?") {
    help(transcript, hooks);
    return HostCommandResult::kDone;
  }
  if (sameName(name, "SAVE")) {
    transcript.line(hooks.save ? hooks.save() : "SAVE: this run has no drawing file to save to.");
    return HostCommandResult::kDone;
  }
  // Nothing is saved here; ending the run is left to the caller.
  if (sameName(name, "QUIT")) return HostCommandResult::kQuit;
  return HostCommandResult::kNotHostCommand;
}

}  // namespace host

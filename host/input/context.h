// The context the editor and dialog functions read their input from and
// write their transcript to: the running session installs one for its
// lifetime (EditorContextScope), and the module's calls find it here. The
// helpers turn one line of the input source into a response the way every
// prompt of the host treats it (Esc, Enter, comments are the source's).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "host/input/input_source.h"
#include "host/input/observer.h"
#include "host/input/transcript.h"

class AcDbDatabase;

namespace host {

struct EditorContext {
  InputSource* input = nullptr;      // not owned
  Transcript* transcript = nullptr;  // not owned
  AcDbDatabase* database = nullptr;  // the drawing picks are made in; not owned
  double pickRadius = 50.0;
  SessionObserver* observer = nullptr;  // not owned, may be null
  // Entity names handed out by acedEntSel, so that acdbGetObjectId refuses
  // a name it never gave.
  std::set<std::int64_t> issuedNames;
  // Model Space entities already told of on the transcript (label_report.h);
  // unset until the first report.
  std::size_t entitiesReported = static_cast<std::size_t>(-1);
};

// The installed context, or nullptr outside a session.
EditorContext* currentEditorContext();

// Installs a context for its lifetime and restores the previous one.
class EditorContextScope {
 public:
  explicit EditorContextScope(EditorContext& context);
  ~EditorContextScope();
  EditorContextScope(const EditorContextScope&) = delete;
  EditorContextScope& operator=(const EditorContextScope&) = delete;

 private:
  EditorContext* previous_;
};

// One answer read at a prompt.
struct Response {
  enum Kind { kEsc, kEnter, kText } kind = kEsc;
  bool endOfInput = false;  // kEsc because the input has ended
  std::string text;         // kText: the line as given, spaces trimmed (UTF-8)
  std::string raw;          // the line untrimmed, without its line end
};

// Reads the next line for a prompt already written to the transcript and
// echoes it there (or, at the end of input, "*Cancel*"). `ESC` in any case
// gives kEsc, a line of spaces kEnter.
Response readResponse(EditorContext& context, InputKind kind, const std::string& promptUtf8);

// Reports a line that does not fit what is asked: "<where>: <problem>".
void reportUnusable(EditorContext& context, const std::string& problemUtf8);

// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view text);

// Spaces and tabs trimmed from both ends.
std::string_view trimSpaces(std::string_view text);

// Parses "x,y" or "x,y,z" (spaces around the numbers allowed); z is 0 when
// not given. False for anything else, non-finite numbers included.
bool parsePoint(std::string_view text, double point[3]);

}  // namespace host

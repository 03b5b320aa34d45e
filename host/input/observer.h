// What a session shows besides its transcript, for an input source that
// draws it (the browser page): message boxes and the dialog waiting for
// input, tile by tile. The session hands the observer to the editor and the
// dialog runner through its context; they call it on the command thread, and
// nothing they do depends on it. Texts are UTF-8. It sits with the input
// because the editor context (context.h) carries it; nobody on the way owns
// it: whoever starts the session keeps it alive.
#pragma once

#include <string>
#include <vector>

namespace host {

// One tile of a running dialog as laid out in its DCL file, predefined tiles
// resolved. Keyed tiles carry their current value: an edit box's text, a
// list's selected index (or indices, space-separated), "0"/"1" for a toggle.
struct DialogTileView {
  std::string kind;  // built-in kind: "row", "boxed_column", "edit_box", "button", ...
  std::string key;   // empty for a tile without a key
  std::string label;
  std::string value;
  std::vector<std::string> items;  // list tiles
  bool isDefault = false;
  bool isCancel = false;
  bool enabled = true;
  bool multipleSelect = false;
  int editLimit = 0;  // edit boxes: most characters typed, 0 for no limit
  std::vector<DialogTileView> children;
};

struct DialogView {
  std::string name;   // the definition's name
  std::string label;  // the dialog's title
  DialogTileView root;
};

class SessionObserver {
 public:
  virtual ~SessionObserver() = default;
  // A message box was shown (and, as the host does, answered OK).
  virtual void messageBox(const std::string& caption, const std::string& text) = 0;
  // The dialog waits for its next input line; called each time, with the
  // tiles' values as they are then.
  virtual void dialogWaiting(const DialogView& dialog) = 0;
  // The dialog ended with this status (DLGOK, DLGCANCEL or the module's own).
  virtual void dialogClosed(const std::string& name, int status) = 0;
};

}  // namespace host

/*
 * Runs dialogs as a text conversation: tiles are printed as lines, and typed lines stand for
 * clicks and entries. A module loads a DCL file, makes a dialog from it, may set tiles, lists and
 * actions through the handle, then starts it; the start call blocks, reading input until something
 * marks the dialog done, and destroys the dialog before it returns. Module callbacks run inside
 * that loop and call back into the same ads_ functions. Loaded files, open dialogs and the list
 * being filled are process-wide state shared by these calls. Module strings are code page 932
 * while the layout, messages and observer views are UTF-8, so text is converted at each crossing.
 */
#include "host/dialogs/dialog.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/dialogs/dcl.h"
#include "host/input/context.h"
#include "host/input/editor.h"
#include "host/input/paths.h"
#include "host/text/codepage.h"

namespace host {
namespace {

// One keyed tile of a running dialog. Values, list items and keys are code
// page 932, as the module sees them.
struct TileState {
  std::string kind;
  // Compared byte for byte in code page 932, so a key typed or read as UTF-8 must be converted
  // before a lookup.
  std::string key;
  std::string labelUtf8;
  // Typing stores an index or several split by spaces for a list ("0 2"), "0" or "1" for a toggle
  // or radio button, digits for a slider. ads_set_tile stores what it is given without such
  // checks.
  std::string value;
  std::vector<std::string> items;
  // When null, activation falls through to the dialog's default callback and then to the built-in
  // button meaning.
  CLIENTFUNC action = nullptr;
  bool isCancel = false;
  bool isDefault = false;
  bool enabled = true;
  bool multipleSelect = false;
  std::size_t editLimit = 132;  // characters
  int minValue = 0;
  int maxValue = 10000;
};

// Handles given to the module are the address of this object, so it must not move while it is
// open; the same goes for its tiles, whose addresses callbacks and the list target hold. Both are
// kept behind unique_ptr for that reason.
struct Dialog {
  std::string nameUtf8;
  std::string labelUtf8;
  dcl::Tile layout;  // the tile tree as built, for observers that draw it
  std::vector<std::unique_ptr<TileState>> tiles;  // keyed tiles in file order
  CLIENTFUNC defaultCallback = nullptr;
  bool running = false;
  bool done = false;
  int doneStatus = DLGCANCEL;
  bool cancelled = false;  // ended through its cancel tile, Esc or the end of the input
};

// The list opened by ads_start_list and not yet closed by ads_end_list. The pointers do not own
// anything, and a null tile means that no list is open.
struct ListTarget {
  Dialog* dialog = nullptr;
  TileState* tile = nullptr;
  short operation = LIST_NEW;
  std::size_t index = 0;
};

// Keyed by the id ads_load_dialog hands out.
std::map<int, dcl::File>& loadedFiles() {
  static std::map<int, dcl::File> files;
  return files;
}

// Owns each dialog from ads_new_dialog until its ads_start_dialog returns. Growing the vector
// moves only the unique_ptrs, so a callback may open another dialog without invalidating the
// handle of the running one.
std::vector<std::unique_ptr<Dialog>>& openDialogs() {
  static std::vector<std::unique_ptr<Dialog>> dialogs;
  return dialogs;
}

// There is one target for the whole process, so starting a second list before ending the first
// redirects the following adds to the second.
ListTarget& listTarget() {
  static ListTarget target;
  return target;
}

// A host line on the transcript, or on stderr outside a session.
void hostLine(const std::string& utf8) {
  EditorContext* context = currentEditorContext();
  if (context != nullptr && context->transcript != nullptr) {
    context->transcript->line(utf8);
  } else {
    std::cerr << utf8 << '\n';
  }
}

// How the dialog ended, for its closing line: cancelled through its cancel
// tile (whatever status that tile's action gave), Esc or the end of the
// input; OK with DLGOK; else the status it was given.
std::string closingWords(const Dialog& dialog) {
  // The flag is tested first because a cancel tile's action may pass any status to
  // ads_done_dialog: with status 5 the line says "cancelled", while the caller still receives 5.
  if (dialog.cancelled || dialog.doneStatus == DLGCANCEL) return "cancelled";
  if (dialog.doneStatus == DLGOK) return "OK";
  return "ended with status " + std::to_string(dialog.doneStatus);
}

// Compares addresses without reading through the handle, so null or the handle of a dialog that
// has already closed can be looked up and simply does not match an open one.
Dialog* findDialog(ads_hdlg handle) {
  for (const auto& dialog : openDialogs()) {
    if (dialog.get() == handle) return dialog.get();
  }
  return nullptr;
}

// Keys are unique within a dialog because collectTiles drops repeats, so the first match is the
// only one.
TileState* findTile(Dialog& dialog, const std::string& cp932Key) {
  for (const auto& tile : dialog.tiles) {
    if (tile->key == cp932Key) return tile.get();
  }
  return nullptr;
}

// from_chars leaves its target alone on failure, so text without a leading number, or one too
// large for int, yields the fallback. Trailing text is ignored: "12.5" gives 12.
int attributeNumber(const dcl::Tile& tile, const char* name, int fallback) {
  const std::string* text = tile.attribute(name);
  if (text == nullptr) return fallback;
  int value = fallback;
  std::from_chars(text->data(), text->data() + text->size(), value);
  return value;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The test is <= so that the part after the last newline is kept even when empty: "a\n" gives
  // "a" and "", and an empty text gives one empty part.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Walks the tree parent first, which fixes the order of the opening lines and decides which tile
// wins when two are marked cancel or default. A tile without a key, or with a key already taken,
// gets no state, but its children are still visited.
void collectTiles(const dcl::Tile& tile, Dialog& dialog) {
  const std::string* key = tile.attribute("key");
  if (key != nullptr && findTile(dialog, text::utf8ToCp932(*key)) == nullptr) {
    auto state = std::make_unique<TileState>();
    state->kind = tile.kind;
    state->key = text::utf8ToCp932(*key);
    if (const std::string* label = tile.attribute("label")) state->labelUtf8 = *label;
    if (const std::string* value = tile.attribute("value")) {
      state->value = text::utf8ToCp932(*value);
    }
    if (const std::string* list = tile.attribute("list")) {
      for (const std::string& item : splitLines(*list)) {
        state->items.push_back(text::utf8ToCp932(item));
      }
    }
    // A toggle starts as off and a filled popup list on its first item, so that a module reading
    // them before any input gets a usable value. Other lists may start with no selection.
    if (tile.kind == "toggle" && state->value.empty()) state->value = "0";
    if (tile.kind == "popup_list" && state->value.empty() && !state->items.empty()) {
      state->value = "0";
    }
    state->isCancel = tile.flag("is_cancel");
    state->isDefault = tile.flag("is_default");
    const std::string* enabled = tile.attribute("is_enabled");
    // Only the exact text "false" disables a tile; a missing attribute leaves it enabled.
    state->enabled = enabled == nullptr || *enabled != "false";
    state->multipleSelect = tile.flag("multiple_select");
    // Negative limits are raised to 0 before the cast, which would otherwise turn -1 into a huge
    // unsigned limit.
    state->editLimit =
        static_cast<std::size_t>(std::max(0, attributeNumber(tile, "edit_limit", 132)));
    state->minValue = attributeNumber(tile, "min_value", 0);
    state->maxValue = attributeNumber(tile, "max_value", 10000);
    dialog.tiles.push_back(std::move(state));
  }
  for (const dcl::Tile& child : tile.children) collectTiles(child, dialog);
}

// Byte length of the first `characters` characters of code page 932 text.
std::size_t prefixOfCharacters(const std::string& cp932, std::size_t characters) {
  std::size_t bytes = 0;
  for (std::size_t count = 0; count < characters && bytes < cp932.size(); ++count) {
    // A lead byte at the very end has no partner and counts as one byte, so the result cannot pass
    // the end of the text. For a two-byte character followed by "AB" and a limit of 2, the steps
    // are 2 and 1, giving 3 bytes.
    bool twoBytes =
        text::isCp932LeadByte(static_cast<unsigned char>(cp932[bytes])) && bytes + 1 < cp932.size();
    bytes += twoBytes ? 2 : 1;
  }
  return bytes;
}

// A list with items A, B, C and value "1" reads "1 (B) of [A | B | C]"; with no selection it
// starts with "none".
std::string describeTile(const TileState& tile) {
  std::string utf8Value = text::cp932ToUtf8(tile.value);
  if (dcl::isList(tile.kind)) {
    std::string shown = utf8Value.empty() ? "none" : utf8Value;
    std::size_t index = 0;
    auto [end, error] =
        std::from_chars(tile.value.data(), tile.value.data() + tile.value.size(), index);
    // The item text is added only when the whole value is one index in range. For "0 2" the parse
    // stops at the space, so just the indexes are shown.
    if (error == std::errc() && end == tile.value.data() + tile.value.size() &&
        index < tile.items.size()) {
      shown += " (" + text::cp932ToUtf8(tile.items[index]) + ")";
    }
    std::string items;
    for (const std::string& item : tile.items) {
      items += (items.empty() ? "" : " | ") + text::cp932ToUtf8(item);
    }
    return shown + " of [" + items + "]";
  }
  if (tile.kind == "edit_box") return "\"" + utf8Value + "\"";
  return utf8Value;
}

// Value and text tiles are printed as they are met, while buttons are gathered into one closing
// line such as "buttons: accept (default), cancel (cancel)". Text tiles with an empty value are
// left out.
void describeOpening(const Dialog& dialog) {
  std::string heading = "[dialog " + dialog.nameUtf8 + "]";
  if (!dialog.labelUtf8.empty()) heading += " " + dialog.labelUtf8;
  hostLine(heading);
  std::string buttons;
  for (const auto& tile : dialog.tiles) {
    std::string key = text::cp932ToUtf8(tile->key);
    if (dcl::isButton(tile->kind)) {
      if (!buttons.empty()) buttons += ", ";
      buttons += key;
      if (tile->isDefault) buttons += " (default)";
      if (tile->isCancel) buttons += " (cancel)";
    } else if (dcl::takesValue(tile->kind)) {
      hostLine("  " + key + " = " + describeTile(*tile));
    } else if (tile->kind == "text" && !tile->value.empty()) {
      hostLine("  " + key + ": " + text::cp932ToUtf8(tile->value));
    }
  }
  if (!buttons.empty()) hostLine("  buttons: " + buttons);
}

// The dialog as an observer sees it: its layout, each keyed tile with its
// current value.
DialogTileView viewOf(const dcl::Tile& tile, Dialog& dialog) {
  // Starts from the attributes as written, then overwrites them with the live state when the key
  // has one. Labels and structure come from the layout, which stays fixed after the dialog is
  // made.
  DialogTileView view;
  view.kind = tile.kind;
  if (const std::string* label = tile.attribute("label")) view.label = *label;
  view.isDefault = tile.flag("is_default");
  view.isCancel = tile.flag("is_cancel");
  const std::string* key = tile.attribute("key");
  if (key != nullptr) view.key = *key;
  if (const TileState* state =
          key != nullptr ? findTile(dialog, text::utf8ToCp932(*key)) : nullptr) {
    view.value = text::cp932ToUtf8(state->value);
    for (const std::string& item : state->items) view.items.push_back(text::cp932ToUtf8(item));
    view.isDefault = state->isDefault;
    view.isCancel = state->isCancel;
    view.enabled = state->enabled;
    view.multipleSelect = state->multipleSelect;
    if (state->kind == "edit_box") view.editLimit = static_cast<int>(state->editLimit);
  }
  for (const dcl::Tile& child : tile.children) view.children.push_back(viewOf(child, dialog));
  return view;
}

DialogView viewOf(Dialog& dialog) {
  DialogView view;
  view.name = dialog.nameUtf8;
  view.label = dialog.labelUtf8;
  view.root = viewOf(dialog.layout, dialog);
  return view;
}

// The packet and the value copy live on this stack frame, so the callback may use them only until
// it returns. Copying the value keeps packet.value steady even if the callback changes the same
// tile with ads_set_tile.
void runCallback(Dialog& dialog, TileState& tile, CLIENTFUNC callback, int reason) {
  std::string value = tile.value;
  ads_callback_packet packet{};
  packet.dialog = &dialog;
  packet.tile = &tile;
  packet.value = value.data();
  packet.client_data = nullptr;
  packet.reason = reason;
  callback(&packet);
}

// What a click on the tile (or a change of its value) does: its own action,
// else the dialog's default action, else for a button the built-in meaning
// of cancel and default tiles.
void activateTile(Dialog& dialog, TileState& tile, int reason);

// Sets the cancelled mark only if this very activation ended the dialog. A cancel tile whose
// action leaves the dialog open therefore does not mark it.
void activate(Dialog& dialog, TileState& tile, int reason) {
  const bool wasDone = dialog.done;
  activateTile(dialog, tile, reason);
  if (!wasDone && dialog.done && tile.isCancel) dialog.cancelled = true;
}

void activateTile(Dialog& dialog, TileState& tile, int reason) {
  // An action replaces the built-in meaning instead of adding to it: once a callback is found, an
  // OK or cancel button closes the dialog only if that callback calls ads_done_dialog.
  if (tile.action != nullptr) {
    runCallback(dialog, tile, tile.action, reason);
  } else if (dialog.defaultCallback != nullptr) {
    runCallback(dialog, tile, dialog.defaultCallback, reason);
  } else if (dcl::isButton(tile.kind) && tile.isCancel) {
    // Cancel is tested before accept, so a button marked both ways cancels.
    dialog.done = true;
    dialog.doneStatus = DLGCANCEL;
  } else if (dcl::isButton(tile.kind) && (tile.isDefault || tile.key == "accept")) {
    dialog.done = true;
    dialog.doneStatus = DLGOK;
  }
}

TileState* cancelTile(Dialog& dialog) {
  for (const auto& tile : dialog.tiles) {
    if (tile->isCancel) return tile.get();
  }
  return nullptr;
}

TileState* defaultTile(Dialog& dialog) {
  for (const auto& tile : dialog.tiles) {
    if (tile->isDefault) return tile.get();
  }
  return nullptr;
}

// The whole text must be the number: "3" passes, while "3x", "-1" and an empty text fail. On
// false, index must not be used.
bool parseIndex(std::string_view text, std::size_t& index) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// "KEY=VALUE": types the value into the tile. A problem text when the line
// does not fit the tile.
std::string typeInto(Dialog& dialog, TileState& tile, std::string_view valueUtf8) {
  // Each check returns before tile.value is assigned, so a rejected line leaves the old value and
  // runs no callback.
  std::string key = text::cp932ToUtf8(tile.key);
  if (dcl::isButton(tile.kind)) {
    return "\"" + key + "\" is a button: press it with a line holding just its key";
  }
  if (!dcl::takesValue(tile.kind)) return "the tile \"" + key + "\" takes no value";
  if (!tile.enabled) return "the tile \"" + key + "\" is disabled";
  // Reason 1 is passed for clicks and for changed values; an edit box raises it to 2 below.
  int reason = 1;
  if (tile.kind == "edit_box") {
    std::string value = text::utf8ToCp932(valueUtf8);
    // The limit counts characters, not bytes, so the cut falls between characters. The shortened
    // text is still accepted and reported as typed.
    std::size_t kept = prefixOfCharacters(value, tile.editLimit);
    if (kept < value.size()) {
      hostLine("  (" + key + " holds at most " + std::to_string(tile.editLimit) +
               " characters; the rest was not typed)");
      value.resize(kept);
    }
    tile.value = value;
    reason = 2;  // the user left the box
  } else if (dcl::isList(tile.kind)) {
    std::string selection;
    std::istringstream words{std::string(valueUtf8)};
    std::string word;
    int count = 0;
    while (words >> word) {
      std::size_t index = 0;
      if (!parseIndex(word, index) || index >= tile.items.size()) {
        return "\"" + word + "\" is not an index of the list \"" + key + "\" (0 to " +
               std::to_string(static_cast<long>(tile.items.size()) - 1) + ")";
      }
      // Indexes are written back from their numbers, which evens out the form: "01  2" is stored
      // as "1 2".
      selection += (selection.empty() ? "" : " ") + std::to_string(index);
      ++count;
    }
    if (count == 0) return "the list \"" + key + "\" needs an index";
    if (count > 1 && !tile.multipleSelect) {
      return "the list \"" + key + "\" takes one index";
    }
    tile.value = selection;
  } else if (tile.kind == "toggle" || tile.kind == "radio_button") {
    if (valueUtf8 != "0" && valueUtf8 != "1") return "\"" + key + "\" takes 0 or 1";
    tile.value = std::string(valueUtf8);
  } else if (tile.kind == "slider") {
    int value = 0;
    auto [end, error] =
        std::from_chars(valueUtf8.data(), valueUtf8.data() + valueUtf8.size(), value);
    if (valueUtf8.empty() || error != std::errc() || end != valueUtf8.data() + valueUtf8.size() ||
        value < tile.minValue || value > tile.maxValue) {
      return "\"" + key + "\" takes a whole number from " + std::to_string(tile.minValue) + " to " +
             std::to_string(tile.maxValue);
    }
    // Kept as typed, not rewritten from the number, so "007" stays "007" if it lies in range.
    tile.value = std::string(valueUtf8);
  }
  activate(dialog, tile, reason);
  return std::string();
}

// One line of input while the dialog runs.
void handleLine(EditorContext& context, Dialog& dialog, const Response& response) {
  if (response.kind == Response::kEsc) {
    // Esc acts as a press of the cancel tile, so its action runs and may keep the dialog open.
    // Without a cancel tile the dialog ends here directly.
    if (TileState* cancel = cancelTile(dialog)) {
      activate(dialog, *cancel, 1);
    } else {
      dialog.done = true;
      dialog.doneStatus = DLGCANCEL;
      dialog.cancelled = true;
    }
    return;
  }
  if (response.kind == Response::kEnter) {
    // An empty line presses the default tile; if there is none, it does nothing and the loop
    // prompts again.
    if (TileState* accept = defaultTile(dialog)) activate(dialog, *accept, 1);
    return;
  }
  std::string_view line = response.text;
  // Only the first '=' splits the line, so "name=a=b" types "a=b" into "name". Without one, substr
  // takes the whole line as a key to press.
  std::size_t equals = line.find('=');
  std::string keyUtf8(trimSpaces(line.substr(0, equals)));
  TileState* tile = findTile(dialog, text::utf8ToCp932(keyUtf8));
  if (tile == nullptr) {
    reportUnusable(context, "no tile \"" + keyUtf8 + "\" in the dialog " + dialog.nameUtf8);
    return;
  }
  if (equals != std::string_view::npos) {
    std::string problem = typeInto(dialog, *tile, trimSpaces(line.substr(equals + 1)));
    if (!problem.empty()) reportUnusable(context, problem);
    return;
  }
  if (!dcl::isButton(tile->kind)) {
    reportUnusable(context, "the tile \"" + keyUtf8 + "\" takes a value: " + keyUtf8 + "=VALUE");
    return;
  }
  if (!tile->enabled) {
    reportUnusable(context, "the button \"" + keyUtf8 + "\" is disabled");
    return;
  }
  activate(dialog, *tile, 1);
}

}  // namespace
}  // namespace host

using host::Dialog;
using host::TileState;

// The id is set to -1 before anything can fail, so a caller that ignores the result does not go on
// with a leftover id.
int ads_load_dialog(const char* dclFile, int* dclId) {
  if (dclId != nullptr) *dclId = -1;
  if (dclFile == nullptr || dclId == nullptr) return RTERROR;
  std::string nameUtf8 = host::text::cp932ToUtf8(dclFile);
  std::string path = host::findOnSearchPath(dclFile);
  // The extension is tried only for a name with no dot at all: "tav" is looked up again as
  // "tav.dcl", "tav.txt" is not.
  if (path.empty() && nameUtf8.find('.') == std::string::npos) {
    path = host::findOnSearchPath((std::string(dclFile) + ".dcl").c_str());
  }
  if (path.empty()) {
    host::hostLine("dialog file \"" + nameUtf8 + "\" not found on the search path");
    return RTERROR;
  }
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  if (!in) {
    host::hostLine("dialog file \"" + path + "\" cannot be read");
    return RTERROR;
  }
  std::string error;
  std::optional<host::dcl::File> file = host::dcl::parse(bytes.str(), path, &error);
  if (!file) {
    host::hostLine("dialog file not loaded: " + error);
    return RTERROR;
  }
  // Counts up for the life of the process and only on success, so the id of an unloaded file is
  // not handed out again.
  static int nextId = 1;
  *dclId = nextId++;
  host::loadedFiles().emplace(*dclId, std::move(*file));
  return RTNORM;
}

// Dialogs already made from the file keep working, because each one owns its own copy of the tile
// tree.
int ads_unload_dialog(int dclId) {
  return host::loadedFiles().erase(dclId) != 0 ? RTNORM : RTERROR;
}

// Nothing is shown yet: the dialog waits in the open list so that the module can fill tiles, lists
// and actions before starting it. Only ads_start_dialog takes it out of that list again.
int ads_new_dialog(const char* dialogName, int dclId, CLIENTFUNC defaultCallback,
                   ads_hdlg* dialog) {
  if (dialog != nullptr) *dialog = nullptr;
  if (dialogName == nullptr || dialog == nullptr) return RTERROR;
  auto file = host::loadedFiles().find(dclId);
  if (file == host::loadedFiles().end()) return RTERROR;
  std::string nameUtf8 = host::text::cp932ToUtf8(dialogName);
  std::optional<host::dcl::Tile> root = host::dcl::instantiateDialog(file->second, nameUtf8);
  if (!root) {
    host::hostLine("no dialog \"" + nameUtf8 + "\" in " + file->second.name);
    return RTERROR;
  }
  auto made = std::make_unique<Dialog>();
  made->nameUtf8 = nameUtf8;
  if (const std::string* label = root->attribute("label")) made->labelUtf8 = *label;
  made->defaultCallback = defaultCallback;
  // The label and the keyed tiles must be read from the root before the next statement moves it
  // into the layout.
  host::collectTiles(*root, *made);
  made->layout = std::move(*root);
  *dialog = made.get();
  host::openDialogs().push_back(std::move(made));
  return RTNORM;
}

// Returns RTNORM however the dialog ended; the outcome is in *status, which may be null. The
// handle is dead afterwards.
int ads_start_dialog(ads_hdlg handle, int* status) {
  Dialog* dialog = host::findDialog(handle);
  // The running check stops a callback from starting its own dialog a second time, which would
  // destroy it under the outer loop.
  if (dialog == nullptr || dialog->running) return RTERROR;
  dialog->running = true;
  host::describeOpening(*dialog);
  while (!dialog->done) {
    // Fetched anew in each round, since callbacks run in between. Without a session there is
    // nowhere to read from, so the dialog ends as cancelled.
    host::EditorContext* context = host::currentEditorContext();
    if (context == nullptr || context->transcript == nullptr) {
      dialog->done = true;
      dialog->doneStatus = DLGCANCEL;
      dialog->cancelled = true;
      break;
    }
    // The view is built after the previous line was handled, so the observer sees the values that
    // its callbacks left.
    if (context->observer != nullptr) context->observer->dialogWaiting(host::viewOf(*dialog));
    context->transcript->promptUtf8("\n  > ");
    host::Response response =
        host::readResponse(*context, host::InputKind::kDialog, "dialog " + dialog->nameUtf8);
    host::handleLine(*context, *dialog, response);
    // The last response is handled first: if it closes the dialog with OK, that status stands and
    // only an open dialog is cancelled here.
    if (response.endOfInput && !dialog->done) {
      // The cancel tile did not end it; with no more input nothing else can.
      dialog->done = true;
      dialog->doneStatus = DLGCANCEL;
      dialog->cancelled = true;
    }
  }
  host::hostLine("[dialog " + dialog->nameUtf8 + ": " + host::closingWords(*dialog) + "]");
  host::EditorContext* context = host::currentEditorContext();
  if (context != nullptr && context->observer != nullptr) {
    context->observer->dialogClosed(dialog->nameUtf8, dialog->doneStatus);
  }
  if (status != nullptr) *status = dialog->doneStatus;
  // Must happen before the dialog is destroyed, or a list left open by a callback would keep
  // pointers to freed tiles.
  if (host::listTarget().dialog == dialog) host::listTarget() = host::ListTarget{};
  auto& dialogs = host::openDialogs();
  // Searched for again rather than remembered by position, because callbacks may have opened or
  // closed other dialogs meanwhile.
  for (auto it = dialogs.begin(); it != dialogs.end(); ++it) {
    if (it->get() == dialog) {
      dialogs.erase(it);
      break;
    }
  }
  return RTNORM;
}

// Only records the outcome. The dialog lives on until the callback has returned and the loop in
// ads_start_dialog sees the mark, so the callback may still read tiles; a second call replaces the
// status.
int ads_done_dialog(ads_hdlg handle, int status) {
  Dialog* dialog = host::findDialog(handle);
  if (dialog == nullptr || !dialog->running) return RTERROR;
  dialog->done = true;
  dialog->doneStatus = status;
  return RTNORM;
}

// The last callback set wins, and null removes the action, which hands the tile back to the
// default callback.
int ads_action_tile(ads_hdlg handle, const char* key, CLIENTFUNC callback) {
  Dialog* dialog = host::findDialog(handle);
  if (dialog == nullptr || key == nullptr) return RTERROR;
  TileState* tile = host::findTile(*dialog, key);
  if (tile == nullptr) return RTERROR;
  tile->action = callback;
  return RTNORM;
}

// Changes the value without running the tile's action, so a callback can set its own tile without
// calling itself again.
int ads_set_tile(ads_hdlg handle, const char* key, const char* value) {
  Dialog* dialog = host::findDialog(handle);
  if (dialog == nullptr || key == nullptr || value == nullptr) return RTERROR;
  TileState* tile = host::findTile(*dialog, key);
  if (tile == nullptr) return RTERROR;
  // A text tile the module changes while the dialog runs is shown again.
  const bool shown = dialog->running && tile->kind == "text" && tile->value != value;
  tile->value = value;
  if (shown)
    host::hostLine("  " + host::text::cp932ToUtf8(tile->key) + ": " +
                   host::text::cp932ToUtf8(value));
  return RTNORM;
}

int ads_get_tile(ads_hdlg handle, const char* key, char* value, int maxLength) {
  Dialog* dialog = host::findDialog(handle);
  if (dialog == nullptr || key == nullptr || value == nullptr || maxLength <= 0) return RTERROR;
  TileState* tile = host::findTile(*dialog, key);
  if (tile == nullptr) return RTERROR;
  // At most maxLength - 1 bytes, never half of a two-byte character.
  const std::string& text = tile->value;
  // One byte is reserved for the terminator. With maxLength 4 and two two-byte characters, room is
  // 3: the first fits, the second would need 4, so 2 bytes are copied.
  const std::size_t room = static_cast<std::size_t>(maxLength) - 1;
  std::size_t length = 0;
  while (length < text.size()) {
    std::size_t step =
        host::text::isCp932LeadByte(static_cast<unsigned char>(text[length])) ? 2 : 1;
    // Stops also at a lead byte that ends the text without its second byte, which is then not
    // copied. Truncation still returns RTNORM.
    if (length + step > room || length + step > text.size()) break;
    length += step;
  }
  text.copy(value, length);
  value[length] = '\0';
  return RTNORM;
}

int ads_start_list(ads_hdlg handle, const char* key, short operation, short index) {
  Dialog* dialog = host::findDialog(handle);
  if (dialog == nullptr || key == nullptr) return RTERROR;
  TileState* tile = host::findTile(*dialog, key);
  if (tile == nullptr || !host::dcl::isList(tile->kind)) return RTERROR;
  if (operation != LIST_NEW && operation != LIST_APPEND && operation != LIST_CHANGE) return RTERROR;
  // The index matters only for LIST_CHANGE, which needs an existing item to begin at; the other
  // operations ignore it.
  if (operation == LIST_CHANGE &&
      (index < 0 || static_cast<std::size_t>(index) >= tile->items.size())) {
    return RTERROR;
  }
  // LIST_NEW empties the list at once, not at the first add, and resets the selection. A module
  // that wants another selection must set the tile after this call.
  if (operation == LIST_NEW) {
    tile->items.clear();
    tile->value = tile->kind == "popup_list" ? "0" : "";
  }
  host::listTarget() = host::ListTarget{
      dialog, tile, operation, operation == LIST_CHANGE ? static_cast<std::size_t>(index) : 0};
  return RTNORM;
}

// Works on whatever list was last started and fails when none is open. The text is kept in code
// page 932.
int ads_add_list(const char* item) {
  host::ListTarget& target = host::listTarget();
  if (target.tile == nullptr || item == nullptr) return RTERROR;
  std::vector<std::string>& items = target.tile->items;
  if (target.operation == LIST_CHANGE && target.index < items.size()) {
    items[target.index++] = item;
  } else {
    items.push_back(item);
  }
  return RTNORM;
}

int ads_end_list() {
  host::ListTarget& target = host::listTarget();
  if (target.tile == nullptr) return RTERROR;
  // A popup list was given "0" when it was cleared; if no items followed, that index would point
  // at nothing, so the value is emptied.
  if (target.tile->kind == "popup_list" && target.tile->items.empty()) target.tile->value.clear();
  target = host::ListTarget{};
  return RTNORM;
}

// Trims the line breaks around the message so that it stays on one transcript line: "\nfailed\n"
// becomes "error: failed". A null message is treated as empty.
void acdbFail(const char* message) {
  std::string text = host::text::cp932ToUtf8(message != nullptr ? message : "");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  while (!text.empty() && text.front() == '\n') text.erase(0, 1);
  host::hostLine("error: " + text);
}

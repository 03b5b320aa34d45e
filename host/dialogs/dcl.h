// The DCL reader: parses a dialog definition file into tile definitions and
// builds the tile tree of one dialog from them. The predefined tiles
// (ok_cancel, ok_button, errtile, spacer_1, ...) are defined in DCL
// themselves, in a base file of the host that every file sees.
//
// Text inside the parsed definitions is UTF-8: a file is read as UTF-8 when
// it is valid UTF-8 and as code page 932 otherwise. Owned by the dialog
// runner (dialog.cpp).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host::dcl {

// One tile as written: its type (a built-in kind or the name of a definition
// it derives from), its attributes in file order, its children.
struct Node {
  std::string type;
  std::vector<std::pair<std::string, std::string>> attributes;  // values unquoted, UTF-8
  std::vector<Node> children;
  int line = 0;
};

// A parsed file: its top-level definitions by name ("TAV : dialog {...}" is
// the definition "TAV" of type "dialog").
struct File {
  std::string name;  // for messages, UTF-8
  std::map<std::string, Node> definitions;
};

// Parses DCL text. nullopt and "<name>:<line>: <problem>" in *error when
// the text cannot be parsed or names a tile type nobody defines, or its
// definitions derive from each other in a circle.
std::optional<File> parse(std::string_view text, const std::string& name, std::string* error);

// A tile of a dialog, its prototypes resolved: `kind` is always built in.
struct Tile {
  std::string kind;
  std::map<std::string, std::string> attributes;  // UTF-8
  std::vector<Tile> children;

  const std::string* attribute(const std::string& key) const;
  bool flag(const std::string& key) const;  // attribute "true"
};

// Builds the tile tree of definition `name` when it is a dialog; nullopt
// otherwise.
std::optional<Tile> instantiateDialog(const File& file, const std::string& name);

// True for the kinds a user types a value into (edit box, lists, toggle,
// radio button, slider) and for the kinds pressed as buttons.
bool takesValue(const std::string& kind);
bool isButton(const std::string& kind);
bool isList(const std::string& kind);

}  // namespace host::dcl

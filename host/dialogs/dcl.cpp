/*
 * Turns DCL text into named tile definitions, and later turns one of those definitions into a
 * finished tree of tiles for a dialog. The parser pulls tokens from the lexer one at a time and
 * builds a node for each definition, after which every definition of the file is checked for
 * unknown types and circles. Only then is a file handed out, because the expansion steps look up
 * definitions without testing for null and would not end on a circle. The first problem found
 * stops the work and travels up as a line number and a text.
 */
#include "host/dialogs/dcl.h"

#include <cctype>
#include <set>

#include "host/input/context.h"
#include "host/text/codepage.h"

namespace host::dcl {
namespace {

// Every walk along a chain of definitions stops at one of these names. They are tested before any
// definition is looked up, so a file's definition that carries a built-in name is not reached
// through a tile's type.
const std::set<std::string>& builtInKinds() {
  static const std::set<std::string> kinds = {"dialog",
                                              "row",
                                              "column",
                                              "boxed_row",
                                              "boxed_column",
                                              "radio_row",
                                              "radio_column",
                                              "boxed_radio_row",
                                              "boxed_radio_column",
                                              "concatenation",
                                              "paragraph",
                                              "edit_box",
                                              "list_box",
                                              "popup_list",
                                              "toggle",
                                              "radio_button",
                                              "slider",
                                              "button",
                                              "image_button",
                                              "text",
                                              "text_part",
                                              "spacer",
                                              "image"};
  return kinds;
}

// The host's predefined tiles.
const char kBaseDefinitions[] = R"DCL(
ok_button : button { key = "accept"; label = "OK"; is_default = true; }
cancel_button : button { key = "cancel"; label = "Cancel"; is_cancel = true; }
help_button : button { key = "help"; label = "Help..."; is_help = true; }
info_button : button { key = "info"; label = "Info..."; }
retirement_button : button { }
default_button : button { is_default = true; }
errtile : text { key = "error"; }
spacer_0 : spacer { }
spacer_1 : spacer { }
ok_only : column { : ok_button { is_cancel = true; } }
ok_cancel : row { ok_button; cancel_button; }
ok_cancel_help : row { ok_button; cancel_button; help_button; }
ok_cancel_help_info : row { ok_button; cancel_button; help_button; info_button; }
ok_cancel_help_errtile : column { ok_cancel_help; errtile; }
)DCL";

enum class TokenKind { kName, kString, kNumber, kPunct, kEnd };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;
  int line = 1;
};

struct ParseError {
  int line;
  std::string problem;
};

// Reads the text once from front to back and holds only a view of it, so the caller keeps the text
// alive as long as the lexer.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  // The next token (kEnd at the end of the text); false with the problem
  // when the text cannot be read as DCL there.
  bool next(Token& token, ParseError& error) {
    // This runs before the token takes its line, so the line is where the token starts and not
    // where the space before it began.
    skipSpaceAndComments();
    token = Token{};
    token.line = line_;
    // Skipping cannot return an error itself, so a comment left open is noted there and reported
    // here.
    if (failed_) {
      error = failure_;
      return false;
    }
    // The token was reset to kEnd above, so the end of the text is a success, and asking again
    // gives kEnd again.
    if (pos_ >= text_.size()) return true;
    char c = text_[pos_];
    // The cast matters: the character tests of the C library are undefined for a negative char,
    // which a byte above 0x7F may be.
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::size_t start = pos_;
      while (pos_ < text_.size() &&
             (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) {
        ++pos_;
      }
      token.kind = TokenKind::kName;
      token.text = std::string(text_.substr(start, pos_ - start));
      return true;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') {
      // A sign counts only as the first character: "-1.5" is one token, while "1-2" gives "1" and
      // then "-2". The text is kept as written and not converted.
      std::size_t start = pos_++;
      while (pos_ < text_.size() &&
             (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.')) {
        ++pos_;
      }
      token.kind = TokenKind::kNumber;
      token.text = std::string(text_.substr(start, pos_ - start));
      return true;
    }
    if (c == '"') return readString(token, error);
    if (c == ':' || c == '{' || c == '}' || c == ';' || c == '=' || c == '@') {
      ++pos_;
      token.kind = TokenKind::kPunct;
      token.text = std::string(1, c);
      return true;
    }
    error = {line_, describe(c)};
    return false;
  }

 private:
  // Visible ASCII is shown as itself. Any other byte is written as two hex digits, so that the
  // message stays readable: 0x81 gives hex[8] and hex[1], "0x81".
  static std::string describe(char c) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x21 && byte < 0x7F) return std::string("unexpected character '") + c + "'";
    static const char hex[] = "0123456789ABCDEF";
    return std::string("unexpected byte 0x") + hex[byte >> 4] + hex[byte & 15];
  }

  void skipSpaceAndComments() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++pos_;
      } else if (text_.substr(pos_, 2) == "//") {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (text_.substr(pos_, 2) == "/*") {
        int startLine = line_;
        std::size_t end = text_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) {
          failed_ = true;
          failure_ = {startLine, "comment not closed"};
          // Moving to the end leaves nothing more to read, and failed_ stays set, so every later
          // call of next fails with the same problem.
          pos_ = text_.size();
          return;
        }
        // The jump to the end of the comment passes over its newlines, so they are counted here to
        // keep later line numbers right.
        for (std::size_t i = pos_; i < end; ++i) line_ += text_[i] == '\n' ? 1 : 0;
        pos_ = end + 2;
      } else {
        return;
      }
    }
  }

  // Entered with pos_ on the opening quote. The token gets the text without quotes and with its
  // escapes replaced. A string cannot run over a newline, so line_ needs no update here, and
  // errors name the line where the string began.
  bool readString(Token& token, ParseError& error) {
    int startLine = line_;
    ++pos_;
    std::string value;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      char c = text_[pos_++];
      if (c == '\n') {
        error = {startLine, "string not closed on its line"};
        return false;
      }
      // A backslash that is the very last character has nothing to escape. It is added as it is,
      // and the string is then reported as not closed.
      if (c == '\\' && pos_ < text_.size()) {
        char escaped = text_[pos_++];
        switch (escaped) {
          case 'n':
            value += '\n';
            break;
          case 't':
            value += '\t';
            break;
          case '\n':
            error = {startLine, "string not closed on its line"};
            return false;
          default:
            // Any other escaped character stands for itself, which is how a quote or a backslash
            // gets into a string.
            value += escaped;
            break;
        }
      } else {
        value += c;
      }
    }
    if (pos_ >= text_.size()) {
      error = {startLine, "string not closed"};
      return false;
    }
    ++pos_;
    token.kind = TokenKind::kString;
    token.text = std::move(value);
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
  bool failed_ = false;
  ParseError failure_{0, ""};
};

// Names a token for an error message. The end has no text of its own, and a string is marked as
// one, so that "{" in quotes is not taken for the brace.
std::string quoted(const Token& token) {
  switch (token.kind) {
    case TokenKind::kEnd:
      return "the end of the file";
    case TokenKind::kString:
      return "\"" + token.text + "\" (a string)";
    default:
      return "'" + token.text + "'";
  }
}

// Recursive descent with one token of lookahead. Each parsing method starts with current_ on its
// first token and, on success, leaves it on the token after its last one. The first advance in
// parseFile sets this up.
class Parser {
 public:
  explicit Parser(std::string_view text) : lexer_(text) {}

  bool parseFile(File& file, ParseError& error) {
    if (!advance(error)) return false;
    while (current_.kind != TokenKind::kEnd) {
      if (isPunct("@")) {
        error = {current_.line, "@include is not supported: put the definitions in one file"};
        return false;
      }
      if (current_.kind != TokenKind::kName) {
        error = {current_.line,
                 "expected a definition (name : type { ... }), found " + quoted(current_)};
        return false;
      }
      // Copied, because the next advance overwrites current_ while the name and its line are still
      // needed.
      Token name = current_;
      if (!advance(error)) return false;
      if (!expectPunct(":", "after the definition name \"" + name.text + "\"", error)) {
        return false;
      }
      Node node;
      if (!parseTypedTile(node, error)) return false;
      // Tested after the body was read, so a syntax error inside the second definition is reported
      // first. The line given is that of the second definition.
      if (file.definitions.count(name.text) != 0) {
        error = {name.line, "\"" + name.text + "\" is defined twice"};
        return false;
      }
      file.definitions.emplace(name.text, std::move(node));
      // A semicolon after the closing brace is accepted but not required.
      if (isPunct(";") && !advance(error)) return false;
    }
    return true;
  }

 private:
  bool advance(ParseError& error) { return lexer_.next(current_, error); }
  // The kind is compared too, so a string holding ";" does not pass for the punctuation mark.
  bool isPunct(const char* text) const {
    return current_.kind == TokenKind::kPunct && current_.text == text;
  }
  bool expectPunct(const char* text, const std::string& where, ParseError& error) {
    if (!isPunct(text)) {
      error = {current_.line,
               std::string("expected '") + text + "' " + where + ", found " + quoted(current_)};
      return false;
    }
    return advance(error);
  }

  // TYPE { body } with the ':' already taken.
  bool parseTypedTile(Node& node, ParseError& error) {
    if (current_.kind != TokenKind::kName) {
      error = {current_.line, "expected a tile type after ':', found " + quoted(current_)};
      return false;
    }
    node.type = current_.text;
    node.line = current_.line;
    if (!advance(error)) return false;
    if (!expectPunct("{", "after the tile type \"" + node.type + "\"", error)) return false;
    return parseBody(node, error);
  }

  // Starts behind the opening brace and takes the closing one. An entry that begins with a name is
  // told apart by the token after it: '=' makes an attribute, ';' a reference to a definition, ':'
  // a tile written out in place.
  bool parseBody(Node& node, ParseError& error) {
    while (!isPunct("}")) {
      if (current_.kind == TokenKind::kEnd) {
        error = {current_.line, "'}' missing for the tile \"" + node.type + "\" of line " +
                                    std::to_string(node.line)};
        return false;
      }
      if (isPunct(":")) {
        if (!advance(error)) return false;
        Node child;
        if (!parseTypedTile(child, error)) return false;
        node.children.push_back(std::move(child));
        if (isPunct(";") && !advance(error)) return false;
        continue;
      }
      if (current_.kind != TokenKind::kName) {
        error = {current_.line, "expected an attribute or a tile, found " + quoted(current_)};
        return false;
      }
      Token name = current_;
      if (!advance(error)) return false;
      if (isPunct("=")) {
        if (!advance(error)) return false;
        if (current_.kind != TokenKind::kString && current_.kind != TokenKind::kNumber &&
            current_.kind != TokenKind::kName) {
          error = {current_.line,
                   "expected a value for \"" + name.text + "\", found " + quoted(current_)};
          return false;
        }
        // Only the text is kept, not the kind of token, so true and "true" become the same value.
        // A repeated attribute is stored again, and the later one wins in resolve.
        node.attributes.emplace_back(name.text, current_.text);
        if (!advance(error)) return false;
        if (!expectPunct(";", "after the value of \"" + name.text + "\"", error)) return false;
      } else if (isPunct(";")) {
        // A tile given by the name of a definition: "ok_cancel;".
        Node child;
        // This node has only a type and a line. Its attributes and children come from the
        // definition when resolve expands it.
        child.type = name.text;
        child.line = name.line;
        node.children.push_back(std::move(child));
        if (!advance(error)) return false;
      } else if (isPunct(":")) {
        // A named tile inside a body; the name is not needed here.
        if (!advance(error)) return false;
        Node child;
        if (!parseTypedTile(child, error)) return false;
        node.children.push_back(std::move(child));
        if (isPunct(";") && !advance(error)) return false;
      } else {
        error = {current_.line,
                 "expected '=' or ';' after \"" + name.text + "\", found " + quoted(current_)};
        return false;
      }
    }
    return advance(error);
  }

  Lexer lexer_;
  Token current_;
};

// Parsed once, at the first lookup that the file itself cannot answer, and shared by all files
// after that.
const File& baseFile() {
  static const File base = [] {
    File file;
    file.name = "base.dcl";
    ParseError error{0, ""};
    Parser parser(kBaseDefinitions);
    parser.parseFile(file, error);
    return file;
  }();
  return base;
}

// The file's own definitions come before the predefined ones, even inside the latter: if a file
// defines ok_button, the predefined ok_cancel is built with the file's button. The pointer refers
// into the file or the shared base, so it must not outlive the file.
const Node* findDefinition(const File& file, const std::string& name) {
  auto found = file.definitions.find(name);
  if (found != file.definitions.end()) return &found->second;
  const File& base = baseFile();
  found = base.definitions.find(name);
  return found != base.definitions.end() ? &found->second : nullptr;
}

// The built-in kind a type comes down to, or an error.
bool checkType(const File& file, const std::string& type, int line, ParseError& error) {
  // Without this set a circle would loop forever. For a : b and b : a, the walk from a visits a,
  // then b, then meets a again and fails.
  std::set<std::string> seen;
  std::string current = type;
  while (builtInKinds().count(current) == 0) {
    if (!seen.insert(current).second) {
      error = {line, "the definitions of \"" + type + "\" derive from each other in a circle"};
      return false;
    }
    const Node* definition = findDefinition(file, current);
    if (definition == nullptr) {
      error = {line, "unknown tile type \"" + current + "\""};
      return false;
    }
    current = definition->type;
  }
  return true;
}

// Checks that a tile can be built: its type and those of everything it
// contains come down to built-in kinds, and no definition contains itself.
bool checkNode(const File& file, const Node& node, std::vector<std::string>& expanding,
               ParseError& error) {
  // Must come first: the loop below uses findDefinition's result untested and ends only if the
  // chain reaches a built-in kind.
  if (!checkType(file, node.type, node.line, error)) return false;
  std::size_t depth = expanding.size();
  bool fine = true;
  // Follows the chain of types and checks the children each definition brings along. The names
  // stay in expanding meanwhile, so box : row { : box { } } is caught when the child's type meets
  // the "box" already listed.
  for (std::string type = node.type; fine && builtInKinds().count(type) == 0;) {
    for (const std::string& open : expanding) {
      if (open == type) {
        error = {node.line, "the tile \"" + type + "\" contains itself"};
        fine = false;
      }
    }
    if (!fine) break;
    expanding.push_back(type);
    const Node* definition = findDefinition(file, type);
    for (const Node& child : definition->children) {
      if (!checkNode(file, child, expanding, error)) {
        fine = false;
        break;
      }
    }
    type = definition->type;
  }
  // Takes off the names added here before the tile's own children are checked, since those do not
  // lie inside its type's definitions. It also lets siblings use the same definition twice.
  expanding.resize(depth);
  if (!fine) return false;
  for (const Node& child : node.children) {
    if (!checkNode(file, child, expanding, error)) return false;
  }
  return true;
}

// Needs a type that passed checkType; otherwise the lookup may give null or the loop may not end.
std::string builtInKind(const File& file, std::string type) {
  while (builtInKinds().count(type) == 0) type = findDefinition(file, type)->type;
  return type;
}

// Builds the type's definition first and lays the node's own parts over it. For : ok_button {
// is_cancel = true; } the inner call gives a button with key "accept", label "OK" and is_default
// "true", and is_cancel is then added. An attribute of the same name is replaced, while children
// are appended after the inherited ones.
Tile resolve(const File& file, const Node& node) {
  Tile tile;
  if (builtInKinds().count(node.type) != 0) {
    tile.kind = node.type;
  } else {
    tile = resolve(file, *findDefinition(file, node.type));
  }
  for (const auto& [key, value] : node.attributes) tile.attributes[key] = value;
  for (const Node& child : node.children) tile.children.push_back(resolve(file, child));
  return tile;
}

}  // namespace

// On failure returns nothing and, if error is given, sets it to "name:line: problem". On success
// error is left as it was.
std::optional<File> parse(std::string_view text, const std::string& name, std::string* error) {
  std::string utf8;
  if (isValidUtf8(text)) {
    utf8 = std::string(text);
  } else {
    // Converting before reading matters for strings: in code page 932 the second byte of a
    // character can be 0x5C, which the lexer would take for a backslash.
    utf8 = text::cp932ToUtf8(text);
  }
  // A byte order mark is no part of DCL and would otherwise stand before the first definition
  // name.
  if (utf8.size() >= 3 && utf8.compare(0, 3, "\xEF\xBB\xBF") == 0) utf8.erase(0, 3);
  File file;
  file.name = name;
  ParseError failure{0, ""};
  Parser parser(utf8);
  bool parsed = parser.parseFile(file, failure);
  if (parsed) {
    for (const auto& [definitionName, node] : file.definitions) {
      // Starts with the definition's own name, so that a body using that very definition is found
      // at once. Definitions that no dialog uses are checked as well.
      std::vector<std::string> expanding{definitionName};
      if (!checkNode(file, node, expanding, failure)) {
        parsed = false;
        break;
      }
    }
  }
  if (!parsed) {
    if (error != nullptr)
      *error = name + ":" + std::to_string(failure.line) + ": " + failure.problem;
    return std::nullopt;
  }
  return file;
}

// Expects a file that parse returned. Looks only among the file's own definitions, and gives
// nothing both for an unknown name and for a tile that is not a dialog. A dialog may derive from
// another definition, as long as the chain ends at "dialog".
std::optional<Tile> instantiateDialog(const File& file, const std::string& name) {
  auto found = file.definitions.find(name);
  if (found == file.definitions.end()) return std::nullopt;
  if (builtInKind(file, found->second.type) != "dialog") return std::nullopt;
  Tile tile = resolve(file, found->second);
  return tile;
}

// Null means the attribute is absent, which differs from an empty value. The pointer refers into
// this tile and is good only while the tile keeps that attribute.
const std::string* Tile::attribute(const std::string& key) const {
  auto found = attributes.find(key);
  return found == attributes.end() ? nullptr : &found->second;
}

// Only the exact text "true" counts; "TRUE", "1" and a missing attribute all give false.
bool Tile::flag(const std::string& key) const {
  const std::string* value = attribute(key);
  return value != nullptr && *value == "true";
}

// This and the two tests below compare built-in kinds, so they need a resolved tile's kind:
// "ok_button" as written in a file is not a button to them, but its kind "button" is.
bool takesValue(const std::string& kind) {
  return kind == "edit_box" || kind == "list_box" || kind == "popup_list" || kind == "toggle" ||
         kind == "radio_button" || kind == "slider";
}

bool isButton(const std::string& kind) { return kind == "button" || kind == "image_button"; }

// Both of these kinds also pass takesValue.
bool isList(const std::string& kind) { return kind == "list_box" || kind == "popup_list"; }

}  // namespace host::dcl

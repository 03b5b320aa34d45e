// JSON as the browser page and the server exchange it: a writer that builds
// the host's messages into a string, and a strict reader for the small
// request bodies the page posts. Strings are UTF-8 on both sides; the writer
// replaces bytes that are not UTF-8 with U+FFFD so its output is always
// valid JSON.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::web {

// Appends JSON to a string. The caller writes keys and values in order;
// commas are placed by the writer.
class JsonWriter {
 public:
  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  JsonWriter& key(std::string_view name);
  JsonWriter& string(std::string_view utf8);
  // Finite numbers in their shortest form that reads back the same; NaN and
  // infinities (which JSON cannot hold) as null.
  JsonWriter& number(double value);
  JsonWriter& integer(long long value);
  JsonWriter& boolean(bool value);
  JsonWriter& null();
  // Already-formed JSON, inserted as one value.
  JsonWriter& raw(std::string_view json);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void separate();
  std::string out_;
  std::vector<bool> first_;  // per open container: nothing written in it yet
  bool afterKey_ = false;
};

// A JSON string's body, escaped (without the quotes).
void appendJsonEscaped(std::string& out, std::string_view utf8);

// A value read from a request body.
struct JsonValue {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  Type type = Type::kNull;
  bool boolean = false;
  double number = 0.0;
  std::string string;
  std::vector<JsonValue> array;
  std::map<std::string, JsonValue> object;

  // The member `name` of an object, or nullptr.
  const JsonValue* find(const std::string& name) const;
};

// Reads one JSON value (surrounding white space allowed). nullopt and a
// message naming the byte offset in *error for anything else: bad syntax,
// strings that are not UTF-8, duplicate keys, nesting deeper than maxDepth.
std::optional<JsonValue> parseJson(std::string_view text, std::string* error, int maxDepth = 16);

}  // namespace host::web

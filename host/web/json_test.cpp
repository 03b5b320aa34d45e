// JSON: what the writer produces from the host's texts (always valid JSON,
// even from bytes that are not UTF-8), and what the reader refuses in the
// bodies the page posts.
#include "host/web/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using host::web::JsonValue;
using host::web::JsonWriter;
using host::web::parseJson;

TEST(JsonWriter, EscapesWhatJsonAndScriptElementsNeedAndReplacesBytesThatAreNotUtf8) {
  struct Case {
    std::string text;
    std::string json;
  };
  // The embedded NUL needs an explicit length of 5, because a string built from the bare literal
  // would end at it. The bad-byte rows expect one U+FFFD per byte, not one per broken character.
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"quote \" back \\ slash", "\"quote \\\" back \\\\ slash\""},
      {"line\nfeed\ttab\r", "\"line\\nfeed\\ttab\\r\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"</script>", "\"\\u003c/script>\""},
      {"測点", "\"測点\""},
      {"\x95\x5c", "\"\xEF\xBF\xBD\\\\\""},  // a cp932 pair: lead replaced, 0x5C a backslash
      {"\xE6\xB8", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // a cut three-byte character
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
  };
  // EXPECT rather than ASSERT, so one failing row does not hide the rest.
  for (const Case& c : cases) {
    JsonWriter json;
    json.string(c.text);
    EXPECT_EQ(json.text(), c.json) << c.text;
  }
}

TEST(JsonWriter, PlacesCommasAndWritesNumbersThatReadBackTheSame) {
  JsonWriter json;
  // Puts a comma decision at each kind of place: inside an array, after a closed container, after
  // an empty one, and after a null that stands for NaN. The -0.0 must come out as plain 0.
  json.beginObject()
      .key("a")
      .beginArray()
      .number(0.1)
      .number(-0.0)
      .number(47500)
      .number(1e300)
      .endArray()
      .key("b")
      .beginObject()
      .endObject()
      .key("c")
      .number(std::numeric_limits<double>::quiet_NaN())
      .key("d")
      .boolean(false)
      .key("e")
      .null()
      .key("f")
      .raw("[1]")
      .endObject();
  EXPECT_EQ(json.text(),
            "{\"a\":[0.1,0,47500,1e+300],\"b\":{},\"c\":null,\"d\":false,\"e\":null,\"f\":[1]}");
  std::string error;
  // Checks only that the reader accepts the writer's output; the values are not compared.
  EXPECT_TRUE(parseJson(json.text(), &error)) << error;
}

TEST(JsonReader, ReadsTheAnswersThePagePosts) {
  std::string error;
  auto value = parseJson(R"( {"prompt": 12, "lines": ["Place=4", "accept"],
                               "click": {"x": -1.5e3, "y": 0, "radius": 0.25}, "u": "\u6e2c\ud83d\ude00"} )",
                         &error);
  // Must stop the test on failure, since the lines below dereference the value.
  ASSERT_TRUE(value) << error;
  EXPECT_EQ(value->find("prompt")->number, 12);
  // Also an ASSERT, because the next line indexes element 1.
  ASSERT_EQ(value->find("lines")->array.size(), 2u);
  EXPECT_EQ(value->find("lines")->array[1].string, "accept");
  EXPECT_EQ(value->find("click")->find("x")->number, -1500);
  EXPECT_EQ(value->find("u")->string, "測\xF0\x9F\x98\x80");
  EXPECT_EQ(value->find("missing"), nullptr);
}

TEST(JsonReader, RefusesMalformedBodiesNamingWhere) {
  struct Case {
    std::string text;
    std::string problem;
  };
  // Offsets count from 0 and name the byte where reading stopped: in "[1,2" that is 4, the end of
  // the text. Rows without an offset pin the message alone. The 40 brackets exceed the default
  // depth of 16.
  const Case cases[] = {
      {"", "value expected at byte 0"},
      {"{\"a\":1,}", "member name expected at byte 7"},
      {"{\"a\":1 \"b\":2}", "',' or '}' expected at byte 7"},
      {"{\"a\":1,\"a\":2}", "duplicate member name"},
      {"[1,2", "',' or ']' expected at byte 4"},
      {"\"open", "unterminated string"},
      {"\"a\nb\"", "control character in a string"},
      {"\"\\x\"", "unknown escape"},
      {"\"\\ud800\"", "high surrogate without its pair"},
      {"\"\\udc00\"", "lone low surrogate"},
      {"\"\xff\"", "string is not UTF-8"},
      {"01", "text after the value at byte 1"},
      {"1.", "digits expected after '.'"},
      {"1e999", "number out of range"},
      {"tru", "unknown word"},
      {"{} {}", "text after the value at byte 3"},
      {std::string(40, '[') + std::string(40, ']'), "nested too deep"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parseJson(c.text, &error)) << c.text;
    // A substring match, so a row may leave out the offset.
    EXPECT_NE(error.find(c.problem), std::string::npos) << c.text << " -> " << error;
  }
}

}  // namespace

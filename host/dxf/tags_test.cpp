// The tag loader and the number readers: what counts as a group code, a
// value, a number and a handle.
#include <gtest/gtest.h>

#include "host/dxf/tags.h"

namespace {

using host::dxf::Tag;
using host::dxf::TagReader;

TEST(DxfTags, CodesValuesOffsetsAndLines) {
  // Right-aligned, plain, tab-padded and CRLF code lines; an empty value
  // and a value with spaces kept; a four-digit XDATA code.
  const std::string bytes = "  0\nSECTION\n2\r\nENTITIES\r\n\t 8 \n\n1071\n  12 \n";
  TagReader reader(bytes);
  struct Expected {
    int code;
    std::string value;
    std::size_t line;
  };
  // Line numbers go up by two per tag, whatever the line ends. The code line of the third tag
  // starts with a tab, which the fast scan does not skip, so that row also exercises the careful
  // parse.
  const Expected expected[] = {
      {0, "SECTION", 1}, {2, "ENTITIES", 3}, {8, "", 5}, {1071, "  12 ", 7}};
  Tag tag;
  for (const Expected& e : expected) {
    ASSERT_TRUE(reader.next(tag)) << reader.error();
    EXPECT_EQ(tag.code, e.code);
    EXPECT_EQ(tag.value, e.value);
    EXPECT_EQ(tag.line, e.line);
    // valueOffset must point at the value in the original buffer, since a caller that splices
    // bytes relies on it.
    EXPECT_EQ(bytes.substr(tag.valueOffset, tag.value.size()), e.value);
  }
  EXPECT_FALSE(reader.next(tag));
  // False with an empty error is the normal end of the input; a malformed tag also returns false
  // but leaves a message.
  EXPECT_TRUE(reader.error().empty());
  EXPECT_TRUE(reader.atEnd());
}

TEST(DxfTags, MalformedCodeLinesNameTheirLine) {
  const char* const cases[] = {"  0\nSECTION\nabc\nx\n", "  0\nSECTION\n-1\nx\n",
                               "  0\nSECTION\n10000\nx\n", "  0\nSECTION\n1 2\nx\n",
                               "  0\nSECTION\n\nx\n"};
  for (const char* bytes : cases) {
    SCOPED_TRACE(bytes);
    TagReader reader(bytes);
    Tag tag;
    ASSERT_TRUE(reader.next(tag));
    EXPECT_FALSE(reader.next(tag));
    EXPECT_EQ(reader.errorLine(), 3u);
    // rfind with position 0 can match only at the start, so this checks how the message begins and
    // leaves its quoted tail free.
    EXPECT_EQ(reader.error().rfind("line 3: group code is not a number", 0), 0u) << reader.error();
  }
}

TEST(DxfTags, NumbersAsDxfWritesThem) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"0", 0.0},
      {"-12.5", -12.5},
      {"  3.25  ", 3.25},
      {"+7", 7.0},
      {"1e3", 1000.0},
      {"-1.5E-2", -0.015},
      {".5", 0.5},
      {"5.", 5.0},
      {"0,5", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"1.2.3", std::nullopt},
      {"12abc", std::nullopt},
      {"-", std::nullopt},
      {".", std::nullopt},
  };
  // Compares optionals, so a refused text must give nullopt and not merely 0. The doubles are
  // compared exactly, as both sides are the double nearest to the same decimal.
  for (const Case& c : cases) EXPECT_EQ(host::dxf::parseDouble(c.text), c.value) << c.text;
  EXPECT_EQ(host::dxf::parseInteger(" 42"), 42);
  EXPECT_EQ(host::dxf::parseInteger("-3"), -3);
  EXPECT_EQ(host::dxf::parseInteger("1.0"), 1);  // some writers put integers as reals
  // The fallback to reals takes whole values only; a fraction is refused, not rounded.
  EXPECT_EQ(host::dxf::parseInteger("1.5"), std::nullopt);
  EXPECT_EQ(host::dxf::parseInteger("x"), std::nullopt);
}

TEST(DxfTags, Handles) {
  EXPECT_EQ(host::dxf::parseHandle("1F"), 0x1Fu);
  EXPECT_EQ(host::dxf::parseHandle(" a0 "), 0xA0u);
  // The largest handle, all 64 bits set; the next value up needs a seventeenth digit.
  EXPECT_EQ(host::dxf::parseHandle("FFFFFFFFFFFFFFFF"), 0xFFFFFFFFFFFFFFFFu);
  EXPECT_EQ(host::dxf::parseHandle("10000000000000000"), std::nullopt);  // 17 digits
  EXPECT_EQ(host::dxf::parseHandle(""), std::nullopt);
  // Starts with a valid hexadecimal digit, B, so it is refused only because the parser stops at
  // the O before the end of the text.
  EXPECT_EQ(host::dxf::parseHandle("BOXBLANK"), std::nullopt);
}

}  // namespace

/*
 * Checks the drawing text conversions against literal byte strings, with separate tests for page
 * names, the two code page directions, backslash escapes and carets. Expected UTF-8 is spelled in
 * hex escapes, so the results do not depend on the encoding of the source.
 */
#include "host/text/drawing_text.h"

#include <gtest/gtest.h>

namespace host::text {
namespace {

TEST(DrawingCodePage, NamesMapToIconvPagesInAnyCase) {
  struct Case {
    const char* dwg;
    const char* iconv;
  };
  const Case cases[] = {
      {"ANSI_932", "CP932"}, {"dos932", "CP932"},      {"ansi_1252", "CP1252"},
      {"", "CP1252"},        {"UNDEFINED", "CP1252"},  {"ASCII", "CP1252"},
      {"DOS850", "CP850"},   {"ANSI_1251 ", "CP1251"},
  };
  for (const Case& c : cases) {
    // Stops the test at an unknown name and prints it, before the string comparison is given a
    // null pointer.
    ASSERT_NE(iconvNameForDrawingCodePage(c.dwg), nullptr) << c.dwg;
    EXPECT_STREQ(iconvNameForDrawingCodePage(c.dwg), c.iconv) << c.dwg;
  }
  EXPECT_EQ(iconvNameForDrawingCodePage("ANSI_99999"), nullptr);
  EXPECT_EQ(iconvNameForDrawingCodePage("KLINGON"), nullptr);
}

TEST(DrawingText, LossyConversionKeepsWhatItCan) {
  EXPECT_EQ(toUtf8Lossy("caf\xe9", "CP1252"), "caf\xc3\xa9");
  // The literals are split because a 'b' right after \x81 or \xbd would be read as a further hex
  // digit.
  EXPECT_EQ(toUtf8Lossy("a\x81"
                        "b",
                        "CP1252"),
            "a\xef\xbf\xbd"
            "b");  // 0x81 is undefined
  EXPECT_EQ(toUtf8Lossy("\x91\xaa\x93\x5f", "CP932"), "\xe6\xb8\xac\xe7\x82\xb9");
  EXPECT_EQ(toUtf8Lossy("ok\xe6\xb8\xac", "UTF-8"), "ok\xe6\xb8\xac");
  // 0xE6 announces three bytes but two are there; each is replaced on its own, hence two U+FFFD.
  EXPECT_EQ(toUtf8Lossy("x\xe6\xb8", "UTF-8"), "x\xef\xbf\xbd\xef\xbf\xbd");  // cut sequence
}

TEST(DrawingText, EncodingEscapesWhatTheCodePageLacks) {
  // 測点 has no cp1252 bytes; é has.
  EXPECT_EQ(fromUtf8Escaped("\xe6\xb8\xac\xc3\xa9", "CP1252"), "\\U+6E2C\xe9");
  // The mirror of the case above: this page has 測 as 0x91 0xAA but lacks é.
  EXPECT_EQ(fromUtf8Escaped("\xe6\xb8\xac\xc3\xa9", "CP932"), "\x91\xaa\\U+00E9");
  EXPECT_EQ(fromUtf8Escaped("\xe6\xb8\xac\xc3\xa9", "UTF-8"), "\xe6\xb8\xac\xc3\xa9");
  EXPECT_EQ(fromUtf8Escaped("A\xe6\xb8\xac", nullptr), "A\\U+6E2C");
  EXPECT_EQ(fromUtf8Escaped("\xf0\x9f\x98\x80", "CP1252"), "\\U+D83D\\U+DE00");
}

TEST(DrawingText, EscapesDecodeAndMalformedOnesStay) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"\\U+6E2C\\U+70B9", "\xe6\xb8\xac\xe7\x82\xb9"},
      {"\\u+00e9", "\xc3\xa9"},
      {"\\U+D83D\\U+DE00", "\xf0\x9f\x98\x80"},
      {"\\M+1955C", "\xe8\xa1\xa8"},  // 表 as code page 932 bytes 0x95 0x5C
      {"\\U+12", "\\U+12"},
      {"\\U+ZZZZ", "\\U+ZZZZ"},
      {"\\U+D83D alone", "\\U+D83D alone"},
      {"C:\\path", "C:\\path"},
      {"\\M+9ABCD", "\\M+9ABCD"},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeDrawingEscapes(c.in), c.out) << c.in;
}

TEST(DrawingText, CaretsRoundTripControlCharactersAndCarets) {
  EXPECT_EQ(decodeCarets("a^Jb^ c^I"), "a\nb^c\t");
  EXPECT_EQ(decodeCarets("x^"), "x^");
  EXPECT_EQ(decodeCarets("2^3"), "2^3");  // not a caret form
  EXPECT_EQ(encodeCarets("a\nb^c\r"), "a^Jb^ c^M");
  // The space that follows the caret in the input must survive: it is encoded as a caret and two
  // spaces, and decoding takes away just one.
  EXPECT_EQ(decodeCarets(encodeCarets("line\r\nbreak ^ caret")), "line\r\nbreak ^ caret");
}

}  // namespace
}  // namespace host::text

#include "host/text/codepage.h"

#include <gtest/gtest.h>

namespace host::text {
namespace {

// 測点 in code page 932 and UTF-8; 表 has 0x5C as its trail byte.
constexpr char kSokutenCp932[] = "\x91\xaa\x93\x5f";
constexpr char kSokutenUtf8[] = "\xe6\xb8\xac\xe7\x82\xb9";
constexpr char kHyouCp932[] = "\x95\x5c";
constexpr char kHyouUtf8[] = "\xe8\xa1\xa8";

TEST(Cp932, RoundTripsJapaneseAsciiAndHalfWidthKana) {
  struct Case {
    std::string cp932;
    std::string utf8;
  };
  const Case cases[] = {
      {"", ""},
      {"NO.1+20.000", "NO.1+20.000"},
      {kSokutenCp932, kSokutenUtf8},
      {std::string(kHyouCp932) + "\\", std::string(kHyouUtf8) + "\\"},
      {"\xb1\xb2", "\xef\xbd\xb1\xef\xbd\xb2"},  // ｱｲ half-width katakana
      {std::string("A") + kSokutenCp932 + "-1", std::string("A") + kSokutenUtf8 + "-1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp932ToUtf8(c.cp932), c.utf8) << c.utf8;
    EXPECT_EQ(utf8ToCp932(c.utf8), c.cp932) << c.utf8;
  }
}

TEST(Cp932, InvalidBytesBecomeReplacementCharacters) {
  // 0x80 and 0xA0 are undefined; a lead byte at the end has no trail.
  EXPECT_EQ(cp932ToUtf8("a\x80"
                        "b"),
            "a\xef\xbf\xbd"
            "b");
  EXPECT_EQ(cp932ToUtf8("a\xa0"), "a\xef\xbf\xbd");
  EXPECT_EQ(cp932ToUtf8(std::string("x") + "\x91"), "x\xef\xbf\xbd");
}

TEST(Cp932, CharactersWithoutCp932FormBecomeUppercaseEscapes) {
  EXPECT_EQ(utf8ToCp932("\xc3\xa9"), "\\U+00E9");  // é
  EXPECT_EQ(utf8ToCp932("a\xea\xb0\x80"
                        "b"),
            "a\\U+AC00b");                                         // 가
  EXPECT_EQ(utf8ToCp932("\xf0\x9f\x98\x80"), "\\U+D83D\\U+DE00");  // emoji: a surrogate pair
  EXPECT_EQ(utf8ToCp932(std::string(kSokutenUtf8) + "\xc3\xa9"),
            std::string(kSokutenCp932) + "\\U+00E9");
  EXPECT_EQ(utf8ToCp932("\xff"), "\\U+FFFD");  // not UTF-8 at all
}

TEST(Cp932, LeadBytes) {
  EXPECT_TRUE(isCp932LeadByte(0x81));
  EXPECT_TRUE(isCp932LeadByte(0x9F));
  EXPECT_TRUE(isCp932LeadByte(0xE0));
  EXPECT_TRUE(isCp932LeadByte(0xFC));
  EXPECT_FALSE(isCp932LeadByte(0x5C));
  EXPECT_FALSE(isCp932LeadByte(0xA1));  // half-width kana are single bytes
  EXPECT_FALSE(isCp932LeadByte(0x80));
  EXPECT_FALSE(isCp932LeadByte(0xFD));
}

TEST(Cp932, CaseInsensitiveCompareLeavesTrailBytesAlone) {
  EXPECT_TRUE(equalsIgnoreAsciiCaseCp932("Center", "CENTER"));
  EXPECT_FALSE(equalsIgnoreAsciiCaseCp932("Center", "Centre"));
  // ハ is 0x83 0x6E and ク is 0x83 0x4E: trail bytes 'n' and 'N' must not fold.
  EXPECT_FALSE(equalsIgnoreAsciiCaseCp932("\x83\x6e", "\x83\x4e"));
  EXPECT_TRUE(equalsIgnoreAsciiCaseCp932(std::string("a") + kSokutenCp932,
                                         std::string("A") + kSokutenCp932));
  EXPECT_FALSE(equalsIgnoreAsciiCaseCp932("ab", "abc"));
}

TEST(Iconv, SingleBytePagesAndUnknownNames) {
  EXPECT_EQ(toUtf8("\xe9", "CP1252"), std::optional<std::string>("\xc3\xa9"));
  EXPECT_EQ(fromUtf8("\xc3\xa9", "CP1252"), std::optional<std::string>("\xe9"));
  EXPECT_EQ(fromUtf8(kSokutenUtf8, "CP1252"), std::nullopt);
  EXPECT_EQ(toUtf8("abc", "NO-SUCH-PAGE"), std::nullopt);
  EXPECT_EQ(fromUtf8("abc", "NO-SUCH-PAGE"), std::nullopt);
}

}  // namespace
}  // namespace host::text

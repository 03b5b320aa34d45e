// The code-page check judges only the lines that hold a non-ASCII byte, by
// table look-ups, on several threads: its answer must be that of converting
// each such line through iconv on its own, which is what it replaced. The
// plain check below is that conversion, line by line; the fast one is
// compared with it on crafted lines, on generated drawings of mixed text,
// on every sample drawing, for the code pages drawings declare and thread
// counts of 1 to 7.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/dxf/encoding.h"
#include "host/text/codepage.h"
#include "host/text/unicode.h"
#include "tests/support/sample_drawings.h"
#include "tests/support/whole_file.h"

namespace host::dxf {
namespace {

bool plainUtf8(std::string_view text, bool& multibyte) {
  while (!text.empty()) {
    std::uint32_t code = 0;
    const std::size_t length = text::decodeUtf8(text, code);
    if (length == 0) return false;
    if (length > 1) multibyte = true;
    text.remove_prefix(length);
  }
  return true;
}

// Each non-ASCII line converted through iconv on its own.
EncodingFit plainCheck(std::string_view bytes, std::size_t from, const char* declared) {
  EncodingFit fit;
  fit.allUtf8 = fit.allCp932 = true;
  bool declaredOk = true;
  std::size_t line = 1;
  std::size_t at = std::min(from, bytes.size());
  while (at <= bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view text = bytes.substr(at, end - at);
    if (!text::isAscii(text)) {
      if (!fit.anyNonAscii) fit.firstNonAsciiLine = line;
      fit.anyNonAscii = true;
      bool multibyte = false;
      const bool utf8 = plainUtf8(text, multibyte);
      fit.allUtf8 = fit.allUtf8 && utf8;
      fit.anyUtf8Multibyte = fit.anyUtf8Multibyte || multibyte;
      bool doubleByte = false;
      const bool cp932 =
          isWellFormedCp932(text, &doubleByte) && text::toUtf8(text, "CP932").has_value();
      if (fit.allCp932) fit.anyCp932DoubleByte = fit.anyCp932DoubleByte || doubleByte;
      fit.allCp932 = fit.allCp932 && cp932;
      if (declaredOk && declared != nullptr) {
        const std::string name = declared;
        declaredOk = name == "UTF-8"   ? utf8
                     : name == "CP932" ? cp932
                                       : text::toUtf8(text, declared).has_value();
        if (!declaredOk) fit.firstBadLine = line;
      }
    }
    if (end == bytes.size()) break;
    at = end + 1;
    ++line;
  }
  if (!fit.anyNonAscii) fit.allUtf8 = fit.allCp932 = false;
  return fit;
}

std::string describe(const EncodingFit& fit) {
  std::ostringstream out;
  out << "nonAscii " << fit.anyNonAscii << " first " << fit.firstNonAsciiLine << " bad "
      << fit.firstBadLine << " utf8 " << fit.allUtf8 << "/" << fit.anyUtf8Multibyte << " cp932 "
      << fit.allCp932 << "/" << fit.anyCp932DoubleByte;
  return out.str();
}

const char* const kDeclared[] = {"UTF-8",  "CP932",     "CP1252", "CP1251",     "CP874",
                                 "CP936",  "CP949",     "CP950",  "JOHAB",      "BIG5",
                                 "GB2312", "MACINTOSH", "CP864",  "ISO-8859-7", "NO-SUCH-CODE-PAGE",
                                 nullptr};

void expectSameAsPlain(const std::string& bytes, const std::string& what, std::size_t from = 0,
                       std::initializer_list<unsigned> threadCounts = {1u, 3u}) {
  for (const char* declared : kDeclared) {
    const std::string expected = describe(plainCheck(bytes, from, declared));
    for (const unsigned threads : threadCounts) {
      EXPECT_EQ(describe(checkEncoding(bytes, from, declared, threads)), expected)
          << what << ", declared " << (declared != nullptr ? declared : "(none)") << ", " << threads
          << " threads";
    }
  }
}

TEST(EncodingCheck, CraftedLinesAsIconvJudgesThem) {
  // 表 is 0x95 0x5C (a backslash as trail byte), 測点 0x91 0xAA 0x93 0x5F;
  // 0x85 0x40 and 0xEB 0x40 are structurally pairs that code page 932 leaves
  // undefined; 0xF0 0x40 is in its user-defined area.
  const std::vector<std::string> lines = {
      "",
      "ASCII only",
      "\x95\x5c",                          // 表
      "\x95\x5c\\n",                       // 表 then an escape-looking backslash
      "\x91\xaa\x93\x5f",                  // 測点
      "\xb1\xb2",                          // half-width katakana
      "\x95",                              // lead byte at the end of the line
      "AB\x93",                            // truncated lead after ASCII
      "\x95\r",                            // lead byte before CR of CR LF
      "\x81\x7f",                          // 0x7F is no trail
      "\x85\x40",                          // undefined pair
      "\xeb\x40",                          // undefined pair
      "\xf0\x40",                          // user-defined area
      "\xfd",                              // no lead in code page 932
      "\x80",                              // neither
      "\xa0",                              // neither
      "\xe6\xb8\xac\xe7\x82\xb9",          // 測点 in UTF-8
      "\xc3\xa9t\xc3\xa9",                 // été in UTF-8
      "\xe6\xb8",                          // truncated UTF-8
      "\xed\xa0\x80",                      // a surrogate in UTF-8
      "\xc0\xaf",                          // overlong UTF-8
      "\xf4\x90\x80\x80",                  // beyond U+10FFFF
      "\xe9t\xe9",                         // été in code page 1252
      "\x81",                              // undefined in code page 1252
      "\x8f\xa1\xa1",                      // three bytes
      "\xa4\x40\xa4\x41",                  // Big5 pairs
      "\xb0\xa1",                          // GB2312 / UHC pair
      "\x88\x61",                          // a Johab pair
      std::string("\x1a\x00\x95\x5c", 4),  // control bytes (a NUL too) before a pair
  };
  for (const std::string& line : lines) {
    // Alone, between ASCII lines, with CR LF, at the end without a newline,
    // and after a byte order mark.
    expectSameAsPlain(line, "line '" + line + "'", 0, {1u});
    expectSameAsPlain("  0\nSECTION\n  1\n" + line + "\n  0\nEOF\n", "inside '" + line + "'", 0,
                      {1u, 3u});
    expectSameAsPlain("  0\r\nTEXT\r\n  1\r\n" + line + "\r\n  0\r\nEOF\r\n",
                      "CR LF '" + line + "'", 0, {1u});
    expectSameAsPlain("  1\nok\n  1\n" + line, "last '" + line + "'", 0, {1u});
    expectSameAsPlain("\xef\xbb\xbf  1\n" + line + "\n", "after BOM '" + line + "'", 3, {1u});
  }
}

// Drawings of many lines: ASCII, code page 932 text (some with 0x5C trail
// bytes), UTF-8 text, and now and then a stray byte, in mixtures where one
// kind stays clean so that each verdict is sometimes true. The pieces of
// the threaded check fall anywhere, inside long lines too.
TEST(EncodingCheck, GeneratedDrawingsAsIconvJudgesThem) {
  std::mt19937 engine(23);
  const auto random = [&engine] { return static_cast<std::size_t>(engine()); };
  const std::vector<std::string> cp932 = {"\x91\xaa\x93\x5f", "\x95\x5c", "\x93\xb9\x98\x48",
                                          "\xb1\xb2",         "\x83\x5c", "\x8f\x5c"};
  const std::vector<std::string> utf8 = {"\xe6\xb8\xac\xe7\x82\xb9", "\xe8\xa1\xa8", "\xc3\xa9",
                                         "\xf0\x9f\x98\x80"};
  for (int drawing = 0; drawing < 24; ++drawing) {
    const int mixture =
        drawing % 4;  // 0: 932 only, 1: UTF-8 only, 2: both, 3: both and stray bytes
    std::string bytes;
    const std::size_t lines = 20 + random() % 400;
    for (std::size_t i = 0; i < lines; ++i) {
      const std::size_t kind = random() % 10;
      if (kind < 6) {
        bytes += i % 2 == 0 ? "  8" : "LAYER-" + std::to_string(random() % 1000);
      } else if (kind < 8 && mixture != 1) {
        for (std::size_t n = random() % 5 + 1; n > 0; --n)
          bytes += cp932[random() % cp932.size()] + "x";
      } else if (mixture != 0) {
        for (std::size_t n = random() % 5 + 1; n > 0; --n) bytes += utf8[random() % utf8.size()];
      }
      if (mixture == 3 && random() % 40 == 0) bytes += static_cast<char>(0x80 + random() % 128);
      if (random() % 50 == 0) bytes += std::string(200 + random() % 300, 'a');
      bytes += random() % 8 == 0 ? "\r\n" : "\n";
    }
    expectSameAsPlain(bytes, "generated drawing " + std::to_string(drawing), 0, {1u, 7u});
  }
}

TEST(EncodingCheck, EverySampleAsIconvJudgesIt) {
  TAV_NEEDS_SAMPLE_DRAWINGS();
  const std::string folder = sampletest::samplesDir();
  std::ifstream manifest(folder + "/MANIFEST.tsv");
  std::string line;
  std::getline(manifest, line);  // the column names
  int read = 0;
  int nonAscii = 0;
  while (std::getline(manifest, line)) {
    const std::string name = line.substr(0, line.find('\t'));
    const std::string bytes = tav::testsupport::readFile(folder + "/" + name);
    ASSERT_FALSE(bytes.empty()) << name;
    for (const char* declared : {"UTF-8", "CP932", "CP1252", "CP1251", "CP1256"}) {
      const std::string expected = describe(plainCheck(bytes, 0, declared));
      for (const unsigned threads : {1u, 3u}) {
        EXPECT_EQ(describe(checkEncoding(bytes, 0, declared, threads)), expected)
            << name << ", declared " << declared << ", " << threads << " threads";
      }
    }
    nonAscii += checkEncoding(bytes, 0, "CP1252").anyNonAscii ? 1 : 0;
    ++read;
  }
  EXPECT_GE(read, 45) << "the sample drawings are missing from " << folder;
  EXPECT_GE(nonAscii, 5) << "too few samples with non-ASCII text to compare";
}

}  // namespace
}  // namespace host::dxf

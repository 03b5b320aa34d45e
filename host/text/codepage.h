// The one place where text changes encoding. Module texts and everything
// that crosses the host interface are code page 932 bytes; the terminal,
// script files and file names are UTF-8; DXF files use their own code page
// (or UTF-8 from R2007 on). Code page 932 is multi-byte: a trail byte can be
// 0x5C or an ASCII letter, so such text is never scanned byte by byte.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace host::text {

// Code page 932 to UTF-8. Bytes that are not valid code page 932 become
// U+FFFD.
std::string cp932ToUtf8(std::string_view cp932);

// UTF-8 to code page 932. A character with no code page 932 byte sequence is
// written as the escape \U+XXXX (uppercase hex), as drawings do.
std::string utf8ToCp932(std::string_view utf8);

// True when the byte starts a two-byte code page 932 character.
bool isCp932LeadByte(unsigned char byte);

// Equal up to the letter case of ASCII letters; trail bytes of two-byte
// characters are compared exactly.
bool equalsIgnoreAsciiCaseCp932(std::string_view a, std::string_view b);

// Any iconv code page to UTF-8 and back. nullopt when the code page is unknown
// to iconv or (for fromUtf8) the text has no representation.
std::optional<std::string> toUtf8(std::string_view bytes, const char* iconvName);
std::optional<std::string> fromUtf8(std::string_view utf8, const char* iconvName);

// Whether bytes decode in an iconv code page, as toUtf8 would judge them,
// at the cost of a table look-up per character: iconv is asked once per
// distinct byte and lead/trail pair, and its answers are kept. Made for the
// code pages drawings declare, which are stateless with characters of one
// or two bytes. Each object has its own descriptor: one per thread.
class DecodeCheck {
 public:
  explicit DecodeCheck(const char* iconvName);
  ~DecodeCheck();
  DecodeCheck(const DecodeCheck&) = delete;
  DecodeCheck& operator=(const DecodeCheck&) = delete;

  // True when toUtf8(bytes, iconvName) has a value; false for every
  // non-empty text when iconv does not know the code page.
  bool decodes(std::string_view bytes);

 private:
  enum Answer : unsigned char { kUnknown, kChar, kLead, kBad };
  Answer single(unsigned char byte);
  bool pair(unsigned char lead, unsigned char trail);
  bool asks(const char* bytes, std::size_t size, bool& incomplete);

  void* cd_;  // iconv_t
  Answer singles_[256] = {};
  std::unique_ptr<unsigned char[]> pairs_;  // 256 x 256, made at the first lead byte
};

}  // namespace host::text

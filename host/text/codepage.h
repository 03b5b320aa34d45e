// The one place where text changes encoding. Module texts and everything
// that crosses the host interface are code page 932 bytes; the terminal,
// script files and file names are UTF-8; DXF files use their own code page
// (or UTF-8 from R2007 on). Code page 932 is multi-byte: a trail byte can be
// 0x5C or an ASCII letter, so such text is never scanned byte by byte.
#pragma once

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

}  // namespace host::text

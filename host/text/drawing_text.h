// How drawing files spell text: the code page names of $DWGCODEPAGE, the
// \U+XXXX and \M+nXXXX escapes for characters a file's code page lacks, and
// the caret form of control characters (^J for a line feed, "^ " for a caret).
// The DXF reader and writer use these around the conversions of codepage.h.
#pragma once

#include <string>
#include <string_view>

namespace host::text {

// The iconv name of a $DWGCODEPAGE value, any letter case ("ANSI_932" and
// "dos932" give "CP932", "ANSI_1252" gives "CP1252"); an empty value, "ASCII"
// and "UNDEFINED" mean ANSI_1252. nullptr when the name is unknown.
const char* iconvNameForDrawingCodePage(std::string_view dwgCodePage);

// Bytes of the code page to UTF-8; a byte or sequence without a character
// becomes U+FFFD. "UTF-8" passes valid text through and replaces invalid bytes.
std::string toUtf8Lossy(std::string_view bytes, const char* iconvName);

// UTF-8 to the code page; a character without a byte sequence there becomes
// \U+XXXX (uppercase, surrogate pairs beyond U+FFFF). With a null iconvName
// every non-ASCII character is escaped, which any code page reads correctly.
std::string fromUtf8Escaped(std::string_view utf8, const char* iconvName);

// Replaces \U+XXXX (hex digits in either case, surrogate pairs joined) and
// \M+nXXXX (n = 1: code page 932, 2: 950, 3: 949) by the characters they
// name. Malformed escapes stay as they are.
std::string decodeDrawingEscapes(std::string_view utf8);

// The caret form of control characters: decodeCarets turns ^@..^_ into
// bytes 0..31 and "^ " into '^'; encodeCarets does the reverse, so that a
// value never holds a line break. Both work on UTF-8 text.
std::string decodeCarets(std::string_view utf8);
std::string encodeCarets(std::string_view utf8);

}  // namespace host::text

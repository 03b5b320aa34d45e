// Which code page a drawing's bytes are really in. A drawing declares its
// code page ($DWGCODEPAGE before R2007, UTF-8 from R2007 on), but files
// written by other programs often lie: UTF-8 bytes in an ANSI_932 file,
// code page 932 bytes in an R2018 file, Shift-JIS without any declaration.
// The reader checks the bytes against the declaration once, before any
// string is converted, and says which code page would fit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host::dxf {

// What the non-ASCII lines of the bytes fit.
struct EncodingFit {
  bool anyNonAscii = false;
  std::size_t firstNonAsciiLine = 0;  // 1-based; 0 when all is ASCII
  std::size_t firstBadLine = 0;       // first line that does not decode as declared; 0 when none
  bool allUtf8 = false;               // every non-ASCII line is well-formed UTF-8 ...
  bool anyUtf8Multibyte = false;      // ... with at least one sequence of 2 or more bytes
  bool allCp932 = false;              // every non-ASCII line is well-formed code page 932 ...
  bool anyCp932DoubleByte = false;    // ... with at least one two-byte character
};

// Checks the bytes (from `from`, past a byte order mark) against the iconv
// code page `declared` ("UTF-8", "CP932", "CP1252", ...; nullptr: no
// line is bad). Each line holding a non-ASCII byte is judged whole; the rest is
// only scanned, in one piece per thread of `threads` (the answer is the
// same for any count).
EncodingFit checkEncoding(std::string_view bytes, std::size_t from, const char* declared,
                          unsigned threads = 1);

// Well-formed code page 932: ASCII, half-width katakana (A1-DF) and
// lead/trail pairs (lead 81-9F or E0-FC, trail 40-7E or 80-FC).
bool isWellFormedCp932(std::string_view text, bool* anyDoubleByte = nullptr);

// The iconv name for what --codepage names: "UTF-8", a number ("932"), a
// $DWGCODEPAGE value ("ANSI_932"), or "CP932"; nullptr when unknown.
const char* iconvNameForCodePageOption(const std::string& given);

// How a message names a code page that fits: "UTF-8" or "932 (Shift-JIS)";
// empty when neither fits.
std::string fittingCodePage(const EncodingFit& fit);

}  // namespace host::dxf

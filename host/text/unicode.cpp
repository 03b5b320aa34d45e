/*
 * Converts single characters to and from UTF-8 with bit arithmetic and spells them as UTF-16
 * escapes. decodeUtf8 is strict, while the two append functions check nothing, so their callers
 * must pass valid code points.
 */
#include "host/text/unicode.h"

namespace host::text {

bool isAscii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::size_t decodeUtf8(std::string_view s, std::uint32_t& codePoint) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0;
  const unsigned char b0 = byte(0);
  std::size_t length = 0;
  std::uint32_t cp = 0;
  std::uint32_t minimum = 0;
  if (b0 < 0x80) {
    codePoint = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    // minimum is the smallest value that needs this length. Without it the overlong pair C0 80
    // would decode to 0.
    length = 2, cp = b0 & 0x1Fu, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0Fu, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07u, minimum = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i) & 0x3Fu);
  }
  // Rejects overlong forms, values past the Unicode range and encoded surrogates; codePoint is
  // written only after this test.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  codePoint = cp;
  return length;
}

namespace {
void appendUnitEscape(std::uint32_t unit, std::string& out) {
  static const char kHex[] = "0123456789ABCDEF";
  out += "\\U+";
  // Takes four bits at a time from the top, so small values keep their leading zeros: 0xE9 gives
  // 00E9.
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xFu];
}

}  // namespace

void appendEscape(std::uint32_t codePoint, std::string& out) {
  if (codePoint > 0xFFFF) {
    // The 20-bit offset is split into two halves of ten bits: U+10FFFF has offset 0xFFFFF and
    // becomes DBFF and DFFF.
    const std::uint32_t offset = codePoint - 0x10000;
    appendUnitEscape(0xD800 + (offset >> 10), out);
    appendUnitEscape(0xDC00 + (offset & 0x3FFu), out);
  } else {
    appendUnitEscape(codePoint, out);
  }
}

void appendUtf8(std::uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+6E2C splits into 0x6, 0x38 and 0x2C, which gives E6 B8 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace host::text

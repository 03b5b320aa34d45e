// Small Unicode helpers shared by the conversions of this folder: UTF-8
// decoding and encoding of one character and the \U+XXXX escape that
// drawings use for a character their code page lacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host::text {

// U+FFFD in UTF-8, put where bytes cannot be decoded.
inline constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";

bool isAscii(std::string_view s);

// Decodes the UTF-8 sequence at the start of `s`: its length, or 0 (and
// codePoint untouched) when the bytes are not well-formed UTF-8.
std::size_t decodeUtf8(std::string_view s, std::uint32_t& codePoint);

void appendUtf8(std::uint32_t codePoint, std::string& out);

// Appends \U+XXXX in uppercase hex. \U+ names one UTF-16 code unit, so a
// character beyond the Basic Multilingual Plane becomes its surrogate pair.
void appendEscape(std::uint32_t codePoint, std::string& out);

}  // namespace host::text

/*
 * Translates drawing text in both directions through free functions that keep no state between
 * calls. The code page conversions take the iconv name that the table lookup yields for a
 * drawing's own page name, and return plain ASCII unchanged before looking at that name. For most
 * pages they try the whole string first and fall back to small pieces only when that fails. The
 * escape and caret decoders scan once from left to right, copy what they do not recognise and
 * never rescan their own output.
 */
#include "host/text/drawing_text.h"

#include <cstdint>
#include <optional>

#include "host/text/codepage.h"
#include "host/text/unicode.h"

namespace host::text {
namespace {

// Folds ASCII letters by hand, so the result does not depend on the locale and negative char
// values are harmless, which std::toupper does not promise.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Folds the first argument only: a lower case letter in upperName would never match.
bool equalsUpper(std::string_view value, std::string_view upperName) {
  if (value.size() != upperName.size()) return false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (upper(value[i]) != upperName[i]) return false;
  }
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at s[at..at+4), or -1.
long hex4(std::string_view s, std::size_t at) {
  // Checked before any read, so callers may pass a position near or past the end and get -1.
  if (at + 4 > s.size()) return -1;
  long value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int d = hexDigit(s[i]);
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value;
}

}  // namespace

const char* iconvNameForDrawingCodePage(std::string_view name) {
  struct Entry {
    const char* dwg;
    const char* iconv;
  };
  // Entry names must be upper case because the comparison folds only the argument. A value of
  // nothing but spaces is trimmed to empty and matches the first entry.
  static const Entry kPages[] = {
      {"", "CP1252"},
      {"ASCII", "CP1252"},
      {"UNDEFINED", "CP1252"},
      {"ANSI_874", "CP874"},
      {"ANSI_932", "CP932"},
      {"ANSI_936", "CP936"},
      {"ANSI_949", "CP949"},
      {"ANSI_950", "CP950"},
      {"ANSI_1250", "CP1250"},
      {"ANSI_1251", "CP1251"},
      {"ANSI_1252", "CP1252"},
      {"ANSI_1253", "CP1253"},
      {"ANSI_1254", "CP1254"},
      {"ANSI_1255", "CP1255"},
      {"ANSI_1256", "CP1256"},
      {"ANSI_1257", "CP1257"},
      {"ANSI_1258", "CP1258"},
      {"ANSI_1361", "JOHAB"},
      {"DOS437", "CP437"},
      {"DOS850", "CP850"},
      {"DOS852", "CP852"},
      {"DOS855", "CP855"},
      {"DOS857", "CP857"},
      {"DOS860", "CP860"},
      {"DOS861", "CP861"},
      {"DOS863", "CP863"},
      {"DOS864", "CP864"},
      {"DOS865", "CP865"},
      {"DOS866", "CP866"},
      {"DOS869", "CP869"},
      {"DOS932", "CP932"},
      {"MACINTOSH", "MACINTOSH"},
      {"BIG5", "BIG5"},
      {"GB2312", "GB2312"},
      {"JOHAB", "JOHAB"},
      {"KSC5601", "CP949"},
      {"ISO8859-1", "ISO-8859-1"},
      {"ISO8859-2", "ISO-8859-2"},
      {"ISO8859-3", "ISO-8859-3"},
      {"ISO8859-4", "ISO-8859-4"},
      {"ISO8859-5", "ISO-8859-5"},
      {"ISO8859-6", "ISO-8859-6"},
      {"ISO8859-7", "ISO-8859-7"},
      {"ISO8859-8", "ISO-8859-8"},
      {"ISO8859-9", "ISO-8859-9"},
  };
  // Values are sometimes padded with spaces.
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  for (const Entry& entry : kPages) {
    if (equalsUpper(name, entry.dwg)) return entry.iconv;
  }
  return nullptr;
}

std::string toUtf8Lossy(std::string_view bytes, const char* iconvName) {
  if (isAscii(bytes)) return std::string(bytes);
  // A string_view must not be built from a null pointer, so null becomes an empty name, which
  // matches neither comparison below.
  const std::string_view name = iconvName == nullptr ? "" : iconvName;
  if (name == "CP932") return cp932ToUtf8(bytes);
  std::string out;
  out.reserve(bytes.size() * 2);
  if (name == "UTF-8") {
    while (!bytes.empty()) {
      std::uint32_t cp = 0;
      const std::size_t length = decodeUtf8(bytes, cp);
      // Only one byte is given up, so decoding resumes at the very next one and a valid character
      // after a damaged one survives.
      if (length == 0) {
        out += kReplacementUtf8;
        bytes.remove_prefix(1);
      } else {
        out.append(bytes.data(), length);
        bytes.remove_prefix(length);
      }
    }
    return out;
  }
  // Whole text first; on a failure, piece by piece so that only the
  // undefined bytes are lost.
  if (std::optional<std::string> whole = toUtf8(bytes, iconvName)) return *whole;
  std::size_t i = 0;
  while (i < bytes.size()) {
    bool converted = false;
    // The shortest piece that converts wins, which relies on toUtf8 giving nothing for a lone lead
    // byte. For "a\x81" "b" in CP1252, 'a' converts, 0x81 fails alone and with 'b', one U+FFFD is
    // written, and 'b' then converts.
    for (std::size_t take = 1; take <= 4 && i + take <= bytes.size(); ++take) {
      if (std::optional<std::string> piece = toUtf8(bytes.substr(i, take), iconvName)) {
        out += *piece;
        i += take;
        converted = true;
        break;
      }
    }
    if (!converted) {
      out += kReplacementUtf8;
      ++i;
    }
  }
  return out;
}

std::string fromUtf8Escaped(std::string_view utf8, const char* iconvName) {
  if (isAscii(utf8)) return std::string(utf8);
  const std::string_view name = iconvName == nullptr ? "" : iconvName;
  if (name == "UTF-8") return std::string(utf8);
  if (name == "CP932") return utf8ToCp932(utf8);
  if (iconvName != nullptr) {
    // The conversion of the whole string is all or nothing; a single character the page lacks
    // sends everything through the loop below.
    if (std::optional<std::string> whole = fromUtf8(utf8, iconvName)) return *whole;
  }
  std::string out;
  out.reserve(utf8.size() * 2);
  while (!utf8.empty()) {
    std::uint32_t cp = 0;
    std::size_t length = decodeUtf8(utf8, cp);
    // An invalid byte is taken as U+FFFD of length 1, so the loop still advances. That value
    // serves only the escape: the conversion below is given the original byte.
    if (length == 0) {
      cp = 0xFFFD;
      length = 1;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else {
      std::optional<std::string> bytes;
      if (iconvName != nullptr) bytes = fromUtf8(utf8.substr(0, length), iconvName);
      if (bytes)
        out += *bytes;
      else
        appendEscape(cp, out);
    }
    utf8.remove_prefix(length);
  }
  return out;
}

std::string decodeDrawingEscapes(std::string_view s) {
  if (s.find('\\') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    // The size test covers both s[i + 1] and s[i + 2]. In "C:\path" the third character is not
    // '+', so the backslash is copied as text.
    if (s[i] == '\\' && i + 2 < s.size() && s[i + 2] == '+') {
      const char kind = upper(s[i + 1]);
      if (kind == 'U') {
        const long unit = hex4(s, i + 3);
        // The size test makes the reads up to s[i + 9] valid, and hex4 refuses a second escape cut
        // before its last digit.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 13 <= s.size() && s[i + 7] == '\\' &&
            upper(s[i + 8]) == 'U' && s[i + 9] == '+') {
          const long low = hex4(s, i + 10);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            // For \U+D83D\U+DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Both escapes,
            // 14 characters, are then skipped.
            appendUtf8(0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                           (static_cast<std::uint32_t>(low) - 0xDC00),
                       out);
            i += 14;
            continue;
          }
        }
        // A surrogate without its partner names no character and has no UTF-8 form, so it stays as
        // written.
        if (unit >= 0 && !(unit >= 0xD800 && unit <= 0xDFFF)) {
          appendUtf8(static_cast<std::uint32_t>(unit), out);
          i += 7;
          continue;
        }
      } else if (kind == 'M' && i + 8 <= s.size()) {
        // The page digit is at i + 3 and the four hex digits fill i + 4 to i + 7, eight characters
        // in all.
        const char page = s[i + 3];
        const long pair = hex4(s, i + 4);
        const char* iconvName = page == '1'   ? "CP932"
                                : page == '2' ? "CP950"
                                : page == '3' ? "CP949"
                                              : nullptr;
        if (pair >= 0 && iconvName != nullptr) {
          // High byte first: 955C becomes the bytes 0x95 0x5C.
          const char bytes[2] = {static_cast<char>(pair >> 8), static_cast<char>(pair & 0xFF)};
          if (std::optional<std::string> decoded = toUtf8(std::string_view(bytes, 2), iconvName)) {
            out += *decoded;
            i += 8;
            continue;
          }
        }
      }
    }
    // Only the backslash of an unrecognised escape is copied here, so a valid escape further on in
    // the same text is still found.
    out += s[i];
    ++i;
  }
  return out;
}

std::string decodeCarets(std::string_view s) {
  if (s.find('^') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '^' && i + 1 < s.size()) {
      const char next = s[i + 1];
      if (next == ' ') {
        out += '^';
        ++i;
        continue;
      }
      // '@' is 0x40, so ^J gives 0x4A - 0x40 = 10. Lower case letters lie outside the range: "^j"
      // stays.
      if (next >= '@' && next <= '_') {
        out += static_cast<char>(next - '@');
        ++i;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::string encodeCarets(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    // UTF-8 bytes from 0x80 up are negative where char is signed and would pass for control
    // characters without the cast.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20) {
      out += '^';
      out += static_cast<char>(b + '@');
    } else if (c == '^') {
      // The added space keeps the caret from joining the next character: "^J" as text becomes "^
      // J", not a line feed.
      out += "^ ";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace host::text

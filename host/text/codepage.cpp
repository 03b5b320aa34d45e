// Encoding conversions through iconv. Descriptors are opened once per thread
// and code page, since opening one costs far more than converting a name.
#include "host/text/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

namespace host::text {
namespace {

// iconv_open's failure value, (iconv_t)-1.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1));

// Owns one iconv descriptor for the life of the thread.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != kNoConverter) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool valid() const { return cd_ != kNoConverter; }

  // Converts as much of `in` as it can, appending to `out`. Returns the number
  // of input bytes consumed; stops at the first byte iconv cannot convert or
  // at an incomplete sequence at the end. Resets the shift state first.
  std::size_t convert(std::string_view in, std::string& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());  // iconv's signature is not const-correct
    std::size_t srcLeft = in.size();
    char buffer[1024];
    while (srcLeft > 0) {
      char* dst = buffer;
      std::size_t dstLeft = sizeof buffer;
      const std::size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      out.append(buffer, static_cast<std::size_t>(dst - buffer));
      if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) break;
    }
    // Flush any pending output of stateful encodings.
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    return in.size() - srcLeft;
  }

 private:
  iconv_t cd_;
};

// One converter per (to, from) pair and thread; nullptr when iconv does not
// know the pair.
Converter* converter(const char* to, const char* from) {
  thread_local std::map<std::string, std::unique_ptr<Converter>> cache;
  std::string key = std::string(to) + '\n' + from;
  auto it = cache.find(key);
  if (it == cache.end()) {
    it = cache.emplace(std::move(key), std::make_unique<Converter>(to, from)).first;
  }
  return it->second->valid() ? it->second.get() : nullptr;
}

bool isAscii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Decodes the UTF-8 sequence at the start of `s`. Returns its length, or 0
// when the bytes are not well-formed UTF-8.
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
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  codePoint = cp;
  return length;
}

// \U+XXXX names one UTF-16 code unit, so a character beyond the Basic
// Multilingual Plane is written as its surrogate pair.
void appendUnitEscape(std::uint32_t unit, std::string& out) {
  static const char kHex[] = "0123456789ABCDEF";
  out += "\\U+";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xFu];
}

void appendEscape(std::uint32_t codePoint, std::string& out) {
  if (codePoint > 0xFFFF) {
    const std::uint32_t offset = codePoint - 0x10000;
    appendUnitEscape(0xD800 + (offset >> 10), out);
    appendUnitEscape(0xDC00 + (offset & 0x3FFu), out);
  } else {
    appendUnitEscape(codePoint, out);
  }
}

constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";

}  // namespace

bool isCp932LeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

std::string cp932ToUtf8(std::string_view cp932) {
  if (isAscii(cp932)) return std::string(cp932);
  std::string out;
  out.reserve(cp932.size() * 3 / 2);
  Converter* conv = converter("UTF-8", "CP932");
  if (conv == nullptr) {
    // Without iconv's table nothing but ASCII can be trusted.
    for (const char c : cp932) {
      if (static_cast<unsigned char>(c) < 0x80) out += c; else out += kReplacementUtf8;
    }
    return out;
  }
  while (!cp932.empty()) {
    const std::size_t used = conv->convert(cp932, out);
    cp932.remove_prefix(used);
    if (cp932.empty()) break;
    // An undefined byte or pair: one replacement character. A lead byte takes
    // its trail with it unless the trail is ASCII-range punctuation that
    // could begin the next character.
    const auto lead = static_cast<unsigned char>(cp932[0]);
    std::size_t skip = 1;
    if (isCp932LeadByte(lead) && cp932.size() >= 2 &&
        static_cast<unsigned char>(cp932[1]) >= 0x40 && static_cast<unsigned char>(cp932[1]) != 0x7F) {
      skip = 2;
    }
    out += kReplacementUtf8;
    cp932.remove_prefix(skip);
  }
  return out;
}

std::string utf8ToCp932(std::string_view utf8) {
  if (isAscii(utf8)) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  Converter* conv = converter("CP932", "UTF-8");
  while (!utf8.empty()) {
    if (conv != nullptr) {
      const std::size_t used = conv->convert(utf8, out);
      utf8.remove_prefix(used);
      if (utf8.empty()) break;
    }
    std::uint32_t codePoint = 0;
    std::size_t length = decodeUtf8(utf8, codePoint);
    if (length == 0) {
      codePoint = 0xFFFD;
      length = 1;
    }
    if (codePoint < 0x80) {
      out += static_cast<char>(codePoint);
    } else {
      appendEscape(codePoint, out);
    }
    utf8.remove_prefix(length);
  }
  return out;
}

bool equalsIgnoreAsciiCaseCp932(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
  };
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (isCp932LeadByte(ca)) {
      // Two-byte characters compare exactly, trail byte included.
      if (ca != cb) return false;
      if (i + 1 < a.size()) {
        if (a[i + 1] != b[i + 1]) return false;
        ++i;
      }
      continue;
    }
    if (lower(ca) != lower(cb)) return false;
  }
  return true;
}

std::optional<std::string> toUtf8(std::string_view bytes, const char* iconvName) {
  Converter* conv = converter("UTF-8", iconvName);
  if (conv == nullptr) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  if (conv->convert(bytes, out) != bytes.size()) return std::nullopt;
  return out;
}

std::optional<std::string> fromUtf8(std::string_view utf8, const char* iconvName) {
  Converter* conv = converter(iconvName, "UTF-8");
  if (conv == nullptr) return std::nullopt;
  std::string out;
  out.reserve(utf8.size());
  if (conv->convert(utf8, out) != utf8.size()) return std::nullopt;
  return out;
}

}  // namespace host::text

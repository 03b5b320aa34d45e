// Encoding conversions through iconv. Descriptors are opened once per thread
// and code page, since opening one costs far more than converting a name.
#include "host/text/codepage.h"
#include "host/text/unicode.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

namespace host::text {
namespace {

// iconv_open's failure value, (iconv_t)-1.
// NOLINTNEXTLINE(performance-no-int-to-ptr): the value iconv.h defines, not an address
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
      if (static_cast<unsigned char>(c) < 0x80)
        out += c;
      else
        out += kReplacementUtf8;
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
        static_cast<unsigned char>(cp932[1]) >= 0x40 &&
        static_cast<unsigned char>(cp932[1]) != 0x7F) {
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

DecodeCheck::DecodeCheck(const char* iconvName) : cd_(iconv_open("UTF-8", iconvName)) {}

DecodeCheck::~DecodeCheck() {
  if (static_cast<iconv_t>(cd_) != kNoConverter) iconv_close(static_cast<iconv_t>(cd_));
}

// One character through iconv: true when all of it converts; `incomplete`
// when iconv wants more bytes.
bool DecodeCheck::asks(const char* bytes, std::size_t size, bool& incomplete) {
  const auto cd = static_cast<iconv_t>(cd_);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(bytes);  // iconv's signature is not const-correct
  std::size_t srcLeft = size;
  char buffer[32];
  char* dst = buffer;
  std::size_t dstLeft = sizeof buffer;
  const std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  incomplete = rc == static_cast<std::size_t>(-1) && errno == EINVAL;
  const bool converted = rc != static_cast<std::size_t>(-1) && srcLeft == 0;
  dst = buffer;
  dstLeft = sizeof buffer;
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  return converted;
}

DecodeCheck::Answer DecodeCheck::single(unsigned char byte) {
  if (singles_[byte] == kUnknown) {
    const char c = static_cast<char>(byte);
    bool incomplete = false;
    const bool converted = asks(&c, 1, incomplete);
    singles_[byte] = converted ? kChar : incomplete ? kLead : kBad;
  }
  return singles_[byte];
}

bool DecodeCheck::pair(unsigned char lead, unsigned char trail) {
  if (!pairs_) pairs_ = std::make_unique<unsigned char[]>(256 * 256);  // zero: unknown
  unsigned char& answer = pairs_[lead * 256u + trail];
  if (answer == kUnknown) {
    const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    bool incomplete = false;
    answer = asks(bytes, 2, incomplete) ? kChar : kBad;
  }
  return answer == kChar;
}

bool DecodeCheck::decodes(std::string_view bytes) {
  if (bytes.empty()) return true;
  if (static_cast<iconv_t>(cd_) == kNoConverter) return false;
  const std::size_t size = bytes.size();
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    switch (single(byte)) {
      case kChar:
        continue;
      case kLead:
        if (i + 1 >= size || !pair(byte, static_cast<unsigned char>(bytes[i + 1]))) return false;
        ++i;
        continue;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace host::text

#include "host/dxf/encoding.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "host/text/codepage.h"
#include "host/text/drawing_text.h"
#include "host/text/unicode.h"

namespace host::dxf {
namespace {

bool wellFormedUtf8(std::string_view text, bool& multibyte) {
  while (!text.empty()) {
    std::uint32_t code = 0;
    const std::size_t length = text::decodeUtf8(text, code);
    if (length == 0) return false;
    if (length > 1) multibyte = true;
    text.remove_prefix(length);
  }
  return true;
}

bool sameName(const char* a, const char* b) { return a != nullptr && std::strcmp(a, b) == 0; }

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool isWellFormedCp932(std::string_view text, bool* anyDoubleByte) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80 || (b >= 0xA1 && b <= 0xDF)) continue;
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    if (!lead || i + 1 >= text.size()) return false;
    const auto t = static_cast<unsigned char>(text[i + 1]);
    if (!((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC))) return false;
    if (anyDoubleByte != nullptr) *anyDoubleByte = true;
    ++i;
  }
  return true;
}

EncodingFit checkEncoding(std::string_view bytes, std::size_t from, const char* declared) {
  EncodingFit fit;
  fit.allUtf8 = true;
  fit.allCp932 = true;
  const std::string_view all = bytes.substr(std::min(from, bytes.size()));
  // Most drawings are ASCII throughout: nothing to judge then.
  bool ascii = true;
  for (const char c : all) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    fit.allUtf8 = fit.allCp932 = false;
    return fit;
  }
  const bool declaredUtf8 = sameName(declared, "UTF-8");
  // Whole-file conversions first; line by line only after one failed, and
  // for each question only until its first failing line.
  const bool wholeCp932 = text::toUtf8(all, "CP932").has_value();
  const bool wholeDeclared = declared == nullptr || declaredUtf8 || sameName(declared, "CP932") ||
                             text::toUtf8(all, declared).has_value();
  bool declaredOk = true;
  std::size_t line = 1;
  std::size_t lineStart = from;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\n') {
      ++line;
      lineStart = i + 1;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x80) continue;
    // A line with a non-ASCII byte: judge it whole, then go on after it.
    std::size_t end = bytes.find('\n', i);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view text = bytes.substr(lineStart, end - lineStart);
    if (!fit.anyNonAscii) {
      fit.anyNonAscii = true;
      fit.firstNonAsciiLine = line;
    }
    bool multibyte = false;
    const bool utf8 = wellFormedUtf8(text, multibyte);
    fit.allUtf8 = fit.allUtf8 && utf8;
    fit.anyUtf8Multibyte = fit.anyUtf8Multibyte || multibyte;
    if (fit.allCp932) {
      bool doubleByte = false;
      fit.allCp932 = isWellFormedCp932(text, &doubleByte) && (wholeCp932 || text::toUtf8(text, "CP932").has_value());
      fit.anyCp932DoubleByte = fit.anyCp932DoubleByte || doubleByte;
    }
    if (declaredOk) {
      if (declaredUtf8) {
        declaredOk = utf8;
      } else if (sameName(declared, "CP932")) {
        declaredOk = isWellFormedCp932(text) && (wholeCp932 || text::toUtf8(text, "CP932").has_value());
      } else {
        declaredOk = wholeDeclared || text::toUtf8(text, declared).has_value();
      }
      if (!declaredOk) fit.firstBadLine = line;
    }
    i = end == bytes.size() ? end : end - 1;  // the loop meets the '\n'
  }
  if (!fit.anyNonAscii) fit.allUtf8 = fit.allCp932 = false;
  return fit;
}

const char* iconvNameForCodePageOption(const std::string& given) {
  const std::string name = upper(given);
  if (name == "UTF-8" || name == "UTF8" || name == "65001") return "UTF-8";
  bool digits = !name.empty();
  for (const char c : name) digits = digits && std::isdigit(static_cast<unsigned char>(c));
  if (digits) return text::iconvNameForDrawingCodePage("ANSI_" + name);
  if (name.rfind("CP", 0) == 0) return text::iconvNameForDrawingCodePage("ANSI_" + name.substr(2));
  if (name.empty()) return nullptr;
  return text::iconvNameForDrawingCodePage(name);
}

std::string fittingCodePage(const EncodingFit& fit) {
  if (fit.allUtf8 && fit.anyUtf8Multibyte) return "UTF-8";
  if (fit.allCp932 && fit.anyCp932DoubleByte) return "932 (Shift-JIS)";
  return "";
}

}  // namespace host::dxf

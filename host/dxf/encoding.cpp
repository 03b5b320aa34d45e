/*
 * Finds which code pages the non-ASCII lines of a drawing fit, and maps code pages to names for
 * iconv and for messages. checkEncoding cuts the bytes after newlines, runs judgePiece on the
 * pieces in parallel and merges the results in file order, so the answer equals that of a single
 * pass. judgePiece jumps over ASCII with findNonAscii, widens a hit to its whole line, and tests
 * that line as UTF-8, as code page 932 and as the declared page. The threads share the input for
 * reading and write to separate results.
 */
#include "host/dxf/encoding.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <string.h>  // memrchr

#include "host/text/codepage.h"
#include "host/text/drawing_text.h"
#include "host/text/unicode.h"

namespace host::dxf {
namespace {

// The flag is set but not cleared here, and it stays set when a later malformed sequence makes the
// result false.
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

// Checks structure alone: a pair such as 85 40 passes although it has no character assigned, which
// is why judgePiece also asks the decoder. The flag is set at the first good pair, even if a later
// byte fails.
bool isWellFormedCp932(std::string_view text, bool* anyDoubleByte) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80 || (b >= 0xA1 && b <= 0xDF)) continue;
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    if (!lead || i + 1 >= text.size()) return false;
    const auto t = static_cast<unsigned char>(text[i + 1]);
    if (!((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC))) return false;
    if (anyDoubleByte != nullptr) *anyDoubleByte = true;
    // Steps over the trail byte, which must not be judged as a first byte: 80 is a valid trail but
    // fails on its own.
    ++i;
  }
  return true;
}

namespace {

// The first byte at or after `from` with its high bit set, or `stop`;
// eight words at a time, since most of a drawing is ASCII.
std::size_t findNonAscii(const char* data, std::size_t from, std::size_t stop) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  std::size_t i = from;
  while (i + 64 <= stop) {
    // Copied with memcpy because data + i need not be aligned for 64-bit reads.
    std::uint64_t w[8];
    std::memcpy(w, data + i, sizeof w);
    // A high bit in any of the 64 bytes survives the OR. The break leaves i at the start of the
    // block, and the byte loop below finds the exact place; it also covers a tail shorter than 64
    // bytes.
    if (((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) & kHigh) != 0) break;
    i += 64;
  }
  for (; i < stop; ++i) {
    if (static_cast<unsigned char>(data[i]) >= 0x80) return i;
  }
  return stop;
}

// What one piece of whole lines fits, with offsets where the whole check
// wants line numbers.
struct PieceFit {
  // Zero is a real offset, so the largest value stands for nothing found.
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t firstNonAscii = kNone;  // offset of its line's start
  std::size_t firstBad = kNone;  // the same, of the first line that does not decode as declared
  bool allUtf8 = true;
  bool anyUtf8Multibyte = false;
  bool allCp932 = true;
  bool anyCp932DoubleByte = false;  // up to and in the first line that is not code page 932
};

// One check per code page and thread, kept with its answers.
text::DecodeCheck& decodeCheck(const char* iconvName) {
  // Being thread_local, the map needs no lock. Entries are not erased, so a returned reference
  // holds for the life of the thread. The calling thread keeps its checks for later calls; those
  // of the helper threads end with them.
  thread_local std::map<std::string, std::unique_ptr<text::DecodeCheck>, std::less<>> checks;
  auto it = checks.find(std::string_view(iconvName));
  if (it == checks.end())
    it = checks.emplace(iconvName, std::make_unique<text::DecodeCheck>(iconvName)).first;
  return *it->second;
}

enum class Declared { kNone, kUtf8, kCp932, kOther };

// Judges every line of [start, stop) that holds a non-ASCII byte, as the
// whole check does; `start` is a line's start, `stop` one too or the end.
PieceFit judgePiece(std::string_view bytes, std::size_t start, std::size_t stop,
                    Declared declaredKind, const char* declared) {
  PieceFit fit;
  const char* data = bytes.data();
  text::DecodeCheck* cp932 = nullptr;
  text::DecodeCheck* other = nullptr;
  bool declaredOk = true;
  std::size_t at = start;
  for (;;) {
    const std::size_t found = findNonAscii(data, at, stop);
    if (found == stop) break;
    // The line around it: from after the newline before it (`at` is a
    // line's start) to its own newline.
    const void* before = ::memrchr(data + at, '\n', found - at);
    const std::size_t lineStart =
        before == nullptr ? at : static_cast<const char*>(before) - data + 1;
    const void* after = std::memchr(data + found, '\n', stop - found);
    const std::size_t lineEnd = after == nullptr ? stop : static_cast<const char*>(after) - data;
    const std::string_view line = bytes.substr(lineStart, lineEnd - lineStart);
    if (fit.firstNonAscii == PieceFit::kNone) fit.firstNonAscii = lineStart;

    bool multibyte = false;
    const bool utf8 = wellFormedUtf8(line, multibyte);
    fit.allUtf8 = fit.allUtf8 && utf8;
    fit.anyUtf8Multibyte = fit.anyUtf8Multibyte || multibyte;
    // Stays empty once an earlier line has failed code page 932, as the verdict can't recover.
    // When filled, it spares the declared check below a second conversion.
    std::optional<bool> isCp932;
    const auto judgeCp932 = [&](bool* doubleByte) {
      if (cp932 == nullptr) cp932 = &decodeCheck("CP932");
      // The structural test goes first because it also fills the double-byte flag, and a line
      // failing it needs no decoding.
      return isWellFormedCp932(line, doubleByte) && cp932->decodes(line);
    };
    if (fit.allCp932) {
      bool doubleByte = false;
      isCp932 = judgeCp932(&doubleByte);
      fit.allCp932 = *isCp932;
      fit.anyCp932DoubleByte = fit.anyCp932DoubleByte || doubleByte;
    }
    // Only the first bad line is reported, so lines after it skip this check.
    if (declaredOk) {
      switch (declaredKind) {
        case Declared::kNone:
          break;
        case Declared::kUtf8:
          declaredOk = utf8;
          break;
        case Declared::kCp932:
          declaredOk = isCp932 ? *isCp932 : judgeCp932(nullptr);
          break;
        case Declared::kOther:
          if (other == nullptr) other = &decodeCheck(declared);
          declaredOk = other->decodes(line);
          break;
      }
      if (!declaredOk) fit.firstBad = lineStart;
    }
    // A line ending at stop has no newline within the piece, and stepping past it would put `at`
    // beyond stop.
    if (lineEnd >= stop) break;
    at = lineEnd + 1;
  }
  return fit;
}

}  // namespace

EncodingFit checkEncoding(std::string_view bytes, std::size_t from, const char* declared,
                          unsigned threads) {
  EncodingFit fit;
  from = std::min(from, bytes.size());
  const Declared declaredKind = declared == nullptr           ? Declared::kNone
                                : sameName(declared, "UTF-8") ? Declared::kUtf8
                                : sameName(declared, "CP932") ? Declared::kCp932
                                                              : Declared::kOther;
  // Pieces of whole lines, one per thread: each starts after a newline.
  const std::size_t length = bytes.size() - from;
  // Zero threads still gives one piece, and more than 64 are cut to 64.
  const std::size_t pieces = std::max(1u, std::min(threads, 64u));
  std::vector<std::size_t> bounds(pieces + 1, bytes.size());
  bounds[0] = from;
  for (std::size_t i = 1; i < pieces; ++i) {
    // For 100 bytes from 0 in 4 pieces the targets are 25, 50 and 75. If the first newline from 25
    // on is at 60, bounds[1] is 61, and the next search starts there instead of at 50, so bounds
    // never run backwards. A piece may come out empty; it then leaves the merge unchanged.
    const std::size_t near = std::max(bounds[i - 1], from + length / pieces * i);
    const std::size_t newline = bytes.find('\n', near);
    bounds[i] = newline == std::string_view::npos ? bytes.size() : newline + 1;
  }
  std::vector<PieceFit> fits(pieces);
  const auto judge = [&](std::size_t i) {
    fits[i] = judgePiece(bytes, bounds[i], bounds[i + 1], declaredKind, declared);
  };
  std::vector<std::thread> helpers;
  // Piece 0 runs on the calling thread, so a single piece starts no helper. The fits vector
  // already has its full size, each helper fills its own element, and the joins come before any is
  // read.
  for (std::size_t i = 1; i < pieces; ++i) helpers.emplace_back(judge, i);
  judge(0);
  for (std::thread& helper : helpers) helper.join();

  // Put together in file order.
  std::size_t firstNonAscii = PieceFit::kNone;
  std::size_t firstBad = PieceFit::kNone;
  fit.allUtf8 = true;
  fit.allCp932 = true;
  for (const PieceFit& piece : fits) {
    // Pieces are in file order, so the first offset found is also the smallest.
    if (firstNonAscii == PieceFit::kNone) firstNonAscii = piece.firstNonAscii;
    if (firstBad == PieceFit::kNone) firstBad = piece.firstBad;
    fit.allUtf8 = fit.allUtf8 && piece.allUtf8;
    fit.anyUtf8Multibyte = fit.anyUtf8Multibyte || piece.anyUtf8Multibyte;
    // Must come before allCp932 is updated: the piece with the first failing line still counts,
    // later pieces do not, just as in a single pass.
    if (fit.allCp932) fit.anyCp932DoubleByte = fit.anyCp932DoubleByte || piece.anyCp932DoubleByte;
    fit.allCp932 = fit.allCp932 && piece.allCp932;
  }
  fit.anyNonAscii = firstNonAscii != PieceFit::kNone;
  if (!fit.anyNonAscii) {
    // No line was judged, so the starting values of true must not be reported as a fit.
    fit.allUtf8 = fit.allCp932 = false;
    return fit;
  }
  const auto lineOf = [&](std::size_t offset) {
    return 1 + static_cast<std::size_t>(
                   std::count(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                              bytes.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
  };
  fit.firstNonAsciiLine = lineOf(firstNonAscii);
  if (firstBad != PieceFit::kNone) fit.firstBadLine = lineOf(firstBad);
  return fit;
}

const char* iconvNameForCodePageOption(const std::string& given) {
  const std::string name = upper(given);
  // Must precede the digit rule, which would turn 65001 into ANSI_65001.
  if (name == "UTF-8" || name == "UTF8" || name == "65001") return "UTF-8";
  // Starting from !empty() keeps an empty name from passing as a number.
  bool digits = !name.empty();
  for (const char c : name) digits = digits && std::isdigit(static_cast<unsigned char>(c));
  if (digits) return text::iconvNameForDrawingCodePage("ANSI_" + name);
  // Together with the digit rule and the upper-casing, this sends 932, cp932 and CP932 all to
  // ANSI_932.
  if (name.rfind("CP", 0) == 0) return text::iconvNameForDrawingCodePage("ANSI_" + name.substr(2));
  if (name.empty()) return nullptr;
  return text::iconvNameForDrawingCodePage(name);
}

std::string fittingCodePage(const EncodingFit& fit) {
  // UTF-8 is asked first because its bytes can also have the structure of code page 932: E6 B8 AC
  // reads as the pair E6 B8 and the half-width katakana AC.
  if (fit.allUtf8 && fit.anyUtf8Multibyte) return "UTF-8";
  // Lines with nothing but half-width katakana, such as B1 B2, give no name, since single high
  // bytes are valid in many code pages.
  if (fit.allCp932 && fit.anyCp932DoubleByte) return "932 (Shift-JIS)";
  return "";
}

}  // namespace host::dxf

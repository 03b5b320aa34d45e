/*
 * Looks up one keyword in a comma-separated text file and turns a failure into a status and a
 * finished message. The outputs are cleared first, the file is read piece by piece up to the first
 * match, and whether a value was found then decides the status.
 */
#include "command/layer_list.h"

#include <cstdio>
#include <cstring>

#include "command/text_lines.h"
#include "command/texts.h"
#include "command/work_file.h"
#include "hostapi/host.h"

namespace tav {
namespace {

constexpr std::size_t kMessageBufferSize = 512;

std::string formatMessage(const char* format, const char* argument) {
  char buffer[kMessageBufferSize];
  std::snprintf(buffer, sizeof buffer, format, argument);
  return buffer;
}

}  // namespace

void readLayerList(const char* path, const char* keyword, std::string& value, int& status,
                   std::string& message) {
  status = 0;
  value.clear();
  message.clear();
  std::FILE* file = nullptr;
  const WorkFileOpen opened = openWorkFile(host::nativePath(path), file);
  if (opened != WorkFileOpen::kOpened) {
    status = 1;
    message = formatMessage(
        opened == WorkFileOpen::kRefused ? text::kWorkFileRefused : text::kLayerFileUnreadable,
        path);
    return;
  }
  const std::size_t keywordLength = std::strlen(keyword);
  char line[kLineBufferSize];
  while (readLinePiece(file, line, sizeof line)) {
    const char* field = nullptr;
    std::size_t length = 0;
    const char* rest = nullptr;
    if (!splitFirstField(line, field, length, rest)) continue;
    // The field is not null-terminated, so its length is compared first; that also keeps "CL" from
    // matching a field "CLX".
    if (length != keywordLength || std::memcmp(field, keyword, length) != 0) continue;
    if (rest != nullptr) value = rest;
    break;
  }
  std::fclose(file);
  // Covers a missing line and an empty value alike, because `value` was cleared at the start.
  if (value.empty()) {
    status = 2;
    message = formatMessage(text::kLayerKeyMissing, keyword);
  }
}

}  // namespace tav

#include "command/settings_file.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/host_interface.h"
#include "command/text_lines.h"

namespace tav {
namespace {

constexpr char kDigitsKey[] = "HYOUJI_KETA";
constexpr char kEpsKey[] = "EPS";
constexpr char kScaleKey[] = "SCALE";

bool fieldIs(const char* field, std::size_t length, const char* key) {
  return std::strlen(key) == length && std::memcmp(field, key, length) == 0;
}

// atoi without its undefined overflow: out-of-range values are clamped.
int toInt(const char* text) {
  long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

void readSettings(const char* path, Settings& settings, int& status) {
  settings = Settings{};
  status = 1;
  std::FILE* file = std::fopen(host::nativePath(path).c_str(), "r");
  if (file == nullptr) return;

  char line[kLineBufferSize];
  while (readLinePiece(file, line, sizeof line)) {
    const char* field = nullptr;
    std::size_t length = 0;
    const char* value = nullptr;
    if (!splitFirstField(line, field, length, value)) continue;
    if (value == nullptr) continue;  // a key without a value part
    if (fieldIs(field, length, kDigitsKey)) {
      settings.digits = settings.readDigits = toInt(value);
    } else if (fieldIs(field, length, kEpsKey)) {
      settings.eps = settings.readEps = std::strtod(value, nullptr);
    } else if (fieldIs(field, length, kScaleKey)) {
      settings.scale = settings.readScale = std::strtod(value, nullptr);
    }
  }
  std::fclose(file);
  status = 0;
}

void writeSettings(const char* path, const Settings& settings, int& status) {
  status = 0;
  if (settings.digits == settings.readDigits && settings.eps == settings.readEps &&
      settings.scale == settings.readScale) {
    return;
  }
  const std::string target = host::nativePath(path);
  const std::string temporary = target + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "w");
  if (file == nullptr) {
    status = 1;
    return;
  }
  bool written = std::fprintf(file, "%s,%d\n", kDigitsKey, settings.digits) >= 0 &&
                 std::fprintf(file, "%s,%f\n", kEpsKey, settings.eps) >= 0 &&
                 std::fprintf(file, "%s,%f\n", kScaleKey, settings.scale) >= 0;
  written = (std::fclose(file) == 0) && written;
  if (!written || std::rename(temporary.c_str(), target.c_str()) != 0) {
    std::remove(temporary.c_str());
    status = 1;
  }
}

}  // namespace tav

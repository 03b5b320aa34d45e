#include "command/settings_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command/text_lines.h"
#include "command/texts.h"
#include "command/work_file.h"
#include "hostapi/host.h"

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

// "%f" when that reads back as the same number (every ordinary value, so
// files stay as they always were); otherwise the shortest "%g" form that
// does, so that 1e-7 does not come back as 0.
std::string realText(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%f", value);
  if (!std::isfinite(value) || std::strtod(buffer, nullptr) == value) return buffer;
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
    if (std::strtod(buffer, nullptr) == value) break;
  }
  return buffer;
}

// A file that must not be replaced: no write permission bit at all (even
// for a user whom permissions do not stop), or not writable for us.
bool readOnly(const std::string& path, mode_t& mode, bool& exists) {
  struct stat info {};
  exists = ::stat(path.c_str(), &info) == 0;
  if (!exists) return false;
  mode = info.st_mode & 07777;
  if (!S_ISREG(info.st_mode)) return true;  // a FIFO or device the rename would replace
  return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

void showNotPositive(const char* path, const char* key, double value) {
  char number[64];
  std::snprintf(number, sizeof number, "%g", value);
  std::vector<char> message(std::strlen(text::kSettingsNotPositive) + std::strlen(path) +
                            std::strlen(key) + 64);
  std::snprintf(message.data(), message.size(), text::kSettingsNotPositive, path, key, number);
  MessageBoxA(nullptr, message.data(), text::kCaution, MB_OK);
}

}  // namespace

void warnAboutSettings(const char* path, const Settings& settings) {
  // The defaults are all in range: whatever is out of range came from the file.
  if (settings.digits < 0 || settings.digits > 19) {
    std::vector<char> message(std::strlen(text::kSettingsDigitsRange) + std::strlen(path) + 32);
    std::snprintf(message.data(), message.size(), text::kSettingsDigitsRange, path,
                  settings.digits);
    MessageBoxA(nullptr, message.data(), text::kCaution, MB_OK);
  }
  if (!(settings.eps > 0)) showNotPositive(path, kEpsKey, settings.eps);
  if (!(settings.scale > 0)) showNotPositive(path, kScaleKey, settings.scale);
}

void showSettingsNotWritten(const char* path) {
  std::vector<char> message(std::strlen(text::kSettingsNotWritten) + std::strlen(path) + 1);
  std::snprintf(message.data(), message.size(), text::kSettingsNotWritten, path);
  MessageBoxA(nullptr, message.data(), text::kCaution, MB_OK);
}

void readSettings(const char* path, Settings& settings, int& status) {
  settings = Settings{};
  status = 1;
  std::FILE* file = nullptr;
  const WorkFileOpen opened = openWorkFile(host::nativePath(path), file);
  if (opened == WorkFileOpen::kRefused) {
    status = 2;
    std::vector<char> message(std::strlen(text::kWorkFileRefused) + std::strlen(path) + 1);
    std::snprintf(message.data(), message.size(), text::kWorkFileRefused, path);
    MessageBoxA(nullptr, message.data(), text::kCaution, MB_OK);
    return;
  }
  if (opened != WorkFileOpen::kOpened) return;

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
  // Through links: an office-wide settings file stays shared.
  const std::string target = followWorkFileLinks(host::nativePath(path));
  // A read-only file is the user's way of keeping it as it is.
  mode_t mode = 0;
  bool exists = false;
  if (readOnly(target, mode, exists)) {
    status = 1;
    return;
  }
  const std::string temporary = target + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "w");
  if (file == nullptr) {
    status = 1;
    return;
  }
  bool written = std::fprintf(file, "%s,%d\n", kDigitsKey, settings.digits) >= 0 &&
                 std::fprintf(file, "%s,%s\n", kEpsKey, realText(settings.eps).c_str()) >= 0 &&
                 std::fprintf(file, "%s,%s\n", kScaleKey, realText(settings.scale).c_str()) >= 0;
  // The new file keeps the old one's permissions.
  if (exists) written = ::fchmod(fileno(file), mode) == 0 && written;
  written = std::fflush(file) == 0 && written;
  written = (std::fclose(file) == 0) && written;
  if (!written || std::rename(temporary.c_str(), target.c_str()) != 0) {
    std::remove(temporary.c_str());
    status = 1;
  }
}

}  // namespace tav

#include "host/input/paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "host/text/codepage.h"

namespace host {
namespace {

std::string& explicitWorkDirectory() {
  static std::string directory;
  return directory;
}

std::vector<std::string>& searchFolders() {
  static std::vector<std::string> folders;
  return folders;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length of a leading "C:\work" (any case, either slash) followed by a
// separator or the end; 0 when the path does not start so.
std::size_t workPrefixLength(const std::string& path) {
  static const char prefix[] = "c:\\work";
  const std::size_t length = sizeof prefix - 1;
  if (path.size() < length) return 0;
  for (std::size_t i = 0; i < length; ++i) {
    char c = lower(path[i]);
    if (isSeparator(prefix[i]) ? !isSeparator(c) : c != prefix[i]) return 0;
  }
  if (path.size() > length && !isSeparator(path[length])) return 0;
  return length;
}

bool isRegularFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::u8path(path), error);
}

}  // namespace

void setWorkDirectory(const std::string& utf8Path) { explicitWorkDirectory() = utf8Path; }

const std::string& workDirectory() {
  // Read anew each time the option was not given, so the environment
  // variable may change between runs in one process (tests).
  static std::string current;
  if (!explicitWorkDirectory().empty()) return explicitWorkDirectory();
  const char* fromEnvironment = std::getenv("TAV_WORK_DIR");
  current = fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : "./work";
  return current;
}

std::string nativePath(const char* cp932Path) {
  if (cp932Path == nullptr) return std::string();
  // Converted first: in code page 932 a trail byte may be 0x5C, which only
  // after conversion is certain to be a backslash.
  std::string utf8 = text::cp932ToUtf8(cp932Path);
  std::string native;
  std::size_t rest = workPrefixLength(utf8);
  if (rest > 0) {
    native = workDirectory();
    while (rest < utf8.size() && isSeparator(utf8[rest])) ++rest;
    if (rest < utf8.size() && (native.empty() || native.back() != '/')) native += '/';
  }
  for (std::size_t i = rest; i < utf8.size(); ++i) native += utf8[i] == '\\' ? '/' : utf8[i];
  return native;
}

void setSearchPath(const std::vector<std::string>& utf8Folders) { searchFolders() = utf8Folders; }

std::string findOnSearchPath(const char* cp932Name) {
  if (cp932Name == nullptr || *cp932Name == '\0') return std::string();
  std::string name = nativePath(cp932Name);
  // A name with a folder is taken as it is; a bare name is searched for.
  if (name.find('/') != std::string::npos) return isRegularFile(name) ? name : std::string();
  for (const std::string& folder : searchFolders()) {
    std::string candidate = folder.empty() ? name : folder + "/" + name;
    if (isRegularFile(candidate)) return candidate;
  }
  return std::string();
}

}  // namespace host

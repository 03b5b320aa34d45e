/*
 * Walks a folder once and copies what may be served into a map in memory. index.html has to exist
 * before the walk starts; after that, a file of unknown type or with an unusual name is passed
 * over without an error. A failed read or too large a total stops the load with false, and the
 * entries read until then stay in the map, so its content counts only after true.
 */
#include "host/web/page_files.h"

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace host::web {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMostPageBytes = 16 * 1024 * 1024;

// Content types with a parameter: they are served as they are (the
// library compresses only some exact types, and nothing here needs it).
const char* contentTypeFor(const fs::path& path) {
  const std::string extension = path.extension().string();
  if (extension == ".html") return "text/html; charset=utf-8";
  if (extension == ".js" || extension == ".mjs") return "application/javascript; charset=utf-8";
  if (extension == ".css") return "text/css; charset=utf-8";
  if (extension == ".svg") return "image/svg+xml; charset=utf-8";
  if (extension == ".png") return "image/png";
  if (extension == ".ico") return "image/x-icon";
  if (extension == ".json") return "application/json; charset=utf-8";
  return nullptr;
}

// The test for ".." looks anywhere in the name, so "a..b.js" is refused as well as "../b.js". A
// space or a non-ASCII byte also fails.
bool plainRelativePath(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.find("..") != std::string::npos) return false;
  for (char c : path) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_' || c == '/';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool loadPage(const std::string& root, std::map<std::string, PageFile>& files, std::string& error) {
  std::error_code code;
  const fs::path base = fs::u8path(root);
  if (!fs::is_regular_file(base / "index.html", code)) {
    error = "the page's files are not in \"" + root + "\" (no index.html)";
    return false;
  }
  std::size_t total = 0;
  // Errors arrive in `code` instead of being thrown. The loop stops on one, and the check after it
  // tells that from a normal end.
  for (fs::recursive_directory_iterator it(base, code), end; !code && it != end;
       it.increment(code)) {
    if (!it->is_regular_file(code) || it->is_symlink(code)) continue;
    const char* type = contentTypeFor(it->path());
    const std::string relative = fs::relative(it->path(), base, code).generic_u8string();
    if (type == nullptr || code || !plainRelativePath(relative)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // An empty file sets the fail bit of `bytes`, not of `in`, so it loads as empty; a file that
    // did not open is caught here.
    if (!in) {
      error = "cannot read the page's file \"" + it->path().u8string() + "\"";
      return false;
    }
    total += bytes.str().size();
    if (total > kMostPageBytes) {
      error = "the page's files in \"" + root + "\" are larger than 16 MiB";
      return false;
    }
    files[relative] = PageFile{bytes.str(), type};
  }
  if (code) {
    error = "cannot list the page's files in \"" + root + "\": " + code.message();
    return false;
  }
  return true;
}

}  // namespace host::web

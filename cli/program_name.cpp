#include "cli/program_name.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>

#include "cli/layers_report.h"

namespace tav::cli {

namespace {

std::string realPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

}  // namespace

std::string commandFor(const std::string& self, const std::string& path) {
  const std::string me = realPath(self);
  if (me.empty()) return "tav";
  std::string::size_type start = 0;
  while (start <= path.size()) {
    const std::string::size_type colon = path.find(':', start);
    const std::string folder =
        path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // An empty entry is the current folder, which changes under the user:
    // a hint never relies on it.
    if (!folder.empty() && folder.front() == '/') {
      const std::string candidate = folder + "/tav";
      // The first tav on PATH is the one the shell runs.
      if (::access(candidate.c_str(), X_OK) == 0)
        return realPath(candidate) == me ? "tav" : shellQuoted(me);
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return shellQuoted(me);
}

const std::string& programCommand() {
  static const std::string command = [] {
    const char* path = std::getenv("PATH");
    return commandFor("/proc/self/exe", path != nullptr ? path : "");
  }();
  return command;
}

}  // namespace tav::cli

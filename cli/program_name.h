// How the user types this program, for the commands its hints print: "tav"
// when the `tav` found on PATH is this very program, else the absolute path
// it was started from, so that a hint pasted as it stands runs this program
// and not another one, or "command not found".
#pragma once

#include <string>

namespace tav::cli {

// `self` is the program's own file (/proc/self/exe), `path` the PATH
// variable. Pure, for the tests.
std::string commandFor(const std::string& self, const std::string& path);

// commandFor this process, worked out once.
const std::string& programCommand();

}  // namespace tav::cli

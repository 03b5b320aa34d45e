// Reading a whole file into a string, bytes unchanged: the one way the tests
// and benchmarks read back what a run left on disk (drawings, transcripts,
// settings, reports) and the inputs they load. Not part of the module.
#pragma once

#include <optional>
#include <string>

namespace tav::testsupport {

// The bytes of the file at `path` (UTF-8); nullopt when it cannot be opened
// or read, so that a test can tell a missing file from an empty one.
std::optional<std::string> readBytes(const std::string& path);

// The bytes of a file the caller needs: throws std::runtime_error naming
// `path` when it cannot be read.
std::string readFile(const std::string& path);

}  // namespace tav::testsupport

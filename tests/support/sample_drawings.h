// Where the shared sample drawings are: ../shared/dxf-samples beside the
// project root. A clone on its own has no such folder; the tests that read
// it then skip with one line naming the folder, unless TAV_REQUIRE_SAMPLES=1
// (set by CI) makes its absence a failure.
#pragma once

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

namespace sampletest {

inline std::string samplesDir() {
  const char* root = std::getenv("TAV_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/../shared/dxf-samples";
}

inline bool samplesPresent() {
  struct stat info {};
  return ::stat((samplesDir() + "/MANIFEST.tsv").c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

inline bool samplesRequired() {
  const char* required = std::getenv("TAV_REQUIRE_SAMPLES");
  return required != nullptr && std::string(required) == "1";
}

// The folder as the user would look for it: the project's parent resolved.
inline std::string missingSamplesLine() {
  const char* root = std::getenv("TAV_SOURCE_DIR");
  char parent[PATH_MAX];
  const std::string above = std::string(root != nullptr ? root : ".") + "/..";
  const std::string folder =
      (::realpath(above.c_str(), parent) != nullptr ? std::string(parent) : above) +
      "/shared/dxf-samples";
  return "the sample drawings are missing: no folder " + folder;
}

}  // namespace sampletest

// At the top of a test that reads the sample drawings.
#define TAV_NEEDS_SAMPLE_DRAWINGS()                                                               \
  do {                                                                                            \
    if (!sampletest::samplesPresent()) {                                                          \
      if (sampletest::samplesRequired()) FAIL() << sampletest::missingSamplesLine();              \
      GTEST_SKIP() << sampletest::missingSamplesLine() << " (set TAV_REQUIRE_SAMPLES=1 to fail)"; \
    }                                                                                             \
  } while (false)

// Labelling a generated drawing with the real `tav` program: the work
// folder it needs, the run itself through a script, and the labels read
// back from the saved drawing with our own reader. Used by the tests of the
// generated drawings and by the label-truth benchmark; not part of the module.
#pragma once

#include <string>
#include <vector>

#include "tests/support/road_drawing.h"

namespace tav::bench {

// Writes the layer list (road-centre layer "CL") and the settings file
// (3 decimals, scale 1, the given EPS) into `folder`, which must exist.
bool writeWorkFolder(const std::string& folder, double eps, double scale = 1.0);

struct TavRun {
  int status = -1;
  std::string transcript;  // standard output
  std::string errors;      // standard error
};
// Runs `program` on `drawing` with `script` (all in `folder`), saving to `output`.
TavRun runTav(const std::string& program, const std::string& folder, const std::string& drawing,
              const std::string& script, const std::string& output);

// The texts on layer 測点 of a saved drawing, in UTF-8; `error` says why
// when the drawing cannot be read.
std::vector<WrittenLabel> readWrittenLabels(const std::string& path, std::string& error);

}  // namespace tav::bench

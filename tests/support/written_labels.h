// The labels a run wrote, read back for tests and benchmarks: the texts of
// Model Space as they stand in the database after a run, or in a drawing a
// run saved (read with our own reader). Tests compare them with what they
// must read; the independent readers (ezdxf) stay in the tests that use them.
// Not part of the module.
#pragma once

#include <string>
#include <vector>

#include "host/database/database.h"

namespace tav::testsupport {

// The layer the commands write their labels on (UTF-8).
inline constexpr char kLabelLayer[] = "測点";

// One text as it stands; strings in UTF-8, angles in radians.
struct WrittenText {
  AcDbObjectId id;  // valid while its database lives; null when read from a file
  std::string text;
  double x = 0.0, y = 0.0;            // the position
  double alignX = 0.0, alignY = 0.0;  // the alignment point
  double rotation = 0.0;
  double height = 0.0;
};

// The texts of Model Space on `layerUtf8` (on every layer when it is empty),
// in drawing order, erased ones left out.
std::vector<WrittenText> writtenTexts(AcDbDatabase& database,
                                      const std::string& layerUtf8 = kLabelLayer);

// The texts on `layerUtf8` of a saved drawing; empty, with `error` saying
// why, when the drawing cannot be read.
std::vector<WrittenText> readWrittenTexts(const std::string& path, std::string& error,
                                          const std::string& layerUtf8 = kLabelLayer);

// The strings alone of every text of Model Space, in drawing order.
std::vector<std::string> modelSpaceTexts(AcDbDatabase& database);

}  // namespace tav::testsupport

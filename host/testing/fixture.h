// Tests build a drawing in memory in a few lines, run a command against a
// script and read back the transcript. runCommand fails the running test
// (GoogleTest) when the open ledger shows a fault: something left open, a
// double close, a read of a closed object.
#pragma once

#include <string>
#include <vector>

#include "host/database/database.h"
#include "host/database/entities.h"

namespace host::testing {

struct PolylineVertex {
  double x;
  double y;
  double bulge = 0.0;
};

// Adds entities to Model Space of its own database (a fresh one, with layer
// "0"); layers named on entities are created on first use. Layer names and
// texts are given in UTF-8 and stored as code page 932.
class DrawingBuilder {
 public:
  DrawingBuilder();
  AcDbDatabase& database() { return database_; }
  AcDbObjectId layer(const std::string& utf8Name, bool off = false);
  AcDbObjectId line(double x1, double y1, double x2, double y2, const std::string& layer = "0");
  // Angles in radians, counter-clockwise from start to end.
  AcDbObjectId arc(double cx, double cy, double radius, double startAngle, double endAngle,
                   const std::string& layer = "0");
  AcDbObjectId circle(double cx, double cy, double radius, const std::string& layer = "0");
  AcDbObjectId polyline(const std::vector<PolylineVertex>& vertices, bool closed = false,
                        const std::string& layer = "0");
  AcDbObjectId text(double x, double y, const std::string& utf8Text,
                    const std::string& layer = "0");
  // Anything else: a heavy polyline, a block reference, a generic entity.
  AcDbObjectId add(AcDbEntity* entity, const std::string& layer = "0");

 private:
  AcDbDatabase database_;
};

struct CommandRun {
  std::string transcript;           // UTF-8
  std::vector<std::string> faults;  // ledger faults
};

// Points the work directory at workDir and the resource search path at the
// project's resources, and runs `command` (registered on the command stack by
// a module the test has loaded) with the script's lines (UTF-8, one response
// per line) as input. Adds a GoogleTest failure for every ledger fault.
CommandRun runCommand(AcDbDatabase& database, const std::string& command,
                      const std::string& scriptUtf8, const std::string& workDir,
                      double pickRadius = 50.0);

}  // namespace host::testing

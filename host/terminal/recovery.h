// The recovery file: when the program is told to end (SIGTERM, SIGHUP)
// with labels not yet saved, the drawing with them is written beside the
// drawing as DRAWING.recover.dxf, through the same temporary file and
// rename as every save, never over the drawing or its backup.
#pragma once

#include <string>

class AcDbDatabase;

namespace host::dxf {
struct Drawing;
}

namespace host::terminal {

// "road.dxf" -> "road.recover.dxf", "plans/road" -> "plans/road.recover.dxf".
std::string recoveryPath(const std::string& drawingUtf8Path);

// Writes the drawing with the session's additions to recoveryPath(drawing
// path). `message` is the line to show: where the labels went, or why they
// could not be written.
bool writeRecovery(const dxf::Drawing& drawing, const AcDbDatabase& database,
                   const std::string& drawingUtf8Path, std::string& message);

}  // namespace host::terminal

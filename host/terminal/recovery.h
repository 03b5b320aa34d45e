// The recovery file: when the program is told to end (SIGTERM, SIGHUP)
// with labels not yet saved, the drawing with them is written beside the
// drawing as DRAWING.recover.dxf (or the next free name), through the same temporary file and
// rename as every save, never over the drawing or its backup.
#pragma once

#include <string>

class AcDbDatabase;

namespace host::dxf {
struct Drawing;
class DrawingSaver;
}  // namespace host::dxf

namespace host::terminal {

// "road.dxf" -> "road.recover.dxf", "plans/road" -> "plans/road.recover.dxf".
std::string recoveryPath(const std::string& drawingUtf8Path);

// Writes the drawing with the session's additions to a new recovery file
// (recoveryPath(drawing path) when it is free, else the next free name). `message` is the line to
// show: where the labels went, or why they could not be written.
bool writeRecovery(const dxf::Drawing& drawing, const AcDbDatabase& database,
                   const std::string& drawingUtf8Path, std::string& message);
// The same through the run's saver, which rewrites its own recovery file
// (when unchanged on disk) rather than make another.
bool writeRecovery(dxf::DrawingSaver& saver, const std::string& drawingUtf8Path,
                   std::string& message);

}  // namespace host::terminal

#include "host/terminal/recovery.h"

#include "host/dxf/dxf.h"

namespace host::terminal {

std::string recoveryPath(const std::string& drawingUtf8Path) {
  const std::size_t slash = drawingUtf8Path.rfind('/');
  const std::size_t dot = drawingUtf8Path.rfind('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (hasExtension ? drawingUtf8Path.substr(0, dot) : drawingUtf8Path) + ".recover.dxf";
}

bool writeRecovery(const dxf::Drawing& drawing, const AcDbDatabase& database,
                   const std::string& drawingUtf8Path, std::string& message) {
  const std::string target = recoveryPath(drawingUtf8Path);
  const int labels = dxf::countAdditions(database).texts;
  std::string error;
  if (!dxf::saveDxfFile(drawing, database, target, false, error)) {
    message = "the labels not saved could not be written to " + target + ": " + error;
    return false;
  }
  message = "labels not saved: the drawing with its " + std::to_string(labels) +
            (labels == 1 ? " label" : " labels") + " is in " + target + " (" + drawingUtf8Path + " is unchanged)";
  return true;
}

}  // namespace host::terminal

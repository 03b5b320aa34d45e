#include "host/terminal/recovery.h"

#include "host/dxf/dxf.h"
#include "host/dxf/saving.h"

namespace host::terminal {

std::string recoveryPath(const std::string& drawingUtf8Path) { return dxf::recoveryPath(drawingUtf8Path); }

bool writeRecovery(const dxf::Drawing& drawing, const AcDbDatabase& database,
                   const std::string& drawingUtf8Path, std::string& message) {
  // The saving rules' recovery save: the same atomic replace as every save,
  // beside the drawing, never over it.
  const dxf::RuleSave saved = dxf::saveRecoveryFile(drawing, database, drawingUtf8Path);
  const std::string target = recoveryPath(drawingUtf8Path);
  if (!saved.ok) {
    message = "the labels not saved could not be written to " + target + ": " + saved.message;
    return false;
  }
  if (!saved.written) {
    message = "nothing to recover";
    return true;
  }
  message = "labels not saved: the drawing with its " + std::to_string(saved.texts) +
            (saved.texts == 1 ? " label" : " labels") + " is in " + target + " (" + drawingUtf8Path + " is unchanged)";
  return true;
}

}  // namespace host::terminal

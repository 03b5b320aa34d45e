#include "host/terminal/recovery.h"

#include "host/dxf/dxf.h"
#include "host/dxf/saving.h"

namespace host::terminal {
namespace {

bool report(const dxf::RuleSave& saved, const std::string& drawingUtf8Path, std::string& message) {
  if (!saved.ok) {
    message = "the labels not saved could not be written to a recovery file: " + saved.message;
    return false;
  }
  if (!saved.written) {
    message = "nothing to recover";
    return true;
  }
  message = "labels not saved: the drawing with its " + std::to_string(saved.texts) +
            (saved.texts == 1 ? " label" : " labels") + " is in " + saved.path + " (" +
            drawingUtf8Path + " is unchanged)";
  return true;
}

}  // namespace

std::string recoveryPath(const std::string& drawingUtf8Path) {
  return dxf::recoveryPath(drawingUtf8Path);
}

bool writeRecovery(const dxf::Drawing& drawing, const AcDbDatabase& database,
                   const std::string& drawingUtf8Path, std::string& message) {
  // The saving rules' recovery save: the same atomic write as every save,
  // a new file beside the drawing (or in the recovery folders), never over
  // the drawing or an earlier recovery file.
  return report(dxf::saveRecoveryFile(drawing, database, drawingUtf8Path), drawingUtf8Path,
                message);
}

bool writeRecovery(dxf::DrawingSaver& saver, const std::string& drawingUtf8Path,
                   std::string& message) {
  return report(saver.saveRecovery(), drawingUtf8Path, message);
}

}  // namespace host::terminal

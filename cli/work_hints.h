// One line on the transcript after the command's own message when the work
// folder does not serve the drawing: the layer list is missing or has no
// CL line (after the start-up message), or it names a road-centre layer the
// drawing does not have (after the first "not the road centre" message).
// The line names the folder that C:\work\ stands for here and the command
// that makes or lists what is needed; the module's message stays as it is.
#pragma once

#include <iosfwd>
#include <string>

#include "host/input/observer.h"

class AcDbDatabase;

namespace tav::cli {

// Where the work folder was set, for the line: "--work-dir",
// "TAV_WORK_DIR" or "the default ./work".
std::string workFolderSource(bool fromOption);

// The layer the layer list at `path` names on its first CL line (code page
// 932, as the command reads it), or empty.
std::string roadLayerOfList(const std::string& pathUtf8);

class WorkFolderHints : public host::SessionObserver {
 public:
  WorkFolderHints(AcDbDatabase& database, std::string drawingUtf8, std::string source,
                  std::ostream& transcript);
  void messageBox(const std::string& caption, const std::string& text) override;
  void dialogWaiting(const host::DialogView&) override {}
  void dialogClosed(const std::string&, int) override {}

 private:
  AcDbDatabase& database_;
  std::string drawing_;
  std::string source_;
  std::ostream& out_;
  bool layerHintGiven_ = false;
};

}  // namespace tav::cli

// `tav DRAWING.dxf --serve`: runs the session with the browser page as its
// input. Starts the local server, prints the page's address on standard
// error, runs commands the page gives until the page ends the run or the
// program is interrupted (Ctrl-C, SIGTERM), then stops the server. A command
// that is waiting when the run ends ends as Esc would end it.
//
// Saving happens only when the page asks, by the program's rules: to the -o
// file when one is given, else in place (previous file kept as .bak) when
// labels were added; a drawing with no change is not rewritten.
#pragma once

#include <functional>
#include <optional>
#include <string>

class AcDbDatabase;

namespace host::dxf {
struct Drawing;
}

namespace host::web {

struct ServeOptions {
  std::string drawingPath;            // UTF-8: the drawing loaded, saved in place without output
  std::optional<std::string> output;  // UTF-8: the -o target
  double pickRadius = 50.0;           // for typed picks; clicks bring their own
  int port = 0;                       // 0: any free port
  std::string webRoot;                // empty: defaultWebRoot()
  // The page may offer to make the program's layer list (ServerHooks).
  std::function<bool()> layerListMissing;
  std::function<bool(const std::string& layerUtf8, std::string& message)> makeLayerList;
  std::function<std::string()> roadLayer;  // ServerHooks::roadLayer
  // Another run holds the drawing's lock (who): saves in place go to a
  // recovery file instead.
  std::string heldElsewhere;
};

// The folder of the page's files: $TAV_WEB_DIR, else web/ of an installed
// program (../share/tav/web beside its binary), else the project's web/.
std::string defaultWebRoot();

// Runs the served session on the calling thread (the command thread). The
// module must be loaded and the working database set. Returns false with a
// one-line reason when the server cannot start; nothing was run then.
// `endedBy`, when given, gets the signal that ended the run (0 for none).
bool serve(AcDbDatabase& database, const dxf::Drawing& drawing, const ServeOptions& options,
           std::string& error, int* endedBy = nullptr);

}  // namespace host::web

// The `tav` program: loads a DXF drawing and the station-labelling module,
// runs the commands of a script (or the terminal, or a browser page with
// --serve) against the drawing with the transcript on standard output, and
// saves the drawing if labels were added. Messages of its own go to
// standard error, prefixed "tav: ".
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/module_entry.h"
#include "cli/init_work.h"
#include "cli/layers_report.h"
#include "cli/options.h"
#include "cli/work_hints.h"
#include "command/texts.h"
#include "host/database/database.h"
#include "host/dxf/dxf.h"
#include "host/dxf/saving.h"
#include "host/input/paths.h"
#include "host/runtime/runtime.h"
#include "host/session/session.h"
#include "host/web/serve.h"
#include "host/web/svg.h"

namespace {

constexpr std::size_t kWarningsShown = 20;

bool isFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The program's resource folder (the dialog definitions): TAV_RESOURCE_DIR,
// else beside an installed program (../share/tav/resources), else the
// project's resources/ when it runs from its build tree.
std::string resourceFolder() {
  if (const char* fromEnvironment = std::getenv("TAV_RESOURCE_DIR")) return fromEnvironment;
  std::vector<std::string> candidates;
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    const std::string folder = folderOf(std::string(self, static_cast<std::size_t>(length)));
    candidates.push_back(folder + "/../share/tav/resources");
    candidates.push_back(folder + "/resources");
  }
  candidates.push_back(TAV_BUILD_RESOURCE_DIR);
  for (const std::string& candidate : candidates) {
    if (isFile(candidate + "/TAV_D1.dcl")) return candidate;
  }
  return TAV_BUILD_RESOURCE_DIR;
}

int failWith(const std::string& reason) {
  std::cerr << "tav: " << reason << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  host::cli::Options options;
  std::string error;
  if (!host::cli::parseOptions(arguments, options, error)) {
    std::cerr << "tav: " << error << " (tav --help shows the usage)\n";
    return 2;
  }
  if (options.help) {
    std::cout << host::cli::usage();
    return 0;
  }
  if (options.initWork) {
    std::string made;
    if (!tav::cli::initWorkFolder(*options.initWork, *options.roadLayer, made, error)) return failWith(error);
    std::cout << "made " << made << " (CL," << *options.roadLayer << ")\n"
              << "run: tav DRAWING.dxf --work-dir " << tav::cli::shellQuoted(*options.initWork) << "\n";
    return 0;
  }

  host::dxf::cleanUpTemporaryFilesOnSignals();
  // The input first: a script that cannot be read is refused before the
  // drawing is touched.
  std::unique_ptr<host::InputSource> input;
  if (options.script) {
    input = host::makeScriptFileSource(*options.script, &error);
    if (input == nullptr) return failWith(error);
  } else if (!options.serve) {
    input = host::makeTerminalSource(std::cin);
  }

  AcDbDatabase database;
  host::dxf::Diagnostics diagnostics;
  host::dxf::ReadOptions readOptions;
  readOptions.codePage = options.codePage;
  std::unique_ptr<host::dxf::Drawing> drawing = host::dxf::loadDxfFile(options.drawing, database, diagnostics, readOptions);
  for (std::size_t i = 0; i < diagnostics.warnings.size() && i < kWarningsShown; ++i) {
    std::cerr << "tav: warning: " << diagnostics.warnings[i] << "\n";
  }
  if (diagnostics.warnings.size() > kWarningsShown) {
    std::cerr << "tav: warning: " << diagnostics.warnings.size() - kWarningsShown << " more warnings\n";
  }
  if (drawing == nullptr) return failWith(diagnostics.error);
  if (options.layers) {
    tav::cli::printLayerSurvey(tav::cli::surveyLayers(database), options.drawing, std::cout);
    return 0;
  }

  if (options.workDir) host::setWorkDirectory(*options.workDir);
  host::setSearchPath({resourceFolder(), folderOf(options.drawing)});
  acdbHostApplicationServices()->setWorkingDatabase(&database);

  if (!host::loadModule(acrxEntryPoint, DllMain, &error)) return failWith("cannot load the module: " + error);
  if (options.serve) {
    // The page saves when asked to; the run itself saves nothing.
    host::web::ServeOptions serveOptions;
    serveOptions.drawingPath = options.drawing;
    serveOptions.output = options.output;
    serveOptions.pickRadius = options.pickRadius;
    serveOptions.port = options.port;
    serveOptions.layerListMissing = [] { return !isFile(host::nativePath(tav::text::kLayerListPath)); };
    serveOptions.makeLayerList = [](const std::string& layer, std::string& message) {
      std::string made;
      if (!tav::cli::initWorkFolder(host::workDirectory(), layer, made, message)) return false;
      message = "made " + made + " (CL," + layer + ")";
      return true;
    };
    if (!host::web::serve(database, *drawing, serveOptions, error)) {
      std::string ignored;
      host::unloadModule(acrxEntryPoint, &ignored);
      return failWith(error);
    }
  } else {
    host::SessionOptions sessionOptions;
    sessionOptions.pickRadius = options.pickRadius;
    tav::cli::WorkFolderHints hints(database, options.drawing, tav::cli::workFolderSource(options.workDir.has_value()),
                                    std::cout);
    sessionOptions.observer = &hints;
    host::Session session(database, *input, std::cout, sessionOptions);
    session.run();
  }
  std::cout.flush();
  if (!host::unloadModule(acrxEntryPoint, &error)) std::cerr << "tav: warning: module not unloaded: " << error << "\n";

  // In serve mode the page saves, if at all.
  if (!options.serve) {
    const host::dxf::RuleSave saved = host::dxf::DrawingSaver(*drawing, database, options.drawing, options.output).save();
    if (!saved.ok) return failWith(saved.message);
    std::cerr << "tav: " << saved.message << "\n";
    for (const std::string& warning : saved.warnings) std::cerr << "tav: warning: " << warning << "\n";
  }
  if (options.svg) {
    host::web::SvgOptions picture;
    picture.title = options.drawing;
    if (!host::web::writeSvgFile(database, *options.svg, picture, error)) return failWith(error);
    std::cerr << "tav: picture " << *options.svg << "\n";
  }
  acdbHostApplicationServices()->setWorkingDatabase(nullptr);
  return 0;
}

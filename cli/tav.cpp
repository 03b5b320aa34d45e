// The `tav` program: loads a DXF drawing and the station-labelling module,
// runs the commands of a script (or the terminal, or a browser page with
// --serve) against the drawing with the transcript on standard output, and
// saves the drawing if labels were added. Messages of its own go to
// standard error, prefixed "tav: ".
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/module_entry.h"
#include "cli/init_work.h"
#include "cli/layers_report.h"
#include "cli/options.h"
#include "cli/pick_radius.h"
#include "cli/program_name.h"
#include "cli/work_hints.h"
#include "command/check_labels_texts.h"
#include "command/texts.h"
#include "host/database/database.h"
#include "host/database/undo.h"
#include "host/dxf/drawing_lock.h"
#include "host/dxf/dxf.h"
#include "host/dxf/saving.h"
#include "host/input/input_source.h"
#include "host/input/paths.h"
#include "host/picture/svg.h"
#include "host/runtime/runtime.h"
#include "host/session/session.h"
#include "host/terminal/keyboard.h"
#include "host/terminal/recovery.h"
#include "host/terminal/signal_watch.h"
#include "host/text/codepage.h"
#include "host/web/serve.h"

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

// The end of a run whose work is all written: the process ends without
// freeing the drawing's objects one by one (a tenth of a second for a
// 100 MB drawing), which the system takes back at once. Builds with
// sanitizers return as usual, so that their leak check still sees every
// object freed.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAV_EXIT_WITHOUT_FREEING 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define TAV_EXIT_WITHOUT_FREEING 0
#endif
#endif
#ifndef TAV_EXIT_WITHOUT_FREEING
#define TAV_EXIT_WITHOUT_FREEING 1
#endif
// The drawing's lock goes first: its file is removed by its destructor,
// which a quick end would skip.
int endRun(int status, std::optional<host::dxf::DrawingLock>* lock = nullptr) {
  if (lock != nullptr) lock->reset();
  if (TAV_EXIT_WITHOUT_FREEING) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}

std::string temporaryFolder() {
  const char* fromEnvironment = std::getenv("TMPDIR");
  return fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : "/tmp";
}

// The start of a run that may save in place: the drawing's lock, what a
// run killed outright left, the recovery files of earlier runs. Returns
// who holds the lock when another run does ("" when this run has it).
std::string openForSaving(const std::string& drawingPath,
                          std::optional<host::dxf::DrawingLock>& lock) {
  lock.emplace(drawingPath);
  if (!lock->note().empty()) std::cerr << "tav: " << lock->note() << "\n";
  if (!lock->held() && !lock->holder().empty()) {
    std::cerr
        << "tav: " << drawingPath << " is open in another run (" << lock->holder()
        << "); opened read-only: its labels go to -o OUT.dxf when given, else to a recovery file beside it\n";
  }
  if (lock->held()) {
    for (const std::string& removed : host::dxf::removeLeftovers(drawingPath)) {
      std::cerr << "tav: removed " << removed << ", left by a run that ended while saving\n";
    }
  }
  const std::vector<std::string> recovered = host::dxf::recoveryFilesOf(drawingPath);
  if (!recovered.empty()) {
    std::cerr << "tav: " << (recovered.size() == 1 ? "a recovery file" : "recovery files")
              << " of this drawing from earlier runs (labels they did not save):";
    for (const std::string& file : recovered) std::cerr << " " << file;
    std::cerr << "\n";
  }
  return lock->held() ? "" : lock->holder();
}

// tav --check: TAVCHECK with the picks of the command line; nothing is
// saved. 0 when every label is ok (another road's count as ok), 1 when one
// is stale, orphan or duplicate, 2 when the check could not be made (the
// drawing, the work folder, a pick the command refused: the transcript
// says why).
int runCheck(const tav::cli::Options& options) {
  const auto fail = [](const std::string& reason) {
    std::cerr << "tav: " << reason << "\n";
    return 2;
  };
  AcDbDatabase database;
  host::dxf::Diagnostics diagnostics;
  host::dxf::ReadOptions readOptions;
  readOptions.codePage = options.codePage;
  std::unique_ptr<host::dxf::Drawing> drawing =
      host::dxf::loadDxfFile(options.drawing, database, diagnostics, readOptions);
  for (std::size_t i = 0; i < diagnostics.warnings.size() && i < kWarningsShown; ++i) {
    std::cerr << "tav: warning: " << diagnostics.warnings[i] << "\n";
  }
  if (drawing == nullptr) return fail(diagnostics.error);
  const double pickRadius = options.pickRadiusGiven
                                ? options.pickRadius
                                : tav::cli::defaultPickRadius(tav::cli::drawingUnits(*drawing));
  if (options.workDir) host::setWorkDirectory(*options.workDir);
  host::setSearchPath({resourceFolder(), folderOf(options.drawing)});
  acdbHostApplicationServices()->setWorkingDatabase(&database);
  std::string error;
  if (!host::loadModule(acrxEntryPoint, DllMain, &error))
    return fail("cannot load the module: " + error);
  // The report of an earlier check says nothing of this one.
  const std::string report = host::nativePath(tav::text::kCheckReportPath);
  if (isFile(report)) std::remove(report.c_str());
  {
    std::unique_ptr<host::InputSource> input = host::makeScriptSource(
        "TAVCHECK\n" + *options.road + "\n" + *options.start + "\n", "--check");
    host::SessionOptions sessionOptions;
    sessionOptions.pickRadius = pickRadius;
    host::Session session(database, *input, std::cout, sessionOptions);
    session.run();
  }
  std::cout << "\n";
  std::cout.flush();
  if (!host::unloadModule(acrxEntryPoint, &error))
    std::cerr << "tav: warning: module not unloaded: " << error << "\n";
  acdbHostApplicationServices()->setWorkingDatabase(nullptr);
  std::ifstream in(report, std::ios::binary);
  if (!isFile(report) || !in)
    return fail("the check made no report " + report + " (the lines above say why)");
  std::string line;
  std::getline(in, line);  // the header
  int status = 0;
  while (std::getline(in, line)) {
    const std::string check = line.substr(line.rfind(',') + 1);
    if (check == "stale" || check == "orphan" || check == "duplicate") status = 1;
  }
  std::cout << report << "\n";
  return endRun(status);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  tav::cli::Options options;
  std::string error;
  if (!tav::cli::parseOptions(arguments, options, error)) {
    std::cerr << "tav: " << error << " (tav --help shows the usage)\n";
    return 2;
  }
  if (options.help) {
    std::cout << tav::cli::usage();
    return 0;
  }
  if (options.initWork) {
    std::string made;
    if (!tav::cli::initWorkFolder(*options.initWork, *options.roadLayer, made, error))
      return failWith(error);
    std::cout << "made " << made << " (CL," << *options.roadLayer << ")\n"
              << "run: " << tav::cli::programCommand() << " DRAWING.dxf --work-dir "
              << tav::cli::shellQuoted(*options.initWork) << "\n";
    return 0;
  }
  if (options.check) return runCheck(options);

  // The order of the signal handlers matters. First the saving rules'
  // handlers (SIGINT, SIGTERM, SIGHUP, SIGQUIT): a signal that kills the
  // program removes the temporary file of a save in progress. Then the
  // watch takes SIGINT, SIGTERM and SIGHUP over for the run (the page's run
  // watches its own): they no longer kill, so a save in progress ends
  // normally (its temporary file renamed or removed), Ctrl-C cancels a
  // prompt, SIGTERM and SIGHUP end the run with what is not saved in the
  // recovery file, never over the drawing. SIGQUIT keeps the cleanup
  // handler, and when the watch goes the cleanup handlers are back.
  host::dxf::cleanUpTemporaryFilesOnSignals();
  // The input first: a script that cannot be read is refused before the
  // drawing is touched.
  std::optional<host::terminal::SignalWatch> signals;
  if (!options.serve) signals.emplace();
  std::unique_ptr<host::InputSource> source;
  std::unique_ptr<host::InputSource> input;
  bool keyboard = false;
  if (options.script) {
    source = host::makeScriptFileSource(*options.script, &error);
    if (source == nullptr) return failWith(error);
  } else if (!options.serve && ::isatty(STDIN_FILENO) != 0) {
    input = host::terminal::makeKeyboardSource(STDIN_FILENO, std::cout, &*signals);
    keyboard = true;
  } else if (!options.serve) {
    source = host::makeTerminalSource(std::cin);
  }
  if (source != nullptr) input = host::terminal::watchedSource(*source, *signals);

  AcDbDatabase database;
  host::dxf::Diagnostics diagnostics;
  host::dxf::ReadOptions readOptions;
  readOptions.codePage = options.codePage;
  // A run that may save in place holds the drawing's lock from before it
  // reads the drawing to its end; a second run is told and saves elsewhere.
  // (A drawing read from a pipe or device is never saved in place.)
  std::optional<host::dxf::DrawingLock> lock;
  std::string heldElsewhere;
  if (!options.layers && isFile(options.drawing) &&
      (!options.output || host::dxf::namesSameFile(*options.output, options.drawing))) {
    heldElsewhere = openForSaving(options.drawing, lock);
  }
  std::unique_ptr<host::dxf::Drawing> drawing =
      host::dxf::loadDxfFile(options.drawing, database, diagnostics, readOptions);
  for (std::size_t i = 0; i < diagnostics.warnings.size() && i < kWarningsShown; ++i) {
    std::cerr << "tav: warning: " << diagnostics.warnings[i] << "\n";
  }
  if (diagnostics.warnings.size() > kWarningsShown) {
    std::cerr << "tav: warning: " << diagnostics.warnings.size() - kWarningsShown
              << " more warnings\n";
  }
  if (drawing == nullptr) return failWith(diagnostics.error);
  if (options.layers) {
    tav::cli::printLayerSurvey(tav::cli::surveyLayers(database), options.drawing, std::cout);
    return endRun(0);
  }
  if (!options.pickRadiusGiven)
    options.pickRadius = tav::cli::defaultPickRadius(tav::cli::drawingUnits(*drawing));

  if (options.workDir) host::setWorkDirectory(*options.workDir);
  // Where labels go when the drawing's folder takes no recovery file.
  host::dxf::setRecoveryFolders({host::workDirectory(), temporaryFolder()});
  host::setSearchPath({resourceFolder(), folderOf(options.drawing)});
  acdbHostApplicationServices()->setWorkingDatabase(&database);

  if (!host::loadModule(acrxEntryPoint, DllMain, &error))
    return failWith("cannot load the module: " + error);
  if (options.serve) {
    // The page saves when asked to; the run itself saves nothing.
    host::web::ServeOptions serveOptions;
    serveOptions.drawingPath = options.drawing;
    serveOptions.output = options.output;
    serveOptions.pickRadius = options.pickRadius;
    serveOptions.port = options.port;
    serveOptions.heldElsewhere = heldElsewhere;
    serveOptions.layerListMissing = [] {
      return !isFile(host::nativePath(tav::text::kLayerListPath));
    };
    serveOptions.roadLayer = [] {
      return host::text::cp932ToUtf8(
          tav::cli::roadLayerOfList(host::nativePath(tav::text::kLayerListPath)));
    };
    serveOptions.makeLayerList = [](const std::string& layer, std::string& message) {
      std::string made;
      if (!tav::cli::initWorkFolder(host::workDirectory(), layer, made, message)) return false;
      message = "made " + made + " (CL," + layer + ")";
      return true;
    };
    int endedBy = 0;
    if (!host::web::serve(database, *drawing, serveOptions, error, &endedBy)) {
      std::string ignored;
      host::unloadModule(acrxEntryPoint, &ignored);
      return failWith(error);
    }
    // Ended by the system (SIGTERM, SIGHUP), the run says so as a script
    // run does; Ctrl-C is the user's own end.
    if (endedBy != 0 && endedBy != SIGINT) {
      std::string ignored;
      host::unloadModule(acrxEntryPoint, &ignored);
      acdbHostApplicationServices()->setWorkingDatabase(nullptr);
      return 128 + endedBy;
    }
  }
  // SAVE at the command prompt and the end of the run save by the same
  // rules (one saver for the run: the backup is made once); the end does
  // not save again what SAVE saved.
  host::dxf::DrawingSaver saver(*drawing, database, options.drawing, options.output);
  if (!heldElsewhere.empty()) saver.setHeldElsewhere(heldElsewhere);
  std::optional<std::uint64_t> savedAt;
  const auto save = [&]() {
    host::dxf::RuleSave saved = saver.save();
    if (saved.ok) savedAt = database.undoLog().changes();
    for (const std::string& warning : saved.warnings)
      std::cerr << "tav: warning: " << warning << "\n";
    return saved;
  };
  if (!options.serve) {
    host::SessionOptions sessionOptions;
    sessionOptions.pickRadius = options.pickRadius;
    sessionOptions.hostCommands.save = [&save] {
      const host::dxf::RuleSave saved = save();
      return (saved.ok ? "" : "cannot save: ") + saved.message;
    };
    if (keyboard) sessionOptions.hostCommands.keysHelp = host::terminal::keyboardHelp();
    tav::cli::WorkFolderHints hints(database, options.drawing,
                                    tav::cli::workFolderSource(options.workDir.has_value()),
                                    std::cout);
    sessionOptions.observer = &hints;
    host::Session session(database, *input, std::cout, sessionOptions);
    session.run();
  }
  std::cout.flush();
  if (!host::unloadModule(acrxEntryPoint, &error))
    std::cerr << "tav: warning: module not unloaded: " << error << "\n";

  // Told to end: what is not saved goes to the recovery file, never over the drawing.
  if (signals && signals->endSignal() != 0) {
    const int signal = signals->endSignal();
    std::string message = "nothing to recover";
    const host::dxf::Additions additions = host::dxf::countAdditions(database);
    const bool unsaved = additions.texts + additions.changedTexts > 0 &&
                         (!savedAt || *savedAt != database.undoLog().changes());
    if (unsaved) host::terminal::writeRecovery(saver, options.drawing, message);
    std::cerr << "tav: " << host::terminal::signalName(signal) << " received; " << message << "\n";
    return 128 + signal;
  }
  // In serve mode the page saves, if at all.
  if (!options.serve) {
    if (savedAt && *savedAt == database.undoLog().changes()) {
      std::cerr << "tav: nothing changed since the last SAVE\n";
    } else {
      const host::dxf::RuleSave saved = save();
      if (!saved.ok) return failWith(saved.message);
      std::cerr << "tav: " << saved.message << "\n";
    }
  }
  if (options.svg) {
    host::picture::SvgOptions picture;
    picture.title = options.drawing;
    if (!host::picture::writeSvgFile(database, *options.svg, picture, error))
      return failWith(error);
    std::cerr << "tav: picture " << *options.svg << "\n";
  }
  acdbHostApplicationServices()->setWorkingDatabase(nullptr);
  return endRun(0, &lock);
}

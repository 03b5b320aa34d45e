#include "host/web/serve.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>
#include <vector>

#include "host/database/database.h"
#include "host/database/undo.h"
#include "host/dxf/cut_entities.h"
#include "host/dxf/dxf.h"
#include "host/dxf/saving.h"
#include "host/session/host_commands.h"
#include "host/session/session.h"
#include "host/terminal/recovery.h"
#include "host/terminal/signal_watch.h"
#include "host/web/events.h"
#include "host/web/json.h"
#include "host/web/server.h"
#include "host/web/web_input.h"

#ifndef TAV_BUILD_WEB_DIR
#define TAV_BUILD_WEB_DIR "web"
#endif

namespace host::web {
namespace {

namespace fs = std::filesystem;

std::string fileName(const std::string& utf8Path) {
  return fs::u8path(utf8Path).filename().u8string();
}

bool hasPage(const fs::path& folder) {
  std::error_code code;
  return fs::is_regular_file(folder / "index.html", code);
}

// Saves by the program's rules (dxf::DrawingSaver); the caller holds the lock.
class Saver {
 public:
  Saver(AcDbDatabase& database, const dxf::Drawing& drawing, const ServeOptions& options)
      : rules_(drawing, database, options.drawingPath, options.output, fileName),
        folder_(fs::u8path(options.drawingPath).parent_path()) {
    rules_.setSaveElsewhereHint("use Save as on the page, or -o OUT.dxf, to save elsewhere");
    if (!options.heldElsewhere.empty()) rules_.setHeldElsewhere(options.heldElsewhere);
  }

  SaveOutcome save() { return report(rules_.save()); }
  // A plain file name, placed beside the drawing; never over an existing file.
  SaveOutcome saveAs(const std::string& name) {
    return report(rules_.saveAs((folder_ / fs::u8path(name)).u8string()));
  }

  int unsaved() const { return rules_.unsavedLabels(); }
  // The labels not saved, to this run's recovery file.
  void recover(const std::string& drawingPath, std::string& message) {
    terminal::writeRecovery(rules_, drawingPath, message);
  }

 private:
  static SaveOutcome report(const dxf::RuleSave& saved) {
    std::cerr << "tav: " << (saved.ok ? "" : "cannot save: ") << saved.message << "\n";
    for (const std::string& warning : saved.warnings)
      std::cerr << "tav: warning: " << warning << "\n";
    return SaveOutcome{saved.ok, saved.message};
  }

  dxf::DrawingSaver rules_;
  fs::path folder_;
};

// The page's Undo and Redo: one label a press, said as U and REDO say it.
UndoOutcome undoOrRedo(AcDbDatabase& database, bool redo) {
  const host::UndoOutcome outcome = redo ? redoLabel(database) : undoLastLabel(database);
  return {outcome.done, outcome.message};
}

}  // namespace

std::string defaultWebRoot() {
  if (const char* fromEnvironment = std::getenv("TAV_WEB_DIR")) return fromEnvironment;
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    const fs::path folder =
        fs::path(std::string(self, static_cast<std::size_t>(length))).parent_path();
    for (const fs::path& candidate : {folder / ".." / "share" / "tav" / "web", folder / "web"}) {
      if (hasPage(candidate)) return candidate.lexically_normal().u8string();
    }
  }
  return TAV_BUILD_WEB_DIR;
}

bool serve(AcDbDatabase& database, const dxf::Drawing& drawing, const ServeOptions& options,
           std::string& error, int* endedBy) {
  EventLog events;
  WebInput input(database, events, options.pickRadius);
  Saver saver(database, drawing, options);

  ServerHooks hooks;
  hooks.save = [&saver] { return saver.save(); };
  hooks.saveAs = [&saver](const std::string& name) { return saver.saveAs(name); };
  hooks.dxfBytes = [&database, &drawing] { return dxf::writeDxf(drawing, database); };
  hooks.unsavedLabels = [&saver] { return saver.unsaved(); };
  hooks.quit = [&input] { input.end(); };
  hooks.undo = [&database] { return undoOrRedo(database, false); };
  hooks.redo = [&database] { return undoOrRedo(database, true); };
  hooks.deleteLabel = [&database, &drawing](const std::string& handle) {
    // A label that came with the drawing goes when a save can cut it out.
    const host::UndoOutcome outcome = host::deleteLabel(database, handle, [&](AcDbObjectId id) {
      return dxf::whyLoadedEntityStays(drawing, database, id);
    });
    return UndoOutcome{outcome.done, outcome.message};
  };
  input.setUnsavedCounter([&saver] { return saver.unsaved(); });
  hooks.layerListMissing = options.layerListMissing;
  hooks.roadLayer = options.roadLayer;
  if (options.makeLayerList) {
    hooks.makeLayerList = [&options](const std::string& layer) {
      SaveOutcome outcome;
      outcome.ok = options.makeLayerList(layer, outcome.message);
      return outcome;
    };
  }
  ServerOptions serverOptions;
  serverOptions.port = options.port;
  serverOptions.webRoot = options.webRoot.empty() ? defaultWebRoot() : options.webRoot;
  serverOptions.drawingName = fileName(options.drawingPath);
  serverOptions.downloadName = fileName(options.output ? *options.output : options.drawingPath);

  // Blocked before any thread starts, so that only the watcher below takes
  // these signals, whatever thread the kernel would have chosen.
  sigset_t endSignals;
  sigset_t previousMask;
  sigemptyset(&endSignals);
  sigaddset(&endSignals, SIGINT);
  sigaddset(&endSignals, SIGTERM);
  sigaddset(&endSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &endSignals, &previousMask);

  WebServer server(input, events, serverOptions, hooks);
  if (!server.start(error)) {
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    return false;
  }

  std::atomic<bool> finished{false};
  std::atomic<int> endSignal{0};
  std::thread watcher([&] {
    bool endDone = false;
    while (!finished.load()) {
      const timespec pause{0, 100 * 1000 * 1000};
      const int signal = sigtimedwait(&endSignals, nullptr, &pause);
      if (signal > 0) {
        // A second signal while the first is still being honoured: the
        // command does not come back to a prompt, so leave now.
        // A save in progress loses its temporary file first: the saving
        // rules' own handlers never run here (the signals are blocked and
        // taken by this thread).
        if (endSignal != 0) {
          dxf::removeTemporaryFiles();
          std::_Exit(128 + signal);
        }
        endSignal = signal;
        if (signal == SIGINT) std::cerr << "tav: interrupted; ending the run (nothing is saved)\n";
      }
      if (endSignal != 0 && !endDone) {
        // The lock is free only while a prompt waits; try again later
        // rather than block and miss a second signal.
        std::unique_lock<std::mutex> lock = input.tryLock();
        if (lock.owns_lock()) {
          // Told to end by the system (not by the user's Ctrl-C): labels
          // not saved go to the recovery file beside the drawing.
          if (endSignal != SIGINT) {
            std::string message = "ending the run (nothing was left unsaved)";
            if (saver.unsaved() > 0) {
              saver.recover(options.drawingPath, message);
            }
            std::cerr << "tav: " << terminal::signalName(endSignal) << " received; " << message
                      << "\n";
          }
          input.end();
          endDone = true;
        }
      }
    }
  });

  std::cerr << "tav: serving " << serverOptions.drawingName << " at " << server.address() << "\n"
            << "tav: open that address in a browser on this machine; Ctrl-C ends the run\n";
  std::cerr.flush();
  {
    // Each transcript line of a long command brings what it added so far.
    TranscriptTee tee(std::cout, events, [&input] { input.transcriptFlushing(); });
    std::ostream transcript(&tee);
    input.beginCommandThread();
    {
      SessionOptions sessionOptions;
      sessionOptions.pickRadius = options.pickRadius;
      sessionOptions.observer = &input;
      // SAVE typed on the page's command line saves as its Save button does.
      sessionOptions.hostCommands.save = [&saver, &events, &hooks] {
        const SaveOutcome outcome = saver.save();
        if (outcome.ok) events.publish("saved", savedJson(outcome, hooks.unsavedLabels()));
        return outcome.message;
      };
      sessionOptions.hostCommands.keysHelp =
          "click        pick the highlighted entity, or give the point\n"
          "Tab          the next entity under the pick box (Shift+Tab the one before)\n"
          "Esc          cancel; Enter or right-click answers Enter\n"
          "Ctrl+Z       undo the last label (also the Undo button); Ctrl+Y redo";
      Session session(database, input, transcript, sessionOptions);
      session.run();
    }
    transcript.flush();
    input.end();
    events.publish("ended", "{}");
    input.endCommandThread();
  }
  server.stop();
  finished = true;
  watcher.join();
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

  if (endedBy != nullptr) *endedBy = endSignal.load();
  const int unsaved = saver.unsaved();
  // Ended by the system, the watcher has said where the labels went.
  if (unsaved > 0 && (endSignal.load() == 0 || endSignal.load() == SIGINT)) {
    std::cerr << "tav: " << unsaved
              << " labels added and not saved (Save on the page saves them)\n";
  }
  return true;
}

}  // namespace host::web

// The local web server of a run: serves the page's files and its API on
// 127.0.0.1 only, pushes the run's events to the page (server-sent events)
// and hands the page's answers to the web input source.
//
// Every request must carry the run's random token as the first segment of
// its path (the printed address holds it, and the page's relative URLs keep
// it); its Host must be this address and an Origin, when sent, this origin;
// bodies are small JSON. Anything else gets a clear HTTP error and changes
// nothing. The page names no path: saving and downloading use the
// program's own targets, and a Save as gives only a new file name in the
// drawing's folder.
//
// Untrusted clients are bounded: a request's line and headers must arrive
// within a deadline (waited for on one thread, so slow clients hold no
// worker), one address may hold only so many connections, and a body is
// cut off at its limit whatever its transfer encoding. The port is held on
// [::1] too, so that `localhost` cannot reach another program's listener.
//
// Threads: the server runs on its own threads. Everything that touches the
// drawing or the input source does so under WebInput::lock(); the hooks are
// called with that lock held.
//
// The parts, each in its own file: the connection guard
// (connection_guard.h), the checks before every route (request_screen.h),
// the routes themselves (routes.h), the page's files (page_files.h), the
// hold on [::1] (loopback_hold.h) and the error answers (http_replies.h);
// this file starts and stops them.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "host/web/events.h"
#include "host/web/web_input.h"

namespace host::web {

struct SaveOutcome {
  bool ok = false;
  std::string message;  // UTF-8: where it went, why nothing was written, or why it failed
};

// A save's answer as the page reads it, from the Save button's route and from
// the "saved" event alike: {"ok", "message", "unsaved"}.
std::string savedJson(const SaveOutcome& outcome, int unsavedLabels);

// What an undo or redo did, in the host's own words. The entities it took
// out or put back reach the page as the input source's "undo" event.
struct UndoOutcome {
  bool done = false;    // false: nothing to undo or redo (message says so)
  std::string message;  // UTF-8
};

// What the server asks of the program. Each is called with the lock held.
struct ServerHooks {
  std::function<SaveOutcome()> save;  // saves by the program's rules
  // Save as: a plain file name (UTF-8, checked by the server) placed beside
  // the drawing; never over an existing file.
  std::function<SaveOutcome(const std::string&)> saveAs;
  std::function<std::string()> dxfBytes;  // the drawing as it would be saved
  std::function<int()> unsavedLabels;     // labels added since the last save
  std::function<void()> quit;             // ends the run (as Ctrl-C does)
  // Take back the last label of the run, or put the last one taken back
  // again; called while a prompt waits (the command thread is parked).
  std::function<UndoOutcome()> undo;
  std::function<UndoOutcome()> redo;
  // Deletes one label this run wrote (its handle, hexadecimal) as an undo
  // step of its own; called while a prompt waits.
  std::function<UndoOutcome(const std::string& handle)> deleteLabel;
  // The program's offer to set up its work folder from the page: whether
  // the layer list is missing, and making it name a layer (UTF-8). Empty:
  // the page is never offered it.
  std::function<bool()> layerListMissing;
  std::function<SaveOutcome(const std::string& layerUtf8)> makeLayerList;
  // The road-centre layer the work folder's layer list names (UTF-8), or
  // empty: the page opens on its extent.
  std::function<std::string()> roadLayer;
};

struct ServerOptions {
  int port = 0;                          // 0: any free port
  std::string webRoot;                   // folder holding index.html and the page's modules
  std::string drawingName;               // UTF-8 file name shown on the page
  std::string downloadName;              // UTF-8 file name offered for the labelled drawing
  std::size_t maxBodyBytes = 64 * 1024;  // whatever the transfer encoding
  std::chrono::milliseconds headDeadline{
      3000};                         // for a request's line and headers, from their first byte
  int maxConnectionsPerClient = 32;  // open at once from one address
  int maxEventStreams = 8;           // pages open at once
  std::string token;                 // empty: a fresh random one
};

class WebServer {
 public:
  // Neither the input nor the log is owned; both must outlive the server.
  WebServer(WebInput& input, EventLog& events, ServerOptions options, ServerHooks hooks);
  ~WebServer();  // stops it
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Reads the page's files and starts listening on 127.0.0.1. False with a
  // one-line reason when the files are missing or the port cannot be had.
  bool start(std::string& error);
  // Closes the event streams and stops the server; waits for its threads.
  void stop();

  int port() const;
  const std::string& token() const;
  // "http://127.0.0.1:PORT/TOKEN/": the page.
  std::string address() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host::web

// The server's routes: the page's files and its API under /TOKEN/ (the
// run's state, the drawing, picks, answers to prompts, undo, delete,
// save, quit, the layer list, the download, the picture and the event
// stream), each request screened first (request_screen.h) and every error
// answered as JSON (http_replies.h).
//
// Threads: the handlers run on the server's workers; everything that
// touches the drawing or the input source does so under WebInput::lock(),
// and the hooks are called with that lock held.
//
// Ownership: nothing here is owned but the count of open event streams;
// the input, the log, the options, the hooks and the page's files belong to
// the server, and they and this object must outlive its threads.
#pragma once

#include <httplib.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>

#include "host/web/events.h"
#include "host/web/json.h"
#include "host/web/page_files.h"
#include "host/web/server.h"
#include "host/web/web_input.h"

namespace host::web {

class Routes {
 public:
  // `port` is the one the server listens on, `token` the run's.
  Routes(WebInput& input, EventLog& events, const ServerOptions& options, const ServerHooks& hooks,
         const std::map<std::string, PageFile>& files, std::string token, int port);
  Routes(const Routes&) = delete;
  Routes& operator=(const Routes&) = delete;

  // Sets the routes, the screen that runs before them and the error
  // handlers on `server`; they call into this object.
  void install(httplib::Server& server);

 private:
  // The JSON object of a POST body; nullopt after answering 400.
  std::optional<JsonValue> body(const httplib::Request& req, httplib::Response& res);
  void state(httplib::Response& res);
  void drawing(httplib::Response& res);
  void pick(const httplib::Request& req, httplib::Response& res);
  void answer(const httplib::Request& req, httplib::Response& res);
  // Undo and redo while a prompt waits; every page hears what changed as an
  // "undo" event.
  void undoOrRedo(const httplib::Request& req, httplib::Response& res, bool undo);
  // {"handle": "1F"}: deletes that label of the run, an undo step.
  void deleteLabel(const httplib::Request& req, httplib::Response& res);
  void save(const httplib::Request& req, httplib::Response& res);
  void quit(const httplib::Request& req, httplib::Response& res);
  // {"missing": bool}: whether the page should offer to make the layer list.
  void layerList(httplib::Response& res);
  // {"x", "y", "r"}: the layer of the entity a click there selects becomes
  // the road-centre layer of a new layer list.
  void makeLayerList(const httplib::Request& req, httplib::Response& res);
  void download(httplib::Response& res);
  // The picture of the whole drawing, or with view=minX,minY,maxX,maxY of
  // that part (the page's view).
  void picture(const httplib::Request& req, httplib::Response& res);
  void eventStream(const httplib::Request& req, httplib::Response& res);
  void pageFile(const std::string& name, httplib::Response& res);

  WebInput& input_;
  EventLog& events_;
  const ServerOptions& options_;
  const ServerHooks& hooks_;
  const std::map<std::string, PageFile>& files_;
  const std::string token_;
  const int port_;
  std::atomic<int> openStreams_{0};
};

}  // namespace host::web

#include "host/web/server.h"

#include <httplib.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "host/database/database.h"
#include "host/database/entities.h"
#include "host/database/undo.h"
#include "host/web/json.h"
#include "host/web/plan_view.h"
#include "host/web/svg.h"

namespace host::web {
namespace {

namespace fs = std::filesystem;

constexpr char kJson[] = "application/json; charset=utf-8";
constexpr std::size_t kMostPageBytes = 16 * 1024 * 1024;
constexpr auto kKeepAliveComment = std::chrono::seconds(15);
constexpr int kServerThreads = 24;

// The page's own files are its only content; nothing else is loaded.
const char kPagePolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self' data:; "
    "form-action 'none'; base-uri 'none'; frame-ancestors 'none'";
const char kPicturePolicy[] = "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'";

struct PageFile {
  std::string bytes;
  std::string type;
};

// Content types with a parameter: they are served as they are (the
// library compresses only some exact types, and nothing here needs it).
const char* contentTypeFor(const fs::path& path) {
  const std::string extension = path.extension().string();
  if (extension == ".html") return "text/html; charset=utf-8";
  if (extension == ".js" || extension == ".mjs") return "application/javascript; charset=utf-8";
  if (extension == ".css") return "text/css; charset=utf-8";
  if (extension == ".svg") return "image/svg+xml; charset=utf-8";
  if (extension == ".png") return "image/png";
  if (extension == ".ico") return "image/x-icon";
  if (extension == ".json") return "application/json; charset=utf-8";
  return nullptr;
}

bool plainRelativePath(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.find("..") != std::string::npos) return false;
  for (char c : path) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_' || c == '/';
    if (!ok) return false;
  }
  return true;
}

bool loadPage(const std::string& root, std::map<std::string, PageFile>& files, std::string& error) {
  std::error_code code;
  const fs::path base = fs::u8path(root);
  if (!fs::is_regular_file(base / "index.html", code)) {
    error = "the page's files are not in \"" + root + "\" (no index.html)";
    return false;
  }
  std::size_t total = 0;
  for (fs::recursive_directory_iterator it(base, code), end; !code && it != end; it.increment(code)) {
    if (!it->is_regular_file(code) || it->is_symlink(code)) continue;
    const char* type = contentTypeFor(it->path());
    const std::string relative = fs::relative(it->path(), base, code).generic_u8string();
    if (type == nullptr || code || !plainRelativePath(relative)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in) {
      error = "cannot read the page's file \"" + it->path().u8string() + "\"";
      return false;
    }
    total += bytes.str().size();
    if (total > kMostPageBytes) {
      error = "the page's files in \"" + root + "\" are larger than 16 MiB";
      return false;
    }
    files[relative] = PageFile{bytes.str(), type};
  }
  if (code) {
    error = "cannot list the page's files in \"" + root + "\": " + code.message();
    return false;
  }
  return true;
}

std::string randomToken() {
  std::random_device device;
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 8; ++i) {
    const unsigned int word = device();
    for (int k = 0; k < 8; k += 2) {
      const unsigned int byte = (word >> (k * 4)) & 0xFFu;
      token += kHex[byte >> 4];
      token += kHex[byte & 0xF];
    }
  }
  return token;  // 32 random bytes, 64 hex digits
}

// Compares in time that does not depend on where the texts differ.
bool sameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference = static_cast<unsigned char>(difference | (a[i] ^ b[i]));
  }
  return difference == 0;
}

std::string errorJson(const std::string& message) {
  JsonWriter json;
  json.beginObject().key("error").string(message).endObject();
  return json.take();
}

void refuse(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(errorJson(message), kJson);
}

bool parseNumber(const std::string& text, double& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  auto [stop, error] = std::from_chars(first, last, value);
  return !text.empty() && error == std::errc() && stop == last && std::isfinite(value);
}

// "id: N\nevent: TYPE\ndata: JSON\n\n": the data is one line, since the
// writer escapes line feeds.
void appendEvent(std::string& out, const Event& event) {
  out += "id: " + std::to_string(event.sequence) + "\nevent: " + event.type + "\ndata: " + event.json + "\n\n";
}

// RFC 5987 form of a UTF-8 file name, and a plain ASCII fallback.
std::string contentDisposition(const std::string& utf8Name) {
  std::string ascii;
  std::string encoded;
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : utf8Name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '_';
    ascii += plain ? static_cast<char>(c) : '_';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace

struct WebServer::Impl {
  Impl(WebInput& in, EventLog& log, ServerOptions given, ServerHooks calls)
      : input(in), events(log), options(std::move(given)), hooks(std::move(calls)) {
    token = options.token.empty() ? randomToken() : options.token;
  }

  WebInput& input;
  EventLog& events;
  ServerOptions options;
  ServerHooks hooks;
  std::string token;
  std::map<std::string, PageFile> files;
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::atomic<int> openStreams{0};
  bool started = false;

  std::string base() const { return "/" + token + "/"; }

  // The checks every request passes before it reaches a route.
  httplib::Server::HandlerResponse screen(const httplib::Request& req, httplib::Response& res) {
    using Result = httplib::Server::HandlerResponse;
    if (req.method != "GET" && req.method != "HEAD" && req.method != "POST") {
      refuse(res, 405, "method " + req.method + " is not served here");
      return Result::Handled;
    }
    const std::string host = req.get_header_value("Host");
    const std::string here = std::to_string(port);
    if (host != "127.0.0.1:" + here && host != "localhost:" + here) {
      refuse(res, 403, "requests must be addressed to 127.0.0.1:" + here + ", not \"" + host + "\"");
      return Result::Handled;
    }
    if (req.has_header("Origin")) {
      const std::string origin = req.get_header_value("Origin");
      if (origin != "http://127.0.0.1:" + here && origin != "http://localhost:" + here) {
        refuse(res, 403, "requests from another origin (\"" + origin + "\") are refused");
        return Result::Handled;
      }
    }
    if (req.has_header("Sec-Fetch-Site")) {
      const std::string site = req.get_header_value("Sec-Fetch-Site");
      if (site != "same-origin" && site != "none") {
        refuse(res, 403, "requests from another site are refused");
        return Result::Handled;
      }
    }
    const std::string prefix = base();
    if (req.path == "/" + token && req.method != "POST") {
      res.set_redirect(prefix);
      return Result::Handled;
    }
    if (req.path.size() < prefix.size() || !sameSecret(req.path.substr(0, prefix.size()), prefix)) {
      refuse(res, 403, "this request lacks the run's token: open the address that tav printed");
      return Result::Handled;
    }
    if (req.method == "POST") {
      const std::string type = req.get_header_value("Content-Type");
      if (type.rfind("application/json", 0) != 0) {
        refuse(res, 415, "POST bodies are JSON (Content-Type: application/json)");
        return Result::Handled;
      }
    }
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Cross-Origin-Resource-Policy", "same-origin");
    return Result::Unhandled;
  }

  // The JSON object of a POST body; nullopt after answering 400.
  std::optional<JsonValue> body(const httplib::Request& req, httplib::Response& res) {
    std::string error;
    std::optional<JsonValue> value = parseJson(req.body, &error);
    if (!value) {
      refuse(res, 400, "the body is not JSON: " + error);
      return std::nullopt;
    }
    if (value->type != JsonValue::Type::kObject) {
      refuse(res, 400, "the body must be a JSON object");
      return std::nullopt;
    }
    return value;
  }

  void state(httplib::Response& res) {
    auto lock = input.lock();
    JsonWriter json;
    json.beginObject()
        .key("drawing").string(options.drawingName)
        .key("download").string(options.downloadName)
        .key("sequence").integer(static_cast<long long>(events.lastSequence()))
        .key("ended").boolean(input.ended())
        .key("unsaved").integer(hooks.unsavedLabels ? hooks.unsavedLabels() : 0);
    json.key("prompt");
    if (std::optional<WebInput::Prompt> prompt = input.waitingPrompt()) {
      json.beginObject()
          .key("id").integer(static_cast<long long>(prompt->id))
          .key("kind").string(inputKindName(prompt->kind))
          .key("text").string(prompt->text)
          .key("undo").integer(undo::undoSteps(input.database()))
          .key("redo").integer(undo::redoSteps(input.database()))
          .endObject();
    } else {
      json.null();
    }
    json.key("dialog");
    if (std::optional<std::string> dialog = input.dialogJson()) {
      json.raw(*dialog);
    } else {
      json.null();
    }
    json.key("picks").raw(input.picksJson());
    json.key("lastDialog");
    if (std::optional<std::string> last = input.lastDialogJson()) {
      json.raw(*last);
    } else {
      json.null();
    }
    json.key("transcript").string(events.transcriptTail()).endObject();
    lock.unlock();
    res.set_content(json.take(), kJson);
  }

  void drawing(httplib::Response& res) {
    auto lock = input.lock();
    std::string json = input.drawingJson();
    lock.unlock();
    res.set_content(std::move(json), kJson);
  }

  void pick(const httplib::Request& req, httplib::Response& res) {
    double x = 0, y = 0, radius = 0;
    if (!parseNumber(req.get_param_value("x"), x) || !parseNumber(req.get_param_value("y"), y) ||
        !parseNumber(req.get_param_value("r"), radius) || radius <= 0) {
      refuse(res, 400, "pick needs numbers x, y and a positive r");
      return;
    }
    auto lock = input.lock();
    const std::vector<AcDbObjectId> ids = pickCandidates(input.database(), x, y, radius);
    JsonWriter json;
    json.beginObject().key("handle");
    if (ids.empty()) {
      json.null();
    } else {
      json.string(ids.front().handle().toString());
    }
    json.key("candidates").beginArray();
    for (const AcDbObjectId& id : ids) json.string(id.handle().toString());
    json.endArray().endObject();
    lock.unlock();
    res.set_content(json.take(), kJson);
  }

  void answer(const httplib::Request& req, httplib::Response& res) {
    std::optional<JsonValue> value = body(req, res);
    if (!value) return;
    const JsonValue* prompt = value->find("prompt");
    if (prompt == nullptr || prompt->type != JsonValue::Type::kNumber || prompt->number < 1 ||
        prompt->number != std::floor(prompt->number) || prompt->number > 9e15) {
      refuse(res, 400, "an answer names its prompt: \"prompt\" is the prompt's id");
      return;
    }
    PageAnswer page;
    int forms = 0;
    for (const auto& [name, member] : value->object) {
      if (name == "prompt") continue;
      if (name == "line") {
        if (member.type != JsonValue::Type::kString) return refuse(res, 400, "\"line\" must be a string");
        page.lines.push_back(member.string);
      } else if (name == "lines") {
        if (member.type != JsonValue::Type::kArray) return refuse(res, 400, "\"lines\" must be an array of strings");
        for (const JsonValue& line : member.array) {
          if (line.type != JsonValue::Type::kString) return refuse(res, 400, "\"lines\" must be an array of strings");
          page.lines.push_back(line.string);
        }
      } else if (name == "click") {
        const JsonValue* x = member.find("x");
        const JsonValue* y = member.find("y");
        const JsonValue* radius = member.find("radius");
        const auto isNumber = [](const JsonValue* v) { return v != nullptr && v->type == JsonValue::Type::kNumber; };
        if (!isNumber(x) || !isNumber(y) || !isNumber(radius) || member.object.size() != 3) {
          return refuse(res, 400, "\"click\" is {\"x\", \"y\", \"radius\"}, all numbers");
        }
        page.click = PageAnswer::Click{x->number, y->number, radius->number};
      } else {
        return refuse(res, 400, "unknown member \"" + name + "\" in an answer");
      }
      ++forms;
    }
    if (forms != 1) {
      refuse(res, 400, "an answer holds exactly one of \"line\", \"lines\" or \"click\"");
      return;
    }
    auto lock = input.lock();
    const Refusal refusal = input.answer(static_cast<std::uint64_t>(prompt->number), page);
    const std::string picked = refusal.status == 0 && page.click ? input.clickPicked() : std::string();
    lock.unlock();
    if (refusal.status != 0) {
      refuse(res, refusal.status, refusal.message);
      return;
    }
    JsonWriter json;
    json.beginObject().key("ok").boolean(true);
    if (!picked.empty()) json.key("picked").string(picked);
    json.endObject();
    res.set_content(json.take(), kJson);
  }

  // Undo and redo while a prompt waits; every page hears what changed as an
  // "undo" event.
  void undoOrRedo(const httplib::Request& req, httplib::Response& res, bool undo) {
    if (!body(req, res)) return;
    const std::function<UndoOutcome()>& hook = undo ? hooks.undo : hooks.redo;
    if (!hook) {
      refuse(res, 501, undo ? "this run cannot undo" : "this run cannot redo");
      return;
    }
    auto lock = input.lock();
    if (input.ended() || !input.waitingPrompt()) {
      lock.unlock();
      refuse(res, 409, "the command is working; undo waits for its prompt");
      return;
    }
    const UndoOutcome outcome = hook();
    input.publishUndoChanges(outcome.message);
    JsonWriter json;
    json.beginObject().key("done").boolean(outcome.done).key("message").string(outcome.message).endObject();
    const std::string text = json.take();
    lock.unlock();
    res.set_content(text, kJson);
  }

  void save(const httplib::Request& req, httplib::Response& res) {
    if (!body(req, res)) return;
    if (!hooks.save) {
      refuse(res, 501, "this run cannot save");
      return;
    }
    auto lock = input.lock();
    const SaveOutcome outcome = hooks.save();
    JsonWriter json;
    json.beginObject().key("ok").boolean(outcome.ok).key("message").string(outcome.message)
        .key("unsaved").integer(hooks.unsavedLabels ? hooks.unsavedLabels() : 0).endObject();
    const std::string text = json.take();
    if (outcome.ok) events.publish("saved", text);
    lock.unlock();
    if (!outcome.ok) {
      refuse(res, 500, outcome.message);
      return;
    }
    res.set_content(text, kJson);
  }

  void quit(const httplib::Request& req, httplib::Response& res) {
    if (!body(req, res)) return;
    auto lock = input.lock();
    if (hooks.quit) {
      hooks.quit();
    } else {
      input.end();
    }
    lock.unlock();
    res.set_content("{\"ok\":true}", kJson);
  }

  void download(httplib::Response& res) {
    if (!hooks.dxfBytes) {
      refuse(res, 501, "this run has no drawing to download");
      return;
    }
    auto lock = input.lock();
    std::string bytes = hooks.dxfBytes();
    lock.unlock();
    res.set_header("Content-Disposition", contentDisposition(options.downloadName));
    res.set_content(std::move(bytes), "application/octet-stream");
  }

  void picture(httplib::Response& res) {
    auto lock = input.lock();
    SvgOptions svg;
    svg.title = options.drawingName;
    std::string text = drawingSvg(planView(input.database()), svg);
    lock.unlock();
    res.set_header("Content-Security-Policy", kPicturePolicy);
    res.set_content(std::move(text), "image/svg+xml; charset=utf-8");
  }

  void eventStream(const httplib::Request& req, httplib::Response& res) {
    std::uint64_t after = 0;
    const std::string from = req.has_header("Last-Event-ID") ? req.get_header_value("Last-Event-ID")
                                                              : req.get_param_value("after");
    if (!from.empty()) {
      auto [stop, error] = std::from_chars(from.data(), from.data() + from.size(), after);
      if (error != std::errc() || stop != from.data() + from.size()) {
        refuse(res, 400, "\"after\" must be an event number");
        return;
      }
    }
    if (openStreams.fetch_add(1) >= options.maxEventStreams) {
      openStreams.fetch_sub(1);
      refuse(res, 503, "too many pages are open on this run");
      return;
    }
    res.set_header("X-Accel-Buffering", "no");
    auto cursor = std::make_shared<std::uint64_t>(after);
    auto first = std::make_shared<bool>(true);
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, cursor, first](std::size_t, httplib::DataSink& sink) {
          std::string out;
          if (*first) {
            out += "retry: 1000\n\n";
            *first = false;
          }
          EventLog::Batch batch = events.waitAfter(*cursor, std::chrono::duration_cast<std::chrono::milliseconds>(kKeepAliveComment));
          if (batch.missed) {
            // Too far behind: the page loads its state afresh.
            out += "event: reset\ndata: {}\n\n";
            sink.write(out.data(), out.size());
            sink.done();
            return true;
          }
          for (const Event& event : batch.events) {
            appendEvent(out, event);
            *cursor = event.sequence;
          }
          if (out.empty()) out = ": still here\n\n";
          if (!sink.write(out.data(), out.size())) return false;
          if (batch.closed) sink.done();
          return true;
        },
        [this](bool) { openStreams.fetch_sub(1); });
  }

  void pageFile(const std::string& name, httplib::Response& res) {
    auto it = files.find(name);
    if (it == files.end()) {
      refuse(res, 404, "no page file \"" + name + "\"");
      return;
    }
    res.set_header("Content-Security-Policy", kPagePolicy);
    res.set_content(it->second.bytes, it->second.type);
  }

  void routes() {
    const std::string t = "/" + token;
    server.Get(t + "/", [this](const httplib::Request&, httplib::Response& res) { pageFile("index.html", res); });
    server.Get(t + "/api/state", [this](const httplib::Request&, httplib::Response& res) { state(res); });
    server.Get(t + "/api/drawing", [this](const httplib::Request&, httplib::Response& res) { drawing(res); });
    server.Get(t + "/api/events", [this](const httplib::Request& req, httplib::Response& res) { eventStream(req, res); });
    server.Get(t + "/api/pick", [this](const httplib::Request& req, httplib::Response& res) { pick(req, res); });
    server.Get(t + "/api/download", [this](const httplib::Request&, httplib::Response& res) { download(res); });
    server.Get(t + R"(/api/picture\.svg)", [this](const httplib::Request&, httplib::Response& res) { picture(res); });
    server.Post(t + "/api/answer", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    server.Post(t + "/api/save", [this](const httplib::Request& req, httplib::Response& res) { save(req, res); });
    server.Post(t + "/api/undo", [this](const httplib::Request& req, httplib::Response& res) { undoOrRedo(req, res, true); });
    server.Post(t + "/api/redo", [this](const httplib::Request& req, httplib::Response& res) { undoOrRedo(req, res, false); });
    server.Post(t + "/api/quit", [this](const httplib::Request& req, httplib::Response& res) { quit(req, res); });
    server.Get(t + "/(.+)", [this](const httplib::Request& req, httplib::Response& res) {
      pageFile(req.matches[1].str(), res);
    });
    server.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return screen(req, res); });
    server.set_error_handler([this](const httplib::Request&, httplib::Response& res) {
      if (!res.body.empty()) return;
      std::string message = "bad request";
      if (res.status == 404) message = "nothing is served at this address";
      if (res.status == 413) {
        message = "the request body is larger than " + std::to_string(options.maxBodyBytes) + " bytes";
      }
      if (res.status == 405) message = "this method is not served here";
      if (res.status >= 500) message = "the server failed";
      res.set_content(errorJson(message), kJson);
    });
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
      std::string message = "the server failed";
      try {
        if (error) std::rethrow_exception(error);
      } catch (const std::exception& e) {
        message += std::string(": ") + e.what();
      } catch (...) {
      }
      refuse(res, 500, message);
    });
  }
};

WebServer::WebServer(WebInput& input, EventLog& events, ServerOptions options, ServerHooks hooks)
    : impl_(std::make_unique<Impl>(input, events, std::move(options), std::move(hooks))) {}

WebServer::~WebServer() { stop(); }

bool WebServer::start(std::string& error) {
  Impl& s = *impl_;
  if (s.started) return true;
  if (!loadPage(s.options.webRoot, s.files, error)) return false;
  s.server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  s.server.set_payload_max_length(s.options.maxBodyBytes);
  // The library's default also sets SO_REUSEPORT, which would let a second
  // program listen on this port beside us and take some of the page's
  // requests; only SO_REUSEADDR is kept.
  s.server.set_socket_options([](socket_t socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Small answers go out at once rather than wait for the page's
  // acknowledgement of the last packet.
  s.server.set_tcp_nodelay(true);
  s.server.set_keep_alive_timeout(2);
  s.server.set_read_timeout(5, 0);
  s.server.set_write_timeout(5, 0);
  if (s.options.port == 0) {
    s.port = s.server.bind_to_any_port("127.0.0.1");
    if (s.port <= 0) {
      error = "cannot listen on 127.0.0.1";
      return false;
    }
  } else {
    if (!s.server.bind_to_port("127.0.0.1", s.options.port)) {
      error = "cannot listen on 127.0.0.1:" + std::to_string(s.options.port) + " (in use?)";
      return false;
    }
    s.port = s.options.port;
  }
  s.routes();
  s.thread = std::thread([&s] { s.server.listen_after_bind(); });
  // stop() only reaches a server that has begun to listen.
  for (int i = 0; i < 2000 && !s.server.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  s.started = true;
  return true;
}

void WebServer::stop() {
  Impl& s = *impl_;
  if (!s.started) return;
  s.started = false;
  s.events.close();
  s.server.stop();
  if (s.thread.joinable()) s.thread.join();
}

int WebServer::port() const { return impl_->port; }

const std::string& WebServer::token() const { return impl_->token; }

std::string WebServer::address() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/" + impl_->token + "/";
}

}  // namespace host::web

/*
 * Connects the page's HTTP addresses to the running command: they report its state, answer its
 * prompts, change, save or draw the drawing, and stream its events. Handlers check the request
 * first, then work on the shared input, drawing and hooks under the lock from `input_`, and fill
 * the response after releasing it. The event stream works without that lock: it waits on the event
 * log and keeps its own place in it. Optional hooks decide what a run can do, and a missing one
 * mostly shows as a 501. One method registers the routes together with the handlers for screening,
 * errors and exceptions.
 */
#include "host/web/routes.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "host/database/database.h"
#include "host/database/entities.h"
#include "host/database/undo.h"
#include "host/picture/plan_view.h"
#include "host/picture/svg.h"
#include "host/text/codepage.h"
#include "host/web/connection_guard.h"
#include "host/web/http_replies.h"
#include "host/web/request_screen.h"

namespace host::web {
namespace {

// The longest a quiet stream goes without writing. The write also shows whether the browser is
// still there.
constexpr auto kKeepAliveComment = std::chrono::seconds(15);

// The page's own files are its only content; nothing else is loaded.
const char kPagePolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self' data:; "
    "form-action 'none'; base-uri 'none'; frame-ancestors 'none'";
// A picture may style itself inline, but it can run no script and load nothing.
const char kPicturePolicy[] =
    "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'";

// A file name for a Save as: no folder part, not hidden, ends in .dxf, no
// control characters.
bool plainDrawingName(const std::string& name) {
  // Five characters are the shortest name with something before the extension, such as "a.dxf".
  if (name.size() < 5 || name.size() > 255 || name.front() == '.') return false;
  for (const char c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  std::string extension = name.substr(name.size() - 4);
  // The cast is needed because tolower is undefined for negative values, which the bytes of a
  // UTF-8 name can be. "PLAN.DXF" passes.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".dxf";
}

bool parseNumber(const std::string& text, double& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars does not depend on the locale. It stops at the first character it cannot use, so
  // "1.5x" fails the comparison with `last`, and it accepts "inf" and "nan", which isfinite then
  // refuses.
  auto [stop, error] = std::from_chars(first, last, value);
  return !text.empty() && error == std::errc() && stop == last && std::isfinite(value);
}

// "id: N\nevent: TYPE\ndata: JSON\n\n": the data is one line, since the
// writer escapes line feeds.
void appendEvent(std::string& out, const Event& event) {
  // The browser sends the last id back when it reconnects, and eventStream goes on from there. The
  // empty line ends the event.
  out += "id: " + std::to_string(event.sequence) + "\nevent: " + event.type +
         "\ndata: " + event.json + "\n\n";
}

// RFC 5987 form of a UTF-8 file name, and a plain ASCII fallback.
std::string contentDisposition(const std::string& utf8Name) {
  std::string ascii;
  std::string encoded;
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : utf8Name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    // Works byte by byte: "道.dxf" becomes "___.dxf" in the plain form and "%E9%81%93.dxf" in the
    // encoded one. Quotes and line breaks are replaced too, so they cannot end the header value
    // early.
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

Routes::Routes(WebInput& input, EventLog& events, const ServerOptions& options,
               const ServerHooks& hooks, const std::map<std::string, PageFile>& files,
               std::string token, int port)
    : input_(input),
      events_(events),
      options_(options),
      hooks_(hooks),
      files_(files),
      token_(std::move(token)),
      port_(port) {}

// An empty result means that the refusal is already in `res`, so the caller only has to return.
// Handlers that need nothing from the body call this too, which makes "{}" the least a POST can
// send.
std::optional<JsonValue> Routes::body(const httplib::Request& req, httplib::Response& res) {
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

// Builds the whole snapshot under one lock, so that the prompt, the dialog and the event number
// belong together. With that number the page can ask the event stream for what comes after the
// snapshot.
void Routes::state(httplib::Response& res) {
  auto lock = input_.lock();
  JsonWriter json;
  // A run without the hooks still reports a state, with 0 unsaved labels and an empty road layer.
  json.beginObject()
      .key("drawing")
      .string(options_.drawingName)
      .key("download")
      .string(options_.downloadName)
      .key("sequence")
      .integer(static_cast<long long>(events_.lastSequence()))
      .key("ended")
      .boolean(input_.ended())
      .key("unsaved")
      .integer(hooks_.unsavedLabels ? hooks_.unsavedLabels() : 0)
      .key("roadLayer")
      .string(hooks_.roadLayer ? hooks_.roadLayer() : std::string());
  json.key("prompt");
  // The undo and redo counts come only with a waiting prompt, as undoOrRedo refuses to work
  // without one.
  if (std::optional<WebInput::Prompt> prompt = input_.waitingPrompt()) {
    json.beginObject()
        .key("id")
        .integer(static_cast<long long>(prompt->id))
        .key("kind")
        .string(inputKindName(prompt->kind))
        .key("text")
        .string(prompt->text)
        .key("undo")
        .integer(undo::undoSteps(input_.database()))
        .key("redo")
        .integer(undo::redoSteps(input_.database()))
        .endObject();
  } else {
    json.null();
  }
  json.key("dialog");
  if (std::optional<std::string> dialog = input_.dialogJson()) {
    // This is JSON already and goes in as it is; string() would make it a quoted text.
    json.raw(*dialog);
  } else {
    json.null();
  }
  json.key("picks").raw(input_.picksJson());
  json.key("lastDialog");
  if (std::optional<std::string> last = input_.lastDialogJson()) {
    json.raw(*last);
  } else {
    json.null();
  }
  json.key("transcript").string(events_.transcriptTail()).endObject();
  lock.unlock();
  res.set_content(json.take(), kJson);
}

void Routes::drawing(httplib::Response& res) {
  auto lock = input_.lock();
  std::string json = input_.drawingJson();
  lock.unlock();
  res.set_content(json, kJson);
}

// A query only: it reports what lies near a point of the drawing and does not answer the prompt,
// which is left to answer().
void Routes::pick(const httplib::Request& req, httplib::Response& res) {
  double x = 0, y = 0, radius = 0;
  // A missing parameter reads as empty text, which parseNumber refuses.
  if (!parseNumber(req.get_param_value("x"), x) || !parseNumber(req.get_param_value("y"), y) ||
      !parseNumber(req.get_param_value("r"), radius) || radius <= 0) {
    refuse(res, 400, "pick needs numbers x, y and a positive r");
    return;
  }
  auto lock = input_.lock();
  // "handle": what a click sent as a point selects (the host's hit-test);
  // the candidates put station circles picked at their centre first.
  AcDbObjectId hit;
  // One call gives both results, so the handle and the candidates come from the same search.
  const std::vector<AcDbObjectId> ids = pickCandidates(input_.database(), x, y, radius, true, &hit);
  JsonWriter json;
  json.beginObject().key("handle");
  if (hit.isNull()) {
    json.null();
  } else {
    json.string(hit.handle().toString());
  }
  json.key("candidates").beginArray();
  for (const AcDbObjectId& id : ids) json.string(id.handle().toString());
  json.endArray().endObject();
  lock.unlock();
  res.set_content(json.take(), kJson);
}

// Checks the form of the whole answer before it takes the lock, so a malformed one never reaches
// the input. The prompt's id goes along with the answer, since the page may still be showing an
// earlier prompt.
void Routes::answer(const httplib::Request& req, httplib::Response& res) {
  std::optional<JsonValue> value = body(req, res);
  if (!value) return;
  const JsonValue* prompt = value->find("prompt");
  // JSON numbers are doubles. The limit of 9e15 lies below 2^53, about 9.007e15, so a whole number
  // that passes converts exactly.
  if (prompt == nullptr || prompt->type != JsonValue::Type::kNumber || prompt->number < 1 ||
      prompt->number != std::floor(prompt->number) || prompt->number > 9e15) {
    refuse(res, 400, "an answer names its prompt: \"prompt\" is the prompt's id");
    return;
  }
  PageAnswer page;
  // Counts the members besides "prompt": none at all gives 0, and "line" together with "click"
  // gives 2; both are refused after the loop.
  int forms = 0;
  for (const auto& [name, member] : value->object) {
    if (name == "prompt") continue;
    if (name == "line") {
      if (member.type != JsonValue::Type::kString)
        return refuse(res, 400, "\"line\" must be a string");
      page.lines.push_back(member.string);
    } else if (name == "lines") {
      if (member.type != JsonValue::Type::kArray)
        return refuse(res, 400, "\"lines\" must be an array of strings");
      // An empty array still counts as the one form and passes on no lines.
      for (const JsonValue& line : member.array) {
        if (line.type != JsonValue::Type::kString)
          return refuse(res, 400, "\"lines\" must be an array of strings");
        page.lines.push_back(line.string);
      }
    } else if (name == "click") {
      const JsonValue* x = member.find("x");
      const JsonValue* y = member.find("y");
      const JsonValue* radius = member.find("radius");
      const auto isNumber = [](const JsonValue* v) {
        return v != nullptr && v->type == JsonValue::Type::kNumber;
      };
      // With x, y and radius found, a size of 3 proves that there is no further member.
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
  auto lock = input_.lock();
  // A status of 0 means the answer was taken; otherwise it is the HTTP status to reply with.
  const Refusal refusal = input_.answer(static_cast<std::uint64_t>(prompt->number), page);
  // Read before the lock is released, so that another request's click cannot change it in between.
  const std::string picked =
      refusal.status == 0 && page.click ? input_.clickPicked() : std::string();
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

// Serves both directions, which differ only in the hook and the wording. A run without the hook is
// told so before the lock is taken.
void Routes::undoOrRedo(const httplib::Request& req, httplib::Response& res, bool undo) {
  if (!body(req, res)) return;
  const std::function<UndoOutcome()>& hook = undo ? hooks_.undo : hooks_.redo;
  if (!hook) {
    refuse(res, 501, undo ? "this run cannot undo" : "this run cannot redo");
    return;
  }
  auto lock = input_.lock();
  // The lock is held from this check until the hook has run; otherwise another request could
  // answer the prompt in between and set the command working.
  if (input_.ended() || !input_.waitingPrompt()) {
    lock.unlock();
    refuse(res, 409, "the command is working; undo waits for its prompt");
    return;
  }
  const UndoOutcome outcome = hook();
  // Published whether or not anything was undone, unlike in deleteLabel, which publishes only a
  // deletion that took place.
  input_.publishUndoChanges(outcome.message);
  JsonWriter json;
  json.beginObject()
      .key("done")
      .boolean(outcome.done)
      .key("message")
      .string(outcome.message)
      .endObject();
  const std::string text = json.take();
  lock.unlock();
  res.set_content(text, kJson);
}

void Routes::deleteLabel(const httplib::Request& req, httplib::Response& res) {
  std::optional<JsonValue> value = body(req, res);
  if (!value) return;
  const JsonValue* handle = value->find("handle");
  // 16 hexadecimal digits are 64 bits. A prefix is not accepted: "0x1F" fails on its x.
  if (handle == nullptr || handle->type != JsonValue::Type::kString || handle->string.empty() ||
      handle->string.size() > 16 ||
      handle->string.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) {
    refuse(res, 400, "\"handle\" is the label's handle, hexadecimal");
    return;
  }
  if (!hooks_.deleteLabel) {
    refuse(res, 501, "this run cannot delete labels");
    return;
  }
  auto lock = input_.lock();
  // The same rule as for undo: the drawing changes only while the command waits at a prompt, and
  // the lock keeps it there until the hook is done.
  if (input_.ended() || !input_.waitingPrompt()) {
    lock.unlock();
    refuse(res, 409, "the command is working; a delete waits for its prompt");
    return;
  }
  const UndoOutcome outcome = hooks_.deleteLabel(handle->string);
  if (outcome.done) input_.publishUndoChanges(outcome.message);
  lock.unlock();
  // The hook's own reason goes to the page as a conflict, and no event has been sent.
  if (!outcome.done) {
    refuse(res, 409, outcome.message);
    return;
  }
  JsonWriter json;
  json.beginObject().key("done").boolean(true).key("message").string(outcome.message).endObject();
  res.set_content(json.take(), kJson);
}

// Without "as" the drawing is saved through the plain save hook, with it under the new name.
// Unlike undo and delete, saving does not ask for a waiting prompt.
void Routes::save(const httplib::Request& req, httplib::Response& res) {
  std::optional<JsonValue> value = body(req, res);
  if (!value) return;
  const JsonValue* as = value->find("as");
  if (as != nullptr && (as->type != JsonValue::Type::kString || !plainDrawingName(as->string))) {
    refuse(res, 400, "\"as\" is a new file name ending in .dxf, without folders");
    return;
  }
  // Only the hook for the requested form has to exist, so a run may offer one without the other.
  if (as != nullptr ? !hooks_.saveAs : !hooks_.save) {
    refuse(res, 501, "this run cannot save");
    return;
  }
  auto lock = input_.lock();
  const SaveOutcome outcome = as != nullptr ? hooks_.saveAs(as->string) : hooks_.save();
  // The unsaved labels are counted after the save, so the number shows its effect.
  const std::string text = savedJson(outcome, hooks_.unsavedLabels ? hooks_.unsavedLabels() : 0);
  // The event carries the same text as the reply, so other open pages learn of the save as well. A
  // failed save is reported only to the page that asked.
  if (outcome.ok) events_.publish("saved", text);
  lock.unlock();
  if (!outcome.ok) {
    refuse(res, 500, outcome.message);
    return;
  }
  res.set_content(text, kJson);
}

// The body's content is not used, but it still has to be a JSON object. With a quit hook, ending
// the input is left to that hook.
void Routes::quit(const httplib::Request& req, httplib::Response& res) {
  if (!body(req, res)) return;
  auto lock = input_.lock();
  if (hooks_.quit) {
    hooks_.quit();
  } else {
    input_.end();
  }
  lock.unlock();
  res.set_content("{\"ok\":true}", kJson);
}

void Routes::layerList(httplib::Response& res) {
  auto lock = input_.lock();
  // Reported as missing only if this run could also make the list, so the page is not told of a
  // gap it cannot fill.
  const bool missing = hooks_.layerListMissing && hooks_.makeLayerList && hooks_.layerListMissing();
  lock.unlock();
  res.set_content(missing ? "{\"missing\":true}" : "{\"missing\":false}", kJson);
}

// The request gives a spot in the drawing instead of a layer name: the layer of the entity nearest
// to that spot is handed to the hook.
void Routes::makeLayerList(const httplib::Request& req, httplib::Response& res) {
  std::optional<JsonValue> value = body(req, res);
  if (!value) return;
  double at[3] = {0, 0, 0};
  const char* names[3] = {"x", "y", "r"};
  // Unknown members are refused first, so a misspelt one is named in the reply instead of showing
  // up as a missing number.
  for (const auto& [name, member] : value->object) {
    if (name != "x" && name != "y" && name != "r")
      return refuse(res, 400, "unknown member \"" + name + "\"");
  }
  for (int i = 0; i < 3; ++i) {
    const JsonValue* member = value->find(names[i]);
    if (member == nullptr || member->type != JsonValue::Type::kNumber ||
        !std::isfinite(member->number)) {
      return refuse(res, 400, "the layer list needs numbers x, y and a positive r");
    }
    at[i] = member->number;
  }
  if (at[2] <= 0) return refuse(res, 400, "the layer list needs numbers x, y and a positive r");
  auto lock = input_.lock();
  // Asked again under the lock, because two pages may both have been told that the list is
  // missing. A run without these hooks gets the same answer.
  if (!hooks_.makeLayerList || !hooks_.layerListMissing || !hooks_.layerListMissing()) {
    lock.unlock();
    return refuse(res, 409, "the layer list exists already");
  }
  const AcDbObjectId id = pickNearestEntity(input_.database(), at[0], at[1], at[2]);
  std::string layer;
  AcDbEntity* entity = nullptr;
  if (!id.isNull() && acdbOpenAcDbEntity(entity, id, AcDb::kForRead) == Acad::eOk) {
    // The name is copied before close(), after which the entity must not be used.
    layer = entity->layer();
    entity->close();
  }
  // Covers both an empty spot and an entity that could not be opened.
  if (layer.empty()) {
    lock.unlock();
    return refuse(res, 400, "no entity there: click an element of the road centre");
  }
  // The drawing keeps the name in CP932, while the hook and the JSON take UTF-8.
  const std::string layerUtf8 = text::cp932ToUtf8(layer);
  const SaveOutcome outcome = hooks_.makeLayerList(layerUtf8);
  lock.unlock();
  if (!outcome.ok) return refuse(res, 500, outcome.message);
  JsonWriter json;
  json.beginObject()
      .key("layer")
      .string(layerUtf8)
      .key("message")
      .string(outcome.message)
      .endObject();
  res.set_content(json.take(), kJson);
}

void Routes::download(httplib::Response& res) {
  if (!hooks_.dxfBytes) {
    refuse(res, 501, "this run has no drawing to download");
    return;
  }
  auto lock = input_.lock();
  std::string bytes = hooks_.dxfBytes();
  lock.unlock();
  // As an attachment the file is saved and not shown, under the name from the run's options.
  res.set_header("Content-Disposition", contentDisposition(options_.downloadName));
  res.set_content(bytes, "application/octet-stream");
}

void Routes::picture(const httplib::Request& req, httplib::Response& res) {
  picture::SvgOptions svg;
  svg.title = options_.drawingName;
  if (req.has_param("view")) {
    const std::string text = req.get_param_value("view");
    std::vector<double> box;
    std::size_t at = 0;
    bool numbers = true;
    // Stops after a fifth number, so "1,2,3,4,5" is refused by its count and a longer list is not
    // read to its end. A trailing comma leaves an empty piece, which is no number.
    while (numbers && box.size() <= 4) {
      const std::size_t comma = text.find(',', at);
      double value = 0;
      numbers = parseNumber(
          text.substr(at, comma == std::string::npos ? std::string::npos : comma - at), value);
      box.push_back(value);
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    // The maximum must be strictly above the minimum, so the window has a width and a height.
    if (!numbers || box.size() != 4 || !(box[2] > box[0]) || !(box[3] > box[1])) {
      refuse(res, 400, "view is minX,minY,maxX,maxY, four numbers with max above min");
      return;
    }
    picture::Bounds window;
    // Two opposite corners are enough to span the box.
    window.add(box[0], box[1]);
    window.add(box[2], box[3]);
    svg.window = window;
  }
  auto lock = input_.lock();
  std::string text = picture::drawingSvg(picture::planView(input_.database()), svg);
  lock.unlock();
  // An SVG opened at its own address is a document of its own, so it needs a policy of its own.
  res.set_header("Content-Security-Policy", kPicturePolicy);
  res.set_content(text, "image/svg+xml; charset=utf-8");
}

// Keeps a server-sent event stream open, starting after the event the browser saw last, or with
// what the log still holds if none is named.
void Routes::eventStream(const httplib::Request& req, httplib::Response& res) {
  std::uint64_t after = 0;
  // The header goes before the parameter: on reconnecting, the browser repeats the old address
  // with its old "after" but adds the newer id.
  const std::string from = req.has_header("Last-Event-ID") ? req.get_header_value("Last-Event-ID")
                                                           : req.get_param_value("after");
  if (!from.empty()) {
    auto [stop, error] = std::from_chars(from.data(), from.data() + from.size(), after);
    // "12x", "-3" and a number beyond 64 bits are refused here.
    if (error != std::errc() || stop != from.data() + from.size()) {
      refuse(res, 400, "\"after\" must be an event number");
      return;
    }
  }
  // fetch_add gives the count from before, so with a limit of 2 the third stream sees 2, gives its
  // place back and is refused. Counting first keeps two requests from passing the same check
  // together.
  if (openStreams_.fetch_add(1) >= options_.maxEventStreams) {
    openStreams_.fetch_sub(1);
    refuse(res, 503, "too many pages are open on this run");
    return;
  }
  // Asks a proxy such as nginx to pass events on at once instead of collecting them.
  res.set_header("X-Accel-Buffering", "no");
  // The provider is called again and again after this function has returned, so its position and
  // its first-call mark live on the heap, shared by the copies of the lambda.
  auto cursor = std::make_shared<std::uint64_t>(after);
  auto first = std::make_shared<bool>(true);
  // The first callback writes one batch per call. The last one runs when the stream is over and
  // gives its place back, so a stream must not be uncounted anywhere else.
  res.set_chunked_content_provider(
      "text/event-stream",
      [this, cursor, first](std::size_t, httplib::DataSink& sink) {
        std::string out;
        if (*first) {
          // The browser waits this many milliseconds before it reconnects.
          out += "retry: 1000\n\n";
          *first = false;
        }
        EventLog::Batch batch = events_.waitAfter(
            *cursor, std::chrono::duration_cast<std::chrono::milliseconds>(kKeepAliveComment));
        if (batch.missed) {
          // Too far behind: the page loads its state afresh.
          out += "event: reset\ndata: {}\n\n";
          // Ends the stream after the reset, since the events between the cursor and the log's
          // oldest one are gone.
          sink.write(out.data(), out.size());
          sink.done();
          return true;
        }
        for (const Event& event : batch.events) {
          appendEvent(out, event);
          *cursor = event.sequence;
        }
        // A line that starts with a colon is a comment, which the browser's event reader ignores.
        if (out.empty()) out = ": still here\n\n";
        // A failed write means that the browser is gone; false ends the stream.
        if (!sink.write(out.data(), out.size())) return false;
        // Checked after the write, so that the last events still reach the page before the stream
        // ends.
        if (batch.closed) sink.done();
        return true;
      },
      [this](bool) { openStreams_.fetch_sub(1); });
}

// The name is only a key into the files read at the start and is never opened as a path.
void Routes::pageFile(const std::string& name, httplib::Response& res) {
  auto it = files_.find(name);
  if (it == files_.end()) {
    refuse(res, 404, "no page file \"" + name + "\"");
    return;
  }
  res.set_header("Content-Security-Policy", kPagePolicy);
  res.set_content(it->second.bytes, it->second.type);
}

// The handlers capture `this`, so the object has to live as long as the server can call them.
// Routes are tried in the order they are registered here.
void Routes::install(httplib::Server& server) {
  // Route addresses are regular expressions; a token from randomToken is all hexadecimal digits
  // and needs no escaping.
  const std::string t = "/" + token_;
  server.Get(t + "/", [this](const httplib::Request&, httplib::Response& res) {
    pageFile("index.html", res);
  });
  server.Get(t + "/api/state",
             [this](const httplib::Request&, httplib::Response& res) { state(res); });
  server.Get(t + "/api/drawing",
             [this](const httplib::Request&, httplib::Response& res) { drawing(res); });
  server.Get(t + "/api/events", [this](const httplib::Request& req, httplib::Response& res) {
    eventStream(req, res);
  });
  server.Get(t + "/api/pick",
             [this](const httplib::Request& req, httplib::Response& res) { pick(req, res); });
  server.Get(t + "/api/download",
             [this](const httplib::Request&, httplib::Response& res) { download(res); });
  // The point is escaped, as it would otherwise match any character.
  server.Get(t + R"(/api/picture\.svg)",
             [this](const httplib::Request& req, httplib::Response& res) { picture(req, res); });
  server.Post(t + "/api/answer",
              [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
  server.Post(t + "/api/save",
              [this](const httplib::Request& req, httplib::Response& res) { save(req, res); });
  server.Post(t + "/api/undo", [this](const httplib::Request& req, httplib::Response& res) {
    undoOrRedo(req, res, true);
  });
  server.Post(t + "/api/redo", [this](const httplib::Request& req, httplib::Response& res) {
    undoOrRedo(req, res, false);
  });
  server.Post(t + "/api/delete", [this](const httplib::Request& req, httplib::Response& res) {
    deleteLabel(req, res);
  });
  server.Post(t + "/api/quit",
              [this](const httplib::Request& req, httplib::Response& res) { quit(req, res); });
  server.Get(t + "/api/layer-list",
             [this](const httplib::Request&, httplib::Response& res) { layerList(res); });
  server.Post(t + "/api/layer-list", [this](const httplib::Request& req, httplib::Response& res) {
    makeLayerList(req, res);
  });
  // Matches whatever is left under the token, so it has to come after the other GET routes or it
  // would take their requests. The group is the file's key, such as "app.js".
  server.Get(t + "/(.+)", [this](const httplib::Request& req, httplib::Response& res) {
    pageFile(req.matches[1].str(), res);
  });
  // Runs before routing, so a request that screenRequest answers reaches none of the routes above.
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return screenRequest(req, res, port_, token_);
  });
  server.set_error_handler([this](const httplib::Request&, httplib::Response& res) {
    // A refusal from a handler has its own message, which must not be replaced; only bare errors
    // from the library get one here.
    if (!res.body.empty()) return;
    std::string message = "bad request";
    if (res.status == 404) message = "nothing is served at this address";
    // A body that was cut off may have ended in some other status, so the status is corrected
    // before the message for 413 is chosen.
    if (bodyCutOffOnThisThread()) res.status = 413;
    if (res.status == 413) {
      message =
          "the request body is larger than " + std::to_string(options_.maxBodyBytes) + " bytes";
    }
    if (res.status == 405) message = "this method is not served here";
    if (res.status >= 500) message = "the server failed";
    res.set_content(errorJson(message), kJson);
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, const std::exception_ptr& error) {
        std::string message = "the server failed";
        try {
          // Rethrowing is how the text inside an exception_ptr is reached. Something that is not a
          // std::exception keeps the general message.
          if (error) std::rethrow_exception(error);
        } catch (const std::exception& e) {
          message += std::string(": ") + e.what();
        } catch (...) {
        }
        refuse(res, 500, message);
      });
}
}  // namespace host::web

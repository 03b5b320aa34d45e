/*
 * Feeds the editor its input lines from a web page and sends the page events about what the
 * drawing has become. The command thread calls nextLine, which publishes pending drawing changes,
 * then a prompt, and sleeps on a condition variable; answer checks a reply, stores it in answer_
 * and wakes it. Both sides share the prompt, the answer and the bookkeeping under mutex_, which
 * the command thread takes with beginCommandThread before its first nextLine and lends out while
 * it waits. The page gets the drawing as a fixed base plus changes, so counters and flags here
 * record what it has already been told.
 */
#include "host/web/web_input.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <iterator>

#include "host/database/database.h"
#include "host/database/entities.h"
#include "host/database/undo.h"
#include "host/input/context.h"
#include "host/picture/plan_view.h"
#include "host/text/codepage.h"
#include "host/web/json.h"
#include "host/web/plan_view_json.h"

namespace host::web {
namespace {

constexpr std::size_t kMostDialogLines = 64;
// Counted in bytes of UTF-8, not characters: a line of exactly 1024 bytes passes, which is room
// for 341 three-byte characters.
constexpr std::size_t kLongestLine = 1024;

std::size_t layerCount(const AcDbDatabase& database) {
  HostAccess access;
  if (database.layerTableId().isNull()) return 0;
  return static_cast<const AcDbSymbolTable*>(database.layerTableId().hostObject())
      ->recordIds()
      .size();
}

// Writes a tile and, by recursion, its children. Flags and empty fields are left out when they
// hold their default, so a missing "disabled" means enabled.
void writeTile(JsonWriter& json, const DialogTileView& tile) {
  json.beginObject().key("kind").string(tile.kind);
  if (!tile.key.empty()) json.key("key").string(tile.key);
  if (!tile.label.empty()) json.key("label").string(tile.label);
  // Tied to the key, not to the value: a keyed tile with an empty value still says so, while a
  // tile without a key has no value to report.
  if (!tile.key.empty()) json.key("value").string(tile.value);
  if (!tile.items.empty()) {
    json.key("items").beginArray();
    for (const std::string& item : tile.items) json.string(item);
    json.endArray();
  }
  if (tile.isDefault) json.key("default").boolean(true);
  if (tile.isCancel) json.key("cancel").boolean(true);
  if (!tile.enabled) json.key("disabled").boolean(true);
  if (tile.multipleSelect) json.key("multiple").boolean(true);
  if (tile.editLimit > 0) json.key("limit").integer(tile.editLimit);
  if (!tile.children.empty()) {
    json.key("children").beginArray();
    for (const DialogTileView& child : tile.children) writeTile(json, child);
    json.endArray();
  }
  json.endObject();
}

// A prompt, with how many labels Undo and Redo could take back or put back.
std::string promptJson(std::uint64_t id, InputKind kind, const std::string& text,
                       const AcDbDatabase& database) {
  JsonWriter json;
  json.beginObject()
      .key("id")
      .integer(static_cast<long long>(id))
      .key("kind")
      .string(inputKindName(kind))
      .key("text")
      .string(text)
      .key("undo")
      .integer(undo::undoSteps(database))
      .key("redo")
      .integer(undo::redoSteps(database))
      .endObject();
  return json.take();
}

// A problem with one line the page sent, or empty.
std::string lineProblem(const std::string& line) {
  if (line.size() > kLongestLine)
    return "a line is longer than " + std::to_string(kLongestLine) + " bytes";
  if (!isValidUtf8(line)) return "a line is not UTF-8";
  for (char c : line) {
    // The cast matters where char is signed: bytes of multi-byte UTF-8 are 0x80 and up and would
    // compare as negative, so they would be refused as control characters. A newline is refused
    // here, so one line cannot become two.
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
      return "a line holds a control character";
  }
  return std::string();
}

}  // namespace

const char* inputKindName(InputKind kind) {
  switch (kind) {
    case InputKind::kCommand:
      return "command";
    case InputKind::kEntity:
      return "entity";
    case InputKind::kPoint:
      return "point";
    case InputKind::kInteger:
      return "integer";
    case InputKind::kDialog:
      return "dialog";
  }
  // Reached just for a value outside the enumerators. With no default label in the switch, a
  // compiler can warn when a new kind has no name.
  return "command";
}

// Lists the unerased entities within radius of the point, best first. hostChoice, when given,
// receives the pick of a plain nearest-entity rule worked out in the same pass; circleCentres
// changes the list but not that choice.
std::vector<AcDbObjectId> pickCandidates(AcDbDatabase& database, double x, double y, double radius,
                                         bool circleCentres, AcDbObjectId* hostChoice) {
  struct Candidate {
    double distance;
    bool text;
    std::size_t order;
    AcDbObjectId id;
    bool centre = false;
  };
  std::vector<Candidate> found;
  // The 0.0 is no real distance. The null id marks "nothing yet", and the isNull test below lets
  // the first hit in whatever its distance.
  Candidate best{0.0, false, 0, AcDbObjectId()};
  HostAccess access;
  const AcDbObjectId modelSpace = database.modelSpaceId();
  if (modelSpace.isNull()) return {};
  const auto* record = static_cast<const AcDbBlockTableRecord*>(modelSpace.hostObject());
  std::size_t order = 0;
  for (const AcDbObjectId& id : record->entityIds()) {
    const auto* entity = static_cast<const AcDbEntity*>(id.hostObject());
    ++order;
    if (entity->isErased()) continue;
    const std::optional<double> distance = entity->pickDistance(x, y);
    if (hostChoice != nullptr && distance && *distance <= radius) {
      const bool text = entity->isKindOf(AcDbText::desc());
      // The nearest; at one distance a text gives way to the rest, and of
      // two of a kind the one drawn later (on top) wins.
      const bool tie = *distance == best.distance;
      // Entities come in drawing order, so replacing on an equal tie makes the later one win. With
      // a line, a text and another line all at 0.5, the text does not displace the first line, but
      // the second line does.
      if (best.id.isNull() || *distance < best.distance || (tie && best.text && !text) ||
          (tie && best.text == text)) {
        best = {*distance, text, order, id};
      }
    }
    if (circleCentres && entity->isKindOf(AcDbCircle::desc())) {
      // A station circle is picked at its centre as at its rim.
      const AcGePoint3d centre = static_cast<const AcDbCircle*>(entity)->center();
      const double fromCentre = std::hypot(centre.x - x, centre.y - y);
      if (fromCentre <= radius) {
        found.push_back({fromCentre, false, order, id, true});
        // A circle caught by its centre is listed once, without its rim distance. One whose centre
        // is out of reach falls through to the rim test.
        continue;
      }
    }
    if (distance && *distance <= radius)
      found.push_back({*distance, entity->isKindOf(AcDbText::desc()), order, id});
  }
  // Centre hits come first however far they are: a centre at 1.8 precedes a line at 0.1. After
  // that the nearer wins, then anything over a text, then the later drawn. The order numbers
  // differ for every entity, so no two candidates compare equal and the unstable sort still gives
  // one fixed result.
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    if (a.centre != b.centre) return a.centre;
    if (a.distance != b.distance) return a.distance < b.distance;
    if (a.text != b.text) return !a.text;
    return a.order > b.order;
  });
  if (hostChoice != nullptr) *hostChoice = best.id;
  std::vector<AcDbObjectId> ids;
  ids.reserve(found.size());
  for (const Candidate& c : found) ids.push_back(c.id);
  return ids;
}

std::string formatCoordinate(double value) {
  // Negative zero equals 0.0, so this turns it into plain zero; to_chars would otherwise write
  // "-0".
  if (value == 0.0) value = 0.0;
  char buffer[32];
  // Gives the shortest text that reads back as the same double, with a point whatever the locale.
  // That takes at most 24 characters, so the buffer suffices.
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

std::string dialogViewJson(const DialogView& dialog) {
  JsonWriter json;
  json.beginObject().key("name").string(dialog.name).key("label").string(dialog.label).key("root");
  writeTile(json, dialog.root);
  json.endObject();
  return json.take();
}

// commandLock_ is tied to mutex_ but not locked yet. entitiesSeen_ is copied from baseEntities_,
// so baseEntities_ has to be declared before it in the class. Entities from index baseEntities_ on
// count as added.
WebInput::WebInput(AcDbDatabase& database, EventLog& events, double pickRadius)
    : database_(database),
      events_(events),
      pickRadius_(pickRadius),
      commandLock_(mutex_, std::defer_lock),
      baseEntities_(picture::modelSpaceEntityCount(database)),
      baseJson_(planViewJson(picture::planView(database))),
      entitiesSeen_(baseEntities_),
      layersSeen_(layerCount(database)) {}

// Builds the whole state for a page that loads now. The base is the text cached at construction;
// the additions, changed texts and erasures are worked out afresh on each call.
std::string WebInput::drawingJson() const {
  std::string json;
  const std::string added = planViewJson(picture::planView(database_, baseEntities_));
  // The fixed text around the two views is 18 characters, so 24 covers it; the optional parts
  // below may make the string grow.
  json.reserve(baseJson_.size() + added.size() + 24);
  json += "{\"base\":";
  json += baseJson_;
  json += ",\"added\":";
  json += added;
  std::vector<AcDbObjectId> changed;
  {
    HostAccess access;
    for (const AcDbObjectId& id : database_.undoLog().changedTexts()) {
      const auto* text = static_cast<const AcDbText*>(id.hostObject());
      if (text != nullptr && text->changes() != 0) changed.push_back(id);
    }
  }
  if (!changed.empty()) {
    json += ",\"changed\":";
    json += planViewJson(picture::planView(database_, changed));
  }
  // The view of the drawing as loaded still holds the entities deleted
  // since: a page loaded now must not draw them, and takes them back from
  // an undo's "restored".
  JsonWriter erased;
  erased.beginArray();
  bool anyErased = false;
  {
    HostAccess access;
    for (const AcDbObjectId& id : database_.undoLog().loadedDeleted()) {
      // The log also keeps loaded entities that have since been put back, and those must stay
      // visible.
      if (!id.hostObject()->isErased()) continue;
      erased.string(id.handle().toString());
      anyErased = true;
    }
  }
  erased.endArray();
  if (anyErased) {
    json += ",\"erased\":";
    json += erased.take();
  }
  json += '}';
  return json;
}

// Sends the texts whose change count differs from the one last sent. The test is for difference,
// not growth, so a count that falls from 2 to 1 is sent too.
void WebInput::publishChangedTexts() {
  std::vector<AcDbObjectId> changed;
  {
    HostAccess access;
    for (const AcDbObjectId& id : database_.undoLog().changedTexts()) {
      const auto* text = static_cast<const AcDbText*>(id.hostObject());
      // One still open for write is being changed: it goes at a later call.
      if (text == nullptr || text->isWriteEnabled()) continue;
      // A handle seen for the first time starts at 0, so a text whose count is 0 and which was not
      // sent before is skipped.
      int& seen = textChangesSeen_[id.handle().toString()];
      if (seen == text->changes()) continue;
      seen = text->changes();
      changed.push_back(id);
    }
  }
  if (!changed.empty())
    events_.publish("changed", planViewJson(picture::planView(database_, changed)));
}

WebInput::~WebInput() {
  if (commandLock_.owns_lock()) commandLock_.unlock();
}

// Call this on the command thread before nextLine, whose wait needs the lock held. The same thread
// must release it, as a mutex belongs to the thread that locked it.
void WebInput::beginCommandThread() { commandLock_.lock(); }

// Pairs with beginCommandThread: unlocking a std::unique_lock that does not own its mutex throws
// std::system_error.
void WebInput::endCommandThread() { commandLock_.unlock(); }

// Shows the page progress while a command is still running. Entities still open for write are held
// back for a later call.
void WebInput::transcriptFlushing() {
  // Only the command thread touches commandLock_, so asking it here is safe
  // on that thread; any other thread must not call this.
  if (!commandLock_.owns_lock()) return;
  publishAddedEntities(true);
  publishChangedTexts();
}

void WebInput::publishAddedEntities(bool closedOnly) {
  std::size_t entities = picture::modelSpaceEntityCount(database_);
  const std::size_t layers = layerCount(database_);
  if (closedOnly && entities > entitiesSeen_) {
    HostAccess access;
    const auto* record =
        static_cast<const AcDbBlockTableRecord*>(database_.modelSpaceId().hostObject());
    const std::vector<AcDbObjectId>& ids = record->entityIds();
    // Stops at the first entity open for write, so that what was sent stays one unbroken range.
    // With 10 seen, 14 present and index 12 open, 10 and 11 go out now; 13 waits with 12 even if
    // it is already closed.
    for (std::size_t i = entitiesSeen_; i < entities; ++i) {
      if (ids[i].hostObject()->isWriteEnabled()) {
        entities = i;
        break;
      }
    }
  }
  // A change in the layer count alone is worth an event at a prompt, but not in the middle of a
  // command.
  if (entities == entitiesSeen_ && (closedOnly || layers == layersSeen_)) return;
  const picture::PlanView added = picture::planView(database_, entitiesSeen_, entities);
  // The page has these as they are now; later undos are told as changes.
  if (entities > entitiesSeen_) {
    HostAccess access;
    const auto* record =
        static_cast<const AcDbBlockTableRecord*>(database_.modelSpaceId().hostObject());
    const std::vector<AcDbObjectId>& ids = record->entityIds();
    for (std::size_t i = entitiesSeen_; i < entities && i < ids.size(); ++i) {
      // One flag goes in per entity sent, in order, so addedErased_[k] stands for the entity at
      // index baseEntities_ + k. publishUndoChanges relies on that pairing.
      addedErased_.push_back(ids[i].hostObject()->isErased());
    }
  }
  entitiesSeen_ = entities;
  layersSeen_ = layers;
  std::string json = planViewJson(added);
  // At a prompt the page learns how many labels are unsaved (counting them
  // reads the whole drawing: not at every line of a long command).
  if (!closedOnly && unsaved_ && json.size() > 1 && json[0] == '{') {
    json.insert(1, "\"unsaved\":" + std::to_string(unsaved_()) + ",");
  }
  events_.publish("entities", json);
}

// Tells the page which entities vanished or came back since it was last told. Changed texts go out
// in any case; the rest is skipped while the undo revision stands still.
void WebInput::publishUndoChanges(const std::string& message) {
  publishChangedTexts();
  const std::uint64_t revision = undo::revision(database_);
  if (revision == undoRevision_) return;
  undoRevision_ = revision;
  const AcDbObjectId modelSpace = database_.modelSpaceId();
  if (modelSpace.isNull()) return;
  HostAccess access;
  const auto* record = static_cast<const AcDbBlockTableRecord*>(modelSpace.hostObject());
  const std::vector<AcDbObjectId>& ids = record->entityIds();
  JsonWriter erased;
  JsonWriter restored;
  erased.beginArray();
  restored.beginArray();
  // Just the flips are reported. With 100 base entities, k = 2 looks at index 102; one erased and
  // restored between two calls appears in neither list. Entities not yet sent have no flag and are
  // left to publishAddedEntities.
  for (std::size_t k = 0; k < addedErased_.size() && baseEntities_ + k < ids.size(); ++k) {
    const AcDbObjectId& id = ids[baseEntities_ + k];
    const bool now = id.hostObject()->isErased();
    if (now == addedErased_[k]) continue;
    addedErased_[k] = now;
    (now ? erased : restored).string(id.handle().toString());
  }
  // Entities that came with the drawing, deleted or put back.
  const std::vector<AcDbObjectId>& deleted = database_.undoLog().loadedDeleted();
  for (std::size_t k = 0; k < deleted.size(); ++k) {
    // A new entry starts as not erased, because the page drew the entity from the base view. Flags
    // are matched by position, so the log's list must keep its order and grow at the end.
    if (k == loadedErased_.size()) loadedErased_.push_back(false);
    const bool now = deleted[k].hostObject()->isErased();
    if (now == loadedErased_[k]) continue;
    loadedErased_[k] = now;
    (now ? erased : restored).string(deleted[k].handle().toString());
  }
  erased.endArray();
  restored.endArray();
  JsonWriter json;
  json.beginObject().key("erased").raw(erased.take()).key("restored").raw(restored.take());
  json.key("unsaved").integer(unsaved_ ? unsaved_() : 0).key("message").string(message);
  json.key("undo")
      .integer(undo::undoSteps(database_))
      .key("redo")
      .integer(undo::redoSteps(database_))
      .endObject();
  events_.publish("undo", json.take());
}

// Gets the editor's next line, from the queue of an earlier dialog answer or by asking the page
// and waiting. Returns nothing once the program is ending and no answer is at hand.
std::optional<std::string> WebInput::nextLine(InputKind kind, const std::string& promptUtf8) {
  EditorContext* context = currentEditorContext();
  // Set again at each call, because an entity click puts its own radius there and it must not
  // carry over to the next prompt.
  if (context != nullptr) context->pickRadius = pickRadius_;
  publishUndoChanges();
  publishAddedEntities();
  // Lines already queued are handed out without a new prompt, and before ended_ is looked at.
  if (kind == InputKind::kDialog && !queuedDialogLines_.empty()) {
    std::string line = std::move(queuedDialogLines_.front());
    queuedDialogLines_.erase(queuedDialogLines_.begin());
    ++answersTaken_;
    return line;
  }
  // Lines meant for a dialog that has closed answer nothing else.
  queuedDialogLines_.clear();
  if (ended_) return std::nullopt;

  // Back at the command prompt, the picks and the dialog of the previous command are forgotten.
  if (kind == InputKind::kCommand) {
    picks_.clear();
    lastDialogJson_.reset();
  }
  prompt_ = Prompt{++lastPromptId_, kind, promptUtf8};
  events_.publish("prompt", promptJson(prompt_->id, kind, promptUtf8, database_));
  // Waiting releases mutex_, which lets another thread store an answer. The condition is checked
  // again on each wake-up, so a spurious one does no harm.
  answered_.wait(commandLock_, [&] { return answer_.has_value() || ended_; });
  const std::uint64_t id = prompt_->id;
  // Has to come before prompt_ is reset, since it reads the prompt's id and text.
  if (answer_ && kind == InputKind::kEntity) publishPicked(*prompt_, *answer_);
  prompt_.reset();
  JsonWriter done;
  done.beginObject().key("id").integer(static_cast<long long>(id)).endObject();
  events_.publish("answered", done.take());
  // Checked after "answered" is published, so the page hears that the prompt is over even when the
  // program ends. If an answer and the end arrive together, the answer is still delivered.
  if (!answer_) return std::nullopt;

  PageAnswer taken = std::move(*answer_);
  answer_.reset();
  ++answersTaken_;
  if (taken.click) {
    // The page's pick box decides how near a click must be; the host's own
    // hit-test does the picking, as for a typed point.
    if (kind == InputKind::kEntity && context != nullptr) context->pickRadius = taken.click->radius;
    // A click is passed on as if typed: x 12.5 and y -0.0 become "12.5,0".
    return formatCoordinate(taken.click->x) + "," + formatCoordinate(taken.click->y);
  }
  // There is a first line here, because answer() refuses a reply with neither click nor lines.
  std::string first = std::move(taken.lines.front());
  // The rest waits for the next dialog calls: of "a", "b", "c", this call returns "a" and the two
  // after it "b" and "c". Other kinds are limited to one line, so their queue stays empty.
  queuedDialogLines_.assign(std::make_move_iterator(taken.lines.begin() + 1),
                            std::make_move_iterator(taken.lines.end()));
  return first;
}

// Tells the page which entity an answer to an entity prompt names, before the editor acts on it.
// If no handle can be found, nothing is published.
void WebInput::publishPicked(const Prompt& prompt, const PageAnswer& answer) {
  std::string handle;
  double point[3] = {0.0, 0.0, 0.0};
  if (answer.click) {
    handle = clickPicked_;
    point[0] = answer.click->x;
    point[1] = answer.click->y;
  } else if (answer.lines.size() == 1) {
    // A typed pick: the hit-test the editor is about to make, or the handle named.
    const std::string& line = answer.lines.front();
    if (line.size() > 7 &&
        text::equalsIgnoreAsciiCaseCp932(std::string_view(line).substr(0, 7), "handle:")) {
      const std::size_t at = line.find('@');
      // For "handle:2f@10,20" the handle becomes "2F" and the point 10,20. Without the "@" part
      // the point stays at 0,0.
      handle = line.substr(7, at == std::string::npos ? std::string::npos : at - 7);
      for (char& c : handle) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (at != std::string::npos) parsePoint(std::string_view(line).substr(at + 1), point);
    } else if (parsePoint(line, point)) {
      // Uses the same radius that nextLine gave the editor's context for this prompt.
      const AcDbObjectId id = pickNearestEntity(database_, point[0], point[1], pickRadius_);
      if (!id.isNull()) handle = id.handle().toString();
    }
  }
  if (handle.empty()) return;
  JsonWriter json;
  json.beginObject()
      .key("prompt")
      .integer(static_cast<long long>(prompt.id))
      .key("text")
      .string(prompt.text)
      .key("handle")
      .string(handle)
      .key("x")
      .number(point[0])
      .key("y")
      .number(point[1])
      .endObject();
  // Kept as finished JSON so that picksJson can join the texts without building them again.
  picks_.push_back(json.take());
  events_.publish("picked", picks_.back());
}

std::string WebInput::picksJson() const {
  std::string json = "[";
  for (const std::string& pick : picks_) {
    // The string starts as "[", so a length above 1 means a pick is already in it. No picks gives
    // "[]".
    if (json.size() > 1) json += ',';
    json += pick;
  }
  return json + "]";
}

// Queued dialog lines count one by one, so a dialog answer of three lines moves the number on by 3
// once all are taken.
std::string WebInput::where() const { return "page answer " + std::to_string(answersTaken_); }

// Just publishes the text and returns; it does not wait for the page to dismiss the box.
void WebInput::messageBox(const std::string& caption, const std::string& text) {
  JsonWriter json;
  json.beginObject().key("caption").string(caption).key("text").string(text).endObject();
  events_.publish("message", json.take());
}

void WebInput::dialogWaiting(const DialogView& dialog) {
  dialogJson_ = dialogViewJson(dialog);
  // dialogClosed clears dialogJson_, while this copy lasts until the next command prompt.
  lastDialogJson_ = dialogJson_;
  events_.publish("dialog", *dialogJson_);
}

void WebInput::dialogClosed(const std::string& name, int status) {
  dialogJson_.reset();
  JsonWriter json;
  json.beginObject().key("name").string(name).key("status").integer(status).endObject();
  events_.publish("dialog-closed", json.take());
}

std::optional<WebInput::Prompt> WebInput::waitingPrompt() const {
  // Between answer() and the command thread waking, prompt_ is still set although it no longer
  // takes replies.
  if (answer_) return std::nullopt;
  return prompt_;
}

// Checks a reply and hands it to nextLine. An empty Refusal means accepted; 409 means the reply
// does not fit the present state, 400 that it is malformed. A refusal changes nothing, so the
// prompt goes on waiting. It takes no lock itself, so the caller must hold mutex_.
Refusal WebInput::answer(std::uint64_t promptId, const PageAnswer& answer) {
  if (ended_) return {409, "the program is ending; nothing more is asked"};
  if (!prompt_) return {409, "no prompt is waiting"};
  // Catches a late reply, such as one for prompt 7 when 8 is waiting, and a second reply to a
  // prompt that already has one.
  if (prompt_->id != promptId || answer_) {
    return {409, "prompt " + std::to_string(promptId) + " is not waiting; prompt " +
                     std::to_string(prompt_->id) + (answer_ ? " has its answer" : " is")};
  }
  const InputKind kind = prompt_->kind;
  if (answer.click) {
    if (kind != InputKind::kEntity && kind != InputKind::kPoint) {
      return {400, std::string("a click answers an entity or a point prompt, not a ") +
                       inputKindName(kind) + " prompt"};
    }
    const PageAnswer::Click& click = *answer.click;
    // The finiteness tests are needed beside the sign test: a NaN radius is not <= 0.0 and would
    // slip through.
    if (!std::isfinite(click.x) || !std::isfinite(click.y) || !std::isfinite(click.radius) ||
        click.radius <= 0.0) {
      return {400, "a click needs finite x and y and a positive radius"};
    }
    if (kind == InputKind::kEntity) {
      // Tested here so that a miss can be refused at once while the prompt stays open. nextLine
      // later gives the editor the same radius for its own hit-test.
      const AcDbObjectId picked = pickNearestEntity(database_, click.x, click.y, click.radius);
      if (picked.isNull()) {
        return {409, "nothing is there at " + formatCoordinate(click.x) + "," +
                         formatCoordinate(click.y) + ": the prompt still waits"};
      }
      clickPicked_ = picked.handle().toString();
      answer_ = answer;
      answered_.notify_all();
      return {};
    }
  } else {
    if (answer.lines.empty()) return {400, "an answer needs a line or a click"};
    if (answer.lines.size() > 1 && kind != InputKind::kDialog) {
      return {400, "only a dialog takes several lines at once"};
    }
    if (answer.lines.size() > kMostDialogLines) {
      return {400, "at most " + std::to_string(kMostDialogLines) + " lines at once"};
    }
    for (const std::string& line : answer.lines) {
      std::string problem = lineProblem(line);
      if (!problem.empty()) return {400, problem};
    }
  }
  // Drops the handle of an earlier click, as this answer did not pick an entity by clicking.
  clickPicked_.clear();
  answer_ = answer;
  answered_.notify_all();
  return {};
}

// Wakes a waiting nextLine, which then returns nothing unless an answer is already stored. ended_
// is not reset here, so later answers are refused.
void WebInput::end() {
  ended_ = true;
  answered_.notify_all();
}

}  // namespace host::web

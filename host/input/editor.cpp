/*
 * Answers the editor's input calls by looping over lines of the current context's input source: a
 * call writes its prompt, reads one response, and either returns a result code or reports the
 * unfit line and asks again. Esc and the end of the input both come back as RTCAN and an empty
 * line as RTNONE, so a loop stops at the latest when the input does. A successful entity pick
 * records its name in the context's issuedNames, and acdbGetObjectId converts a name only if it is
 * found there. Printed text and message boxes go to the context's transcript, or to standard
 * output without one.
 */
#include "host/input/editor.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <string>

#include "host/database/entities.h"
#include "host/input/context.h"
#include "host/input/label_report.h"
#include "host/text/codepage.h"

namespace host {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A null prompt becomes empty text. Other prompts are converted here because both the transcript
// call and readResponse take UTF-8.
std::string promptText(const char* cp932Prompt) {
  return cp932Prompt == nullptr ? std::string() : text::cp932ToUtf8(cp932Prompt);
}

// Writes the prompt and reads one answer for it.
Response ask(EditorContext& context, InputKind kind, const char* cp932Prompt) {
  std::string utf8 = promptText(cp932Prompt);
  // Runs before the prompt is written, so what it adds to the transcript stands ahead of the
  // question and not between the question and its echoed answer.
  reportNewLabels(context);
  context.transcript->promptUtf8(utf8);
  return readResponse(context, kind, utf8);
}

// The prefix must be given in lower case, since only the text is folded: "HANDLE:1F" matches
// "handle:", but nothing would match "HANDLE:". Folding covers A to Z and does not depend on the
// locale.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != prefix[i]) return false;
  }
  return true;
}

std::string formatNumber(double value) {
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

std::string formatPoint(const double point[3]) {
  return formatNumber(point[0]) + "," + formatNumber(point[1]);
}

// A point on the entity's curve, for a pick made by handle without a point:
// the middle of a line, an arc or a polyline's first segment, a point of a
// circle, the insertion point of a text or block reference. The entity is
// read as the host (no open).
void pointOnEntity(const AcDbEntity& entity, double point[3]) {
  // These zeros are the result for a kind of entity not handled below and for one without
  // vertices. z stays 0 throughout, because set writes x and y only.
  point[0] = point[1] = point[2] = 0.0;
  auto set = [&](double x, double y) {
    point[0] = x;
    point[1] = y;
  };
  if (entity.isKindOf(AcDbLine::desc())) {
    const auto& line = static_cast<const AcDbLine&>(entity);
    set((line.startPoint().x + line.endPoint().x) / 2,
        (line.startPoint().y + line.endPoint().y) / 2);
  } else if (entity.isKindOf(AcDbArc::desc())) {
    const auto& arc = static_cast<const AcDbArc&>(entity);
    // fmod keeps the sign of the difference, so an arc running through angle 0 comes out negative
    // and needs a full turn added. From 3π/2 to π/2 the difference is -π, the sweep π and the
    // middle angle 2π, the rightmost point. Equal angles count as a full circle.
    double sweep = std::fmod(arc.endAngle() - arc.startAngle(), 2 * kPi);
    if (sweep <= 0) sweep += 2 * kPi;
    double middle = arc.startAngle() + sweep / 2;
    set(arc.center().x + arc.radius() * std::cos(middle),
        arc.center().y + arc.radius() * std::sin(middle));
  } else if (entity.isKindOf(AcDbCircle::desc())) {
    const auto& circle = static_cast<const AcDbCircle&>(entity);
    set(circle.center().x + circle.radius(), circle.center().y);
  } else if (entity.isKindOf(AcDbPolyline::desc())) {
    const auto& polyline = static_cast<const AcDbPolyline&>(entity);
    AcGePoint2d start;
    AcGePoint2d end;
    double bulge = 0.0;
    if (polyline.numVerts() == 0 || polyline.getPointAt(0, start) != Acad::eOk) return;
    // With a single vertex the end is the start itself, so dx and dy are 0 and the result is that
    // vertex whatever the bulge.
    unsigned int next = polyline.numVerts() > 1 ? 1 : 0;
    polyline.getPointAt(next, end);
    polyline.getBulgeAt(0, bulge);
    // The arc's middle lies off the chord's middle by bulge * half the
    // chord, to the right of the chord for a counter-clockwise arc.
    double dx = end.x - start.x;
    // For a chord from 0,0 to 10,0 with bulge 1, dx is 10 and dy is 0, which gives 5,-5: the
    // lowest point of the half circle. A bulge of 0 leaves the chord's middle.
    double dy = end.y - start.y;
    set((start.x + end.x) / 2 + bulge / 2 * dy, (start.y + end.y) / 2 - bulge / 2 * dx);
  } else if (entity.isKindOf(AcDbText::desc())) {
    const auto& text = static_cast<const AcDbText&>(entity);
    set(text.position().x, text.position().y);
  } else if (entity.isKindOf(AcDbBlockReference::desc())) {
    const auto& reference = static_cast<const AcDbBlockReference&>(entity);
    set(reference.position().x, reference.position().y);
  } else if (entity.isKindOf(AcDb2dPolyline::desc())) {
    const auto& polyline = static_cast<const AcDb2dPolyline&>(entity);
    // Here and for the next two kinds the first stored point is taken, not a middle.
    if (!polyline.vertices.empty()) set(polyline.vertices[0].point.x, polyline.vertices[0].point.y);
  } else if (entity.isKindOf(AcDb3dPolyline::desc())) {
    const auto& polyline = static_cast<const AcDb3dPolyline&>(entity);
    if (!polyline.vertices.empty()) set(polyline.vertices[0].x, polyline.vertices[0].y);
  } else if (entity.isKindOf(AcDbSpline::desc())) {
    const auto& spline = static_cast<const AcDbSpline&>(entity);
    if (!spline.path.empty()) set(spline.path[0].x, spline.path[0].y);
  } else if (entity.isKindOf(AcDbGenericEntity::desc())) {
    const auto& generic = static_cast<const AcDbGenericEntity&>(entity);
    // Both the list of paths and its first path must have an element before the indexing below.
    if (!generic.planPaths.empty() && !generic.planPaths[0].empty()) {
      set(generic.planPaths[0][0].x, generic.planPaths[0][0].y);
    }
  }
}

// "handle:1F" or "handle:1F@x,y". Empty result and a problem text when the
// line names no pickable entity.
AcDbObjectId entityByHandle(EditorContext& context, std::string_view selection, double picked[3],
                            std::string& problem) {
  std::string_view pointText;
  // The caller has already cut off "handle:", so "1F@3,4" splits into the handle "1F" and the
  // point text "3,4".
  std::size_t at = selection.find('@');
  bool hasPoint = at != std::string_view::npos;
  if (hasPoint) {
    pointText = selection.substr(at + 1);
    selection = selection.substr(0, at);
  }
  std::string_view hex = trimSpaces(selection);
  std::uint64_t value = 0;
  auto [stop, error] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
  // The whole text must be consumed: "0x1F" is refused because base 16 parsing takes no prefix and
  // stops at the x. A value beyond 64 bits sets the error, and an empty handle fails on its own
  // test.
  if (hex.empty() || error != std::errc() || stop != hex.data() + hex.size() || value == 0) {
    problem = "\"" + std::string(hex) + "\" is not a handle (hexadecimal, not 0)";
    return AcDbObjectId();
  }
  // The point is parsed before the lookup, so a line with both a bad point and an unknown handle
  // is reported for its point.
  if (hasPoint && !parsePoint(pointText, picked)) {
    problem = "\"" + std::string(pointText) + "\" after @ is not a point (x,y)";
    return AcDbObjectId();
  }
  // Stays in force until the function returns, covering the checks on the object as well as the
  // reading of its geometry in pointOnEntity.
  HostAccess access;
  AcDbDatabase& database = *context.database;
  AcDbObjectId id = database.findByHandle(AcDbHandle(value));
  std::string name = AcDbHandle(value).toString();
  if (id.isNull()) {
    problem = "no object has handle " + name;
    return AcDbObjectId();
  }
  const AcDbObject* object = id.hostObject();
  // Must come before the cast to AcDbEntity further down, since a handle can also name a table or
  // another object that is not an entity.
  if (!object->isKindOf(AcDbEntity::desc())) {
    problem = "handle " + name + " is not an entity";
    return AcDbObjectId();
  }
  // An erased entity can still be found by its handle, so it needs a refusal of its own.
  if (object->isErased()) {
    problem = "the entity with handle " + name + " is erased";
    return AcDbObjectId();
  }
  if (object->ownerId() != database.modelSpaceId()) {
    problem = "the entity with handle " + name + " is not in Model Space";
    return AcDbObjectId();
  }
  // A point typed after @ is returned as given, even if it lies off the entity.
  if (!hasPoint) pointOnEntity(static_cast<const AcDbEntity&>(*object), picked);
  return id;
}

}  // namespace
}  // namespace host

using host::EditorContext;
using host::InputKind;
using host::Response;

// entity and picked are written only on RTNORM; on the other results they keep what the caller had
// in them.
int acedEntSel(const char* prompt, ads_name entity, ads_point picked) {
  EditorContext* context = host::currentEditorContext();
  // Both ways of picking dereference the database, so a context without one is refused before
  // anything is asked.
  if (context == nullptr || context->database == nullptr) return RTERROR;
  while (true) {
    Response response = host::ask(*context, InputKind::kEntity, prompt);
    if (response.kind == Response::kEsc) return RTCAN;
    if (response.kind == Response::kEnter) return RTNONE;
    double point[3] = {0.0, 0.0, 0.0};
    AcDbObjectId id;
    if (host::startsWithIgnoringCase(response.text, "handle:")) {
      std::string problem;
      // 7 is the length of "handle:".
      id =
          host::entityByHandle(*context, std::string_view(response.text).substr(7), point, problem);
      if (id.isNull()) {
        host::reportUnusable(*context, problem);
        continue;
      }
    } else if (host::parsePoint(response.text, point)) {
      id = pickNearestEntity(*context->database, point[0], point[1], context->pickRadius);
      if (id.isNull()) {
        // A miss ends the call instead of asking again, and the command gets the same RTNONE as
        // for Enter. Only this transcript line tells the two apart.
        context->transcript->line("nothing selected at " + host::formatPoint(point));
        return RTNONE;
      }
    } else {
      host::reportUnusable(*context,
                           "\"" + response.text + "\" is not an entity pick (x,y or handle:HEX)");
      continue;
    }
    // The first element carries the whole identity; acdbGetObjectId does not look at the second.
    entity[0] = id.asOldId();
    entity[1] = 0;
    context->issuedNames.insert(entity[0]);
    for (int i = 0; i < 3; ++i) picked[i] = point[i];
    return RTNORM;
  }
}

// A null or zero name is answered before the context is looked at, so it gives eNullObjectId even
// outside a session. On failure id is left unchanged.
Acad::ErrorStatus acdbGetObjectId(AcDbObjectId& id, const ads_name entity) {
  EditorContext* context = host::currentEditorContext();
  if (entity == nullptr || entity[0] == 0) return Acad::eNullObjectId;
  if (context == nullptr || context->issuedNames.count(entity[0]) == 0) return Acad::eInvalidInput;
  id.setFromOldId(entity[0]);
  return Acad::eOk;
}

// The base point has no influence on the answer.
int acedGetPoint(const ads_point /*base*/, const char* prompt, ads_point result) {
  EditorContext* context = host::currentEditorContext();
  if (context == nullptr) return RTERROR;
  while (true) {
    Response response = host::ask(*context, InputKind::kPoint, prompt);
    if (response.kind == Response::kEsc) return RTCAN;
    if (response.kind == Response::kEnter) return RTNONE;
    // Parsing into a local array keeps the caller's result untouched until a line fits.
    double point[3];
    if (host::parsePoint(response.text, point)) {
      for (int i = 0; i < 3; ++i) result[i] = point[i];
      return RTNORM;
    }
    host::reportUnusable(*context, "\"" + response.text + "\" is not a point (x,y or x,y,z)");
  }
}

int acedGetInt(const char* prompt, int* result) {
  EditorContext* context = host::currentEditorContext();
  if (context == nullptr) return RTERROR;
  while (true) {
    Response response = host::ask(*context, InputKind::kInteger, prompt);
    if (response.kind == Response::kEsc) return RTCAN;
    if (response.kind == Response::kEnter) return RTNONE;
    std::string_view text = response.text;
    // from_chars does not accept a plus sign, so "+7" is cut to "7". A lone "+" is kept and then
    // refused as no number.
    if (text.size() > 1 && text.front() == '+') text.remove_prefix(1);
    int value = 0;
    auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "12abc" parses as 12 but stops before the end, and 99999999999 sets the range error; both
    // are refused.
    if (error == std::errc() && stop == text.data() + text.size()) {
      if (result != nullptr) *result = value;
      return RTNORM;
    }
    host::reportUnusable(*context, "\"" + response.text + "\": requires an integer value");
  }
}

// Formats twice: the first pass only measures, the second fills a buffer of the measured size, so
// long text is not cut off.
int acutPrintf(const char* format, ...) {
  if (format == nullptr) return 0;
  std::va_list arguments;
  va_start(arguments, format);
  std::va_list again;
  // The measuring pass uses up its argument list, so the second pass needs this copy. Both lists
  // must be ended on every way out.
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  if (length < 0) {
    va_end(again);
    return 0;
  }
  // One byte more than the text, for the terminating zero that vsnprintf writes; the resize below
  // takes it off again.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  text.resize(static_cast<std::size_t>(length));
  EditorContext* context = host::currentEditorContext();
  if (context != nullptr && context->transcript != nullptr) {
    context->transcript->prompt(text);
  } else {
    // Static, so that successive calls outside a session write through the same Transcript.
    static host::Transcript fallback(std::cout);
    fallback.prompt(text);
  }
  return length;
}

// Returns at once without reading from the input source, so a script needs no line for a box. The
// owner and the type have no effect.
int MessageBoxA(void* /*owner*/, const char* text, const char* caption, unsigned int /*type*/) {
  EditorContext* context = host::currentEditorContext();
  // Windows names a box without a caption "Error".
  const char* shownCaption = caption != nullptr ? caption : "Error";
  const char* shownText = text != nullptr ? text : "";
  if (context != nullptr && context->transcript != nullptr) {
    context->transcript->messageBox(shownCaption, shownText);
    if (context->observer != nullptr) {
      // The observer is given UTF-8, while the transcript call above takes the code page 932
      // strings as they came.
      context->observer->messageBox(host::text::cp932ToUtf8(shownCaption),
                                    host::text::cp932ToUtf8(shownText));
    }
  } else {
    static host::Transcript fallback(std::cout);
    fallback.messageBox(shownCaption, shownText);
  }
  return IDOK;
}

#include "host/dxf/cut_entities.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "host/database/entities.h"
#include "host/database/undo.h"
#include "host/dxf/tags.h"

namespace host::dxf {
namespace {

bool isPointerCode(int code) {
  return (code >= 320 && code <= 369) || (code >= 390 && code <= 399) || code == 1005;
}

bool sameNumber(std::optional<double> read, double expected) {
  return read && std::fabs(*read - expected) <= 1e-9 * std::max(1.0, std::fabs(expected));
}

// What the scan learnt of one entity of ENTITIES, once it is whole.
struct Scanned {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string_view kind;
  std::optional<std::uint64_t> handle;
  bool reactors = false;     // a 102 group
  bool handleXdata = false;  // a 1005 group
  bool ownsObjects = false;  // a 360 group: a hard owner of another object
  bool paperSpace = false;   // 67 1
  std::optional<double> x, y, height;
  bool extrusion = false;  // 210: the point is in its own coordinates
};

// Where the loaded text stands among the loaded texts of Model Space (from
// 0), for a file without handles.
std::optional<std::size_t> ordinalAmongTexts(const AcDbDatabase& database, AcDbObjectId id) {
  const auto* modelSpace =
      static_cast<const AcDbBlockTableRecord*>(database.modelSpaceId().hostObject());
  if (modelSpace == nullptr) return std::nullopt;
  const std::vector<AcDbObjectId>& ids = modelSpace->entityIds();
  std::size_t ordinal = 0;
  for (std::size_t i = 0; i < modelSpace->loadedEntityCount() && i < ids.size(); ++i) {
    if (!database.wasLoaded(ids[i])) continue;
    if (ids[i] == id) return ordinal;
    if (ids[i].hostObject()->isKindOf(AcDbText::desc())) ++ordinal;
  }
  return std::nullopt;
}

}  // namespace

std::string whyLoadedEntityStays(const Drawing& drawing, const AcDbDatabase& database,
                                 AcDbObjectId id, ByteRange* range) {
  HostAccess access;
  if (id.isNull() || !database.wasLoaded(id)) return "it did not come with the drawing";
  const AcDbObject* object = id.hostObject();
  if (object == nullptr || !object->isKindOf(AcDbText::desc())) return "it is not a text";
  const auto& text = static_cast<const AcDbText&>(*object);
  if (object->ownerId() != database.modelSpaceId()) return "it is in a block, not in model space";

  const std::uint64_t handle = id.handle().value();
  std::optional<std::size_t> ordinal;
  if (!drawing.handles) {
    ordinal = ordinalAmongTexts(database, id);
    if (!ordinal) return "its place in the file could not be found";
  }

  const std::string_view bytes = drawing.bytes.view();
  TagReader reader(bytes, byteOrderMarkLength(bytes));
  Tag tag;
  bool sectionNameNext = false;
  bool inEntities = false;
  bool inEntity = false;
  Scanned current;
  std::optional<Scanned> target;
  int matches = 0;
  std::size_t textsSeen = 0;
  std::size_t referenceLine = 0;
  bool inTarget = false;

  const auto close = [&](std::size_t end) {
    if (!inEntity) return;
    inEntity = false;
    current.end = end;
    if (drawing.handles) {
      if (current.handle == handle) {
        ++matches;
        target = current;
      }
    } else if (trimSpaces(current.kind) == "TEXT" && !current.paperSpace && current.x &&
               current.y) {
      // Counted as the reader counts them: a text without its point was
      // left out of the drawing.
      if (textsSeen == *ordinal) {
        ++matches;
        target = current;
      }
      ++textsSeen;
    }
    inTarget = false;
  };

  while (reader.next(tag)) {
    if (tag.code == 0) {
      close(tag.offset);
      const std::string_view name = trimSpaces(tag.value);
      if (name == "SECTION") {
        sectionNameNext = true;
        inEntities = false;
        continue;
      }
      if (name == "ENDSEC") {
        inEntities = false;
        continue;
      }
      if (inEntities) {
        inEntity = true;
        current = Scanned{};
        current.start = tag.offset;
        current.kind = tag.value;
      }
      continue;
    }
    if (sectionNameNext && tag.code == 2) {
      sectionNameNext = false;
      inEntities = trimSpaces(tag.value) == "ENTITIES";
      continue;
    }
    if (inEntity) {
      if (tag.code == 5 && !current.handle) {
        current.handle = parseHandle(trimSpaces(tag.value));
        inTarget = drawing.handles && current.handle == handle;
        continue;
      }
      if (tag.code == 102) current.reactors = true;
      if (tag.code == 1005) current.handleXdata = true;
      if (tag.code == 360) current.ownsObjects = true;
      if (tag.code == 67) current.paperSpace = parseInteger(tag.value).value_or(0) == 1;
      if (tag.code == 10 && !current.x) current.x = parseDouble(tag.value);
      if (tag.code == 20 && !current.y) current.y = parseDouble(tag.value);
      if (tag.code == 40 && !current.height) current.height = parseDouble(tag.value);
      if (tag.code == 210) current.extrusion = true;
    }
    if (drawing.handles && !inTarget && referenceLine == 0 && isPointerCode(tag.code) &&
        parseHandle(trimSpaces(tag.value)) == handle) {
      referenceLine = tag.line;
    }
  }
  if (!reader.error().empty()) return "the file cannot be scanned for it (" + reader.error() + ")";
  close(reader.position());

  if (matches == 0 || !target) return "its place in the file could not be found";
  if (matches > 1) return "its handle " + id.handle().toString() + " is used twice in the file";
  if (!drawing.handles) {
    // By its place alone: the text found there must be this one.
    const AcGePoint3d at = text.position();
    if (target->extrusion || !sameNumber(target->x, at.x) || !sameNumber(target->y, at.y) ||
        !sameNumber(target->height, text.height())) {
      return "its place in the file could not be found";
    }
  }
  if (target->reactors) return "it has reactors or an extension dictionary (group 102)";
  if (target->handleXdata) return "its extended data holds handles (group 1005)";
  if (target->ownsObjects) return "it owns other objects (group 360)";
  if (referenceLine != 0) {
    return "line " + std::to_string(referenceLine) + " of the file refers to it by its handle " +
           id.handle().toString();
  }
  if (range != nullptr) *range = ByteRange{target->start, target->end - target->start};
  return "";
}

std::vector<ByteRange> deletedEntityRanges(const Drawing& drawing, const AcDbDatabase& database,
                                           std::vector<std::string>* warnings) {
  std::vector<ByteRange> ranges;
  HostAccess access;
  for (const AcDbObjectId& id : database.undoLog().loadedDeleted()) {
    if (!id.hostObject()->isErased()) continue;
    ByteRange range;
    const std::string why = whyLoadedEntityStays(drawing, database, id, &range);
    if (why.empty()) {
      ranges.push_back(range);
    } else if (warnings != nullptr) {
      warnings->push_back(drawing.name + ": the deleted entity " + id.handle().toString() +
                          " is kept in the file: " + why);
    }
  }
  std::sort(ranges.begin(), ranges.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
  return ranges;
}

int deletedLoadedCount(const AcDbDatabase& database) {
  HostAccess access;
  int count = 0;
  for (const AcDbObjectId& id : database.undoLog().loadedDeleted()) {
    if (id.hostObject()->isErased()) ++count;
  }
  return count;
}

}  // namespace host::dxf

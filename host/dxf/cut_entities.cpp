#include "host/dxf/cut_entities.h"

#include <algorithm>
#include <optional>

#include "host/database/entities.h"
#include "host/database/undo.h"
#include "host/dxf/tags.h"

namespace host::dxf {
namespace {

bool isPointerCode(int code) {
  return (code >= 320 && code <= 369) || (code >= 390 && code <= 399) || code == 1005;
}

// What the text's own record says of it, read from where the reader found
// it.
struct Record {
  std::optional<std::uint64_t> handle;  // its first 5
  bool reactors = false;                // a 102 group
  bool handleXdata = false;             // a 1005 group
  bool ownsObjects = false;             // a 360 group: a hard owner of another object
};

// The text's record where the reader found it (the place a save rewrites a
// changed text), from its 0 tag up to the next entity's. False when the
// bytes there are not a TEXT's record.
bool readRecord(std::string_view bytes, const AcDbText& text, ByteRange& range, Record& record) {
  if (text.loadedTo <= text.loadedFrom || text.loadedTo > bytes.size()) return false;
  TagReader reader(bytes.substr(0, text.loadedTo), text.loadedFrom);
  Tag tag;
  if (!reader.next(tag) || tag.code != 0 || trimSpaces(tag.value) != "TEXT") return false;
  while (reader.next(tag)) {
    if (tag.code == 5 && !record.handle) {
      record.handle = parseHandle(trimSpaces(tag.value));
      continue;
    }
    if (tag.code == 102) record.reactors = true;
    if (tag.code == 1005) record.handleXdata = true;
    if (tag.code == 360) record.ownsObjects = true;
  }
  if (!reader.error().empty() || reader.position() != text.loadedTo) return false;
  // The reader leaves out comments (999); those after its last tag go with
  // it, up to the next entity's 0.
  TagReader after(bytes, text.loadedTo);
  Tag next;
  std::size_t end = text.loadedTo;
  while (after.next(next) && next.code != 0) end = next.end;
  range = ByteRange{text.loadedFrom, end - text.loadedFrom};
  return true;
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

  // The rest of the file, for what else in it carries the text's handle:
  // another entity of ENTITIES, or a pointer to it.
  const std::uint64_t handle = id.handle().value();
  const std::string_view bytes = drawing.bytes.view();
  TagReader reader(bytes, byteOrderMarkLength(bytes));
  Tag tag;
  bool sectionNameNext = false;
  bool inEntities = false;
  bool inEntity = false;
  std::optional<std::uint64_t> entityHandle;  // of the entity of ENTITIES read: its first 5
  int matches = 0;
  std::size_t referenceLine = 0;
  bool inTarget = false;
  while (reader.next(tag)) {
    if (tag.code == 0) {
      inEntity = false;
      inTarget = false;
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
      inEntity = inEntities;
      entityHandle.reset();
      continue;
    }
    if (sectionNameNext && tag.code == 2) {
      sectionNameNext = false;
      inEntities = trimSpaces(tag.value) == "ENTITIES";
      continue;
    }
    if (inEntity && tag.code == 5 && !entityHandle) {
      // A value that is not a handle does not count as the first.
      entityHandle = parseHandle(trimSpaces(tag.value));
      inTarget = drawing.handles && entityHandle == handle;
      if (inTarget) ++matches;
      continue;
    }
    if (drawing.handles && !inTarget && referenceLine == 0 && isPointerCode(tag.code) &&
        parseHandle(trimSpaces(tag.value)) == handle) {
      referenceLine = tag.line;
    }
  }
  if (!reader.error().empty()) return "the file cannot be scanned for it (" + reader.error() + ")";

  ByteRange where;
  Record record;
  if (!readRecord(bytes, text, where, record)) return "its place in the file could not be found";
  if (drawing.handles) {
    if (record.handle != handle || matches == 0) return "its place in the file could not be found";
    if (matches > 1) return "its handle " + id.handle().toString() + " is used twice in the file";
  }
  if (record.reactors) return "it has reactors or an extension dictionary (group 102)";
  if (record.handleXdata) return "its extended data holds handles (group 1005)";
  if (record.ownsObjects) return "it owns other objects (group 360)";
  if (referenceLine != 0) {
    return "line " + std::to_string(referenceLine) + " of the file refers to it by its handle " +
           id.handle().toString();
  }
  if (range != nullptr) *range = where;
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

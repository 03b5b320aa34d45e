// The DXF reader: tags -> sections -> entity factory. It walks the file once,
// notes where the writer will splice additions, collects every handle, and
// fills the database with layers, block records and entities. A large
// ENTITIES section is read in runs on several threads (see readEntities):
// each run builds its entities and messages on its own, and the loader then
// applies them in file order, so the result is that of one thread.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/database/database.h"
#include "host/database/entities.h"
#include "host/dxf/dxf.h"
#include "host/dxf/encoding.h"
#include "host/dxf/plan.h"
#include "host/dxf/tags.h"
#include "host/text/codepage.h"
#include "host/text/drawing_text.h"

namespace host::dxf {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegrees = kPi / 180.0;
constexpr std::size_t kMaxDuplicateWarnings = 10;

bool equalsAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// A database object itself, without opening it: host code reads and changes
// it inside a HostAccess scope.
template <class T>
T* peek(AcDbObjectId id) {
  return static_cast<T*>(id.hostObject());
}

// The handles seen so far, to find duplicates. Handles are small, dense
// numbers in nearly every file, so a bit per number serves them; the rare
// huge ones go to a hash set.
class HandleSet {
 public:
  // True when the handle was not in the set before.
  bool insert(std::uint64_t handle) {
    if (handle < kDenseLimit) {
      const std::size_t word = static_cast<std::size_t>(handle >> 6);
      if (word >= bits_.size()) bits_.resize(std::max(word + 1, bits_.size() * 2), 0);
      const std::uint64_t mask = std::uint64_t{1} << (handle & 63);
      const bool fresh = (bits_[word] & mask) == 0;
      bits_[word] |= mask;
      return fresh;
    }
    return sparse_.insert(handle).second;
  }

 private:
  static constexpr std::uint64_t kDenseLimit = std::uint64_t{1} << 28;  // 32 MB of bits at most
  std::vector<std::uint64_t> bits_;
  std::unordered_set<std::uint64_t> sparse_;
};

// One entity's tags after its "0 TYPE" tag, with the first tag of each
// group code below 400 indexed (outside 102 groups and embedded objects):
// the codes repeat, so the index names the first, and repeated ones (the
// vertices of a polyline) are read from the list.
class EntityTags {
 public:
  EntityTags() { std::fill(std::begin(first_), std::end(first_), -1); }
  void clear() {
    // Only the slots in use are reset: entities are small, the index is not.
    for (const int code : used_) first_[code] = -1;
    used_.clear();
    tags.clear();
  }
  void add(const Tag& tag, bool indexed) {
    if (indexed && tag.code < kIndexed && first_[tag.code] < 0) {
      first_[tag.code] = static_cast<int>(tags.size());
      used_.push_back(tag.code);
    }
    tags.push_back(tag);
  }
  const Tag* find(int code) const {
    if (code < 0 || code >= kIndexed || first_[code] < 0) return nullptr;
    return &tags[static_cast<std::size_t>(first_[code])];
  }
  std::vector<Tag> tags;

 private:
  static constexpr int kIndexed = 400;
  int first_[kIndexed];
  std::vector<int> used_;
};

// Reads the tags of one entity or record, up to (not including) the next
// group code 0, which is left in `pending`. `noteHandle` gets the object's
// own handle: its first 5, or 105 for a dimension style (whose 5 is a block
// name). False on a malformed tag (the reader's error says which).
template <class NoteHandle>
bool collectTags(TagReader& reader, Tag& pending, bool& havePending, EntityTags& into,
                 bool dimensionStyle, NoteHandle&& noteHandle) {
  into.clear();
  Tag tag;
  int braceDepth = 0;
  bool embedded = false;
  bool handleSeen = false;
  while (reader.next(tag)) {
    if (tag.code == 0) {
      // The next object's head: kept for the section's loop.
      pending = tag;
      havePending = true;
      return true;
    }
    if (tag.code == 999) continue;
    // An object's own handle is its first 5 (105 for a dimension style);
    // later 5s are other things (sort handles, a style's block name).
    if (!handleSeen && (tag.code == 105 || (tag.code == 5 && !dimensionStyle))) {
      handleSeen = true;
      noteHandle(tag);
    }
    if (tag.code == 102) {
      const std::string_view v = trimSpaces(tag.value);
      if (!v.empty() && v.front() == '{')
        ++braceDepth;
      else if (v == "}" && braceDepth > 0)
        --braceDepth;
      into.add(tag, false);
      continue;
    }
    if (tag.code == 101) embedded = true;
    into.add(tag, braceDepth == 0 && !embedded);
  }
  return reader.error().empty();
}

// Text of the file as the database keeps it: code page 932.
std::string toDb(const Drawing& drawing, std::string_view fileText) {
  std::string utf8 =
      drawing.utf8 ? text::toUtf8Lossy(fileText, "UTF-8")
                   : text::toUtf8Lossy(fileText,
                                       drawing.iconvName != nullptr ? drawing.iconvName : "CP1252");
  utf8 = text::decodeDrawingEscapes(text::decodeCarets(utf8));
  return text::utf8ToCp932(utf8);
}

std::string notHexadecimalMessage(std::string_view value) {
  return "handle '" + std::string(trimSpaces(value).substr(0, 20)) +
         "' is not a hexadecimal number";
}

std::uint64_t handleOf(const EntityTags& entity) {
  const Tag* tag = entity.find(105);
  if (tag == nullptr) tag = entity.find(5);
  if (tag == nullptr) return 0;
  return parseHandle(tag->value).value_or(0);
}

// What reading entities produced, for the loader to apply in this order:
// handle notes and warnings as the tags met them, and the entities in the
// order they enter their blocks. Nothing here has touched the database.
struct EntityEvents {
  // A handle met, or a warning. Sixteen bytes, as a large file has one per
  // object: the loader finds the line and the value as written from the
  // offset when it needs them (to warn of a handle used twice).
  struct Note {
    std::uint64_t handle = 0;  // 0: this is warnings[at], not a handle
    std::size_t at = 0;        // else the offset of the handle's value line
  };
  struct Added {
    AcDbObjectId target;
    std::unique_ptr<AcDbEntity> entity;
    std::uint64_t handle = 0;
  };
  std::vector<Note> notes;
  std::vector<std::string> warnings;  // whole lines: "file:line: text"
  std::vector<Added> added;
};

// What entity reading needs of the loader; read-only while entities are read.
struct EntityContext {
  const AcDbDatabase* database = nullptr;  // entities are prepared for it
  const Drawing* drawing = nullptr;        // name and encoding
  const std::unordered_map<std::uint64_t, AcDbObjectId>* recordsByHandle = nullptr;
  const AcDbObjectId* modelSpace = nullptr;
  const AcDbObjectId* paperSpace = nullptr;
};

// Turns entities' tags into database entities, keeping a POLYLINE open until
// its SEQEND (or the next entity of another kind). Writes only to its events.
class EntityBuilder {
 public:
  EntityBuilder(const EntityContext& context, EntityEvents& events)
      : context_(context), events_(events) {}
  void readEntity(const Tag& head, const EntityTags& entity, AcDbObjectId target);
  void finishHeavyPolyline();
  AcDbObjectId ownerInEntities(const EntityTags& entity) const;
  void noteHandle(const Tag& tag) {
    const std::uint64_t handle = parseHandle(tag.value).value_or(0);
    if (handle == 0) {
      warn(tag.line + 1, notHexadecimalMessage(tag.value));
    } else {
      events_.notes.push_back({handle, tag.valueOffset});
    }
  }
  void warn(std::size_t line, const std::string& text) {
    events_.notes.push_back({0, events_.warnings.size()});
    events_.warnings.push_back(context_.drawing->name + ":" + std::to_string(line) + ": " + text);
  }

 private:
  // The entity's layer as the database keeps it (internedLayerName).
  const char* layerName(const EntityTags& entity);
  void add(AcDbObjectId target, std::unique_ptr<AcDbEntity> entity, std::uint64_t handle) {
    if (handle != 0) context_.database->prepareLoadedEntity(*entity, target, AcDbHandle(handle));
    events_.added.push_back({target, std::move(entity), handle});
  }

  const EntityContext& context_;
  EntityEvents& events_;
  std::unordered_map<std::string_view, const char*> layerNames_;
  // A lightweight polyline's vertices and widths as read, kept between
  // entities for their room.
  std::vector<BulgeVertex> polylineVertices_;
  std::vector<std::pair<double, double>> polylineWidths_;

  // A POLYLINE waiting for its VERTEX entities and SEQEND.
  struct HeavyPolyline {
    bool active = false;
    std::size_t line = 0;
    std::string typeName;
    AcDbObjectId target;
    std::uint64_t handle = 0;
    const char* layer = nullptr;
    int color = 256;
    int flags = 0;
    double elevation = 0.0;
    double startWidth = 0.0;  // the defaults of vertices without widths
    double endWidth = 0.0;
    Ocs ocs;
    std::vector<Vector3> points;
    std::vector<double> bulges;
    std::vector<std::pair<double, double>> widths;
    bool fitVertices = false;  // a vertex made by curve or spline fitting
    bool broken = false;
  } heavy_;
};

// One run of the ENTITIES section: from `start` (line `line`, a group code
// 0 in all runs but the first) to the group code 0 at `stop`, where the next
// run starts; the last run has no stop and goes on to the section's end.
struct EntityRun {
  static constexpr std::size_t kNoStop = static_cast<std::size_t>(-1);
  enum class End { kNextRun, kEndsec, kOtherSection, kEndOfInput, kMalformedTag, kNotRead };
  std::size_t start = 0;
  std::size_t line = 1;
  std::size_t stop = kNoStop;
  EntityEvents events;
  End end = End::kNotRead;
  Tag endTag;         // the ENDSEC
  std::string error;  // the tag reader's, for kMalformedTag
  std::size_t errorLine = 0;
};

// Reads one run as the section's loop does; touches nothing but the run.
void readEntityRun(const EntityContext& context, std::string_view bytes, EntityRun& run) {
  TagReader reader(bytes, run.start, run.line);
  EntityBuilder builder(context, run.events);
  EntityTags entity;
  Tag pending;
  bool havePending = false;
  const auto nextTag = [&](Tag& tag) {
    if (havePending) {
      havePending = false;
      tag = pending;
      return true;
    }
    while (reader.next(tag)) {
      if (tag.code != 999) return true;
    }
    return false;
  };
  const auto malformed = [&] {
    run.end = EntityRun::End::kMalformedTag;
    run.error = reader.error();
    run.errorLine = reader.errorLine();
  };
  Tag tag;
  while (nextTag(tag)) {
    if (run.stop != EntityRun::kNoStop && tag.offset >= run.stop) {
      // The next run's first entity is not a VERTEX or SEQEND: it would end
      // an open POLYLINE here.
      builder.finishHeavyPolyline();
      run.end = EntityRun::End::kNextRun;
      return;
    }
    if (tag.code != 0) {
      builder.warn(tag.line,
                   "unexpected group code " + std::to_string(tag.code) + " between entities");
      continue;
    }
    const std::string_view value = trimSpaces(tag.value);
    if (value == "ENDSEC") {
      builder.finishHeavyPolyline();
      run.end = EntityRun::End::kEndsec;
      run.endTag = tag;
      return;
    }
    if (value == "EOF" || value == "SECTION") {
      run.end = EntityRun::End::kOtherSection;
      return;
    }
    if (!collectTags(reader, pending, havePending, entity, false,
                     [&](const Tag& t) { builder.noteHandle(t); })) {
      malformed();
      return;
    }
    const bool belongsToPrevious = value == "VERTEX" || value == "SEQEND" || value == "ATTRIB";
    builder.readEntity(tag, entity,
                       belongsToPrevious ? AcDbObjectId::kNull : builder.ownerInEntities(entity));
  }
  if (!reader.error().empty()) {
    malformed();
    return;
  }
  run.end = EntityRun::End::kEndOfInput;
}

// The threads a read may use: as asked, else the machine's cores, at most 16.
unsigned readThreads(const ReadOptions& options) {
  if (options.threads != 0) return options.threads;
  return std::max(1u, std::min(std::thread::hardware_concurrency(), 16u));
}

// Runs `work(i)` for i in [0, count) on up to `threads` threads (this one
// among them), each index once.
template <class Work>
void parallelFor(std::size_t count, unsigned threads, Work&& work) {
  std::atomic<std::size_t> next{0};
  const auto drain = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::thread> helpers;
  const std::size_t extra = std::min<std::size_t>(threads, count) - 1;
  helpers.reserve(extra);
  for (std::size_t i = 0; i < extra; ++i) helpers.emplace_back(drain);
  drain();
  for (std::thread& helper : helpers) helper.join();
}

// A run may start at a group code 0 only where the entity before it cannot
// continue: not at the VERTEX, SEQEND or ATTRIB that follow a POLYLINE or
// INSERT, and not at the section's end.
bool startsRun(std::string_view type) {
  return type != "VERTEX" && type != "SEQEND" && type != "ATTRIB" && type != "ENDSEC" &&
         type != "EOF" && type != "SECTION";
}

// Splits the bytes from `start` (a group code line, line `line`) into about
// `pieces` runs. Every tag is two lines, so a tag starts on every other line
// from `start`: the lines are counted per piece on the threads, and each
// piece's run begins at the first group code 0 on a group code line at or
// after the piece's start that startsRun. A piece without one joins the run
// before it.
std::vector<EntityRun> planEntityRuns(std::string_view bytes, std::size_t start, std::size_t line,
                                      std::size_t pieces, unsigned threads) {
  std::vector<EntityRun> runs(1);
  runs[0].start = start;
  runs[0].line = line;
  if (pieces <= 1 || bytes.size() <= start + pieces) return runs;
  const std::size_t length = bytes.size() - start;
  std::vector<std::size_t> from(pieces + 1);
  for (std::size_t i = 0; i <= pieces; ++i) from[i] = start + length / pieces * i;
  from[pieces] = bytes.size();
  std::vector<std::size_t> newlines(pieces);
  parallelFor(pieces, threads, [&](std::size_t i) {
    newlines[i] = static_cast<std::size_t>(
        std::count(bytes.begin() + static_cast<std::ptrdiff_t>(from[i]),
                   bytes.begin() + static_cast<std::ptrdiff_t>(from[i + 1]), '\n'));
  });
  std::size_t before = newlines[0];  // newlines in [start, from[i])
  for (std::size_t i = 1; i < pieces; before += newlines[i], ++i) {
    std::size_t at = from[i];
    std::size_t lines = before;
    const auto nextLine = [&] {
      const std::size_t found = bytes.find('\n', at);
      if (found == std::string_view::npos) return false;
      at = found + 1;
      ++lines;
      return true;
    };
    if (bytes[at - 1] != '\n' && !nextLine()) break;
    if (lines % 2 == 1 && !nextLine()) break;
    const std::size_t limit = from[i + 1];
    while (at < limit) {
      TagReader reader(bytes, at, line + lines);
      Tag tag;
      if (!reader.next(tag)) break;  // a malformed tag: the run before reports it
      if (tag.code == 0 && startsRun(trimSpaces(tag.value))) {
        runs.back().stop = at;
        EntityRun run;
        run.start = at;
        run.line = line + lines;
        runs.push_back(std::move(run));
        break;
      }
      at = tag.end;
      lines += 2;
    }
  }
  return runs;
}

class Loader {
 public:
  Loader(Drawing& drawing, AcDbDatabase& database, Diagnostics& diagnostics,
         const ReadOptions& options)
      : drawing_(drawing),
        db_(database),
        diag_(diagnostics),
        options_(options),
        reader_(drawing.bytes, byteOrderMarkLength(drawing.bytes)),
        context_{&database, &drawing_, &recordsByHandle_, &modelSpace_, &paperSpace_},
        blockBuilder_(context_, blockEvents_) {}

  bool run();

 private:
  // Diagnostics.
  bool fail(std::size_t line, const std::string& text) {
    diag_.error = drawing_.name + ":" + std::to_string(line) + ": " + text;
    return false;
  }
  bool failReader() { return failReader(reader_.error(), reader_.errorLine()); }
  bool failReader(std::string text, std::size_t line) {
    const std::size_t colon = text.find(": ");
    if (colon != std::string::npos) text = text.substr(colon + 2);
    if (!sawSection_) text = "not a DXF file: " + text;
    return fail(line, text);
  }
  void warn(std::size_t line, const std::string& text) {
    diag_.warnings.push_back(drawing_.name + ":" + std::to_string(line) + ": " + text);
  }

  bool nextTag(Tag& tag);
  bool readSection(const Tag& sectionTag);
  bool readHeader(const Tag& sectionTag);
  bool readTables(const Tag& sectionTag);
  bool readTable(const Tag& tableTag);
  bool readBlocks(const Tag& sectionTag);
  bool readEntities(const Tag& sectionTag);
  bool skipSection(const Tag& sectionTag, const std::string& name);
  // Reads one object's tags up to the next group code 0 and notes its
  // handle: its first 5, or 105 for a dimension style (whose 5 is a block name).
  bool collect(EntityTags& into, bool dimensionStyle = false);
  void noteHandle(std::size_t line, std::string_view value, std::uint64_t handle);
  // noteHandle for a handle (not 0) whose value line starts at valueOffset.
  void noteHandleAt(std::uint64_t handle, std::size_t valueOffset);
  // The 1-based line holding the byte at `offset`.
  std::size_t lineAtOffset(std::size_t offset);
  void apply(EntityEvents& events);
  void settleVersion();
  void settleEncoding();

  void readLayer(const EntityTags& record);
  void readBlockRecord(const EntityTags& record);
  AcDbObjectId blockForDefinition(const EntityTags& block);
  void setBlockOrigin(AcDbObjectId block, const EntityTags& definition);
  std::string toDb(std::string_view fileText) { return dxf::toDb(drawing_, fileText); }

  Drawing& drawing_;
  AcDbDatabase& db_;
  Diagnostics& diag_;
  const ReadOptions options_;
  TagReader reader_;
  Tag pending_;  // a group code 0 that collect() read past
  bool havePending_ = false;
  bool sawSection_ = false;
  bool layerZeroTaken_ = false;
  bool modelSpaceTaken_ = false;
  bool paperSpaceTaken_ = false;
  bool versionSettled_ = false;
  int handling_ = 0;
  std::size_t codePageLine_ = 0;

  HandleSet handles_;
  struct {
    std::size_t offset = 0;
    std::size_t line = 1;
  } lineCursor_;  // lineAtOffset's last answer
  std::size_t duplicateHandles_ = 0;
  std::unordered_map<std::uint64_t, AcDbObjectId> recordsByHandle_;
  std::vector<AcDbObjectId> skeleton_;  // what the database had before the file
  AcDbObjectId modelSpace_;
  AcDbObjectId paperSpace_;
  AcDbObjectId layerZero_;
  EntityTags entity_;
  EntityTags record_;
  EntityContext context_;
  EntityEvents blockEvents_;  // the BLOCKS section's, applied entity by entity
  EntityBuilder blockBuilder_;
};

bool Loader::nextTag(Tag& tag) {
  if (havePending_) {
    havePending_ = false;
    tag = pending_;
    return true;
  }
  while (reader_.next(tag)) {
    if (tag.code != 999) return true;
  }
  return false;
}

bool Loader::collect(EntityTags& into, bool dimensionStyle) {
  return collectTags(reader_, pending_, havePending_, into, dimensionStyle, [this](const Tag& tag) {
    noteHandle(tag.line + 1, tag.value, parseHandle(tag.value).value_or(0));
  });
}

void Loader::noteHandle(std::size_t line, std::string_view value, std::uint64_t handle) {
  if (handle == 0) {
    warn(line, notHexadecimalMessage(value));
    return;
  }
  drawing_.highestHandle = std::max(drawing_.highestHandle, handle);
  if (!handles_.insert(handle)) {
    ++duplicateHandles_;
    if (duplicateHandles_ <= kMaxDuplicateWarnings) {
      warn(line, "handle " + std::string(trimSpaces(value)) + " is used twice");
    }
  }
}

void Loader::noteHandleAt(std::uint64_t handle, std::size_t valueOffset) {
  drawing_.highestHandle = std::max(drawing_.highestHandle, handle);
  if (handles_.insert(handle)) return;
  ++duplicateHandles_;
  if (duplicateHandles_ > kMaxDuplicateWarnings) return;
  const std::string_view bytes = drawing_.bytes;
  std::size_t end = bytes.find('\n', valueOffset);
  if (end == std::string_view::npos) end = bytes.size();
  const std::string_view value = bytes.substr(valueOffset, end - valueOffset);
  warn(lineAtOffset(valueOffset), "handle " + std::string(trimSpaces(value)) + " is used twice");
}

std::size_t Loader::lineAtOffset(std::size_t offset) {
  // Asked in file order, so counting on from the last answer reads the file
  // at most once; an earlier offset counts again from the start.
  if (offset < lineCursor_.offset) lineCursor_ = {0, 1};
  const char* data = drawing_.bytes.data();
  lineCursor_.line +=
      static_cast<std::size_t>(std::count(data + lineCursor_.offset, data + offset, '\n'));
  lineCursor_.offset = offset;
  return lineCursor_.line;
}

void Loader::apply(EntityEvents& events) {
  for (const EntityEvents::Note& note : events.notes) {
    if (note.handle == 0) {
      diag_.warnings.push_back(std::move(events.warnings[note.at]));
    } else {
      noteHandleAt(note.handle, note.at);
    }
  }
  if (!events.added.empty()) {
    HostAccess access;
    for (EntityEvents::Added& added : events.added) {
      if (added.handle != 0) {
        db_.addPreparedEntity(added.target, std::move(added.entity), AcDbHandle(added.handle));
      } else {
        db_.addLoadedEntity(added.target, std::move(added.entity), AcDbHandle(added.handle));
      }
    }
  }
  events.notes.clear();
  events.warnings.clear();
  events.added.clear();
}

const char* EntityBuilder::layerName(const EntityTags& entity) {
  const Tag* tag = entity.find(8);
  if (tag == nullptr) return internedLayerName("0");
  auto it = layerNames_.find(tag->value);
  if (it == layerNames_.end()) {
    it = layerNames_.emplace(tag->value, internedLayerName(toDb(*context_.drawing, tag->value)))
             .first;
  }
  return it->second;
}

void Loader::settleVersion() {
  versionSettled_ = true;
  int release = 1009;
  const std::string_view version = trimSpaces(drawing_.acadVersion);
  if (version.size() == 6 && version.substr(0, 2) == "AC") {
    release = std::atoi(std::string(version.substr(2)).c_str());
  }
  drawing_.release = release;
  drawing_.subclassMarkers = release >= 1012;
  drawing_.utf8 = release >= 1021;
  drawing_.handles = drawing_.subclassMarkers || handling_ == 1;
  if (drawing_.utf8) {
    drawing_.iconvName = "UTF-8";
  } else {
    drawing_.iconvName = text::iconvNameForDrawingCodePage(drawing_.codePage);
    if (drawing_.iconvName == nullptr) {
      warn(codePageLine_,
           "unknown code page '" + drawing_.codePage +
               "': non-ASCII text is read as ANSI_1252 and new text is written with \\U+ escapes");
    }
  }
  settleEncoding();
}

// The bytes against the declaration, before any string is converted: the
// --codepage option overrides it; Shift-JIS without a declaration is read
// as code page 932; a mismatch gets one warning.
void Loader::settleEncoding() {
  if (!options_.codePage.empty()) {
    const char* forced = iconvNameForCodePageOption(options_.codePage);
    if (forced == nullptr) return;  // refused before reading
    drawing_.utf8 = std::strcmp(forced, "UTF-8") == 0;
    drawing_.iconvName = forced;
    return;
  }
  const std::size_t from = byteOrderMarkLength(drawing_.bytes);
  const char* declared = drawing_.iconvName != nullptr ? drawing_.iconvName : "CP1252";
  const EncodingFit fit =
      checkEncoding(drawing_.bytes, from, declared,
                    drawing_.bytes.size() < options_.parallelMinimum ? 1 : readThreads(options_));
  if (!fit.anyNonAscii) return;
  const std::string fits = fittingCodePage(fit);
  const std::string declaredName = drawing_.utf8 ? "UTF-8 (as every drawing from R2007 on)"
                                   : drawing_.codePage.empty() ? "ANSI_1252 (no $DWGCODEPAGE)"
                                                               : drawing_.codePage;
  if (drawing_.codePage.empty() && !drawing_.utf8 && fit.allCp932 && fit.anyCp932DoubleByte &&
      !fit.allUtf8) {
    drawing_.iconvName = "CP932";
    warn(
        fit.firstNonAsciiLine,
        "no $DWGCODEPAGE, and the text is code page 932 (Shift-JIS): read as such (--codepage overrides)");
    return;
  }
  if (fit.firstBadLine != 0) {
    warn(fit.firstBadLine, "the text does not decode in the drawing's code page " + declaredName +
                               (fits.empty() ? std::string("; neither UTF-8 nor 932 fits it either")
                                             : "; code page " + fits + " fits it: use --codepage " +
                                                   (fits == "UTF-8" ? "UTF-8" : "932")));
    return;
  }
  // Single-byte code pages decode any bytes; UTF-8 in them is still a lie.
  if (!drawing_.utf8 && std::strcmp(declared, "CP932") != 0 && fits == "UTF-8") {
    warn(fit.firstNonAsciiLine,
         "the text decodes in the drawing's code page " + declaredName +
             " but its bytes are UTF-8: if the labels look wrong, use --codepage UTF-8");
  }
}

bool Loader::run() {
  const std::string_view bytes = drawing_.bytes;
  switch (sniffFileKind(bytes)) {
    case FileKind::kBinaryDxf:
      return fail(1, "binary DXF is not supported; save the drawing as ASCII DXF");
    case FileKind::kDwg:
      return fail(1, "this is a DWG file, not a DXF file");
    case FileKind::kEmpty:
      return fail(1, "not a DXF file: the file is empty");
    case FileKind::kAsciiDxf:
      break;
  }
  if (!options_.codePage.empty() && iconvNameForCodePageOption(options_.codePage) == nullptr) {
    diag_.error = "unknown code page '" + options_.codePage + "' given with --codepage";
    return false;
  }
  // The line terminator and the code style of the file, for inserted lines.
  const std::size_t firstBreak = bytes.find('\n');
  if (firstBreak != std::string_view::npos && firstBreak > 0 && bytes[firstBreak - 1] == '\r') {
    drawing_.lineEnd = "\r\n";
  }

  {
    HostAccess access;
    modelSpace_ = db_.modelSpaceId();
    auto* blocks = peek<AcDbBlockTable>(db_.blockTableId());
    auto* layers = peek<AcDbLayerTable>(db_.layerTableId());
    if (blocks == nullptr || layers == nullptr)
      return fail(0, "the database has no block or layer table");
    blocks->getAt(ACDB_PAPER_SPACE, paperSpace_);
    layers->getAt("0", layerZero_);
    // The skeleton's handles make way for the file's.
    skeleton_ = db_.allObjects();
    for (AcDbObjectId id : skeleton_) db_.setHandle(id, AcDbHandle());
    // An entity of a drawing with handles takes about 200 bytes of DXF.
    db_.reserveObjects(bytes.size() / 200);
  }

  Tag tag;
  bool codeStyleKnown = false;
  while (nextTag(tag)) {
    if (!codeStyleKnown) {
      drawing_.rightAlignedCodes = drawing_.bytes[tag.offset] == ' ';
      codeStyleKnown = true;
    }
    if (tag.code != 0) {
      return fail(tag.line, std::string(sawSection_ ? "" : "not a DXF file: ") +
                                "expected '0 SECTION' or '0 EOF', found group code " +
                                std::to_string(tag.code));
    }
    const std::string_view value = trimSpaces(tag.value);
    if (value == "EOF") {
      drawing_.eof.offset = tag.offset;
      drawing_.hasEof = true;
      break;
    }
    if (value != "SECTION") {
      return fail(tag.line, std::string(sawSection_ ? "" : "not a DXF file: ") +
                                "expected '0 SECTION' or '0 EOF', found '0 " +
                                std::string(value.substr(0, 40)) + "'");
    }
    sawSection_ = true;
    if (!readSection(tag)) return false;
  }
  if (!reader_.error().empty()) return failReader();
  if (!sawSection_) return fail(tag.line, "not a DXF file: no SECTION");
  if (!drawing_.hasEof) {
    warn(tag.line, "the file has no '0 EOF' at its end");
    drawing_.eof.offset = drawing_.bytes.size();
  }
  if (!versionSettled_) settleVersion();
  if (duplicateHandles_ > kMaxDuplicateWarnings) {
    warn(1, std::to_string(duplicateHandles_) + " handles are used twice in all");
  }

  HostAccess access;
  const std::uint64_t firstFree = std::max(drawing_.highestHandle + 1, drawing_.handSeed);
  db_.reserveHandlesBelow(firstFree);
  // Tables and spaces the file did not name get handles of their own.
  for (AcDbObjectId id : skeleton_) {
    if (id.handle().isNull()) db_.setHandle(id, AcDbHandle(db_.nextHandle()));
  }
  return true;
}

bool Loader::readSection(const Tag& sectionTag) {
  Tag nameTag;
  if (!nextTag(nameTag)) {
    if (!reader_.error().empty()) return failReader();
    return fail(sectionTag.line, "the file ends inside a SECTION (truncated file)");
  }
  if (nameTag.code != 2) return fail(nameTag.line, "SECTION without a name (group code 2)");
  const std::string name(trimSpaces(nameTag.value));
  if (name == "HEADER" && !versionSettled_) return readHeader(sectionTag);
  // A file without a HEADER is R12 in ANSI_1252.
  if (!versionSettled_) settleVersion();
  if (name == "TABLES") return readTables(sectionTag);
  if (name == "BLOCKS" || name == "ENTITIES" || name == "OBJECTS" || name == "THUMBNAILIMAGE" ||
      name == "ACDSDATA") {
    if (!drawing_.firstSectionAfterTables.found())
      drawing_.firstSectionAfterTables.offset = sectionTag.offset;
  }
  if (name == "OBJECTS" || name == "THUMBNAILIMAGE" || name == "ACDSDATA") {
    if (!drawing_.firstSectionAfterEntities.found())
      drawing_.firstSectionAfterEntities.offset = sectionTag.offset;
  }
  if (name == "BLOCKS") return readBlocks(sectionTag);
  if (name == "ENTITIES") return readEntities(sectionTag);
  return skipSection(sectionTag, name);
}

// Runs to the section's ENDSEC, noting the handle of every object on the way
// (the OBJECTS section's dictionaries and the like).
bool Loader::skipSection(const Tag& sectionTag, const std::string& name) {
  Tag tag;
  const bool hasObjects = name != "THUMBNAILIMAGE" && name != "ACDSDATA" && name != "CLASSES";
  bool handleSeen = true;
  while (nextTag(tag)) {
    if (tag.code == 0) {
      const std::string_view value = trimSpaces(tag.value);
      if (value == "ENDSEC") return true;
      if (value == "EOF" || value == "SECTION") break;
      handleSeen = false;
    } else if (hasObjects && !handleSeen && (tag.code == 5 || tag.code == 105)) {
      handleSeen = true;
      noteHandle(tag.line + 1, tag.value, parseHandle(tag.value).value_or(0));
    }
  }
  if (!reader_.error().empty()) return failReader();
  return fail(sectionTag.line, "section " + name + " has no ENDSEC (truncated file?)");
}

bool Loader::readHeader(const Tag& sectionTag) {
  drawing_.hasHeader = true;
  Tag tag;
  std::string_view variable;
  while (nextTag(tag)) {
    if (tag.code == 0) {
      if (trimSpaces(tag.value) != "ENDSEC") break;
      drawing_.headerEnd.offset = tag.offset;
      settleVersion();
      return true;
    }
    if (tag.code == 9) {
      variable = trimSpaces(tag.value);
      continue;
    }
    if (variable == "$ACADVER" && tag.code == 1) {
      drawing_.acadVersion = std::string(trimSpaces(tag.value));
    } else if (variable == "$DWGCODEPAGE" && tag.code == 3) {
      drawing_.codePage = std::string(tag.value);
      codePageLine_ = tag.line + 1;
    } else if (variable == "$HANDSEED" && tag.code == 5) {
      drawing_.handSeedValue.offset = tag.valueOffset;
      drawing_.handSeedValue.length = tag.value.size();
      const std::optional<std::uint64_t> seed = parseHandle(tag.value);
      if (seed) {
        drawing_.handSeed = *seed;
      } else {
        warn(tag.line + 1, "$HANDSEED '" + std::string(tag.value.substr(0, 20)) +
                               "' is not a hexadecimal number");
      }
    } else if (variable == "$HANDLING" && tag.code == 70) {
      handling_ = static_cast<int>(parseInteger(tag.value).value_or(0));
    }
  }
  if (!reader_.error().empty()) return failReader();
  return fail(sectionTag.line, "section HEADER has no ENDSEC (truncated file?)");
}

bool Loader::readTables(const Tag& sectionTag) {
  Tag tag;
  while (nextTag(tag)) {
    if (tag.code != 0) {
      warn(tag.line, "unexpected group code " + std::to_string(tag.code) + " between tables");
      continue;
    }
    const std::string_view value = trimSpaces(tag.value);
    if (value == "ENDSEC") {
      drawing_.tablesEnd.offset = tag.offset;
      return true;
    }
    if (value == "EOF" || value == "SECTION") break;
    if (value == "TABLE") {
      if (!readTable(tag)) return false;
      continue;
    }
    warn(tag.line, "unexpected '0 " + std::string(value.substr(0, 40)) + "' between tables");
    if (!collect(record_)) return failReader();
  }
  if (!reader_.error().empty()) return failReader();
  return fail(sectionTag.line, "section TABLES has no ENDSEC (truncated file?)");
}

bool Loader::readTable(const Tag& tableTag) {
  if (!collect(record_)) return failReader();
  const Tag* nameTag = record_.find(2);
  const std::string tableName =
      nameTag == nullptr ? std::string() : std::string(trimSpaces(nameTag->value));
  const bool isLayer = tableName == "LAYER";
  if (isLayer) {
    if (const Tag* count = record_.find(70)) {
      drawing_.layerCount.offset = count->valueOffset;
      drawing_.layerCount.length = count->value.size();
    }
    if (const Tag* handle = record_.find(5)) {
      drawing_.layerTableHandle = std::string(trimSpaces(handle->value));
      if (const std::optional<std::uint64_t> h = parseHandle(handle->value)) {
        HostAccess access;
        db_.setHandle(db_.layerTableId(), AcDbHandle(*h));
      }
    }
  } else if (tableName == "BLOCK_RECORD") {
    if (const std::optional<std::uint64_t> h =
            parseHandle(record_.find(5) ? record_.find(5)->value : "")) {
      HostAccess access;
      db_.setHandle(db_.blockTableId(), AcDbHandle(*h));
    }
  }
  Tag tag;
  while (nextTag(tag)) {
    // collect() stops at every group code 0.
    const std::string_view value = trimSpaces(tag.value);
    if (value == "ENDTAB") {
      if (isLayer) drawing_.layerTableEnd.offset = tag.offset;
      if (!collect(record_)) return failReader();
      return true;
    }
    if (value == "ENDSEC" || value == "EOF" || value == "SECTION" || value == "TABLE") {
      return fail(tableTag.line, "table " + tableName + " has no ENDTAB");
    }
    if (!collect(record_, tableName == "DIMSTYLE")) return failReader();
    if (tableName == "LAYER" && value == "LAYER") {
      readLayer(record_);
    } else if (tableName == "BLOCK_RECORD" && value == "BLOCK_RECORD") {
      readBlockRecord(record_);
    } else if (tableName == "LTYPE" && value == "LTYPE") {
      if (const Tag* name = record_.find(2)) {
        if (equalsAsciiNoCase(trimSpaces(name->value), "CONTINUOUS") &&
            drawing_.continuousLinetype.empty()) {
          drawing_.continuousLinetype = std::string(name->value);
        }
      }
    }
  }
  if (!reader_.error().empty()) return failReader();
  return fail(tableTag.line, "table " + tableName + " has no ENDTAB (truncated file?)");
}

void Loader::readLayer(const EntityTags& record) {
  const Tag* nameTag = record.find(2);
  if (nameTag == nullptr) {
    warn(record.tags.empty() ? 0 : record.tags.front().line, "LAYER without a name left out");
    return;
  }
  HostAccess access;
  const std::uint64_t handle = handleOf(record);
  int color = 7;
  bool off = false;
  if (const Tag* colorTag = record.find(62)) {
    const long long value = parseInteger(colorTag->value).value_or(7);
    off = value < 0;
    const long long magnitude = value < 0 ? -value : value;
    if (magnitude >= 1 && magnitude <= 255) color = static_cast<int>(magnitude);
  }
  const bool isZero = trimSpaces(nameTag->value) == "0";
  if (isZero && !layerZeroTaken_) {
    layerZeroTaken_ = true;
    if (auto* zero = peek<AcDbLayerTableRecord>(layerZero_)) {
      if (handle != 0) db_.setHandle(layerZero_, AcDbHandle(handle));
      zero->setColorIndex(color);
      zero->setIsOff(off);
    }
    if (const Tag* plotStyle = record.find(390))
      drawing_.layerZeroPlotStyle = std::string(trimSpaces(plotStyle->value));
    if (const Tag* material = record.find(347))
      drawing_.layerZeroMaterial = std::string(trimSpaces(material->value));
    return;
  }
  auto layer = std::make_unique<AcDbLayerTableRecord>();
  layer->setName(toDb(nameTag->value).c_str());
  layer->setColorIndex(color);
  layer->setIsOff(off);
  db_.addLoadedRecord(db_.layerTableId(), std::move(layer), AcDbHandle(handle));
}

void Loader::readBlockRecord(const EntityTags& record) {
  const Tag* nameTag = record.find(2);
  const std::uint64_t handle = handleOf(record);
  if (nameTag == nullptr) return;
  HostAccess access;
  const std::string_view name = trimSpaces(nameTag->value);
  AcDbObjectId id;
  if (equalsAsciiNoCase(name, ACDB_MODEL_SPACE) && !modelSpaceTaken_) {
    modelSpaceTaken_ = true;
    id = modelSpace_;
    drawing_.modelSpaceRecordHandle =
        std::string(trimSpaces(record.find(5) ? record.find(5)->value : ""));
    if (handle != 0) db_.setHandle(id, AcDbHandle(handle));
  } else if (equalsAsciiNoCase(name, ACDB_PAPER_SPACE) && !paperSpaceTaken_) {
    paperSpaceTaken_ = true;
    id = paperSpace_;
    if (handle != 0) db_.setHandle(id, AcDbHandle(handle));
  } else {
    auto block = std::make_unique<AcDbBlockTableRecord>();
    block->setName(toDb(nameTag->value).c_str());
    id = db_.addLoadedRecord(db_.blockTableId(), std::move(block), AcDbHandle(handle));
  }
  if (handle != 0) recordsByHandle_.emplace(handle, id);
}

AcDbObjectId Loader::blockForDefinition(const EntityTags& block) {
  HostAccess access;
  if (const Tag* owner = block.find(330)) {
    if (const std::optional<std::uint64_t> h = parseHandle(owner->value)) {
      auto it = recordsByHandle_.find(*h);
      if (it != recordsByHandle_.end()) return it->second;
    }
  }
  const Tag* nameTag = block.find(2);
  if (nameTag == nullptr) {
    warn(block.tags.empty() ? 0 : block.tags.front().line,
         "BLOCK without a name: its entities are left out");
    return AcDbObjectId::kNull;
  }
  const std::string_view name = trimSpaces(nameTag->value);
  if (equalsAsciiNoCase(name, ACDB_MODEL_SPACE) || equalsAsciiNoCase(name, "$MODEL_SPACE"))
    return modelSpace_;
  if (equalsAsciiNoCase(name, ACDB_PAPER_SPACE) || equalsAsciiNoCase(name, "$PAPER_SPACE"))
    return paperSpace_;
  const std::string dbName = toDb(nameTag->value);
  auto* blocks = peek<AcDbBlockTable>(db_.blockTableId());
  AcDbObjectId id;
  if (blocks != nullptr && blocks->getAt(dbName.c_str(), id) == Acad::eOk) return id;
  auto record = std::make_unique<AcDbBlockTableRecord>();
  record->setName(dbName.c_str());
  return db_.addLoadedRecord(db_.blockTableId(), std::move(record), AcDbHandle(handleOf(block)));
}

bool Loader::readBlocks(const Tag& sectionTag) {
  Tag tag;
  AcDbObjectId current;
  while (nextTag(tag)) {
    if (tag.code != 0) {
      warn(tag.line, "unexpected group code " + std::to_string(tag.code) + " between blocks");
      continue;
    }
    const std::string_view value = trimSpaces(tag.value);
    if (value == "ENDSEC") {
      blockBuilder_.finishHeavyPolyline();
      apply(blockEvents_);
      return true;
    }
    if (value == "EOF" || value == "SECTION") break;
    if (!collect(entity_)) return failReader();
    if (value == "BLOCK") {
      blockBuilder_.finishHeavyPolyline();
      apply(blockEvents_);
      current = blockForDefinition(entity_);
      // Model Space lives in ENTITIES; whatever a *Model_Space definition
      // holds is not offered.
      if (current == modelSpace_) current = AcDbObjectId::kNull;
      if (!current.isNull() && current != paperSpace_) setBlockOrigin(current, entity_);
      continue;
    }
    if (value == "ENDBLK") {
      blockBuilder_.finishHeavyPolyline();
      apply(blockEvents_);
      current = AcDbObjectId::kNull;
      continue;
    }
    blockBuilder_.readEntity(tag, entity_, current);
    apply(blockEvents_);
  }
  if (!reader_.error().empty()) return failReader();
  return fail(sectionTag.line, "section BLOCKS has no ENDSEC (truncated file?)");
}

AcDbObjectId EntityBuilder::ownerInEntities(const EntityTags& entity) const {
  if (const Tag* owner = entity.find(330)) {
    if (const std::optional<std::uint64_t> h = parseHandle(owner->value)) {
      auto it = context_.recordsByHandle->find(*h);
      if (it != context_.recordsByHandle->end()) return it->second;
    }
  }
  if (const Tag* space = entity.find(67)) {
    if (parseInteger(space->value).value_or(0) == 1) return *context_.paperSpace;
  }
  return *context_.modelSpace;
}

// The section is cut into runs at entity boundaries (planEntityRuns), read
// on up to options_.threads threads, and applied in file order; the first
// run that ends the section (or fails) ends it, and later runs are dropped.
// A run read past the section's end reads whatever follows as entities; its
// result is never applied, and the section after is read again as usual.
bool Loader::readEntities(const Tag& sectionTag) {
  const std::string_view bytes = drawing_.bytes;
  // collect() leaves nothing pending before a section's name tag.
  std::size_t start = reader_.position();
  std::size_t line = reader_.line();
  if (havePending_) {
    havePending_ = false;
    start = pending_.offset;
    line = pending_.line;
  }
  unsigned threads = readThreads(options_);
  if (bytes.size() - start < options_.parallelMinimum) threads = 1;
  // Several runs per thread even out their costs.
  std::vector<EntityRun> runs =
      planEntityRuns(bytes, start, line, threads > 1 ? 4 * std::size_t{threads} : 1, threads);

  // Worker threads read the runs while this one applies those finished, in
  // file order; a run past the first that ends the section is not read.
  std::atomic<std::size_t> firstEnd{runs.size()};
  std::atomic<std::size_t> nextRun{0};
  std::mutex mutex;
  std::condition_variable finished;
  std::vector<char> done(runs.size(), 0);  // guarded by mutex
  const auto readRuns = [&] {
    for (std::size_t i = nextRun++; i < runs.size(); i = nextRun++) {
      if (i <= firstEnd.load()) {
        readEntityRun(context_, bytes, runs[i]);
        if (runs[i].end != EntityRun::End::kNextRun) {
          std::size_t known = firstEnd.load();
          while (i < known && !firstEnd.compare_exchange_weak(known, i)) {
          }
        }
      }
      {
        const std::lock_guard<std::mutex> lock(mutex);
        done[i] = 1;
      }
      finished.notify_all();
    }
  };
  std::vector<std::thread> workers;
  if (runs.size() > 1) {
    for (unsigned t = 0; t < std::min<std::size_t>(threads, runs.size()); ++t)
      workers.emplace_back(readRuns);
  } else {
    readRuns();
  }

  enum class Outcome { kEnded, kFailed, kUnterminated } outcome = Outcome::kUnterminated;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      finished.wait(lock, [&] { return done[i] != 0; });
    }
    EntityRun& run = runs[i];
    apply(run.events);
    run.events = EntityEvents();  // its notes' memory back before later runs' peak
    if (run.end == EntityRun::End::kNextRun) continue;
    if (run.end == EntityRun::End::kEndsec) {
      drawing_.entitiesEnd.offset = run.endTag.offset;
      reader_ = TagReader(bytes, run.endTag.end, run.endTag.line + 2);
      outcome = Outcome::kEnded;
    } else if (run.end == EntityRun::End::kMalformedTag) {
      outcome = Outcome::kFailed;
    }
    firstEnd = i;
    break;
  }
  for (std::thread& worker : workers) worker.join();
  if (outcome == Outcome::kEnded) return true;
  if (outcome == Outcome::kFailed) {
    const EntityRun& failedRun = runs[firstEnd.load()];
    return failReader(failedRun.error, failedRun.errorLine);
  }
  return fail(sectionTag.line, "section ENTITIES has no ENDSEC (truncated file?)");
}

// The numbers of one entity. The first missing required value or
// non-numeric value makes the entity unusable and says why.
class Fields {
 public:
  Fields(const EntityTags& tags, std::string_view type, std::size_t headLine)
      : tags_(tags), type_(type), headLine_(headLine) {}
  bool ok() const { return problem_.empty(); }
  const std::string& problem() const { return problem_; }
  std::size_t line() const { return line_; }

  double real(int code, double fallback) {
    const Tag* tag = tags_.find(code);
    if (tag == nullptr) return fallback;
    return value(*tag);
  }
  double required(int code) {
    const Tag* tag = tags_.find(code);
    if (tag == nullptr) {
      missing(code);
      return 0.0;
    }
    return value(*tag);
  }
  long long integer(int code, long long fallback) {
    const Tag* tag = tags_.find(code);
    if (tag == nullptr) return fallback;
    const std::optional<long long> v = parseInteger(tag->value);
    if (!v) bad(*tag);
    return v.value_or(fallback);
  }
  Vector3 point(int code, bool isRequired) {
    if (!isRequired && tags_.find(code) == nullptr) return {};
    return {required(code), required(code + 10), real(code + 20, 0.0)};
  }
  double value(const Tag& tag) {
    const std::optional<double> v = parseDouble(tag.value);
    if (!v) bad(tag);
    return v.value_or(0.0);
  }
  void bad(const Tag& tag) {
    if (!ok()) return;
    line_ = tag.line + 1;
    problem_ = std::string(type_) + " left out: group " + std::to_string(tag.code) + " value '" +
               std::string(tag.value.substr(0, 40)) + "' is not a number";
  }
  void missing(int code) {
    if (!ok()) return;
    line_ = headLine_;  // the entity's own "0 TYPE" line
    problem_ = std::string(type_) + " left out: it has no group " + std::to_string(code);
  }

 private:
  const EntityTags& tags_;
  std::string_view type_;
  std::size_t headLine_;
  std::string problem_;
  std::size_t line_ = 0;
};

// The BLOCK's base point (10/20/30); a value that is not a number leaves
// the origin at 0, 0, 0 with a warning.
void Loader::setBlockOrigin(AcDbObjectId block, const EntityTags& definition) {
  Fields f(definition, "BLOCK", definition.tags.empty() ? 0 : definition.tags.front().line);
  const Vector3 base = f.point(10, false);
  if (!f.ok()) {
    warn(f.line(),
         "BLOCK base point taken as 0,0,0: " + f.problem().substr(f.problem().find(": ") + 2));
    return;
  }
  HostAccess access;
  peek<AcDbBlockTableRecord>(block)->setOrigin(AcGePoint3d(base.x, base.y, base.z));
}

void EntityBuilder::finishHeavyPolyline() {
  if (!heavy_.active) return;
  heavy_.active = false;
  if (heavy_.target.isNull() || heavy_.broken) return;
  HostAccess access;
  std::unique_ptr<AcDbEntity> entity;
  const bool mesh = (heavy_.flags & (16 | 64)) != 0;
  const bool is3d = (heavy_.flags & 8) != 0;
  const bool closed = (heavy_.flags & 1) != 0;
  if (mesh) {
    auto generic = std::make_unique<AcDbGenericEntity>();
    generic->typeName = heavy_.typeName;
    std::vector<AcGePoint2d> path;
    for (const Vector3& p : heavy_.points) path.push_back({p.x, p.y});
    if (!path.empty()) generic->planPaths.push_back(std::move(path));
    entity = std::move(generic);
  } else if (is3d) {
    auto poly = std::make_unique<AcDb3dPolyline>();
    for (const Vector3& p : heavy_.points) poly->vertices.push_back(AcGePoint3d(p.x, p.y, p.z));
    poly->closed = closed;
    entity = std::move(poly);
  } else if (heavy_.ocs.kind != PlanKind::kTilted && !heavy_.fitVertices &&
             (heavy_.flags & (2 | 4)) == 0) {
    // A plain 2D polyline in plan is a lightweight one to the module, as the
    // host makes it when it opens an old drawing; its tags stay as read.
    auto poly = std::make_unique<AcDbPolyline>();
    poly->reserveVertices(static_cast<unsigned int>(heavy_.points.size()));
    for (std::size_t i = 0; i < heavy_.points.size(); ++i) {
      const Vector3 w =
          toWorld(heavy_.ocs, {heavy_.points[i].x, heavy_.points[i].y, heavy_.elevation});
      const double bulge =
          heavy_.ocs.kind == PlanKind::kMirrored ? -heavy_.bulges[i] : heavy_.bulges[i];
      poly->addVertexAt(poly->numVerts(), AcGePoint2d(w.x, w.y), bulge, heavy_.widths[i].first,
                        heavy_.widths[i].second);
    }
    poly->setClosed(closed);
    poly->setElevation(toWorld(heavy_.ocs, {0.0, 0.0, heavy_.elevation}).z);
    entity = std::move(poly);
  } else {
    auto poly = std::make_unique<AcDb2dPolyline>();
    if ((heavy_.flags & 4) != 0) {
      poly->type = AcDb::k2dCubicSplinePoly;
    } else if ((heavy_.flags & 2) != 0 || heavy_.fitVertices) {
      poly->type = AcDb::k2dFitCurvePoly;
    }
    for (std::size_t i = 0; i < heavy_.points.size(); ++i) {
      const Vector3 w =
          toWorld(heavy_.ocs, {heavy_.points[i].x, heavy_.points[i].y, heavy_.elevation});
      double bulge = heavy_.bulges[i];
      if (heavy_.ocs.kind == PlanKind::kMirrored) bulge = -bulge;
      if (heavy_.ocs.kind == PlanKind::kTilted) bulge = 0.0;
      poly->vertices.push_back({AcGePoint2d(w.x, w.y), bulge});
    }
    poly->closed = closed;
    entity = std::move(poly);
  }
  entity->setInternedLayer(heavy_.layer);
  entity->setColorIndex(heavy_.color);
  add(heavy_.target, std::move(entity), heavy_.handle);
}

void EntityBuilder::readEntity(const Tag& head, const EntityTags& tags, AcDbObjectId target) {
  const std::string_view type = trimSpaces(head.value);
  Fields f(tags, type, head.line);
  if (type == "VERTEX") {
    if (!heavy_.active) return;
    const long long flags = f.integer(70, 0);
    const Vector3 p = f.point(10, true);
    const double bulge = f.real(42, 0.0);
    const double startWidth = f.real(40, heavy_.startWidth);
    const double endWidth = f.real(41, heavy_.endWidth);
    if (!f.ok()) {
      if (!heavy_.broken)
        warn(f.line(),
             "POLYLINE at line " + std::to_string(heavy_.line) + " left out: " + f.problem());
      heavy_.broken = true;
      return;
    }
    // Spline frame points and polyface records are not part of the path.
    if ((flags & 16) != 0 || ((flags & 128) != 0 && (flags & 64) == 0)) return;
    if ((flags & (1 | 8)) != 0) heavy_.fitVertices = true;
    heavy_.points.push_back(p);
    heavy_.bulges.push_back(bulge);
    heavy_.widths.emplace_back(startWidth, endWidth);
    return;
  }
  if (type == "SEQEND") {
    finishHeavyPolyline();
    return;
  }
  if (type == "ATTRIB") return;
  finishHeavyPolyline();

  const char* layer = layerName(tags);
  const int color = static_cast<int>(f.integer(62, 256));
  const std::uint64_t handle = handleOf(tags);
  const Ocs ocs =
      tags.find(210) == nullptr && tags.find(220) == nullptr && tags.find(230) == nullptr
          ? Ocs()
          : makeOcs({f.real(210, 0.0), f.real(220, 0.0), f.real(230, 1.0)});
  if (!f.ok()) {
    if (!target.isNull()) warn(f.line(), f.problem());
    return;
  }

  if (type == "POLYLINE") {
    heavy_ = HeavyPolyline();
    heavy_.active = true;
    heavy_.line = head.line;
    heavy_.typeName = std::string(type);
    heavy_.target = target;
    heavy_.handle = handle;
    heavy_.layer = layer;
    heavy_.color = color;
    heavy_.flags = static_cast<int>(f.integer(70, 0));
    heavy_.elevation = f.real(30, 0.0);
    heavy_.startWidth = f.real(40, 0.0);
    heavy_.endWidth = f.real(41, 0.0);
    heavy_.ocs = ocs;
    if (!f.ok()) {
      if (!target.isNull()) warn(f.line(), f.problem());
      heavy_.broken = true;
    }
    return;
  }
  if (target.isNull()) return;

  std::unique_ptr<AcDbEntity> entity;
  const bool inPlan = ocs.kind != PlanKind::kTilted;
  const auto generic = [&](std::vector<std::vector<AcGePoint2d>> paths) {
    auto g = std::make_unique<AcDbGenericEntity>();
    g->typeName = std::string(type);
    g->planPaths = std::move(paths);
    return g;
  };

  if (type == "LINE") {
    const Vector3 a = f.point(10, true);
    const Vector3 b = f.point(11, true);
    if (f.ok())
      entity = std::make_unique<AcDbLine>(AcGePoint3d(a.x, a.y, a.z), AcGePoint3d(b.x, b.y, b.z));
  } else if (type == "CIRCLE" || type == "ARC") {
    const Vector3 c = f.point(10, true);
    const double radius = f.required(40);
    const bool arc = type == "ARC";
    const double start = arc ? f.required(50) * kDegrees : 0.0;
    const double end = arc ? f.required(51) * kDegrees : 2 * kPi;
    if (f.ok()) {
      if (!inPlan) {
        entity = generic({sampleArc(ocs, c, radius, start, end)});
      } else {
        const Vector3 w = toWorld(ocs, c);
        const AcGePoint3d centre(w.x, w.y, w.z);
        if (!arc) {
          entity = std::make_unique<AcDbCircle>(centre, radius);
        } else {
          // Mirrored, the arc runs from the mirror of its end to the mirror of its start.
          const double s = ocs.kind == PlanKind::kMirrored ? planAngle(ocs, end) : start;
          const double e = ocs.kind == PlanKind::kMirrored ? planAngle(ocs, start) : end;
          entity = std::make_unique<AcDbArc>(centre, radius, normaliseAngle(s), normaliseAngle(e));
        }
      }
    }
  } else if (type == "LWPOLYLINE") {
    // The builder's own lists, emptied: no allocation per polyline.
    std::vector<BulgeVertex>& vertices = polylineVertices_;
    std::vector<std::pair<double, double>>& widths =
        polylineWidths_;  // per vertex, when any is given
    vertices.clear();
    widths.clear();
    double constantWidth = 0.0;  // 43 comes before the vertices
    for (std::size_t i = 0; i < tags.tags.size() && f.ok(); ++i) {
      const Tag& tag = tags.tags[i];
      if (tag.code == 43 && vertices.empty()) {
        constantWidth = f.value(tag);
      } else if ((tag.code == 40 || tag.code == 41) && !vertices.empty()) {
        widths.resize(vertices.size(), {constantWidth, constantWidth});
        (tag.code == 40 ? widths.back().first : widths.back().second) = f.value(tag);
      } else if (tag.code == 10) {
        BulgeVertex v{f.value(tag), 0.0, 0.0};
        if (i + 1 < tags.tags.size() && tags.tags[i + 1].code == 20) {
          v.y = f.value(tags.tags[i + 1]);
          ++i;
        } else {
          f.missing(20);
        }
        vertices.push_back(v);
      } else if (tag.code == 42 && !vertices.empty()) {
        vertices.back().bulge = f.value(tag);
      } else if (tag.code >= 1000) {
        break;  // extended data
      }
    }
    const long long flags = f.integer(70, 0);
    const double elevation = f.real(38, 0.0);
    if (f.ok()) {
      const bool closed = (flags & 1) != 0;
      if (!inPlan) {
        entity = generic({samplePolyline(ocs, vertices, elevation, closed)});
      } else {
        auto poly = std::make_unique<AcDbPolyline>();
        poly->reserveVertices(static_cast<unsigned int>(vertices.size()));
        const bool mirrored = ocs.kind == PlanKind::kMirrored;
        widths.resize(vertices.size(), {constantWidth, constantWidth});
        for (std::size_t i = 0; i < vertices.size(); ++i) {
          const BulgeVertex& v = vertices[i];
          poly->addVertexAt(poly->numVerts(), AcGePoint2d(mirrored ? -v.x : v.x, v.y),
                            mirrored ? -v.bulge : v.bulge, widths[i].first, widths[i].second);
        }
        poly->setClosed(closed);
        poly->setElevation(mirrored ? -elevation : elevation);
        entity = std::move(poly);
      }
    }
  } else if (type == "TEXT") {
    const Vector3 p = f.point(10, true);
    const Vector3 a = f.point(11, false);
    const double height = f.real(40, 0.0);
    const double rotation = f.real(50, 0.0) * kDegrees;
    long long horizontal = f.integer(72, 0);
    long long vertical = f.integer(73, 0);
    if (f.ok()) {
      auto text = std::make_unique<AcDbText>();
      const Vector3 wp = toWorld(ocs, p);
      const Vector3 wa = toWorld(ocs, a);
      text->setPosition(AcGePoint3d(wp.x, wp.y, wp.z));
      text->setAlignmentPoint(AcGePoint3d(wa.x, wa.y, wa.z));
      text->setHeight(height);
      text->setRotation(normaliseAngle(planAngle(ocs, rotation)));
      if (horizontal < 0 || horizontal > 5) horizontal = 0;
      if (vertical < 0 || vertical > 3) vertical = 0;
      text->setHorizontalMode(static_cast<AcDb::TextHorzMode>(horizontal));
      text->setVerticalMode(static_cast<AcDb::TextVertMode>(vertical));
      const Tag* string = tags.find(1);
      text->setTextString(string == nullptr ? "" : toDb(*context_.drawing, string->value).c_str());
      // Its record in the file, for a save of a changed text.
      text->loadedFrom = head.offset;
      text->loadedTo = tags.tags.empty() ? head.end : tags.tags.back().end;
      entity = std::move(text);
    }
  } else if (type == "INSERT") {
    const Vector3 p = f.point(10, false);
    if (f.ok()) {
      auto insert = std::make_unique<AcDbBlockReference>();
      const Vector3 w = toWorld(ocs, p);
      insert->setPosition(AcGePoint3d(w.x, w.y, w.z));
      insert->setScaleFactors(AcGeScale3d(f.real(41, 1.0), f.real(42, 1.0), f.real(43, 1.0)));
      insert->setRotation(f.real(50, 0.0) * kDegrees);
      insert->setNormal(AcGeVector3d(ocs.normal.x, ocs.normal.y, ocs.normal.z));
      const Tag* name = tags.find(2);
      insert->blockName = name == nullptr ? std::string() : toDb(*context_.drawing, name->value);
      entity = std::move(insert);
    }
  } else {
    // Everything else is kept as it is; a few kinds get a path for picking.
    std::vector<std::vector<AcGePoint2d>> paths;
    if (type == "LEADER" || type == "SPLINE" || type == "POINT") {
      // World points; a spline is followed along its fit points if it has
      // them, else its control points.
      const int code = (type == "SPLINE" && tags.find(11) != nullptr) ? 11 : 10;
      std::vector<AcGePoint2d> path;
      for (std::size_t i = 0; i + 1 < tags.tags.size(); ++i) {
        if (tags.tags[i].code == code && tags.tags[i + 1].code == code + 10) {
          const std::optional<double> x = parseDouble(tags.tags[i].value);
          const std::optional<double> y = parseDouble(tags.tags[i + 1].value);
          if (x && y) path.push_back({*x, *y});
        }
      }
      if (type == "POINT" && path.size() > 1) path.resize(1);
      if (type == "SPLINE" && !path.empty()) {
        // A curve of its own, so that its ends can be told.
        auto spline = std::make_unique<AcDbSpline>();
        spline->path = std::move(path);
        entity = std::move(spline);
      } else if (!path.empty()) {
        paths.push_back(std::move(path));
      }
    } else if (type == "ELLIPSE") {
      Fields e(tags, type, head.line);
      const Vector3 c = e.point(10, true);
      const Vector3 major = e.point(11, true);
      const double ratio = e.real(40, 1.0);
      const double start = normaliseAngle(e.real(41, 0.0));
      const double sweep = counterClockwiseSweep(start, e.real(42, 2 * kPi));
      if (e.ok()) {
        // The minor axis is normal x major, scaled by the ratio.
        const Vector3 n = ocs.normal;
        const Vector3 minor{(n.y * major.z - n.z * major.y) * ratio,
                            (n.z * major.x - n.x * major.z) * ratio,
                            (n.x * major.y - n.y * major.x) * ratio};
        std::vector<AcGePoint2d> path;
        for (int i = 0; i <= 64 && !std::isnan(sweep); ++i) {
          const double t = start + sweep * i / 64;
          path.push_back({c.x + major.x * std::cos(t) + minor.x * std::sin(t),
                          c.y + major.y * std::cos(t) + minor.y * std::sin(t)});
        }
        if (!path.empty()) paths.push_back(std::move(path));
      }
    } else if (type == "SOLID" || type == "TRACE" || type == "3DFACE") {
      std::vector<AcGePoint2d> path;
      for (int code = 10; code <= 13; ++code) {
        const Tag* x = tags.find(code);
        const Tag* y = tags.find(code + 10);
        if (x == nullptr || y == nullptr) continue;
        const std::optional<double> px = parseDouble(x->value);
        const std::optional<double> py = parseDouble(y->value);
        const std::optional<double> pz =
            tags.find(code + 20) ? parseDouble(tags.find(code + 20)->value) : 0.0;
        if (!px || !py) continue;
        const Vector3 w = type == "3DFACE" ? Vector3{*px, *py, pz.value_or(0.0)}
                                           : toWorld(ocs, {*px, *py, pz.value_or(0.0)});
        path.push_back({w.x, w.y});
      }
      if (!path.empty()) {
        path.push_back(path.front());
        paths.push_back(std::move(path));
      }
    }
    if (entity == nullptr) entity = generic(std::move(paths));
  }

  if (!f.ok() || entity == nullptr) {
    warn(f.line(), f.problem());
    return;
  }
  HostAccess access;
  entity->setInternedLayer(layer);
  entity->setColorIndex(color);
  add(target, std::move(entity), handle);
}

// The reader threads' working lists (handle notes, entities waiting for
// their turn) are freed by the end of a load, but into those threads' own
// heaps, which the rest of the run on this thread does not reuse: their
// whole free pages go back to the system, so that what the session builds
// next does not come on top of them.
void returnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

std::unique_ptr<Drawing> readBytes(FileBytes bytes, const std::string& name, AcDbDatabase& database,
                                   Diagnostics& diagnostics, const ReadOptions& options) {
  auto drawing = std::make_unique<Drawing>();
  drawing->name = name;
  drawing->bytes = std::move(bytes);
  diagnostics.error.clear();
  {
    Loader loader(*drawing, database, diagnostics, options);
    if (!loader.run()) return nullptr;
  }
  if (drawing->bytes.size() >= options.parallelMinimum) returnFreedMemory();
  return drawing;
}

// Reads `size` bytes from the start of the file into `into`, in pieces on
// up to `threads` threads for a large file. False on a read error or when
// the file turns out shorter.
bool readWhole(int descriptor, FileBytes& into, std::size_t size, unsigned threads,
               std::size_t parallelMinimum) {
  // Pieces of at least 4 MiB; a small file in one.
  const std::size_t pieceSize =
      std::max<std::size_t>(std::size_t{4} << 20, size / (4 * std::size_t{threads}) + 1);
  const std::size_t pieces =
      size < parallelMinimum || threads <= 1 ? 1 : (size + pieceSize - 1) / pieceSize;
  std::vector<char> failed(pieces, 0);
  parallelFor(pieces, threads, [&](std::size_t i) {
    std::size_t at = pieces == 1 ? 0 : i * pieceSize;
    const std::size_t stop = pieces == 1 ? size : std::min(size, at + pieceSize);
    while (at < stop) {
      const ssize_t got = ::pread(descriptor, into.data() + at, stop - at, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        failed[i] = 1;
        return;
      }
      at += static_cast<std::size_t>(got);
    }
  });
  return std::find(failed.begin(), failed.end(), 1) == failed.end();
}

}  // namespace

void FileBytesUnmap::operator()(char* pages) const { ::munmap(pages, mapped); }

FileBytes FileBytes::uninitialised(std::size_t size) {
  FileBytes bytes;
  // Whole huge pages, left as they are: the read fills them.
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  const std::size_t mapped =
      std::max<std::size_t>(1, (size + kHugePage - 1) / kHugePage * kHugePage);
  void* pages = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  if (size >= kHugePage) ::madvise(pages, mapped, MADV_HUGEPAGE);
  bytes.buffer_ =
      std::unique_ptr<char[], FileBytesUnmap>(static_cast<char*>(pages), FileBytesUnmap{mapped});
  bytes.bufferSize_ = size;
  return bytes;
}

std::unique_ptr<Drawing> readDxf(std::string bytes, const std::string& name, AcDbDatabase& database,
                                 Diagnostics& diagnostics, const ReadOptions& options) {
  return readBytes(FileBytes(std::move(bytes)), name, database, diagnostics, options);
}

std::unique_ptr<Drawing> loadDxfFile(const std::string& utf8Path, AcDbDatabase& database,
                                     Diagnostics& diagnostics, const ReadOptions& options) {
  const int descriptor = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    diagnostics.error = utf8Path + ": cannot open: " + std::strerror(errno);
    return nullptr;
  }
  // The file is read into memory (not mapped: the bytes must stay as read
  // even if the file changes while the session runs). A regular file of
  // known size is read straight into a buffer of that size; anything else
  // (a pipe, a file that changes size while it is read) to its end.
  struct stat info {};
  FileBytes bytes;
  bool whole = false;
  if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    const auto size = static_cast<std::size_t>(info.st_size);
    bytes = FileBytes::uninitialised(size);
    char probe = 0;
    whole = readWhole(descriptor, bytes, size, readThreads(options), options.parallelMinimum) &&
            ::pread(descriptor, &probe, 1, static_cast<off_t>(size)) == 0;
  }
  if (!whole) {
    std::string text;
    char buffer[1 << 16];
    bool failed = ::lseek(descriptor, 0, SEEK_SET) < 0 && errno != ESPIPE;
    while (!failed) {
      const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) failed = true;
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    if (failed) {
      ::close(descriptor);
      diagnostics.error = utf8Path + ": cannot read the file";
      return nullptr;
    }
    bytes = FileBytes(std::move(text));
  }
  ::close(descriptor);
  DiskFile file;
  if (whole) {
    file.known = true;
    file.size = bytes.size();
    file.modifiedSeconds = info.st_mtim.tv_sec;
    file.modifiedNanoseconds = info.st_mtim.tv_nsec;
  }
  std::unique_ptr<Drawing> drawing =
      readBytes(std::move(bytes), utf8Path, database, diagnostics, options);
  if (drawing != nullptr) drawing->file = file;
  return drawing;
}

}  // namespace host::dxf

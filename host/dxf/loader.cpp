// The loader: the drawing's bytes, read into the database in one walk over
// the file, section by section. It notes where the writer will splice
// additions, checks every handle against the others (HandleSet), reads the
// header, the layer and block records, the BLOCKS section (with the entity
// builder, on this thread) and the ENTITIES section (in runs on several
// threads, entity_runs.h), and applies what the builders made in file order.
// The loader owns the load's bookkeeping; the database and the Drawing are
// its caller's.
#include "host/dxf/loader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

#include "host/database/database.h"
#include "host/database/entities.h"
#include "host/dxf/encoding.h"
#include "host/dxf/entity_builder.h"
#include "host/dxf/entity_runs.h"
#include "host/dxf/entity_tags.h"
#include "host/dxf/handle_set.h"
#include "host/dxf/read_threads.h"
#include "host/dxf/tags.h"
#include "host/text/drawing_text.h"

namespace host::dxf {
namespace {

// Duplicates past the tenth are only counted, and run() then adds the total. With 25 duplicates
// the user gets ten warnings at their own lines and one saying "25 handles are used twice in all".
constexpr std::size_t kMaxDuplicateWarnings = 10;

// Folds a to z only, whatever the locale; other bytes must match exactly. "*MODEL_SPACE" equals
// "*Model_Space", but a name with a trailing space differs, so callers trim first.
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
  // The cast checks nothing at run time, so the id has to name an object of type T.
  return static_cast<T*>(id.hostObject());
}

// Reads one drawing and is then spent. run() walks the sections, readSection() picks the reader
// for each, and any of them that returns false has already put its message in diag_.error, so
// callers just pass the false on. All tags come through nextTag(), except in ENTITIES, where the
// runs have readers of their own and reader_ is set behind the section afterwards.
class Loader {
 public:
  // context_ holds the addresses of members, so what run() and the table readers store later (the
  // two spaces, the block records) is seen by the builders without being passed again. For the
  // same reason a Loader must stay where it was built. blockBuilder_ is given context_ and
  // blockEvents_, so it has to stay declared after both.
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
    // Returning false lets a caller write "return fail(...)". The message has the form name:line:
    // text, and a later failure would replace an earlier one.
    diag_.error = drawing_.name + ":" + std::to_string(line) + ": " + text;
    return false;
  }
  bool failReader() { return failReader(reader_.error(), reader_.errorLine()); }
  bool failReader(std::string text, std::size_t line) {
    // The text up to the first ": " is cut because fail() puts the file's name and line in front
    // itself: "a:7: bad code" becomes "bad code". A text without ": " is kept whole.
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
  // Until the first SECTION is met, errors are worded "not a DXF file"; after it, the same errors
  // are about a damaged drawing.
  bool sawSection_ = false;
  // This flag and the next two let only the first matching record fill an object the database
  // already has. A second record of that name is added like any other.
  bool layerZeroTaken_ = false;
  bool modelSpaceTaken_ = false;
  bool paperSpaceTaken_ = false;
  // Set once, at the HEADER's end or before the first other section. No text may be converted
  // before it, since toDb() depends on what settleVersion() decides.
  bool versionSettled_ = false;
  int handling_ = 0;
  std::size_t codePageLine_ = 0;

  HandleSet handles_;
  struct {
    std::size_t offset = 0;
    std::size_t line = 1;
  } lineCursor_;  // lineAtOffset's last answer
  std::size_t duplicateHandles_ = 0;
  // Block records by their own handle, for finding the record a BLOCK names as its owner. Records
  // without a handle are not in it.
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

// A tag that collect() read past is delivered first, so no object's head is lost. False means
// either the end of the input or a malformed tag; callers tell them apart by reader_.error(),
// which is why they test it before reporting a truncated file.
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
    // A tag's line is that of its group code, so the value is one line further down. A value that
    // does not parse becomes 0, which noteHandle() takes as "not a handle".
    noteHandle(tag.line + 1, tag.value, parseHandle(tag.value).value_or(0));
  });
}

// A zero handle is reported but never enters the set, so several bad values do not count as
// duplicates of each other. Duplicates still raise highestHandle, harmlessly, since it is a
// maximum.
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

// The builders keep only the handle and an offset. Its line and spelling are worked out here, and
// only when a warning is really written, so the usual fresh handle costs one set lookup.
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

// Moves what a builder made into the loader's books and the database. It runs on the loader's
// thread only, which is why handles_, diag_ and db_ need no locks.
void Loader::apply(EntityEvents& events) {
  // The notes keep warnings and handles in the one order they were met. With handle 0, `at` is an
  // index into events.warnings; otherwise it is the byte offset of the handle's value. Handling
  // the two kinds separately would mix up the order of the warnings.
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
  // The entities and warnings have been moved out, so the lists must be emptied: blockEvents_ is
  // used again for the next entity, and anything left would be applied a second time.
  events.notes.clear();
  events.warnings.clear();
  events.added.clear();
}

// Derives all that depends on the version and code page in one go. The order matters: utf8 is
// needed to choose iconvName, and settleEncoding() needs both and may override them.
void Loader::settleVersion() {
  versionSettled_ = true;
  int release = 1009;
  const std::string_view version = trimSpaces(drawing_.acadVersion);
  if (version.size() == 6 && version.substr(0, 2) == "AC") {
    // "AC1015" gives 1015, which has subclass markers but takes its text from the code page;
    // "AC1021" gives 1021 and means UTF-8. A missing version, or one of another length or prefix,
    // stays at 1009.
    release = std::atoi(std::string(version.substr(2)).c_str());
  }
  drawing_.release = release;
  drawing_.subclassMarkers = release >= 1012;
  drawing_.utf8 = release >= 1021;
  // From release 1012 on handles are taken as given; an older drawing has them only when its
  // header sets $HANDLING to 1.
  drawing_.handles = drawing_.subclassMarkers || handling_ == 1;
  if (drawing_.utf8) {
    drawing_.iconvName = "UTF-8";
  } else {
    drawing_.iconvName = text::iconvNameForDrawingCodePage(drawing_.codePage);
    // A null name is left as it is, as the mark of an unknown code page; toDb() and
    // settleEncoding() both put CP1252 in its place.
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
    // Both fields have to change together, because toDb() looks at utf8 before it looks at
    // iconvName. The bytes are not checked against a code page the user has chosen.
    drawing_.utf8 = std::strcmp(forced, "UTF-8") == 0;
    drawing_.iconvName = forced;
    return;
  }
  const std::size_t from = byteOrderMarkLength(drawing_.bytes);
  const char* declared = drawing_.iconvName != nullptr ? drawing_.iconvName : "CP1252";
  const EncodingFit fit =
      checkEncoding(drawing_.bytes, from, declared,
                    drawing_.bytes.size() < options_.parallelMinimum ? 1 : readThreads(options_));
  // Pure ASCII reads the same in any of these code pages, so there is nothing to choose or warn
  // about.
  if (!fit.anyNonAscii) return;
  const std::string fits = fittingCodePage(fit);
  const std::string declaredName = drawing_.utf8 ? "UTF-8 (as every drawing from R2007 on)"
                                   : drawing_.codePage.empty() ? "ANSI_1252 (no $DWGCODEPAGE)"
                                                               : drawing_.codePage;
  // All the conditions are needed: a declared code page is never replaced here, one double-byte
  // character at least has to speak for 932, and text that is also valid UTF-8 is left to the
  // checks below.
  if (drawing_.codePage.empty() && !drawing_.utf8 && fit.allCp932 && fit.anyCp932DoubleByte &&
      !fit.allUtf8) {
    drawing_.iconvName = "CP932";
    warn(
        fit.firstNonAsciiLine,
        "no $DWGCODEPAGE, and the text is code page 932 (Shift-JIS): read as such (--codepage overrides)");
    return;
  }
  // Zero means that every line decoded. The warning names a better code page when one fits, but
  // the text is still read as declared; changing that is left to the user.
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

// Refuses other kinds of file, clears the way for the file's handles, reads the sections up to
// EOF, and last gives handles to the objects the file did not mention. That last step has to wait
// for the whole file, since any section can raise the highest handle.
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
  // Checked before any reading, so that settleEncoding() does not meet a name it cannot resolve.
  if (!options_.codePage.empty() && iconvNameForCodePageOption(options_.codePage) == nullptr) {
    diag_.error = "unknown code page '" + options_.codePage + "' given with --codepage";
    return false;
  }
  // The line terminator and the code style of the file, for inserted lines.
  const std::size_t firstBreak = bytes.find('\n');
  // Only the first line break is looked at; it stands for the whole file.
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
    // A null handle is also the mark that the file has not named an object yet: readTable(),
    // readLayer() and readBlockRecord() replace it, and the end of run() looks for those still
    // null.
    for (AcDbObjectId id : skeleton_) db_.setHandle(id, AcDbHandle());
    // An entity of a drawing with handles takes about 200 bytes of DXF.
    db_.reserveObjects(bytes.size() / 200);
  }

  // Declared outside the loop because the messages after it about a missing SECTION or EOF give
  // its line.
  Tag tag;
  bool codeStyleKnown = false;
  while (nextTag(tag)) {
    if (!codeStyleKnown) {
      // The first tag that is not a comment decides: a group code line "  0" starts with a space,
      // so codes are written right-aligned, while "0" means they are not.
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
  // A malformed tag ends the loop just as the end of the input does, so this test comes first;
  // otherwise a broken file would be reported as one without a SECTION or an EOF.
  if (!reader_.error().empty()) return failReader();
  if (!sawSection_) return fail(tag.line, "not a DXF file: no SECTION");
  if (!drawing_.hasEof) {
    warn(tag.line, "the file has no '0 EOF' at its end");
    // A missing EOF is forgiven. The end of the bytes takes its place as the position, and hasEof
    // stays false to tell the two cases apart.
    drawing_.eof.offset = drawing_.bytes.size();
  }
  if (!versionSettled_) settleVersion();
  if (duplicateHandles_ > kMaxDuplicateWarnings) {
    warn(1, std::to_string(duplicateHandles_) + " handles are used twice in all");
  }

  HostAccess access;
  // The header's seed may be too low or absent, so the larger of the two counts. With a highest
  // handle of 2F and a seed of 20, new handles start at 30; with a seed of 100 they start at 100.
  const std::uint64_t firstFree = std::max(drawing_.highestHandle + 1, drawing_.handSeed);
  // Has to come before the nextHandle() calls below, or the skeleton could be given handles that
  // the file uses.
  db_.reserveHandlesBelow(firstFree);
  // Tables and spaces the file did not name get handles of their own.
  for (AcDbObjectId id : skeleton_) {
    if (id.handle().isNull()) db_.setHandle(id, AcDbHandle(db_.nextHandle()));
  }
  return true;
}

// Reads the section's name and hands over to its reader, which consumes everything through ENDSEC.
// Only a HEADER that comes before all other sections is read as one; a later one is skipped,
// because text may already have been converted by then.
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
    // Only the first such section counts, and the offset is that of its "0 SECTION" tag, so that
    // text put there falls between two sections. BLOCKS and ENTITIES count as coming after the
    // tables, but not as coming after the entities.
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
  // Starts as true so that a 5 before the first object is not taken for a handle, such as the
  // $HANDSEED value when a second HEADER is skipped here.
  bool handleSeen = true;
  while (nextTag(tag)) {
    if (tag.code == 0) {
      const std::string_view value = trimSpaces(tag.value);
      if (value == "ENDSEC") return true;
      // A new section or the end of the file before ENDSEC means that this section was never
      // closed. The reader has no error then, so the failure below is the one reported.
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

// Keeps the name from the last group code 9 and matches each value by name and group code
// together. The name is a view into the drawing's bytes, so it stays valid while `tag` is
// overwritten.
bool Loader::readHeader(const Tag& sectionTag) {
  drawing_.hasHeader = true;
  Tag tag;
  std::string_view variable;
  while (nextTag(tag)) {
    if (tag.code == 0) {
      if (trimSpaces(tag.value) != "ENDSEC") break;
      drawing_.headerEnd.offset = tag.offset;
      // Settled at ENDSEC and not at $ACADVER, because $DWGCODEPAGE and $HANDLING may come after
      // it and both take part.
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
      // The place and length of the raw value are noted even when it is not a number, so that it
      // can be replaced in the file; handSeed is set only from a value that parses.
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
    // Consumes the stray object's tags, noting its handle, so that it gets one warning and not one
    // for each of its tags.
    if (!collect(record_)) return failReader();
  }
  if (!reader_.error().empty()) return failReader();
  return fail(sectionTag.line, "section TABLES has no ENDSEC (truncated file?)");
}

// The tags after "0 TABLE" are the table's own head; the records follow up to ENDTAB. record_
// serves for both, so the name is copied out and the head fully used before the first record is
// collected.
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
    // ENDTAB's own tags are collected as well, so that readTables() next meets a group code 0 and
    // does not warn of stray ones.
    if (value == "ENDTAB") {
      if (isLayer) drawing_.layerTableEnd.offset = tag.offset;
      if (!collect(record_)) return failReader();
      return true;
    }
    // The table was never closed. The failure gives the line where the table starts, since that is
    // the part to mend.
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
        // The first matching linetype is kept with the file's own spelling and spacing, because
        // the case differs between drawings.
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

// Layer 0 exists in the database before the file is read, so its first record changes that object;
// every other layer becomes a new one.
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
    // A negative colour means that the layer is off: -3 gives colour 3 and off. 0, 256 or a value
    // that is not a number gives colour 7.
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

// The first model space and paper space records go to the database's own spaces, and any other
// becomes a new block. "*Paper_Space0" is not equal to the paper space name, so it gets a record
// of its own.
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
  // emplace keeps the first record when two share a handle, so a later duplicate cannot redirect
  // the blocks of the earlier one.
  if (handle != 0) recordsByHandle_.emplace(handle, id);
}

// Finds the record a BLOCK fills, from the surest sign to the weakest: the owner handle, the names
// of the two spaces, a record of the same name, and last a new record. A null id means that its
// entities have no place to go.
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
  // Looked up by the converted name, since that is the form in which records are named. A block
  // defined again under the same name therefore goes on in the record found here.
  if (blocks != nullptr && blocks->getAt(dbName.c_str(), id) == Acad::eOk) return id;
  auto record = std::make_unique<AcDbBlockTableRecord>();
  record->setName(dbName.c_str());
  return db_.addLoadedRecord(db_.blockTableId(), std::move(record), AcDbHandle(handleOf(block)));
}

// `current` is the block that entities go to, null outside BLOCK and ENDBLK. Each object is
// collected whole before its type is looked at, so the loop meets a group code 0 each time round.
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
      // A polyline that the builder still holds is finished and applied before `current` changes.
      // ENDBLK and ENDSEC do the same, so nothing is left waiting at a block's or the section's
      // end.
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

// The section is cut into runs at entity boundaries (planEntityRuns), read
// on up to options_.threads threads, and applied in file order; the first
// run that ends the section (or fails) ends it, and later runs are dropped.
// The section after is read again as usual.
bool Loader::readEntities(const Tag& sectionTag) {
  const std::string_view bytes = drawing_.bytes;
  // collect() leaves nothing pending before a section's name tag.
  std::size_t start = reader_.position();
  std::size_t line = reader_.line();
  // The reader is already past a pending tag, so the runs have to start at that tag's own offset
  // and line, or the first entity would lose its head.
  if (havePending_) {
    havePending_ = false;
    start = pending_.offset;
    line = pending_.line;
  }
  // With eight threads the section is cut into about 32 runs; below the minimum size one thread
  // reads it as a single run.
  unsigned threads = readThreads(options_);
  if (bytes.size() - start < options_.parallelMinimum) threads = 1;
  // Several runs per thread even out their costs.
  std::vector<EntityRun> runs =
      planEntityRuns(bytes, start, line, threads > 1 ? 4 * std::size_t{threads} : 1, threads);

  // The runs share context_ while they are read, so apply() must not change the block records or
  // the spaces; it touches only the database, the warnings and the handles.
  const std::size_t last = readEntityRuns(context_, bytes, runs, threads,
                                          [this](EntityEvents& events) { apply(events); });
  if (last < runs.size()) {
    const EntityRun& run = runs[last];
    if (run.end == EntityRun::End::kEndsec) {
      drawing_.entitiesEnd.offset = run.endTag.offset;
      reader_ = TagReader(bytes, run.endTag.end, run.endTag.line + 2);
      return true;
    }
    // A malformed tag keeps its own message and line. Another section's start or the end of the
    // input falls through to the missing ENDSEC.
    if (run.end == EntityRun::End::kMalformedTag) return failReader(run.error, run.errorLine);
  }
  return fail(sectionTag.line, "section ENTITIES has no ENDSEC (truncated file?)");
}

// The BLOCK's base point (10/20/30); a value that is not a number leaves
// the origin at 0, 0, 0 with a warning.
void Loader::setBlockOrigin(AcDbObjectId block, const EntityTags& definition) {
  Fields f(definition, "BLOCK", definition.tags.empty() ? 0 : definition.tags.front().line);
  const Vector3 base = f.point(10, false);
  // All or nothing: one bad coordinate drops the whole point, so a block never gets an origin made
  // of read and default values.
  if (!f.ok()) {
    warn(f.line(),
         "BLOCK base point taken as 0,0,0: " + f.problem().substr(f.problem().find(": ") + 2));
    return;
  }
  HostAccess access;
  peek<AcDbBlockTableRecord>(block)->setOrigin(AcGePoint3d(base.x, base.y, base.z));
}

}  // namespace

// False means that diagnostics.error says why. Nothing is rolled back: a load that fails midway
// leaves what it had already added in the database, and the database's own objects may be without
// handles.
bool loadDrawing(Drawing& drawing, AcDbDatabase& database, Diagnostics& diagnostics,
                 const ReadOptions& options) {
  return Loader(drawing, database, diagnostics, options).run();
}

}  // namespace host::dxf

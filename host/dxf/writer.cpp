// The DXF writer: the loaded bytes with the session's additions spliced in
// at the places the reader noted, and the atomic save.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "host/database/database.h"
#include "host/database/entities.h"
#include "host/database/undo.h"
#include "host/dxf/cut_entities.h"
#include "host/dxf/dxf.h"
#include "host/dxf/tags.h"
#include "host/text/codepage.h"
#include "host/text/drawing_text.h"

namespace host::dxf {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The cast is unchecked, so the caller must already know that the id refers to a T. A null object
// stays null through the cast, and the callers here test for that before they use it.
template <class T>
T* peek(AcDbObjectId id) {
  return static_cast<T*>(id.hostObject());
}

std::string hex(std::uint64_t value) { return AcDbHandle(value).toString(); }

// Shortest text that reads back as the same double, always with a decimal
// point or an exponent so that no reader takes it for an integer.
std::string formatReal(double value) {
  if (value == 0.0) return "0.0";  // also for -0.0
  char buffer[64];
  // Without a format or precision, to_chars gives the shortest digits that read back to the same
  // double.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  // The 'n' in the set catches "inf" and "nan", which must not gain a ".0". So 3 becomes "3.0",
  // while "1e+30" and "2.5" stay as they are.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

// One edit of the loaded file: the erase bytes at offset give way to text. A pure insertion has
// erase 0 and a cut has an empty text. Offsets count in the bytes as loaded, so one splice never
// shifts another.
struct Splice {
  std::size_t offset;
  std::size_t erase;
  std::string text;
  int order;  // keeps insertions at one offset in the order they were made
};

// Call plan() once, then pieces(). The drawing and the database are held by reference and must
// outlive the writer. The warnings pointer may be null, and the messages made here are then
// dropped.
class Writer {
 public:
  Writer(const Drawing& drawing, const AcDbDatabase& database, std::vector<std::string>* warnings)
      : d_(drawing), db_(database), warnings_(warnings) {}
  // Works out what goes where: the splices, in file order.
  void plan();
  // The output in order: stretches of the file's bytes and spliced texts,
  // valid while the writer and the drawing live.
  std::vector<std::string_view> pieces() const;

 private:
  void tag(std::string& out, int code, const std::string& value) const {
    // Files that right-align their codes get them padded to three columns: 5 becomes "  5", 62
    // becomes " 62", and 330 needs no padding.
    if (d_.rightAlignedCodes && code < 100) out += code < 10 ? "  " : " ";
    out += std::to_string(code);
    out += d_.lineEnd;
    out += value;
    out += d_.lineEnd;
  }
  // DXF spreads a point over three codes, ten apart: code 11 gives 11, 21 and 31 for x, y and z.
  void point(std::string& out, int code, const AcGePoint3d& p) const {
    tag(out, code, formatReal(p.x));
    tag(out, code + 10, formatReal(p.y));
    tag(out, code + 20, formatReal(p.z));
  }
  std::string fileText(const std::string& cp932) const;
  std::string layerRecord(const AcDbLayerTableRecord& layer, std::uint64_t handle) const;
  std::string textEntity(const AcDbText& text, std::uint64_t handle) const;
  bool changedText(const AcDbText& text, std::string& record) const;
  // Not to be called before plan() has set nextHandle_ above the file's handles. Until then it
  // would count from 1 and could repeat a handle already in use.
  std::uint64_t newHandle() { return nextHandle_++; }
  void sortSplices();
  void splice(std::size_t offset, std::size_t erase, std::string text) {
    // Text added at the very end of a file whose last line has no
    // terminator must start on a line of its own.
    if (offset == d_.bytes.size() && !d_.bytes.empty() && d_.bytes.back() != '\n' &&
        !endTerminated_) {
      text = d_.lineEnd + text;
      // One line end is enough. Texts added at the end are built by tag() and close their own last
      // line, and the order field keeps this one first at its offset.
      endTerminated_ = true;
    }
    // The order is the number of splices made so far, so the first gets 0. Erased ranges must not
    // overlap each other or enclose another splice's offset, because pieces() walks the file
    // forward only.
    splices_.push_back({offset, erase, std::move(text), static_cast<int>(splices_.size())});
  }

  const Drawing& d_;
  const AcDbDatabase& db_;
  std::vector<std::string>* warnings_;
  std::vector<Splice> splices_;
  std::uint64_t nextHandle_ = 1;
  bool endTerminated_ = false;  // a line end was put after an unterminated last line
};

// A drawing in UTF-8 takes the text as it stands after the caret step. Otherwise it is converted
// once more, to the encoding named by iconvName.
std::string Writer::fileText(const std::string& cp932) const {
  std::string utf8 = text::encodeCarets(text::decodeDrawingEscapes(text::cp932ToUtf8(cp932)));
  if (d_.utf8) return utf8;
  return text::fromUtf8Escaped(utf8, d_.iconvName);
}

// The optional tags follow what the loaded file itself uses, so that the new record matches its
// neighbours. The handle is ignored when the file has no handles.
std::string Writer::layerRecord(const AcDbLayerTableRecord& layer, std::uint64_t handle) const {
  std::string out;
  tag(out, 0, "LAYER");
  if (d_.handles) tag(out, 5, hex(handle));
  if (d_.subclassMarkers) {
    if (!d_.layerTableHandle.empty()) tag(out, 330, d_.layerTableHandle);
    tag(out, 100, "AcDbSymbolTableRecord");
    tag(out, 100, "AcDbLayerTableRecord");
  }
  tag(out, 2, fileText(layer.name()));
  tag(out, 70, "0");
  const int color = layer.colorIndex();
  // DXF marks a layer that is off by a negative colour: colour 7 is written as -7 when the layer
  // is off.
  tag(out, 62, std::to_string(layer.isOff() ? -color : color));
  tag(out, 6, d_.continuousLinetype.empty() ? "CONTINUOUS" : d_.continuousLinetype);
  // Lineweight and plot style came with R2000, materials with R2007.
  if (d_.release >= 1015) {
    tag(out, 370, "-3");
    if (!d_.layerZeroPlotStyle.empty()) tag(out, 390, d_.layerZeroPlotStyle);
    if (d_.release >= 1021 && !d_.layerZeroMaterial.empty()) tag(out, 347, d_.layerZeroMaterial);
  }
  return out;
}

std::string Writer::textEntity(const AcDbText& text, std::uint64_t handle) const {
  std::string out;
  tag(out, 0, "TEXT");
  if (d_.handles) tag(out, 5, hex(handle));
  if (d_.subclassMarkers) {
    if (!d_.modelSpaceRecordHandle.empty()) tag(out, 330, d_.modelSpaceRecordHandle);
    tag(out, 100, "AcDbEntity");
  }
  tag(out, 8, fileText(text.layer()));
  if (text.colorIndex() != 256) tag(out, 62, std::to_string(text.colorIndex()));
  if (d_.subclassMarkers) tag(out, 100, "AcDbText");
  point(out, 10, text.position());
  tag(out, 40, formatReal(text.height()));
  tag(out, 1, fileText(text.textString()));
  // The database keeps the angle in radians and DXF wants degrees, so pi/2 is written as 90. A
  // zero angle is left out, since a reader takes a missing group 50 as zero.
  if (text.rotation() != 0.0) tag(out, 50, formatReal(text.rotation() * 180.0 / kPi));
  const int horizontal = text.horizontalMode();
  const int vertical = text.verticalMode();
  if (horizontal != 0) tag(out, 72, std::to_string(horizontal));
  const AcGePoint3d alignment = text.alignmentPoint();
  // The alignment point is written whenever it was set, not only when the
  // modes need it, so that it survives the round trip.
  if (horizontal != 0 || vertical != 0 || !(alignment == AcGePoint3d())) point(out, 11, alignment);
  // A DXF TEXT carries the AcDbText marker twice, and the vertical mode, group 73, belongs after
  // the second one. That is why it is not written beside group 72.
  if (d_.subclassMarkers) tag(out, 100, "AcDbText");
  if (vertical != 0) tag(out, 73, std::to_string(vertical));
  return out;
}

// A loaded text a command changed: its record as read, with the string,
// the points and the rotation written anew in their places (a rotation or
// alignment point the record lacks goes after the string). False, leaving
// the record as read, when it is not in plan or cannot be read again.
bool Writer::changedText(const AcDbText& text, std::string& record) const {
  const std::string_view bytes = d_.bytes.view();
  // An empty range, or one reaching past the loaded bytes, gives no record to rewrite.
  if (text.loadedTo <= text.loadedFrom || text.loadedTo > bytes.size()) return false;
  std::vector<Tag> tags;
  // The view is cut at loadedTo but begins at the start of the file, so the reader stops at the
  // end of the record while tag offsets remain positions in the whole file. The copying below
  // depends on that.
  TagReader reader(bytes.substr(0, text.loadedTo), text.loadedFrom);
  Tag read;
  while (reader.next(read)) tags.push_back(read);
  // The last tag must end exactly where the record does. Had the reader stopped earlier, rewriting
  // from these tags would drop the rest of the record.
  if (tags.empty() || tags.back().end != text.loadedTo) return false;
  bool hasRotation = false, hasAlignment = false;
  // A separate pass comes first because the string may stand before groups 50 and 11. When it is
  // rewritten, it must already be known whether those follow.
  for (const Tag& t : tags) {
    hasRotation = hasRotation || t.code == 50;
    hasAlignment = hasAlignment || t.code == 11;
    // Only a text in plan: its points are its world points.
    if ((t.code == 210 || t.code == 220) && parseDouble(t.value).value_or(1.0) != 0.0) return false;
    // A value that cannot be parsed counts as out of plan: the fallbacks, 1.0 for 210 and 220 and
    // 0.0 for 230, both fail their tests. A record without these groups passes.
    if (t.code == 230 && parseDouble(t.value).value_or(0.0) != 1.0) return false;
  }
  const AcGePoint3d p = text.position(), a = text.alignmentPoint();
  const std::string rotation = formatReal(text.rotation() * 180.0 / kPi);
  // Cleared only after the checks, so a false return leaves the caller's string untouched.
  record.clear();
  for (const Tag& t : tags) {
    switch (t.code) {
      case 1:
        tag(record, 1, fileText(text.textString()));
        // Zero needs no tag when the record had none. A record that does have group 50 gets it
        // rewritten below even when the angle is now zero, so the old angle cannot survive.
        if (!hasRotation && text.rotation() != 0.0) tag(record, 50, rotation);
        if (!hasAlignment && !(a == AcGePoint3d())) point(record, 11, a);
        break;
      case 10:
        tag(record, 10, formatReal(p.x));
        break;
      case 20:
        tag(record, 20, formatReal(p.y));
        break;
      case 30:
        tag(record, 30, formatReal(p.z));
        break;
      case 11:
        tag(record, 11, formatReal(a.x));
        break;
      case 21:
        tag(record, 21, formatReal(a.y));
        break;
      case 31:
        tag(record, 31, formatReal(a.z));
        break;
      case 50:
        tag(record, 50, rotation);
        break;
      default:
        // Tags not handled above are copied byte for byte, handle and layer included, so their
        // spacing and number format stay as read.
        record.append(bytes.substr(t.offset, t.end - t.offset));
    }
  }
  return true;
}

// Works in stages: cuts for deleted entities, collection of new layers and texts, rewriting of
// changed texts, then handles, new records and the handle seed. Handles must be settled before any
// record is built, and the seed comes last because it has to exceed them all.
void Writer::plan() {
  HostAccess access;
  // What the session added: layer records and Model Space texts.
  std::vector<const AcDbLayerTableRecord*> layers;
  std::vector<const AcDbText*> texts;
  std::uint64_t highestNew = 0;
  const auto* layerTable = peek<AcDbLayerTable>(db_.layerTableId());
  const auto* modelSpace = peek<AcDbBlockTableRecord>(db_.modelSpaceId());
  // With no splices made, pieces() yields the file unchanged.
  if (layerTable == nullptr || modelSpace == nullptr) return;
  // Loaded entities deleted in this run: their bytes are cut out.
  for (const ByteRange& cut : deletedEntityRanges(d_, db_, warnings_))
    splice(cut.offset, cut.length, "");
  for (AcDbObjectId id : layerTable->recordIds()) {
    if (db_.wasLoaded(id)) continue;
    const auto* layer = peek<AcDbLayerTableRecord>(id);
    if (layer == nullptr || layer->isErased()) continue;
    layers.push_back(layer);
    highestNew = std::max(highestNew, id.handle().value());
  }
  int skipped = 0;
  const std::vector<AcDbObjectId>& entityIds = modelSpace->entityIds();
  // Entities from the file come first in the list, so the scan starts behind them.
  for (std::size_t i = modelSpace->loadedEntityCount(); i < entityIds.size(); ++i) {
    const AcDbObjectId id = entityIds[i];
    if (db_.wasLoaded(id)) continue;
    const auto* entity = peek<AcDbEntity>(id);
    if (entity == nullptr || entity->isErased()) continue;
    if (!entity->isKindOf(AcDbText::desc())) {
      ++skipped;
      continue;
    }
    texts.push_back(static_cast<const AcDbText*>(entity));
    highestNew = std::max(highestNew, id.handle().value());
  }
  if (skipped > 0 && warnings_ != nullptr) {
    warnings_->push_back(d_.name + ": " + std::to_string(skipped) +
                         " new entities other than texts are not saved");
  }
  // Loaded texts a command changed in place (undone changes are none).
  int unchangeable = 0;
  for (AcDbObjectId id : db_.undoLog().changedTexts()) {
    if (!db_.wasLoaded(id)) continue;
    const auto* entity = peek<AcDbEntity>(id);
    // Only live texts owned directly by Model Space are rewritten here.
    if (entity == nullptr || entity->isErased() || entity->ownerId() != db_.modelSpaceId())
      continue;
    // The cast relies on the undo log's list holding nothing but texts.
    const auto* text = static_cast<const AcDbText*>(entity);
    if (text->changes() == 0) continue;
    std::string record;
    if (changedText(*text, record)) {
      // The whole record is replaced: its old length is erased and the rebuilt one takes its
      // place.
      splice(text->loadedFrom, text->loadedTo - text->loadedFrom, std::move(record));
    } else {
      ++unchangeable;
    }
  }
  if (unchangeable > 0 && warnings_ != nullptr) {
    warnings_->push_back(d_.name + ": " + std::to_string(unchangeable) +
                         " changed texts not in plan are saved as they were read");
  }
  // Cuts and rewritten texts use no new handles, so the seed can stay as read. The splices still
  // need sorting, as cuts and changes were not made in file order.
  if (layers.empty() && texts.empty()) {
    sortSplices();
    return;
  }

  // New handles: the database's own for the new objects (it gives them out
  // above every handle of the file), fresh ones above those for anything
  // else written here.
  const std::uint64_t fileNext = std::max(d_.highestHandle + 1, d_.handSeed);
  // With a highest handle of 2F, a seed of 40 and a new object at 41 (all hex), fileNext is 40 and
  // nextHandle_ becomes 42.
  nextHandle_ = std::max(fileNext, highestNew + 1);
  // An object keeps its database handle if that lies at or above fileNext. A lower one could clash
  // with the file, so a fresh handle is taken from above all the new objects.
  const auto handleFor = [&](const AcDbObject* object) {
    const std::uint64_t h = object->objectHandle().value();
    return h >= fileNext ? h : newHandle();
  };
  std::vector<std::uint64_t> layerHandles, textHandles;
  for (const AcDbLayerTableRecord* layer : layers) layerHandles.push_back(handleFor(layer));
  for (const AcDbText* text : texts) textHandles.push_back(handleFor(text));

  if (!layers.empty()) {
    std::string records;
    for (std::size_t i = 0; i < layers.size(); ++i)
      records += layerRecord(*layers[i], layerHandles[i]);
    if (d_.layerTableEnd.found()) {
      // Insertion is at the noted end of the layer table, so the new records follow the existing
      // ones.
      splice(d_.layerTableEnd.offset, 0, records);
      if (d_.layerCount.found()) {
        const std::string_view old(d_.bytes.data() + d_.layerCount.offset, d_.layerCount.length);
        // A count that does not parse is left as read, and the layers are still added.
        if (const std::optional<long long> count = parseInteger(old)) {
          std::string value = std::to_string(*count + static_cast<long long>(layers.size()));
          // Keep the file's right alignment ("     3").
          if (old.size() > value.size() && old.front() == ' ')
            value.insert(0, old.size() - value.size(), ' ');
          // The value is replaced in place: "     3" with two new layers becomes "     5", the
          // same width.
          splice(d_.layerCount.offset, d_.layerCount.length, value);
        }
      }
    } else {
      // The file has no layer table, so a complete one is built, and its count covers only the new
      // layers.
      std::string table;
      tag(table, 0, "TABLE");
      tag(table, 2, "LAYER");
      if (d_.handles) tag(table, 5, hex(newHandle()));
      if (d_.subclassMarkers) {
        tag(table, 330, "0");
        tag(table, 100, "AcDbSymbolTable");
      }
      tag(table, 70, std::to_string(layers.size()));
      table += records;
      tag(table, 0, "ENDTAB");
      if (d_.tablesEnd.found()) {
        splice(d_.tablesEnd.offset, 0, table);
      } else {
        std::string section;
        tag(section, 0, "SECTION");
        tag(section, 2, "TABLES");
        section += table;
        tag(section, 0, "ENDSEC");
        // Without a TABLES section, one is added before the first section that has to follow it,
        // or before the end-of-file mark. If an ENTITIES section lands on the same offset, it
        // comes after this one because it is spliced later.
        splice(
            d_.firstSectionAfterTables.found() ? d_.firstSectionAfterTables.offset : d_.eof.offset,
            0, section);
      }
    }
  }

  if (!texts.empty()) {
    std::string entities;
    for (std::size_t i = 0; i < texts.size(); ++i)
      entities += textEntity(*texts[i], textHandles[i]);
    if (d_.entitiesEnd.found()) {
      splice(d_.entitiesEnd.offset, 0, entities);
    } else {
      std::string section;
      tag(section, 0, "SECTION");
      tag(section, 2, "ENTITIES");
      section += entities;
      tag(section, 0, "ENDSEC");
      splice(d_.firstSectionAfterEntities.found() ? d_.firstSectionAfterEntities.offset
                                                  : d_.eof.offset,
             0, section);
    }
  }

  if (d_.handles) {
    // Computed after the layer table may have taken a handle. The seed must exceed every handle
    // written and never falls below the file's own.
    std::uint64_t seed = std::max(nextHandle_, d_.handSeed);
    for (const std::uint64_t h : layerHandles) seed = std::max(seed, h + 1);
    for (const std::uint64_t h : textHandles) seed = std::max(seed, h + 1);
    if (d_.handSeedValue.found()) {
      splice(d_.handSeedValue.offset, d_.handSeedValue.length, hex(seed));
    } else if (d_.headerEnd.found()) {
      // A header that lacks the variable gets it as its last entry. With no header noted either,
      // no seed is written.
      std::string variable;
      tag(variable, 9, "$HANDSEED");
      tag(variable, 5, hex(seed));
      splice(d_.headerEnd.offset, 0, variable);
    }
  }

  sortSplices();
}

// pieces() needs ascending offsets. At equal offsets the order of making decides, which keeps
// tables ahead of entities.
void Writer::sortSplices() {
  std::stable_sort(splices_.begin(), splices_.end(), [](const Splice& a, const Splice& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.order < b.order;
  });
}

// Alternates untouched stretches of the file with spliced texts. The views point into splices_, so
// nothing may be spliced or sorted while they are in use.
std::vector<std::string_view> Writer::pieces() const {
  const std::string_view bytes = d_.bytes.view();
  std::vector<std::string_view> out;
  std::size_t at = 0;
  for (const Splice& s : splices_) {
    // The subtraction is unsigned, so splices must be sorted and must not overlap. The stretch is
    // empty when two insertions share an offset.
    out.push_back(bytes.substr(at, s.offset - at));
    out.push_back(s.text);
    // Skipping the erased bytes here is what removes them from the output.
    at = s.offset + s.erase;
  }
  out.push_back(bytes.substr(at));
  return out;
}

}  // namespace

// Counts what the session added or changed without building any records. Objects added and then
// erased do not count, nor do texts whose changes were undone. Deleted loaded entities are not
// counted either.
Additions countAdditions(const AcDbDatabase& database) {
  HostAccess access;
  Additions additions;
  const auto* layerTable = peek<AcDbLayerTable>(database.layerTableId());
  const auto* modelSpace = peek<AcDbBlockTableRecord>(database.modelSpaceId());
  if (layerTable == nullptr || modelSpace == nullptr) return additions;
  for (AcDbObjectId id : layerTable->recordIds()) {
    const auto* layer = peek<AcDbLayerTableRecord>(id);
    if (!database.wasLoaded(id) && layer != nullptr && !layer->isErased()) ++additions.layers;
  }
  const std::vector<AcDbObjectId>& entityIds = modelSpace->entityIds();
  for (std::size_t i = modelSpace->loadedEntityCount(); i < entityIds.size(); ++i) {
    const AcDbObjectId id = entityIds[i];
    if (database.wasLoaded(id)) continue;
    const auto* entity = peek<AcDbEntity>(id);
    if (entity == nullptr || entity->isErased()) continue;
    if (entity->isKindOf(AcDbText::desc()))
      ++additions.texts;
    else
      ++additions.other;
  }
  for (AcDbObjectId id : database.undoLog().changedTexts()) {
    if (!database.wasLoaded(id)) continue;
    const auto* text = peek<AcDbText>(id);
    if (text != nullptr && !text->isErased() && text->changes() != 0) ++additions.changedTexts;
  }
  return additions;
}

std::string writeDxf(const Drawing& drawing, const AcDbDatabase& database,
                     std::vector<std::string>* warnings) {
  Writer writer(drawing, database, warnings);
  writer.plan();
  const std::vector<std::string_view> pieces = writer.pieces();
  // The sizes are added up first so that the output is allocated once. The text is copied out
  // because the views die with the writer.
  std::size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  std::string out;
  out.reserve(size);
  for (const std::string_view piece : pieces) out.append(piece);
  return out;
}

// The extension is replaced when there is one: "/a/plan.dxf" gives "/a/plan.bak". A dot in a
// folder name or at the start of a name after a slash is no extension, so "/a.b/plan" gives
// "/a.b/plan.bak" and "/a/.dxf" gives "/a/.dxf.bak".
std::string backupPath(const std::string& utf8Path) {
  const std::size_t slash = utf8Path.rfind('/');
  const std::size_t dot = utf8Path.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
    return utf8Path.substr(0, dot) + ".bak";
  }
  return utf8Path + ".bak";
}

// Produces the same bytes as writeDxf without joining them in memory. The views are valid only
// during the call, so a sink that keeps data must copy it. Some pieces may be empty.
bool writeDxfPieces(const Drawing& drawing, const AcDbDatabase& database,
                    const std::function<bool(std::string_view)>& sink,
                    std::vector<std::string>* warnings) {
  Writer writer(drawing, database, warnings);
  writer.plan();
  for (const std::string_view piece : writer.pieces()) {
    // The first refusal stops the output. Pieces already handed over are not taken back, so the
    // sink's target is then incomplete.
    if (!sink(piece)) return false;
  }
  return true;
}

}  // namespace host::dxf

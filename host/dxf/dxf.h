// Drawings on disk: reads an ASCII DXF file (R12 to R2018 and the older or
// header-less files real programs write) into the drawing database, and
// writes it back with the session's additions. The file is kept as it was
// read, byte for byte: saving splices only the new layers, the new texts,
// the new $HANDSEED and the layer table's count into the original bytes, so
// a drawing saved with no change is byte-identical to its input.
//
// Ownership: a Drawing owns the file's bytes and the places where additions
// go; the database it filled owns the objects. Both must be kept together
// until the drawing is saved. Strings in the database are code page 932;
// the reader and writer convert from and to the file's own encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class AcDbDatabase;

namespace host::dxf {

// A place in the file: the offset of a tag's group code line, and for a
// value to be replaced, the offset and length of the value text.
struct Anchor {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t offset = kNone;
  bool found() const { return offset != kNone; }
};
struct ValueSpan {
  std::size_t offset = Anchor::kNone;
  std::size_t length = 0;
  bool found() const { return offset != Anchor::kNone; }
};

// A read buffer's pages of their own (mmap), in huge pages where the
// system gives them: a fresh process faults in a 100 MB buffer 2 MB at a
// time, not 4 KiB.
struct FileBytesUnmap {
  std::size_t mapped = 0;
  void operator()(char* pages) const;
};

// The bytes of a file as read, in memory of its own: either a string handed
// over, or a buffer filled by reading without being cleared first (on a
// large file, clearing it costs as much as reading it).
class FileBytes {
 public:
  FileBytes() = default;
  explicit FileBytes(std::string text) : text_(std::move(text)) {}
  // A buffer of `size` bytes with unspecified contents, to be read into.
  static FileBytes uninitialised(std::size_t size);

  const char* data() const { return buffer_ ? buffer_.get() : text_.data(); }
  char* data() { return buffer_ ? buffer_.get() : text_.data(); }
  std::size_t size() const { return buffer_ ? bufferSize_ : text_.size(); }
  bool empty() const { return size() == 0; }
  char operator[](std::size_t at) const { return data()[at]; }
  char back() const { return data()[size() - 1]; }
  std::string_view view() const { return std::string_view(data(), size()); }
  operator std::string_view() const { return view(); }

 private:
  std::string text_;
  std::unique_ptr<char[], FileBytesUnmap> buffer_;
  std::size_t bufferSize_ = 0;
};

// A content hash of bytes (64-bit XXH3 of libxxhash), fed piece by piece:
// the same value whatever the pieces (content_hash.cpp).
class ContentHash {
 public:
  ContentHash();
  ~ContentHash();
  ContentHash(const ContentHash&) = delete;
  ContentHash& operator=(const ContentHash&) = delete;
  void add(std::string_view bytes);
  std::uint64_t value() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// How a file on disk looked when it was read or written: what a save
// compares with to tell whether another program changed it meanwhile.
struct DiskFile {
  bool known = false;   // false: not a regular file (a pipe), or never seen
  bool hashed = false;  // hash holds the contents' hash
  std::uint64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::uint64_t hash = 0;
};

// What the reader learnt of the file, for writing additions the way the
// file's version expects.
struct Drawing {
  std::string name;  // the file name, for messages
  FileBytes bytes;   // the whole file as read
  DiskFile file;     // size and time of the file read (loadDxfFile); hashed when first needed

  // Version and encoding.
  std::string acadVersion = "AC1009";  // $ACADVER, AC1009 when absent
  int release = 1009;                  // the number of $ACADVER: 1009 for R12, 1015 for R2000, ...
  bool hasHeader = false;
  bool subclassMarkers = false;      // R13 and later: handles, owners, 100 markers
  bool utf8 = false;                 // R2007 and later
  std::string codePage;              // $DWGCODEPAGE as written
  const char* iconvName = "CP1252";  // nullptr: unknown code page, escape all non-ASCII
  bool handles = false;              // objects carry handles (R13+, or R12 with $HANDLING 1)

  // How the file writes tags.
  std::string lineEnd = "\n";
  bool rightAlignedCodes = true;  // "  0" rather than "0"

  // Handles.
  std::uint64_t highestHandle = 0;  // highest 5/105 handle outside the HEADER
  std::uint64_t handSeed = 0;       // $HANDSEED, 0 when absent
  ValueSpan handSeedValue;

  // Where additions go.
  Anchor headerEnd;                  // the HEADER's ENDSEC
  Anchor tablesEnd;                  // the TABLES section's ENDSEC
  Anchor layerTableEnd;              // the LAYER table's ENDTAB
  ValueSpan layerCount;              // the LAYER table's 70 value
  Anchor entitiesEnd;                // the ENTITIES section's ENDSEC
  Anchor firstSectionAfterTables;    // where a missing TABLES section goes (BLOCKS, ENTITIES, ...)
  Anchor firstSectionAfterEntities;  // where a missing ENTITIES section goes (OBJECTS, ...)
  Anchor eof;                        // the EOF tag, or the end of the bytes when it is missing
  bool hasEof = false;

  // Values copied into new records and entities.
  std::string layerTableHandle;  // as written in the file
  std::string modelSpaceRecordHandle;
  std::string layerZeroPlotStyle;  // 390 of layer "0"
  std::string layerZeroMaterial;   // 347 of layer "0"
  std::string continuousLinetype;  // the file's spelling of CONTINUOUS, empty when absent
};

// Warnings and errors name the file and the line: "road.dxf:12: ...".
struct Diagnostics {
  std::vector<std::string> warnings;
  std::string error;  // empty on success
};

// How a read runs. The ENTITIES section of a large file is read on several
// threads; the database, warnings and error are the same whatever the count.
struct ReadOptions {
  unsigned threads = 0;  // 0: the machine's cores, at most 16
  std::size_t parallelMinimum =
      1 << 20;  // below this many bytes (of the file, of ENTITIES on) one thread reads
  // The code page the file's text is read in, whatever it declares ("932",
  // "ANSI_1252", "UTF-8", ...; empty: as declared). New text is written in it too.
  std::string codePage;
};

// Reads DXF bytes into `database`, which must be fresh (as constructed).
// On failure returns nullptr, fills diagnostics.error with one line naming
// the file and line, and leaves the database in an unspecified but
// destructible state. Entities that cannot be used (missing or non-numeric
// coordinates) are left out of the database with a warning; their bytes are
// kept and written back.
std::unique_ptr<Drawing> readDxf(std::string bytes, const std::string& name, AcDbDatabase& database,
                                 Diagnostics& diagnostics, const ReadOptions& options = {});
// Reads the file at a UTF-8 path.
std::unique_ptr<Drawing> loadDxfFile(const std::string& utf8Path, AcDbDatabase& database,
                                     Diagnostics& diagnostics, const ReadOptions& options = {});

// What the session added to the database since it was loaded.
struct Additions {
  int layers = 0;
  int texts = 0;
  int other = 0;         // entities of kinds the writer does not write (reported, not saved)
  int changedTexts = 0;  // texts of the file a command changed in place (and not undone)
  bool any() const { return layers + texts + changedTexts > 0; }
};
Additions countAdditions(const AcDbDatabase& database);

// The file's bytes with the session's additions spliced in: new layer
// records before the LAYER table's end (its count raised), new texts before
// the end of ENTITIES, handles above every handle in use and $HANDSEED
// above them. Without additions, exactly the bytes read. Loaded objects are
// always written as they were read: changes the session made to them (the
// module makes none) are not saved; new entities other than texts are
// reported in `warnings` and not saved.
std::string writeDxf(const Drawing& drawing, const AcDbDatabase& database,
                     std::vector<std::string>* warnings = nullptr);

// writeDxf's bytes handed to `sink` piece by piece, in order, without
// assembling them; stops and returns false as soon as the sink does.
bool writeDxfPieces(const Drawing& drawing, const AcDbDatabase& database,
                    const std::function<bool(std::string_view)>& sink,
                    std::vector<std::string>* warnings = nullptr);

// Writes writeDxf's bytes to a temporary file beside the target and renames
// it into place, so a failed save leaves the old file whole. With keepBackup
// the previous file is kept as the target's name with ".bak" for ".dxf"
// (replacing an older one in one step). Returns false with a one-line
// reason. The rules of a run (saving.h) build on it.
bool saveDxfFile(const Drawing& drawing, const AcDbDatabase& database, const std::string& utf8Path,
                 bool keepBackup, std::string& error, std::vector<std::string>* warnings = nullptr);

// The backup name: "road.dxf" -> "road.bak", "road" -> "road.bak".
std::string backupPath(const std::string& utf8Path);

// What a save by the program's rules did (saving.h).
struct RuleSave {
  bool ok = false;       // nothing failed; a drawing left unchanged is ok
  int texts = 0;         // labels the saved drawing holds beyond the loaded one
  bool written = false;  // a file was written
  std::string message;   // one line: where it went, that nothing changed, or why it failed
  std::vector<std::string> warnings;
  std::string path;  // the file written, when one was
};

}  // namespace host::dxf

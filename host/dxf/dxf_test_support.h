// Helpers of the DXF tests, and of the tests above them that read or write
// drawings: where the shared sample drawings are, files in a scratch folder,
// the shell, and a tag-level view of DXF bytes for comparing outputs.
#pragma once

#include <string>
#include <vector>

class AcDbDatabase;

namespace dxftest {

std::string sourceDir();   // the project root (TAV_SOURCE_DIR, else the working directory)
std::string samplesDir();  // ../shared/dxf-samples beside the project root
// The sample files named in MANIFEST.tsv, relative to samplesDir().
std::vector<std::string> sampleFiles();

void writeFile(const std::string& path, const std::string& bytes);
// A new empty folder under the system's temporary folder.
std::string scratchDir(const std::string& tag);

// Runs a shell command; returns its exit status and its standard output.
int run(const std::string& command, std::string* output = nullptr);

struct PlainTag {
  int code;
  std::string value;
  bool operator==(const PlainTag& o) const { return code == o.code && value == o.value; }
};
// The tags of DXF bytes up to and including 0 EOF (codes trimmed, values
// without their terminators).
std::vector<PlainTag> plainTags(const std::string& bytes);

// UTF-8 <-> code page 932, for writing expectations readably.
std::string cp932(const std::string& utf8);

// DXF text from tags, one "code / value" pair of lines each.
std::string dxfText(const std::vector<PlainTag>& tags, const std::string& lineEnd = "\n");
// A header-less R12 file: the tags inside one ENTITIES section.
std::string entitiesOnly(const std::vector<PlainTag>& entityTags);

// What the module adds for a label, through the database's own interface
// (every open matched by its close): the layer if missing, then the text.
struct Label {
  std::string utf8;
  double x, y;
  double alignX, alignY;
  double rotation;  // radians
  double height = 500.0;
};
// What a save added to a file, found by walking the input's tags through
// the output's: runs of new tags split into objects at group codes 0 and 9,
// and values that changed in place. `problem` says where the two differ in
// any other way.
struct Insertions {
  std::vector<std::vector<PlainTag>> objects;
  std::vector<std::pair<PlainTag, PlainTag>> replaced;  // (before, after)
  std::string problem;
};
Insertions diffTags(const std::string& input, const std::string& output);

// The layer name is UTF-8; the layer is added when the drawing lacks it.
void addLabels(AcDbDatabase& database, const std::string& layerUtf8,
               const std::vector<Label>& labels);

}  // namespace dxftest

/*
 * Lets DXF tests build small drawings from tags and compare the tags a save wrote with the tags it
 * started from. plainTags turns bytes into a flat list of codes and values, and diffTags walks two
 * such lists side by side; dxfText and entitiesOnly go the other way, from tags to bytes. The
 * remaining helpers reach outside the process (environment, manifest, scratch folders, shell) or,
 * in addLabels, edit an open database, where UTF-8 text passes through cp932 first.
 */
#include "host/dxf/dxf_test_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "host/database/database.h"
#include "host/database/entities.h"
#include "host/dxf/tags.h"
#include "host/text/codepage.h"
#include "tests/support/sample_drawings.h"
#include "tests/support/whole_file.h"

namespace dxftest {

std::string sourceDir() {
  const char* dir = std::getenv("TAV_SOURCE_DIR");
  return dir != nullptr ? dir : ".";
}

std::string samplesDir() { return sampletest::samplesDir(); }

std::vector<std::string> sampleFiles() {
  std::vector<std::string> files;
  std::istringstream manifest(tav::testsupport::readFile(samplesDir() + "/MANIFEST.tsv"));
  std::string line;
  std::getline(manifest, line);  // the column names
  while (std::getline(manifest, line)) {
    const std::size_t tab = line.find('\t');
    // A row without a tab, or with an empty first column, is skipped, so a blank line adds no
    // name.
    if (tab != std::string::npos && tab > 0) files.push_back(line.substr(0, tab));
  }
  return files;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string scratchDir(const std::string& tag) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/tav-" + tag + "-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable string; afterwards the pattern
  // holds the real path of the folder.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
  return pattern;
}

int run(const std::string& command, std::string* output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  std::size_t got = 0;
  // The pipe is drained even when the caller wants no output, since a command that fills it would
  // otherwise block.
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    if (output != nullptr) output->append(buffer, got);
  }
  const int status = pclose(pipe);
  // A command ended by a signal has no exit status and gives -1, the same as a pipe that could not
  // be opened.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<PlainTag> plainTags(const std::string& bytes) {
  std::vector<PlainTag> tags;
  host::dxf::TagReader reader(bytes, host::dxf::byteOrderMarkLength(bytes));
  host::dxf::Tag tag;
  while (reader.next(tag)) {
    tags.push_back({tag.code, std::string(tag.value)});
    // Trimming serves this comparison alone; the stored tag keeps the value as the reader gave it.
    if (tag.code == 0 && host::dxf::trimSpaces(tag.value) == "EOF") break;
  }
  return tags;
}

std::string cp932(const std::string& utf8) { return host::text::utf8ToCp932(utf8); }

std::string dxfText(const std::vector<PlainTag>& tags, const std::string& lineEnd) {
  std::string out;
  for (const PlainTag& tag : tags) {
    const std::string code = std::to_string(tag.code);
    // Pads the code to three columns: 0 gets two spaces in front, 1000 none. The size test keeps
    // the unsigned subtraction from wrapping for longer codes.
    out += std::string(code.size() < 3 ? 3 - code.size() : 0, ' ') + code + lineEnd + tag.value +
           lineEnd;
  }
  return out;
}

std::string entitiesOnly(const std::vector<PlainTag>& entityTags) {
  std::vector<PlainTag> tags = {{0, "SECTION"}, {2, "ENTITIES"}};
  tags.insert(tags.end(), entityTags.begin(), entityTags.end());
  tags.push_back({0, "ENDSEC"});
  tags.push_back({0, "EOF"});
  return dxfText(tags);
}

Insertions diffTags(const std::string& input, const std::string& output) {
  const std::vector<PlainTag> in = plainTags(input);
  const std::vector<PlainTag> out = plainTags(output);
  Insertions result;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < in.size() && j < out.size()) {
    if (in[i] == out[j]) {
      ++i, ++j;
      continue;
    }
    // A changed value counts as replaced when the tags after it agree again, or when the input has
    // no further tag. Input 8 A, 10 1 against output 8 B, 10 1 gives the pair (8 A, 8 B). Against
    // output 8 B, 62 1, 8 A the following tags differ, so 8 B and 62 1 are taken as an insertion.
    const bool realigns = i + 1 == in.size() || (j + 1 < out.size() && in[i + 1] == out[j + 1]);
    if (in[i].code == out[j].code && in[i].code != 0 && realigns) {
      result.replaced.push_back({in[i], out[j]});
      ++i, ++j;
      continue;
    }
    // Output tags up to the next tag equal to the input's are an insertion.
    std::size_t k = j;
    while (k < out.size() && !(out[k] == in[i])) ++k;
    if (k == out.size()) {
      result.problem = "output tag " + std::to_string(j) + " (" + std::to_string(out[j].code) +
                       " " + out[j].value + ") does not match input tag " + std::to_string(i) +
                       " (" + std::to_string(in[i].code) + " " + in[i].value + ")";
      return result;
    }
    // Input 0 ENDSEC against output 0 LAYER, 2 X, 0 ENDSEC leaves k at j + 2, and the two tags
    // before it form one object. The empty() test makes sure back() has an element when the first
    // added tag has some other code.
    for (std::size_t t = j; t < k; ++t) {
      if (out[t].code == 0 || out[t].code == 9 || result.objects.empty())
        result.objects.emplace_back();
      result.objects.back().push_back(out[t]);
    }
    j = k;
  }
  // Tags added after the input's last one.
  if (i == in.size()) {
    for (; j < out.size(); ++j) {
      if (out[j].code == 0 || out[j].code == 9 || result.objects.empty())
        result.objects.emplace_back();
      result.objects.back().push_back(out[j]);
    }
  }
  // True only when the output ran out first: with the input used up, the loop above has already
  // taken j to the end.
  if (i != in.size() || j != out.size()) {
    result.problem = "the output ends at tag " + std::to_string(j) + " of " +
                     std::to_string(out.size()) + ", the input at " + std::to_string(i) + " of " +
                     std::to_string(in.size());
  }
  return result;
}

void addLabels(AcDbDatabase& database, const std::string& layerUtf8,
               const std::vector<Label>& labels) {
  const std::string layerName = cp932(layerUtf8);
  AcDbLayerTable* layers = nullptr;
  if (database.getLayerTable(layers, AcDb::kForWrite) != Acad::eOk)
    throw std::runtime_error("no layer table");
  // A layer already present is left as it is, so several calls can use the same layer name.
  if (!layers->has(layerName.c_str())) {
    auto* layer = new AcDbLayerTableRecord();
    layer->setName(layerName.c_str());
    layer->setIsOff(false);
    layers->add(layer);
    layer->close();
  }
  layers->close();
  for (const Label& label : labels) {
    auto* text = new AcDbText();
    text->setPosition(AcGePoint3d(label.x, label.y, 0.0));
    text->setLayer(layerName.c_str(), true);
    text->setHeight(label.height);
    text->setRotation(label.rotation);
    text->setAlignmentPoint(AcGePoint3d(label.alignX, label.alignY, 0.0));
    text->setTextString(cp932(label.utf8).c_str());
    AcDbBlockTable* blocks = nullptr;
    database.getBlockTable(blocks, AcDb::kForRead);
    AcDbBlockTableRecord* modelSpace = nullptr;
    blocks->getAt(ACDB_MODEL_SPACE, modelSpace, AcDb::kForWrite);
    modelSpace->appendAcDbEntity(text);
    // Text, record and table are closed again within the pass, so the next label opens them afresh
    // and none is still open at the final check.
    text->close();
    modelSpace->close();
    blocks->close();
  }
  if (!database.checkLedger()) throw std::runtime_error("labels left the ledger unclean");
}

}  // namespace dxftest

/*
 * Listens to a session's message boxes and, for three known messages, adds one transcript line
 * that names the real work folder and a command that helps. messageBox recognises a message by
 * rebuilding its whole text from the same templates, then uses the helpers to resolve paths, read
 * the layer list and look into the drawing. The database and the stream are held by reference, so
 * both must outlive the observer.
 */
#include "cli/work_hints.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <system_error>
#include <utility>

#include "cli/layers_report.h"
#include "cli/program_name.h"
#include "command/texts.h"
#include "host/database/database.h"
#include "host/input/paths.h"
#include "host/text/codepage.h"

namespace tav::cli {
namespace {

// Formats the code page 932 bytes first and converts afterwards, because the result is compared
// with a shown message as a whole. Anything past 511 bytes is cut off.
std::string filled(const char* formatCp932, const char* argument) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, formatCp932, argument);
  return host::text::cp932ToUtf8(buffer);
}

// Falls back to the path as given when it cannot be made absolute. The normalising works on the
// text of the path alone and does not look at the disk.
std::string absolute(const std::string& utf8Path) {
  std::error_code failure;
  const std::filesystem::path path =
      std::filesystem::absolute(std::filesystem::u8path(utf8Path), failure);
  return failure ? utf8Path : path.lexically_normal().u8string();
}

// A layer table that cannot be opened gives the same answer as a missing layer.
bool drawingHasLayer(AcDbDatabase& database, const std::string& nameCp932) {
  AcDbLayerTable* table = nullptr;
  if (database.getLayerTable(table, AcDb::kForRead) != Acad::eOk) return false;
  const bool has = table->has(nameCp932.c_str());
  table->close();
  return has;
}

}  // namespace

std::string roadLayerOfList(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Leading commas are skipped and the next field must be exactly CL, so ",,CL,ROAD" gives ROAD.
    // Everything after that comma is returned, further commas included, and the first CL line
    // decides even when its name is empty.
    const std::size_t start = line.find_first_not_of(',');
    if (start == std::string::npos) continue;
    const std::size_t comma = line.find(',', start);
    if (line.compare(start, comma == std::string::npos ? std::string::npos : comma - start, "CL") !=
        0)
      continue;
    return comma == std::string::npos ? std::string() : line.substr(comma + 1);
  }
  return std::string();
}

std::string workFolderSource(bool fromOption) {
  if (fromOption) return "--work-dir";
  const char* fromEnvironment = std::getenv("TAV_WORK_DIR");
  // A variable that is set but empty counts as not set.
  return fromEnvironment != nullptr && *fromEnvironment != '\0' ? "TAV_WORK_DIR"
                                                                : "the default ./work";
}

WorkFolderHints::WorkFolderHints(AcDbDatabase& database, std::string drawingUtf8,
                                 std::string source, std::ostream& transcript)
    : database_(database),
      drawing_(std::move(drawingUtf8)),
      source_(std::move(source)),
      out_(transcript) {}

void WorkFolderHints::messageBox(const std::string&, const std::string& text) {
  const std::string folder = absolute(host::workDirectory());
  const std::string list = absolute(host::nativePath(tav::text::kLayerListPath));
  const std::string standsFor = "C:\\work\\ stands for " + folder + " (" + source_ + ")";
  const std::string listing = programCommand() + " --layers " + shellQuoted(drawing_);
  if (text == filled(tav::text::kLayerFileUnreadable, tav::text::kLayerListPath)) {
    // NAME stays in the suggested command as a placeholder when the survey finds no road-centre
    // layer.
    std::string road = "NAME";
    const LayerSurvey survey = surveyLayers(database_);
    if (survey.roadCentre >= 0) {
      road = shellQuoted(survey.layers[static_cast<std::size_t>(survey.roadCentre)].nameUtf8);
    }
    out_ << "[tav] no layer list: " << standsFor
         << ", which holds no レイヤ名一覧.csv; make it with: " << programCommand()
         << " --init-work " << shellQuoted(folder) << " --road-layer " << road << " (" << listing
         << " lists the layers)\n";
  } else if (text == filled(tav::text::kLayerKeyMissing, "CL")) {
    out_ << "[tav] " << list << " (" << standsFor << ") has no line CL,<road-centre layer>; "
         << listing << " lists the layers and prints that line\n";
  } else if (!layerHintGiven_ && text == host::text::cp932ToUtf8(tav::text::kNotRoadCentre)) {
    const std::string road = roadLayerOfList(list);
    // Returning before the flag is set lets a later message of this kind check the list again.
    if (road.empty() || drawingHasLayer(database_, road)) return;
    layerHintGiven_ = true;
    out_ << "[tav] the layer list " << list << " (" << standsFor << ") names the road-centre layer "
         << host::text::cp932ToUtf8(road) << ", which this drawing lacks; " << listing
         << " lists its layers\n";
  } else {
    return;
  }
  out_.flush();
}

}  // namespace tav::cli

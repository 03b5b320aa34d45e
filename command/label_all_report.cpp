/*
 * Turns the leader rows of a run into CSV text and puts that text on disk. Rows pass one by one
 * through the line builder, which takes its status word from the outcome, and the joined text goes
 * to the general file writer, which knows nothing of rows. No state is kept between calls.
 */
#include "command/label_all_report.h"

#include <cstdio>

#include "hostapi/host.h"

namespace tav {
namespace {

std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value + 0.0);  // no "-0"
  return buffer;
}

}  // namespace

const char* leaderOutcomeWord(LeaderOutcome outcome) {
  switch (outcome) {
    case LeaderOutcome::kLabelled:
      return "labelled";
    case LeaderOutcome::kAlreadyLabelled:
      return "already labelled";
    case LeaderOutcome::kNoFoot:
      return "no foot";
    case LeaderOutcome::kNoCircleBehind:
      return "no circle behind";
    case LeaderOutcome::kCircleOffRoad:
      return "circle off road";
    case LeaderOutcome::kLabelTooLong:
      return "label too long";
    case LeaderOutcome::kFarFromRoad:
      return "too far from the road";
    case LeaderOutcome::kOtherRoadNearer:
      return "another road is nearer";
    case LeaderOutcome::kStationOutOfRange:
      return "station out of range";
    case LeaderOutcome::kOtherBranch:
      return "other branch";
    case LeaderOutcome::kAtFork:
      return "near both branches";
    case LeaderOutcome::kSquareToOtherRoad:
      return "square to another road";
  }
  // Reached only by a value outside the enumerators; its status field is then empty.
  return "";
}

// Each row yields 12 fields and 11 commas whatever is known, matching the header. Fields are
// joined without quoting, so a comma inside one would shift the columns after it.
std::string labelAllReportLine(const LeaderReportRow& row) {
  std::string text = row.leaderHandle;
  text += ',';
  if (row.hasLabel) text += row.labelText;
  text += ',';
  if (row.hasLabel) text += std::to_string(row.stationNumber);
  text += ',';
  if (row.hasLabel) text += fixed(row.plusMetres, 6);
  text += ',';
  if (row.hasFoot) text += fixed(row.footX, 4) + "," + fixed(row.footY, 4);
  // Stands in for the comma between the two coordinates, so a row without a foot keeps both
  // columns.
  if (!row.hasFoot) text += ',';
  text += ',';
  if (row.hasFoot) text += fixed(row.nearEndDistance, 4);
  text += ',';
  text += leaderOutcomeWord(row.outcome);
  text += ',';
  text += row.circleHandle;
  text += ',';
  text += row.roadElementHandle;
  text += ',';
  if (row.countedFromJoint) text += fixed(row.countedFromX, 4) + "," + fixed(row.countedFromY, 4);
  if (!row.countedFromJoint) text += ',';
  return text;
}

std::string labelAllReportText(const std::vector<LeaderReportRow>& rows) {
  std::string text = std::string(kLabelAllReportHeader) + "\n";
  for (const LeaderReportRow& row : rows) text += labelAllReportLine(row) + "\n";
  return text;
}

void writeReportFile(const char* path, const std::string& text, int& status) {
  // Failure is assumed first, so the early returns need not set it.
  status = 1;
  const std::string target = host::nativePath(path);
  const std::string temporary = target + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return;
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // The close comes first in the condition so that it runs even after a short write; buffered data
  // may fail only here.
  written = (std::fclose(file) == 0) && written;
  if (!written || std::rename(temporary.c_str(), target.c_str()) != 0) {
    std::remove(temporary.c_str());
    return;
  }
  status = 0;
}

void writeLabelAllReport(const char* path, const std::vector<LeaderReportRow>& rows, int& status) {
  writeReportFile(path, labelAllReportText(rows), status);
}

}  // namespace tav

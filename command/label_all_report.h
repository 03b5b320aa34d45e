// The report of a TAVALL run: one row per leader on the leader layer, in
// the order the run took them, written as a CSV file in the work folder
// (UTF-8, a header line, one line per row).
#pragma once

#include <string>
#include <vector>

namespace tav {

// What became of one leader.
enum class LeaderOutcome {
  kLabelled,           // a label was written
  kAlreadyLabelled,    // a label on 測点 already stands at its midpoint
  kNoFoot,             // no perpendicular foot on the road (TAV refuses it)
  kNoCircleBehind,     // its foot lies before every station circle of the road
  kCircleOffRoad,      // TAV's circle check or chainage refused the circle behind
  kLabelTooLong,       // the distance does not fit the label (nothing written)
  kFarFromRoad,        // its near end lies farther from the road than twice its length and 50 m
  kOtherRoadNearer,    // another road-centre element lies nearer to one of its ends
  kStationOutOfRange,  // the station number would lie outside 0 to 9999
  kOtherBranch,        // it is the leader of another branch of a fork the road passes
  kAtFork,             // it lies near both branches of a fork and is square to neither
  kSquareToOtherRoad,  // it is drawn square to another road-centre element, not to the road
};

struct LeaderReportRow {
  std::string leaderHandle;  // hexadecimal
  LeaderOutcome outcome = LeaderOutcome::kNoFoot;
  bool hasFoot = false;  // footX, footY and nearEndDistance are known
  double footX = 0.0, footY = 0.0;
  double nearEndDistance = 0.0;  // from the leader's end nearer the foot to the foot
  bool hasLabel = false;         // the four below are known
  std::string labelText;         // ASCII, as written
  int stationNumber = 0;
  double plusMetres = 0.0;
  std::string circleHandle;       // the circle counted from
  std::string roadElementHandle;  // the road element carrying the foot
  // Where the road's count starts, when another road-centre element
  // continues there (the road may go on beyond it in the drawing).
  bool countedFromJoint = false;
  double countedFromX = 0.0, countedFromY = 0.0;
};

// The word the report gives an outcome: "labelled", "already labelled",
// "no foot", "no circle behind", "circle off road", "label too long",
// "too far from the road", "another road is nearer", "station out of range",
// "other branch", "near both branches", "square to another road".
const char* leaderOutcomeWord(LeaderOutcome outcome);

// The whole file's text: the header
// "leader,label,station,plus_m,foot_x,foot_y,near_end_distance,status,circle,road_element,
// counted_from_x,counted_from_y"
// and one line per row; unknown values are empty fields. Numbers are
// written with a dot and fixed decimals (metres to 6, drawing units to 4).
std::string labelAllReportText(const std::vector<LeaderReportRow>& rows);

// The header line (no line end) and one row's line (no line end).
inline constexpr char kLabelAllReportHeader[] =
    "leader,label,station,plus_m,foot_x,foot_y,near_end_distance,status,circle,road_element,"
    "counted_from_x,counted_from_y";
std::string labelAllReportLine(const LeaderReportRow& row);

// Writes `text` to `path` (a module path in code page 932) through a
// temporary file beside it and a rename; status 0 written, 1 not (the
// temporary file removed, an old file left whole).
void writeReportFile(const char* path, const std::string& text, int& status);

// Writes the text to `path` (a module path in code page 932) through a
// temporary file beside it and a rename, so that a failed write leaves the
// old file whole. status 0 written, 1 not (the temporary file removed).
void writeLabelAllReport(const char* path, const std::vector<LeaderReportRow>& rows, int& status);

}  // namespace tav

// The engine of the commands that work on every leader of one road (TAVALL,
// TAVCHECK): their start-up and picks, what they read from Model Space, and
// the label TAVALL gives each leader of the road today. TAVCHECK compares
// that label with the texts already drawn, so both take it from here.
//
// Nothing is held open between calls; the picked element is the run's and
// stays open while its work runs.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "command/label_all_report.h"
#include "command/station_label.h"
#include "hostapi/host.h"
#include "roadcentre/road_element.h"
#include "station/whole_road.h"

namespace tav {

// A single-line text on 測点 (a label, or anything else drawn there).
struct StationText {
  AcDbObjectId id;
  std::string text;                   // code page 932, as stored
  double x = 0.0, y = 0.0;            // position
  double alignX = 0.0, alignY = 0.0;  // alignment point
  double rotation = 0.0;
  double height = 0.0;
};

// What a run reads from Model Space.
struct DrawingMarks {
  std::vector<StationCircle> circles;  // on the station-circle layer
  std::vector<Leader> leaders;         // LINEs on the leader layer, in drawing order
  // Alignment points of the texts on 測点, by x.
  std::multimap<double, double> labelPoints;
  std::vector<StationText> texts;  // the texts on 測点, in drawing order
};

// The settings a run works with.
struct RunValues {
  double eps = 0.0;
  int digits = 0;
  double scale = 1.0;
};

// Reads the station marks on `circleLayer`, the LINEs on `leaderLayer` and
// the texts on 測点.
void readMarks(const char* circleLayer, const char* leaderLayer, double tol, DrawingMarks& marks);

// Whether a text's alignment point lies within tol of (x, y) in x and y:
// the leader with its midpoint there carries a label.
bool hasLabelAt(const std::multimap<double, double>& points, double x, double y, double tol);

// What TAVALL makes of one leader of the drawing today, whether or not a
// label stands at it already: the report row (outcome kLabelled when a
// label would be written) and that label. The outcome is never
// kAlreadyLabelled; the caller judges that.
struct LeaderJudgement {
  int leader = 0;  // index into DrawingMarks::leaders
  LeaderFoot foot;
  LeaderReportRow row;
  StationLabel label;  // when row.hasLabel
};

// Every leader of the marks, in TAVALL's order (along the road, those
// without a foot last in drawing order). Writes nothing.
void judgeLeaders(const RoadElement& picked, const Road& road, const DrawingMarks& marks,
                  const RunValues& values, std::vector<LeaderJudgement>& judgements);

// Whether an outcome says the leader is not this road's to label (no foot
// on it, too far, another road nearer, another branch's or road's, near
// both branches of a fork): such a leader's label is never judged against
// this road.
bool leaderOffTheRoad(LeaderOutcome outcome);

// The transcript lines that open a run's list (a ring, the forks and the
// branch followed, where the count starts): true with that point when the
// count starts at a joint.
bool reportRoadStart(const Road& road, double tol, double& fromX, double& fromY);

// One run over one road, as TAVALL starts it: the layer list (the road
// layer and HIKIDASHI, or a picked leader), the road-centre collection, the
// settings, the label layer, the road-centre pick and the first circle
// (asked again while it is not on the road), the marks read and the road
// walked; then `work` with them. The settings are written back at the end
// as TAV does. Esc at a pick ends the run without `work`. The label layer
// is added when missing only when `writesLabels`. The road centre is
// collected into `centre` (the module's) and walked there.
struct RoadRun {
  const RoadElement& picked;
  const Road& road;
  DrawingMarks& marks;
  const RunValues& values;
};
void runOnOneRoad(RoadCentre& centre, void (*work)(RoadRun& run), bool writesLabels);

}  // namespace tav

// The command TAVCHECK: are the station labels of one road still right?
// Started and picked as TAVALL (the road centre, the station circle with
// the lowest number). Every text on 測点 near that road is matched with its
// leader (the LINE on the leader layer whose midpoint is the text's
// alignment point, TAVALL's rule for a labelled leader; else the nearest
// leader within the text's height) and compared with the label TAVALL
// would write for that leader today: ok, stale (with the new text and how
// far the label moved along the road), orphan (no leader), other road (its
// leader is not this road's by TAVALL's rule), duplicate (a second text for
// one leader). One transcript line per text, a summary line and the report
// TAVCHECK.csv in the work folder; nothing in the drawing changes.
//
// Nothing is held open when it returns.
#pragma once

#include <string>
#include <vector>

#include "command/label_all_engine.h"

namespace tav {

struct RoadCentre;

void checkLabelsCommand(RoadCentre& centre);

enum class LabelCheck { kOk, kStale, kOrphan, kOtherRoad, kDuplicate };

// "ok", "stale", "orphan", "other road", "duplicate".
const char* labelCheckWord(LabelCheck check);

// The judgement of one text on 測点.
struct TextCheck {
  int text = 0;  // index into DrawingMarks::texts
  LabelCheck check = LabelCheck::kOrphan;
  int judgement = -1;          // its leader's, index into the judgements; -1 for none
  bool nearestLeader = false;  // the leader is the nearest within the text's height
  int firstText = -1;          // a duplicate: the text that has the leader, index into texts
  bool hasMove = false;        // a stale label of the form No.n+d: how far it moved
  double movedMetres = 0.0;    // the new label's distance from the road's start less the old one's
};

// The parts of a label No.<station>+<distance>: false when the text is not
// of that form (digits, then "+", an optional "-", digits and an optional
// "." with digits).
bool parseStationLabel(const std::string& text, int& station, double& metres, int& decimals);

// Judges every text of the run's marks against the leaders' judgements
// (judgeLeaders on the same run). Texts not near the road (their leader
// too far from it, or none and the text itself farther than TAVALL's reach
// or nearer another road) are left out. Ordered as the judgements, then
// the texts without a leader in drawing order.
void checkLabels(const RoadRun& run, const std::vector<LeaderJudgement>& judgements,
                 std::vector<TextCheck>& checks);

// The report's text: TAVALL.csv's columns, then text, old_text, new_text,
// check; one line per checked text. Texts are written as drawn (code page
// 932), quoted when they hold a comma, a quote or a line end.
std::string checkReportText(const RoadRun& run, const std::vector<LeaderJudgement>& judgements,
                            const std::vector<TextCheck>& checks);

// TAVALL's refresh. How many texts the check found stale that a new label
// can replace (the leader gets one today).
int refreshableCount(const std::vector<LeaderJudgement>& judgements,
                     const std::vector<TextCheck>& checks);

// Asks whether to rewrite them (Japanese, default no: Enter, Esc or 0 keep
// them; 1 rewrites); asked again for any other number.
bool askToRefresh(int count);

// Rewrites each refreshable text in place (the same handle): its string,
// point, alignment point and rotation become the new label's; a line each.
// Their alignment points join marks.labelPoints, so that the leaders count
// as labelled. Returns how many were rewritten. The caller holds the undo
// step.
int refreshStaleLabels(RoadRun& run, const std::vector<LeaderJudgement>& judgements,
                       const std::vector<TextCheck>& checks);

}  // namespace tav

/*
 * Compares the station texts of a drawing with the labels their leaders would get now, reports the
 * differences and can rewrite stale texts. For the check command, runOnOneRoad is given
 * checkOnRoad, which has the leaders judged, lets checkLabels match and classify the texts, then
 * prints each result and writes the report. The refresh functions work from the same judgements
 * and checks. A TextCheck holds indices into the run's texts and the judgements, so neither list
 * may be reordered or shortened while checks are in use.
 */
#include "command/check_labels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "command/check_labels_texts.h"
#include "command/label_all_texts.h"
#include "command/texts.h"
#include "hostapi/host.h"
#include "roadcentre/element_measures.h"
#include "roadcentre/foot_box.h"
#include "roadcentre/road_centre.h"
#include "roadcentre/road_centre_state.h"
#include "roadcentre/road_links.h"

namespace tav {
namespace {

constexpr double kPi = 3.14159265358979323846;
// A text without a leader is this road's when it lies within TAVALL's
// reach of a leader's near end (50 m) and no other road is nearer.
constexpr double kTextReachMillimetres = 50000.0;
constexpr double kMetresPerStation = 20.0;

std::string handleText(const AcDbObjectId& id) { return id.handle().toString(); }

// The distance from P to the nearest element of the road, when one lies
// within `reach` (else more than reach). Only the elements whose box lies
// within reach are opened.
double distanceToRoad(const Road& road, double px, double py, double reach) {
  // Starts at infinity, which is also the answer when no element could be measured, so callers
  // must compare the result with reach.
  double best = HUGE_VAL;
  const double reachSquared = reach * reach;
  for (const RoadPiece& piece : road.pieces) {
    if (!piece.hasGeometry) continue;
    const double lowest = footBoxDistanceSquared(piece.footBox, px, py);
    // The box distance is squared and serves as a lower bound. With a best of 3 so far, a piece
    // whose box gives 9 or more cannot improve it and is not opened.
    if (lowest > reachSquared || lowest >= best * best) continue;
    const int entry = roadEndEntryOf(road.centre->index, piece.id);
    if (entry < 0) continue;
    const HeldRoadElement element = openRoadEntry(*road.centre, entry);
    if (!element.holds()) continue;
    best = std::min(best, distanceToElement(px, py, element.get()));
  }
  return best;
}

// Projects the point on the leader and clamps to its ends. For a leader from (0,0) to (10,0) and
// the point (13,4), t is 1.3, clamped to 1, and the distance is 5. A leader of no length is
// measured from its first point.
double distanceToSegment(double px, double py, const Leader& leader) {
  const double dx = leader.x2 - leader.x1, dy = leader.y2 - leader.y1;
  const double length2 = dx * dx + dy * dy;
  double t = length2 > 0.0 ? ((px - leader.x1) * dx + (py - leader.y1) * dy) / length2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - (leader.x1 + t * dx), py - (leader.y1 + t * dy));
}

std::string fixedText(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value + 0.0);  // no "-0"
  return buffer;
}

// Whether the drawn text reads and stands as the label: the same station
// number, the same "+" distance at the text's own decimals, its alignment
// point and rotation within tol (the rotation by how far it turns the
// text's far end), and its point on the label's line within tol. TAV puts
// the text where the user clicks along the leader, TAVALL at the leader's
// end: both are right.
bool sameLabel(const StationText& drawn, const LeaderJudgement& judged, double tol) {
  int station = 0, decimals = 0;
  double metres = 0.0;
  if (!parseStationLabel(drawn.text, station, metres, decimals)) return false;
  if (station != judged.row.stationNumber) return false;
  // Both distances are printed with the decimals of the drawn text, so a computed 12.3456 matches
  // a drawn 12.35 as well as a drawn 12.3.
  if (fixedText(judged.row.plusMetres, decimals) != fixedText(metres, decimals)) return false;
  const StationLabel& label = judged.label;
  if (std::fabs(drawn.alignX - label.alignX) > tol ||
      std::fabs(drawn.alignY - label.alignY) > tol) {
    return false;
  }
  // The remainder brings the turn into the range from -pi to pi, so rotations a full circle apart
  // count as equal. The turn is then multiplied by a rough text length, height times bytes but at
  // least 1, to give a distance comparable with tol.
  const double turn = std::remainder(drawn.rotation - label.rotation, 2.0 * kPi);
  const double reach = std::max(1.0, drawn.height * static_cast<double>(drawn.text.size()));
  if (std::fabs(turn) * reach > tol) return false;
  // This is the distance at right angles to the label's line through its alignment point. At
  // rotation 0, a text 3 to the right and 0.2 above gives 0.2, so sliding along the line costs
  // nothing.
  const double offLine = (drawn.x - label.alignX) * std::sin(label.rotation) -
                         (drawn.y - label.alignY) * std::cos(label.rotation);
  return std::fabs(offLine) <= tol;
}

}  // namespace

// These words also fill the check column of the report.
const char* labelCheckWord(LabelCheck check) {
  switch (check) {
    case LabelCheck::kOk:
      return "ok";
    case LabelCheck::kStale:
      return "stale";
    case LabelCheck::kOrphan:
      return "orphan";
    case LabelCheck::kOtherRoad:
      return "other road";
    case LabelCheck::kDuplicate:
      return "duplicate";
  }
  return "";
}

// The whole text must fit the form: "No.12+3.450" gives station 12, metres 3.45 and decimals 3,
// while "No.1+2." fails. The station may already be written when a later part fails, so the
// outputs count only after a true result.
bool parseStationLabel(const std::string& text, int& station, double& metres, int& decimals) {
  if (text.compare(0, 3, "No.") != 0) return false;
  std::size_t at = 3;
  const auto digits = [&](std::size_t from) {
    std::size_t to = from;
    while (to < text.size() && text[to] >= '0' && text[to] <= '9') ++to;
    return to;
  };
  std::size_t end = digits(at);
  // At most nine digits are accepted, which keeps std::stoi within the range of int.
  if (end == at || end - at > 9 || end >= text.size() || text[end] != '+') return false;
  station = std::stoi(text.substr(at, end - at));
  at = end + 1;
  const std::size_t numberStart = at;
  if (at < text.size() && text[at] == '-') ++at;
  end = digits(at);
  if (end == at) return false;
  decimals = 0;
  if (end < text.size() && text[end] == '.') {
    const std::size_t fraction = digits(end + 1);
    if (fraction == end + 1) return false;
    decimals = static_cast<int>(fraction - end - 1);
    end = fraction;
  }
  if (end != text.size()) return false;
  metres = std::strtod(text.c_str() + numberStart, nullptr);
  return true;
}

void checkLabels(const RoadRun& run, const std::vector<LeaderJudgement>& judgements,
                 std::vector<TextCheck>& checks) {
  const DrawingMarks& marks = run.marks;
  const double tol = run.values.eps;
  // Maps a leader's index to its judgement's index, since the judgements need not stand in the
  // order of the leaders.
  std::vector<int> judgementOf(marks.leaders.size(), -1);
  for (std::size_t j = 0; j < judgements.size(); ++j) {
    judgementOf[static_cast<std::size_t>(judgements[j].leader)] = static_cast<int>(j);
  }
  std::multimap<double, int> midpoints;  // leaders by the x of their midpoint
  for (std::size_t i = 0; i < marks.leaders.size(); ++i) {
    midpoints.emplace(marks.leaders[i].midX, static_cast<int>(i));
  }
  // Finds the leader whose midpoint lies within tol of the point in both x and y. The sorted map
  // limits the search to a narrow band of x, and the lowest leader index wins when several fit,
  // whatever their order in the map.
  const auto leaderAt = [&](double x, double y) {
    int found = -1;
    for (auto it = midpoints.lower_bound(x - tol); it != midpoints.end() && it->first <= x + tol;
         ++it) {
      const Leader& leader = marks.leaders[static_cast<std::size_t>(it->second)];
      if (std::fabs(leader.midX - x) <= tol && std::fabs(leader.midY - y) <= tol &&
          (found < 0 || it->second < found)) {
        found = it->second;
      }
    }
    return found;
  };

  // First the texts aligned at a leader's midpoint, then the others by the
  // nearest leader: a leader's own label claims it before a text beside it.
  std::vector<int> leaderOfText(marks.texts.size(), -1);
  // Marks the texts matched by distance only. Texts without any leader keep false here too, which
  // decides the pass that handles them below.
  std::vector<bool> nearest(marks.texts.size(), false);
  for (std::size_t t = 0; t < marks.texts.size(); ++t) {
    leaderOfText[t] = leaderAt(marks.texts[t].alignX, marks.texts[t].alignY);
  }
  for (std::size_t t = 0; t < marks.texts.size(); ++t) {
    if (leaderOfText[t] >= 0) continue;
    const StationText& drawn = marks.texts[t];
    // Starting from the text's height makes that height the limit. With height 3 and leaders at
    // 3.2, 2.5 and 1, the one at 1 is taken; between equal distances the later leader wins.
    double best = drawn.height;
    for (std::size_t i = 0; i < marks.leaders.size(); ++i) {
      const double d = distanceToSegment(drawn.alignX, drawn.alignY, marks.leaders[i]);
      if (d <= best) {
        best = d;
        leaderOfText[t] = static_cast<int>(i);
        nearest[t] = true;
      }
    }
  }

  // Holds the text that has claimed each leader, or -1 while the leader is free.
  std::vector<int> textOfLeader(marks.leaders.size(), -1);
  std::vector<TextCheck> withLeader, withoutLeader;
  // Built only when the first text without a leader proves to be within reach of this road, then
  // reused for the others.
  std::unique_ptr<OtherRoadElements> others;
  // Gives the leader to the first text that asks and calls later ones duplicates of it. A stale
  // text owns its leader just as a correct one does, so the order in which texts get here decides
  // which is the label.
  const auto claim = [&](std::size_t t, TextCheck& check) {
    const int leader = leaderOfText[t];
    int& owner = textOfLeader[static_cast<std::size_t>(leader)];
    if (owner >= 0) {
      check.check = LabelCheck::kDuplicate;
      check.firstText = owner;
      return;
    }
    owner = static_cast<int>(t);
    const LeaderJudgement& judged = judgements[static_cast<std::size_t>(check.judgement)];
    if (judged.row.hasLabel && sameLabel(marks.texts[t], judged, tol)) {
      check.check = LabelCheck::kOk;
      return;
    }
    check.check = LabelCheck::kStale;
    int station = 0, decimals = 0;
    double metres = 0.0;
    if (judged.row.hasLabel && parseStationLabel(marks.texts[t].text, station, metres, decimals)) {
      // Both labels become metres from the start of the road, so a move across a station number
      // comes out right. A new No.3+5 is 65 and an old No.2+18 is 58, giving a move of 7. A text
      // not of this form stays stale without a move.
      check.hasMove = true;
      check.movedMetres = (kMetresPerStation * judged.row.stationNumber + judged.row.plusMetres) -
                          (kMetresPerStation * station + metres);
      // Less than the line shows is no move (and no "-0.000").
      if (std::fabs(check.movedMetres) < 0.0005) check.movedMetres = 0.0;
    }
  };
  // Texts by where the judgement of their leader stands, so that a
  // leader's first text in drawing order is its label.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t t = 0; t < marks.texts.size(); ++t) {
      // The first pass takes the texts matched at a midpoint and those without a leader; the
      // second takes the ones matched by distance. A text beside a leader therefore cannot claim
      // it ahead of the leader's own label.
      if ((pass == 0) == nearest[t]) continue;
      TextCheck check;
      check.text = static_cast<int>(t);
      const int leader = leaderOfText[t];
      if (leader < 0) {
        const StationText& drawn = marks.texts[t];
        // Turns the reach into drawing units: a scale of 0.001 gives 50, plus tol.
        const double reach = kTextReachMillimetres * run.values.scale + tol;
        const double distance = distanceToRoad(run.road, drawn.alignX, drawn.alignY, reach);
        // Written as a negated test so that an infinite distance, or one that is not a number,
        // also drops the text.
        if (!(distance <= reach)) continue;
        if (others == nullptr) others = std::make_unique<OtherRoadElements>(run.road, tol);
        if (others->anyNearer(drawn.alignX, drawn.alignY, distance)) continue;
        check.check = LabelCheck::kOrphan;
        withoutLeader.push_back(check);
        continue;
      }
      // Each leader that a text was matched with must have a judgement, because the outcome is
      // read directly through this index.
      check.judgement = judgementOf[static_cast<std::size_t>(leader)];
      check.nearestLeader = nearest[t];
      const LeaderOutcome outcome =
          judgements[static_cast<std::size_t>(check.judgement)].row.outcome;
      if (outcome == LeaderOutcome::kFarFromRoad) continue;  // not near this road
      // Such a leader is not claimed, so two texts on it are both reported as other road and
      // neither as a duplicate.
      if (leaderOffTheRoad(outcome)) {
        check.check = LabelCheck::kOtherRoad;
      } else {
        claim(t, check);
      }
      withLeader.push_back(check);
    }
  }
  // The sort must be stable: texts of one leader share a judgement and have to keep their claiming
  // order, the owner before its duplicates.
  std::stable_sort(
      withLeader.begin(), withLeader.end(),
      [](const TextCheck& a, const TextCheck& b) { return a.judgement < b.judgement; });
  std::stable_sort(withoutLeader.begin(), withoutLeader.end(),
                   [](const TextCheck& a, const TextCheck& b) { return a.text < b.text; });
  checks = std::move(withLeader);
  checks.insert(checks.end(), withoutLeader.begin(), withoutLeader.end());
}

namespace {

// A quote inside the value is doubled, so a"b is written as "a""b".
std::string csvField(const std::string& value) {
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string quoted = "\"";
  for (char c : value) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

}  // namespace

std::string checkReportText(const RoadRun& run, const std::vector<LeaderJudgement>& judgements,
                            const std::vector<TextCheck>& checks) {
  std::string text = std::string(kLabelAllReportHeader) + ",text,old_text,new_text,check\n";
  for (const TextCheck& check : checks) {
    const StationText& drawn = run.marks.texts[static_cast<std::size_t>(check.text)];
    std::string newText;
    if (check.judgement >= 0) {
      const LeaderJudgement& judged = judgements[static_cast<std::size_t>(check.judgement)];
      text += labelAllReportLine(judged.row);
      // new_text is left empty for a duplicate or a text on another road's leader, although the
      // leader itself may have a label.
      if (judged.row.hasLabel &&
          (check.check == LabelCheck::kOk || check.check == LabelCheck::kStale)) {
        newText = judged.label.text;
      }
    } else {
      // Commas alone stand in for the leader's columns. Their number has to follow the report
      // header, or the text columns shift for these lines.
      text += ",,,,,,,,,,,";
    }
    text += ',' + handleText(drawn.id) + ',' + csvField(drawn.text) + ',' + csvField(newText) +
            ',' + labelCheckWord(check.check) + '\n';
  }
  return text;
}

namespace {

void reportCheck(const RoadRun& run, const std::vector<LeaderJudgement>& judgements,
                 const TextCheck& check) {
  const StationText& drawn = run.marks.texts[static_cast<std::size_t>(check.text)];
  const std::string handle = handleText(drawn.id);
  const LeaderJudgement* judged =
      check.judgement >= 0 ? &judgements[static_cast<std::size_t>(check.judgement)] : nullptr;
  // Only a text without a leader has no judgement: it is an orphan.
  if (judged == nullptr) {
    acutPrintf(text::kCheckOrphan, handle.c_str(), drawn.text.c_str());
    return;
  }
  switch (check.check) {
    case LabelCheck::kOk:
      acutPrintf(text::kCheckOk, handle.c_str(), drawn.text.c_str());
      break;
    case LabelCheck::kStale:
      // This test comes first because the two lines after it print the new label, which needs a
      // leader that gets one.
      if (!judged->row.hasLabel) {
        acutPrintf(text::kCheckStaleNoLabel, handle.c_str(), drawn.text.c_str(),
                   leaderOutcomeWord(judged->row.outcome));
      } else if (check.hasMove) {
        acutPrintf(text::kCheckStale, handle.c_str(), drawn.text.c_str(), judged->label.text,
                   check.movedMetres);
      } else {
        acutPrintf(text::kCheckStaleNoMove, handle.c_str(), drawn.text.c_str(), judged->label.text);
      }
      break;
    case LabelCheck::kOrphan:
      acutPrintf(text::kCheckOrphan, handle.c_str(), drawn.text.c_str());
      break;
    case LabelCheck::kOtherRoad:
      acutPrintf(text::kCheckOtherRoad, handle.c_str(), drawn.text.c_str(),
                 judged->row.leaderHandle.c_str());
      break;
    case LabelCheck::kDuplicate: {
      const StationText& first = run.marks.texts[static_cast<std::size_t>(check.firstText)];
      acutPrintf(text::kCheckDuplicate, handle.c_str(), drawn.text.c_str(),
                 judged->row.leaderHandle.c_str(), handleText(first.id).c_str());
      break;
    }
  }
  // Adds a second line when the match rests on distance alone. The early return above ensures that
  // judged is not null here.
  if (check.nearestLeader) {
    acutPrintf(text::kCheckNearestLeader, judged->row.leaderHandle.c_str());
  }
}

void checkOnRoad(RoadRun& run) {
  std::vector<LeaderJudgement> judgements;
  judgeLeaders(run.picked, run.road, run.marks, run.values, judgements);
  std::vector<TextCheck> checks;
  checkLabels(run, judgements, checks);
  double fromX = 0.0, fromY = 0.0;
  reportRoadStart(run.road, run.values.eps, fromX, fromY);
  acutPrintf(text::kCheckTextCount, static_cast<int>(checks.size()));
  // Indexed by the value of LabelCheck, from kOk at 0 to kDuplicate at 4. A new enumerator needs a
  // larger array and a place in the summary, and reordering them would mix up the totals.
  int counts[5] = {0, 0, 0, 0, 0};
  for (const TextCheck& check : checks) {
    reportCheck(run, judgements, check);
    ++counts[static_cast<int>(check.check)];
  }
  acutPrintf(text::kCheckSummary, counts[0], counts[1], counts[2], counts[3], counts[4],
             static_cast<int>(checks.size()));
  // Starts as a failure, so the warning appears unless writeReportFile sets it to 0.
  int status = 1;
  writeReportFile(text::kCheckReportPath, checkReportText(run, judgements, checks), status);
  if (status != 0) {
    char message[512];
    std::snprintf(message, sizeof message, text::kReportUnwritable, text::kCheckReportPath);
    MessageBoxA(nullptr, message, text::kCaution, MB_OK);
  }
}

}  // namespace

void checkLabelsCommand(RoadCentre& centre) { runOnOneRoad(centre, checkOnRoad, false); }

namespace {

// The one test used for both counting and rewriting, so the number put to the user covers the same
// texts that refreshStaleLabels tries.
bool refreshable(const std::vector<LeaderJudgement>& judgements, const TextCheck& check) {
  return check.check == LabelCheck::kStale && check.judgement >= 0 &&
         judgements[static_cast<std::size_t>(check.judgement)].row.hasLabel;
}

}  // namespace

int refreshableCount(const std::vector<LeaderJudgement>& judgements,
                     const std::vector<TextCheck>& checks) {
  int count = 0;
  for (const TextCheck& check : checks) count += refreshable(judgements, check) ? 1 : 0;
  return count;
}

// Any status other than RTNORM ends the loop as a no, so a failed or cancelled input cannot start
// a rewrite.
bool askToRefresh(int count) {
  char prompt[512];
  std::snprintf(prompt, sizeof prompt, text::kRefreshQuestion, count);
  for (;;) {
    int answer = 0;
    const int status = acedGetInt(prompt, &answer);
    if (status != RTNORM) return false;  // Enter, Esc: the default
    if (answer == 0 || answer == 1) return answer == 1;
  }
}

// The result can be lower than refreshableCount, since a text that cannot be opened for writing is
// skipped and an entity of another kind is closed unchanged.
int refreshStaleLabels(RoadRun& run, const std::vector<LeaderJudgement>& judgements,
                       const std::vector<TextCheck>& checks) {
  int rewritten = 0;
  for (const TextCheck& check : checks) {
    if (!refreshable(judgements, check)) continue;
    const StationText& drawn = run.marks.texts[static_cast<std::size_t>(check.text)];
    const StationLabel& label = judgements[static_cast<std::size_t>(check.judgement)].label;
    AcDbEntity* entity = nullptr;
    if (acdbOpenAcDbEntity(entity, drawn.id, AcDb::kForWrite) != Acad::eOk || entity == nullptr) {
      continue;
    }
    if (entity->isKindOf(AcDbText::desc())) {
      // This variable does not get in the way of text::kRefreshed below, because a name before ::
      // is looked up only among namespaces, types and templates.
      auto* text = static_cast<AcDbText*>(entity);
      text->setTextString(label.text);
      text->setPosition(AcGePoint3d(label.x, label.y, 0.0));
      text->setAlignmentPoint(AcGePoint3d(label.alignX, label.alignY, 0.0));
      text->setRotation(label.rotation);
      ++rewritten;
      run.marks.labelPoints.emplace(label.alignX, label.alignY);
      // The run's copy of the text is not updated, so drawn.text is still the old wording and the
      // line shows old and new together.
      acutPrintf(text::kRefreshed, drawn.text.c_str(), label.text, handleText(drawn.id).c_str());
    }
    // Reached for each entity that was opened, rewritten or not, so none stays open for writing.
    entity->close();
  }
  return rewritten;
}

}  // namespace tav

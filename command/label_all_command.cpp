#include "command/label_all_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "command/check_labels.h"
#include "command/check_labels_texts.h"
#include "command/label_all_engine.h"
#include "command/label_all_report.h"
#include "command/label_all_texts.h"
#include "command/layer_list.h"
#include "command/picking.h"
#include "command/settings_file.h"
#include "command/station_label.h"
#include "command/station_label_command.h"
#include "command/station_label_texts.h"
#include "command/station_mark.h"
#include "command/texts.h"
#include "hostapi/host.h"
#include "roadcentre/chord_joints.h"
#include "roadcentre/road_centre.h"
#include "roadcentre/road_centre_state.h"
#include "roadcentre/road_element.h"
#include "roadcentre/road_links.h"
#include "station/whole_road.h"

namespace tav {
namespace {

constexpr char kRoadLayerKeyword[] = "CL";
constexpr char kLeaderLayerKeyword[] = "HIKIDASHI";
constexpr double kMetresPerMillimetre = 0.001;
constexpr double kMillimetresPerStation = 20000.0;
void showCaution(const char* message) { MessageBoxA(nullptr, message, text::kCaution, MB_OK); }

std::string handleText(const AcDbObjectId& id) { return id.handle().toString(); }

}  // namespace

// --- What the run reads from Model Space. ---

void readMarks(const char* circleLayer, const char* leaderLayer, double tol, DrawingMarks& marks) {
  AcDbDatabase* database = acdbHostApplicationServices()->workingDatabase();
  if (database == nullptr) return;
  AcDbBlockTable* blocks = nullptr;
  if (database->getSymbolTable(blocks, AcDb::kForRead) != Acad::eOk) return;
  AcDbBlockTableRecord* modelSpace = nullptr;
  if (blocks->getAt(ACDB_MODEL_SPACE, modelSpace, AcDb::kForRead) != Acad::eOk) {
    blocks->close();
    return;
  }
  AcDbBlockTableRecordIterator* iterator = nullptr;
  Acad::ErrorStatus made = modelSpace->newIterator(iterator, true, true);
  modelSpace->close();
  blocks->close();
  if (made != Acad::eOk || iterator == nullptr) return;

  for (; !iterator->done(); iterator->step(true, true)) {
    AcDbEntity* entity = nullptr;
    if (iterator->getEntity(entity, AcDb::kForRead) != Acad::eOk || entity == nullptr) continue;
    const char* layer = entity->layer();
    if (layer == nullptr) layer = "";
    const bool mark =
        entity->isKindOf(AcDbCircle::desc()) || entity->isKindOf(AcDbBlockReference::desc());
    if (mark && std::strcmp(layer, circleLayer) == 0) {
      // A circle, or a block of the symbol library that holds one.
      double cx = 0.0, cy = 0.0;
      int status = kMarkNotCircle;
      stationMarkCentre(entity, tol, cx, cy, status);
      if (status == kMarkFound) marks.circles.push_back({entity->objectId(), cx, cy});
    } else if (entity->isKindOf(AcDbLine::desc()) && std::strcmp(layer, leaderLayer) == 0) {
      const auto* line = static_cast<AcDbLine*>(entity);
      Leader leader;
      leader.id = entity->objectId();
      leader.x1 = line->startPoint().x;
      leader.y1 = line->startPoint().y;
      leader.x2 = line->endPoint().x;
      leader.y2 = line->endPoint().y;
      leader.midX = (leader.x1 + leader.x2) * 0.5;
      leader.midY = (leader.y1 + leader.y2) * 0.5;
      marks.leaders.push_back(leader);
    } else if (entity->isKindOf(AcDbText::desc()) && std::strcmp(layer, text::kStationLayer) == 0) {
      const auto* text = static_cast<AcDbText*>(entity);
      const AcGePoint3d at = text->alignmentPoint();
      marks.labelPoints.emplace(at.x, at.y);
      StationText drawn;
      drawn.id = entity->objectId();
      drawn.text = text->textString() != nullptr ? text->textString() : "";
      drawn.x = text->position().x;
      drawn.y = text->position().y;
      drawn.alignX = at.x;
      drawn.alignY = at.y;
      drawn.rotation = text->rotation();
      drawn.height = text->height();
      marks.texts.push_back(drawn);
    }
    entity->close();
  }
  delete iterator;
}

bool hasLabelAt(const std::multimap<double, double>& points, double x, double y, double tol) {
  for (auto it = points.lower_bound(x - tol); it != points.end() && it->first <= x + tol; ++it) {
    if (std::fabs(it->first - x) <= tol && std::fabs(it->second - y) <= tol) return true;
  }
  return false;
}

namespace {

// A leader is the road's when its end nearer the road lies within twice
// its own length of the road, or within 50 m (a leader is drawn outward
// from the road, often from the edge of a wide one), and no other
// road-centre element is nearer to either of its ends than the road is to
// that end.
constexpr double kNearEndLengths = 2.0;
constexpr double kNearEndMillimetres = 50000.0;

double nearEndReach(const Leader& leader, double scale) {
  const double length = std::hypot(leader.x2 - leader.x1, leader.y2 - leader.y1);
  return std::max(kNearEndLengths * length, kNearEndMillimetres * scale);
}

constexpr int kLastStationNumber = 9999;

// A leader and its foot.
struct LeaderPlan {
  int leader = 0;  // index into DrawingMarks::leaders
  LeaderFoot foot;
};

// TAV's label for the foot with the circle behind (road.circles[behind]), not written:
// the "+" distance TAV's chainage gives, measured along the walk's elements,
// the station number from the circle's own distance from the road's start
// as the walk measured it, the text at the leader's far end.
void composeLeaderLabel(const LeaderFoot& foot, const Leader& leader, const RoadElement& picked,
                        const Road& road, int behind, const StationCircle& circle,
                        const RunValues& values, LeaderReportRow& row, StationLabel& label) {
  row.circleHandle = handleText(circle.id);
  row.roadElementHandle = handleText(foot.footId);
  double plusDistance = 0.0;
  int status = 1;
  measurePlusDistance(road, picked, foot, behind, circle, values.eps, plusDistance, status);
  if (status != 0) {
    row.outcome = LeaderOutcome::kCircleOffRoad;
    return;
  }
  // A foot on the circle itself has no side: the road behind the circle
  // could be either end, and TAV's proposal then runs on toward the
  // element's end. This run knows where the road starts, so every circle
  // counts from there.
  const double circleChainage = road.circles[static_cast<std::size_t>(behind)].chainage;
  const int stationNumber = stationNumberFor(circleChainage, values.scale);
  // Only the numbers a user may type in TAV's dialog (0 to 9999): one
  // beyond comes of a wrong first circle or SCALE, or of a road drawn
  // thousands of kilometres long, and is left out with the reason.
  if (stationNumber < 0 || stationNumber > kLastStationNumber) {
    row.outcome = LeaderOutcome::kStationOutOfRange;
    return;
  }
  char stationText[20];
  std::snprintf(stationText, sizeof stationText, "%d", stationNumber);
  double towardX = 0.0, towardY = 0.0;
  labelLinePoint(leader.midX, leader.midY, foot.footX, foot.footY, leader.x2 - leader.x1,
                 leader.y2 - leader.y1, values.eps, towardX, towardY);
  if (!composeStationLabel(foot.textX, foot.textY, leader.midX, leader.midY, towardX, towardY,
                           stationText, plusDistance, values.digits, values.scale, label)) {
    row.outcome = LeaderOutcome::kLabelTooLong;
    return;
  }
  row.outcome = LeaderOutcome::kLabelled;
  row.hasLabel = true;
  row.labelText = label.text;
  row.stationNumber = stationNumber;
  row.plusMetres = plusDistance / values.scale * kMetresPerMillimetre;
}

void reportLeftOut(const LeaderReportRow& row) {
  const char* format = nullptr;
  switch (row.outcome) {
    case LeaderOutcome::kNoFoot:
      format = text::kLeftOutNoFoot;
      break;
    case LeaderOutcome::kNoCircleBehind:
      format = text::kLeftOutNoCircle;
      break;
    case LeaderOutcome::kAlreadyLabelled:
      format = text::kLeftOutLabelled;
      break;
    case LeaderOutcome::kCircleOffRoad:
    case LeaderOutcome::kLabelTooLong:
      format = text::kLeftOutCircleOff;
      break;
    case LeaderOutcome::kFarFromRoad:
      format = text::kLeftOutFar;
      break;
    case LeaderOutcome::kOtherRoadNearer:
      format = text::kLeftOutOtherRoad;
      break;
    case LeaderOutcome::kStationOutOfRange:
      format = text::kLeftOutStationRange;
      break;
    case LeaderOutcome::kOtherBranch:
      format = text::kLeftOutOtherBranch;
      break;
    case LeaderOutcome::kAtFork:
      format = text::kLeftOutAtFork;
      break;
    case LeaderOutcome::kSquareToOtherRoad:
      format = text::kLeftOutSquareToOther;
      break;
    case LeaderOutcome::kLabelled:
      return;
  }
  acutPrintf(format, row.leaderHandle.c_str());
}

}  // namespace

void judgeLeaders(const RoadElement& picked, const Road& road, const DrawingMarks& marks,
                  const RunValues& values, std::vector<LeaderJudgement>& judgements) {
  std::vector<LeaderPlan> plans(marks.leaders.size());
  const LeaderFootFinder feet(road, picked, values.eps);
  const OtherRoadElements others(road, values.eps);
  for (std::size_t i = 0; i < marks.leaders.size(); ++i) {
    plans[i].leader = static_cast<int>(i);
    feet.find(marks.leaders[i], plans[i].foot);
  }
  // Along the road; leaders without a foot last, in drawing order.
  std::stable_sort(plans.begin(), plans.end(), [](const LeaderPlan& a, const LeaderPlan& b) {
    if (a.foot.hasFoot != b.foot.hasFoot) return a.foot.hasFoot;
    return a.foot.hasFoot && a.foot.chainage < b.foot.chainage;
  });

  double fromX = 0.0, fromY = 0.0;
  const bool fromJoint = countStartsAtAJoint(road, values.eps, fromX, fromY);
  judgements.clear();
  judgements.reserve(plans.size());
  for (const LeaderPlan& plan : plans) {
    const Leader& leader = marks.leaders[static_cast<std::size_t>(plan.leader)];
    LeaderJudgement judged;
    judged.leader = plan.leader;
    judged.foot = plan.foot;
    LeaderReportRow& row = judged.row;
    row.leaderHandle = handleText(leader.id);
    row.hasFoot = plan.foot.hasFoot;
    row.footX = plan.foot.footX;
    row.footY = plan.foot.footY;
    row.nearEndDistance = plan.foot.nearEndDistance;
    row.countedFromJoint = fromJoint && plan.foot.hasFoot;
    row.countedFromX = fromX;
    row.countedFromY = fromY;
    if (!plan.foot.hasFoot) {
      row.outcome = LeaderOutcome::kNoFoot;
    } else if (!(plan.foot.nearEndToRoad <= nearEndReach(leader, values.scale) + values.eps)) {
      row.outcome = LeaderOutcome::kFarFromRoad;
    } else if (others.anyNearer(plan.foot.nearEndX, plan.foot.nearEndY, plan.foot.nearEndToRoad) ||
               others.anyNearer(plan.foot.textX, plan.foot.textY, plan.foot.nearEndToRoad)) {
      row.outcome = LeaderOutcome::kOtherRoadNearer;
    } else if (const OtherRoadElements::Owner owner =
                   others.whoseLeader(leader, plan.foot.footX, plan.foot.footY);
               owner != OtherRoadElements::Owner::kRoad) {
      row.outcome = owner == OtherRoadElements::Owner::kOtherBranch ? LeaderOutcome::kOtherBranch
                    : owner == OtherRoadElements::Owner::kAtFork
                        ? LeaderOutcome::kAtFork
                        : LeaderOutcome::kSquareToOtherRoad;
    } else {
      const int behind = circleBehind(road, plan.foot.chainage, values.eps);
      if (behind < 0) {
        row.outcome = LeaderOutcome::kNoCircleBehind;
      } else {
        const CircleOnRoad& onRoad = road.circles[static_cast<std::size_t>(behind)];
        composeLeaderLabel(plan.foot, leader, picked, road, behind,
                           marks.circles[static_cast<std::size_t>(onRoad.circle)], values, row,
                           judged.label);
      }
    }
    judgements.push_back(std::move(judged));
  }
}

bool leaderOffTheRoad(LeaderOutcome outcome) {
  return outcome == LeaderOutcome::kNoFoot || outcome == LeaderOutcome::kFarFromRoad ||
         outcome == LeaderOutcome::kOtherRoadNearer || outcome == LeaderOutcome::kOtherBranch ||
         outcome == LeaderOutcome::kAtFork || outcome == LeaderOutcome::kSquareToOtherRoad;
}

bool reportRoadStart(const Road& road, double tol, double& fromX, double& fromY) {
  if (road.closed) acutPrintf(text::kClosedRoad);
  // Where the road forks: which branch the run follows.
  for (const Road::Fork& fork : road.forks) {
    for (const AcDbObjectId& other : fork.others) {
      acutPrintf(text::kFollowsBranch, fork.x, fork.y, handleText(fork.followed).c_str(),
                 handleText(other).c_str());
    }
  }
  const bool fromJoint = countStartsAtAJoint(road, tol, fromX, fromY);
  if (fromJoint) acutPrintf(text::kCountedFrom, fromX, fromY);
  return fromJoint;
}

namespace {

// Labels every leader of the road that has no label yet; the report rows
// in the order taken.
void labelRoad(const Road& road, DrawingMarks& marks, const RunValues& values,
               std::vector<LeaderJudgement>& judgements, std::vector<LeaderReportRow>& rows) {
  double fromX = 0.0, fromY = 0.0;
  reportRoadStart(road, values.eps, fromX, fromY);
  // How many lines follow, one per leader: a long run can be followed.
  acutPrintf(text::kLeaderCount, static_cast<int>(judgements.size()));
  for (LeaderJudgement& judged : judgements) {
    const Leader& leader = marks.leaders[static_cast<std::size_t>(judged.leader)];
    LeaderReportRow& row = judged.row;
    if (!leaderOffTheRoad(row.outcome) &&
        hasLabelAt(marks.labelPoints, leader.midX, leader.midY, values.eps)) {
      // What the label would say is not reported: the leader has one.
      LeaderReportRow labelled;
      labelled.leaderHandle = row.leaderHandle;
      labelled.outcome = LeaderOutcome::kAlreadyLabelled;
      labelled.hasFoot = row.hasFoot;
      labelled.footX = row.footX;
      labelled.footY = row.footY;
      labelled.nearEndDistance = row.nearEndDistance;
      labelled.countedFromJoint = row.countedFromJoint;
      labelled.countedFromX = row.countedFromX;
      labelled.countedFromY = row.countedFromY;
      row = labelled;
    } else if (row.outcome == LeaderOutcome::kLabelled) {
      appendStationLabel(judged.label);
      acutPrintf(text::kLabelWritten, judged.label.text, judged.label.x, judged.label.y);
      // A second leader drawn over this one is then labelled already.
      marks.labelPoints.emplace(leader.midX, leader.midY);
    }
    reportLeftOut(row);
    rows.push_back(row);
  }
}

// --- The run's picks. ---

enum class Pick { kDone, kEsc };

// A leader whose layer is the leader layer.
Pick pickLeaderLayer(std::string& leaderLayer) {
  for (;;) {
    AcDbEntity* entity = nullptr;
    ads_point picked = {0.0, 0.0, 0.0};
    int status = 1;
    selectEntity(text::kLeaderLayerPrompt, entity, picked, status);
    if (status != 0) return Pick::kEsc;
    const bool isLine = entity->isKindOf(AcDbLine::desc());
    if (isLine && entity->layer() != nullptr) leaderLayer = entity->layer();
    entity->close();
    if (isLine) return Pick::kDone;
  }
}

Pick pickRoad(const std::string& roadLayer, RoadElement& picked) {
  for (;;) {
    ads_point point = {0.0, 0.0, 0.0};
    int status = 1;
    pickRoadCentre(text::kRoadCentrePrompt, roadLayer.c_str(), picked, point, status);
    if (status == 0) return Pick::kDone;
    if (status == 1) return Pick::kEsc;
    showCaution(status == 2 ? text::kNotRoadCentre : text::kKindNotAllowed);
  }
}

// The first station mark (a circle, or a block reference holding one): its
// id, centre and layer.
Pick pickFirstCircle(double tol, StationCircle& circle, std::string& layer) {
  for (;;) {
    AcDbEntity* entity = nullptr;
    ads_point picked = {0.0, 0.0, 0.0};
    int status = 1;
    selectEntity(text::kFirstCirclePrompt, entity, picked, status);
    if (status != 0) return Pick::kEsc;
    double cx = 0.0, cy = 0.0;
    int mark = kMarkNotCircle;
    stationMarkCentre(entity, tol, cx, cy, mark);
    if (mark == kMarkFound) {
      circle = {entity->objectId(), cx, cy};
      layer = entity->layer() != nullptr ? entity->layer() : "";
      entity->close();
      return Pick::kDone;
    }
    entity->close();
    showCaution(text::kNotCircle);
  }
}

// TAVALL's work on the walked road: every leader without a label gets
// one, in one undo step; the summary and the report.
void labelAllOnRoad(RoadRun& run) {
  std::vector<LeaderJudgement> judgements;
  judgeLeaders(run.picked, run.road, run.marks, run.values, judgements);
  // Labels on the road that no longer read right: rewritten when the user
  // says so.
  std::vector<TextCheck> checks;
  checkLabels(run, judgements, checks);
  const int stale = refreshableCount(judgements, checks);
  const bool refresh = stale > 0 && askToRefresh(stale);
  std::vector<LeaderReportRow> rows;
  int rewritten = 0;
  {
    // Every label of the run, and every text it rewrites, is one undo
    // step: one U takes them all back.
    host::undo::StepScope step(*acdbHostApplicationServices()->workingDatabase());
    if (refresh) rewritten = refreshStaleLabels(run, judgements, checks);
    labelRoad(run.road, run.marks, run.values, judgements, rows);
  }
  if (refresh) acutPrintf(text::kRefreshSummary, rewritten);
  int labelled = 0;
  int already = 0;
  for (const LeaderReportRow& row : rows) {
    if (row.outcome == LeaderOutcome::kLabelled) ++labelled;
    if (row.outcome == LeaderOutcome::kAlreadyLabelled) ++already;
  }
  const int total = static_cast<int>(rows.size());
  acutPrintf(text::kSummary, labelled, already, total - labelled - already, total);

  int status = 1;
  writeLabelAllReport(text::kReportPath, rows, status);
  if (status != 0) {
    char message[512];
    std::snprintf(message, sizeof message, text::kReportUnwritable, text::kReportPath);
    showCaution(message);
  }
}

// From the picks to the work. The picked element stays held throughout.
void runFromPicks(RoadCentre& centre, const std::string& leaderLayer, const RoadElement& picked,
                  const RunValues& values, void (*work)(RoadRun& run)) {
  for (;;) {
    StationCircle first;
    std::string circleLayer;
    if (pickFirstCircle(values.eps, first, circleLayer) == Pick::kEsc) return;

    DrawingMarks marks;
    readMarks(circleLayer.c_str(), leaderLayer.c_str(), values.eps, marks);
    int firstIndex = -1;
    for (std::size_t i = 0; i < marks.circles.size(); ++i) {
      if (marks.circles[i].id == first.id) firstIndex = static_cast<int>(i);
    }
    Road road;
    walkRoad(centre, picked, marks.circles, values.eps, road);
    if (firstIndex < 0 || !orientRoad(road, first, firstIndex, values.eps)) {
      showCaution(text::kCircleOffRoad);
      continue;
    }
    // A side road's No.0 where it meets the road is no station of the road.
    std::vector<int> otherRoads;
    dropCirclesOfOtherRoads(road, marks.circles, firstIndex, kMillimetresPerStation * values.scale,
                            0.5 * values.scale, values.eps, otherRoads);
    for (int circle : otherRoads) {
      acutPrintf(text::kCircleOfOtherRoad,
                 handleText(marks.circles[static_cast<std::size_t>(circle)].id).c_str());
    }

    RoadRun run{picked, road, marks, values};
    work(run);
    return;
  }
}

}  // namespace

void runOnOneRoad(RoadCentre& centre, void (*work)(RoadRun& run), bool writesLabels) {
  std::string roadLayer;
  std::string message;
  int status = 1;
  readLayerList(text::kLayerListPath, kRoadLayerKeyword, roadLayer, status, message);
  if (status != 0) {
    showCaution(message.c_str());
    return;
  }
  std::string leaderLayer;
  readLayerList(text::kLayerListPath, kLeaderLayerKeyword, leaderLayer, status, message);
  if (status != 0) leaderLayer.clear();
  collectRoadCentre(centre, roadLayer.c_str());

  Settings settings;
  readSettings(text::kSettingsPath, settings, status);
  RunValues values;
  values.eps = settings.eps;
  values.digits = settings.digits;
  values.scale = settings.scale;
  // The label's metres are drawing units / (1000 * SCALE): so are those of
  // the rule that tells a curve's chords from corners, as in TAV.
  setRoadUnitsPerMetre(centre, 1000.0 * values.scale);
  if (writesLabels) ensureStationLayer();

  if (!leaderLayer.empty() || pickLeaderLayer(leaderLayer) == Pick::kDone) {
    RoadElement picked;
    if (pickRoad(roadLayer, picked) == Pick::kDone) {
      runFromPicks(centre, leaderLayer, picked, values, work);
      releaseRoadElement(picked);
    }
  }

  // No dialog is shown, so nothing new is saved; a missing file is created
  // with what was read, as TAV does.
  writeSettings(text::kSettingsPath, settings, status);
}

void labelAllCommand(RoadCentre& centre) { runOnOneRoad(centre, labelAllOnRoad, true); }

}  // namespace tav

#include "command/station_label_command.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "command/label_dialog.h"
#include "command/layer_list.h"
#include "command/picking.h"
#include "command/refusal_reasons.h"
#include "command/settings_file.h"
#include "command/station_label.h"
#include "command/station_label_texts.h"
#include "command/texts.h"
#include "hostapi/host.h"
#include "roadcentre/chain_search.h"
#include "roadcentre/chord_joints.h"
#include "roadcentre/polyline_segments.h"
#include "roadcentre/road_centre.h"
#include "roadcentre/road_centre_state.h"
#include "roadcentre/road_element.h"
#include "roadcentre/road_links.h"
#include "station/chainage.h"
#include "station/leader_foot.h"
#include "station/station_circle.h"

namespace tav {
namespace {

constexpr char kRoadLayerKeyword[] = "CL";
constexpr double kMillimetresPerStation = 20000.0;
constexpr double kStationLeadMillimetres = 1000.0;

// The answers of the go-back question that name a prompt.
constexpr int kBackToCircle = 1;
constexpr int kBackToLeader = 2;

void showCaution(const char* message) { MessageBoxA(nullptr, message, text::kCaution, MB_OK); }

// Where the loop goes next.
enum class Step { kLeader, kRoadCentre, kCircle, kEnd };

// The values carried from one label to the next within a run.
struct RunState {
  explicit RunState(RoadCentre& centre) : road(centre) {}

  RoadCentre& road;  // the module's road-centre state, collected at the start of the run
  double eps = 0.0;
  int digits = 0;
  double scale = 1.0;
  int savedDigits = 0;
  double savedScale = 1.0;
  std::string roadLayer;

  double leaderMidX = 0.0, leaderMidY = 0.0;
  double leaderDx = 0.0, leaderDy = 0.0;  // the leader's direction, end to end
  // Held from a successful road-centre pick until the run goes back to the
  // leader or road-centre prompt.
  RoadElement roadElement;
  double footX = 0.0, footY = 0.0;
};

Step pickLeader(RunState& run) {
  double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
  int status = 1;
  pickLeaderSegment(text::kLeaderPrompt, run.eps, x1, y1, x2, y2, status);
  if (status == 1) return Step::kEnd;
  if (status != 0) return Step::kLeader;  // not a usable straight segment
  run.leaderMidX = (x1 + x2) * 0.5;
  run.leaderMidY = (y1 + y2) * 0.5;
  run.leaderDx = x2 - x1;
  run.leaderDy = y2 - y1;
  return Step::kRoadCentre;
}

// The road-centre pick and the foot of the leader on it. On success the
// element carrying the foot is held in run.roadElement.
Step pickRoadAndFoot(RunState& run) {
  RoadElement picked;
  ads_point pickedPoint = {0.0, 0.0, 0.0};
  int status = 1;
  std::string refusal;
  pickRoadCentre(text::kRoadCentrePrompt, run.roadLayer.c_str(), picked, pickedPoint, status,
                 &refusal);
  if (status == 2) showCaution(refusal.empty() ? text::kNotRoadCentre : refusal.c_str());
  if (status == 3) showCaution(refusal.empty() ? text::kKindNotAllowed : refusal.c_str());
  if (status != 0) return Step::kLeader;
  run.roadElement = picked;

  double footX = 0.0, footY = 0.0;
  RoadElement footElement;
  findLeaderFootAlong(run.road, run.leaderMidX, run.leaderMidY, run.leaderDx, run.leaderDy,
                      run.roadElement, run.eps, footX, footY, footElement, status);
  if (status != 0) {
    showCaution(status == 2 ? text::kLeaderAtFork : text::kNoPerpendicular);
    releaseRoadElement(run.roadElement);
    return Step::kLeader;
  }
  // A foot on the picked element comes back as a copy of it: nothing to drop.
  if (footElement.id != run.roadElement.id) releaseRoadElement(run.roadElement);
  run.roadElement = footElement;
  run.footX = footX;
  run.footY = footY;
  return Step::kCircle;
}

// A foot on a joint lies on every element that meets there; where the road
// forks at it, the circle may lie down a branch the foot's element does not
// continue into (a ramp's first element, the main road beyond the diverge).
// When the check from the foot's element failed and the foot lies on one of
// its ends, the check from each other road-centre element with an end there;
// on success that element becomes the road element.
bool checkFromJointOfFoot(RunState& run, double circleX, double circleY, RoadElement& circleElement,
                          int& circleSide, int& circleEntry) {
  double tol = run.eps;
  bool atEnd = false;
  for (int side : {1, -1}) {
    double x = 0.0, y = 0.0;
    int endStatus = 0;
    elementEndPoint(side, run.roadElement, x, y, endStatus);
    if (endStatus == 0 && std::fabs(x - run.footX) <= tol && std::fabs(y - run.footY) <= tol) {
      atEnd = true;
    }
  }
  if (!atEnd) return false;
  int first = 0;
  int index = 0;
  AcDbObjectId id;
  int side = 1;
  double farX = 0.0, farY = 0.0;
  while (findEndMatch(run.road, first, run.footX, run.footY, run.roadElement.id, tol, index, id,
                      side, farX, farY) == 0) {
    first = index + 1;
    HeldRoadElement other = openRoadEntry(run.road, index);
    if (!other.holds()) continue;
    if (other.get().kind == kPolyline) {
      other.setSegment(side == 1 ? 0 : lastSegmentIndex(other.get().polyline));
    }
    int status = 1;
    checkStationCircle(run.road, circleX, circleY, other.get(), tol, circleElement, circleSide,
                       circleEntry, status);
    if (status == 0) {
      releaseRoadElement(run.roadElement);
      run.roadElement = other.release();  // the run's road element now
      return true;
    }
  }
  return false;
}

// Shows the failure and asks where to go back to; drops the road element
// unless the answer returns to the circle prompt.
Step askGoBack(RunState& run, const char* message) {
  if (message != nullptr && message[0] != '\0') showCaution(message);
  int answer = 0;
  if (acedGetInt(text::kGoBackQuestion, &answer) != RTNORM) answer = kBackToLeader;
  if (answer == kBackToCircle) return Step::kCircle;
  releaseRoadElement(run.roadElement);
  return answer == kBackToLeader ? Step::kLeader : Step::kRoadCentre;
}

// Text point and label, after the dialog was ended with OK. The road element
// is dropped whatever happens.
Step placeLabel(RunState& run, const char* stationText, double plusDistance) {
  ads_point point = {0.0, 0.0, 0.0};
  if (acedGetPoint(nullptr, text::kTextPointPrompt, point) == RTNORM) {
    double lineX = 0.0, lineY = 0.0;
    labelLinePoint(run.leaderMidX, run.leaderMidY, run.footX, run.footY, run.leaderDx, run.leaderDy,
                   run.eps, lineX, lineY);
    writeStationLabel(point[0], point[1], run.leaderMidX, run.leaderMidY, lineX, lineY, stationText,
                      plusDistance, run.digits, run.scale);
  }
  releaseRoadElement(run.roadElement);
  return Step::kLeader;
}

// The circle pick, its check, the chainage, the dialog and the label. The
// road element stays held on every way back to this step.
Step labelFromCircle(RunState& run) {
  double circleX = 0.0, circleY = 0.0;
  int status = 3;
  pickStationCircle(text::kCirclePrompt, run.eps, circleX, circleY, status);
  if (status != 0) return askGoBack(run, text::kNotCircle);

  RoadElement circleElement;
  int circleSide = 0;
  int circleEntry = 1;
  checkStationCircle(run.road, circleX, circleY, run.roadElement, run.eps, circleElement,
                     circleSide, circleEntry, status);
  if (status != 0 &&
      checkFromJointOfFoot(run, circleX, circleY, circleElement, circleSide, circleEntry)) {
    status = 0;
  }
  if (status != 0) {
    const std::string why = circleOffRoadMessage(run.road, circleX, circleY, run.roadElement,
                                                 run.eps, text::kSettingsPath);
    return askGoBack(run, why.c_str());
  }

  double circleChainage = 0.0;
  double plusDistance = 0.0;
  ChainageEnd end;
  computeChainage(run.road, run.footX, run.footY, run.roadElement, circleSide, circleX, circleY,
                  circleElement, circleEntry, run.eps, circleChainage, plusDistance, status, end);
  // A count that stops where a curve the command cannot follow goes on
  // gives a number too small: say where it starts and why.
  double startX = 0.0, startY = 0.0;
  std::string countNote;
  if (status == 0 && !run.road.index.foreignEnds.empty() &&
      countStartPoint(run.road, circleElement, circleX, circleY, run.footX, run.footY, startX,
                      startY)) {
    countNote = countedFromForeignMessage(run.road, startX, startY, run.eps);
  }
  // A circle on the foot's own element is a copy of the road element.
  if (circleElement.id != run.roadElement.id) releaseRoadElement(circleElement);
  if (status != 0)
    return askGoBack(run, text::kCircleBeyondCorner);  // beyond a break of the polyline
  if (!countNote.empty()) showCaution(countNote.c_str());

  // How the number is counted, when the road does not simply end behind
  // the circle: in the transcript, and in the dialog.
  char counted[96] = "";
  if (end.passedFork) {
    acutPrintf(text::kCountedThroughFork, end.forkX, end.forkY);
    std::snprintf(counted, sizeof counted, text::kCountedTileFork, end.forkX, end.forkY);
  }
  if (end.kind == ChainageEnd::kClosed) {
    acutPrintf(text::kCountedRoundRing);
    std::snprintf(counted, sizeof counted, "%s", text::kCountedTileRing);
  } else if (end.kind == ChainageEnd::kStopped) {
    acutPrintf(text::kCountedFrom, end.x, end.y);
    std::snprintf(counted, sizeof counted, text::kCountedTileFrom, end.x, end.y);
  }

  LabelDialogValues values;
  values.counted = counted;
  values.digits = run.digits;
  values.savedDigits = run.savedDigits;
  values.stationNumber = stationNumberFor(circleChainage, run.scale);
  values.scale = run.scale;
  values.savedScale = run.savedScale;
  values.plusDistance = plusDistance;
  runLabelDialog(values, status);
  run.savedDigits = values.savedDigits;
  run.savedScale = values.savedScale;
  if (status == 2) showCaution(text::kDialogNotShown);
  if (status != 0) return Step::kCircle;

  run.digits = values.digits;
  run.scale = values.scale;
  char stationText[20];
  std::snprintf(stationText, sizeof stationText, "%d", values.stationNumber);
  return placeLabel(run, stationText, plusDistance);
}

}  // namespace

int stationNumberFor(double circleChainage, double scale) {
  const double station =
      (circleChainage / scale + kStationLeadMillimetres) / kMillimetresPerStation;
  if (std::isnan(station)) return 0;
  if (station >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (station <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(station);
}

void stationLabelCommand(RoadCentre& road) {
  RunState run(road);
  std::string message;
  int status = 1;
  readLayerList(text::kLayerListPath, kRoadLayerKeyword, run.roadLayer, status, message);
  if (status != 0) {
    showCaution(message.c_str());
    return;
  }
  collectRoadCentre(road, run.roadLayer.c_str());

  Settings settings;
  readSettings(text::kSettingsPath, settings, status);
  warnAboutSettings(text::kSettingsPath, settings);
  run.digits = run.savedDigits = settings.digits;
  run.scale = run.savedScale = settings.scale;
  run.eps = settings.eps;
  // The label's metres are drawing units / (1000 * SCALE): so are the
  // chord rule's.
  setRoadUnitsPerMetre(road, 1000.0 * run.scale);
  ensureStationLayer();

  Step step = Step::kLeader;
  while (step != Step::kEnd) {
    switch (step) {
      case Step::kLeader:
        step = pickLeader(run);
        break;
      case Step::kRoadCentre:
        step = pickRoadAndFoot(run);
        break;
      case Step::kCircle:
        step = labelFromCircle(run);
        break;
      case Step::kEnd:
        break;
    }
  }

  // Only what Save stored goes back; the read copies stay as read so that
  // an unchanged file is not rewritten.
  settings.digits = run.savedDigits;
  settings.scale = run.savedScale;
  writeSettings(text::kSettingsPath, settings, status);
  if (status != 0) showSettingsNotWritten(text::kSettingsPath);
}

}  // namespace tav

#include "command/road_distance_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "command/layer_list.h"
#include "command/picking.h"
#include "command/road_distance_texts.h"
#include "command/settings_file.h"
#include "command/texts.h"
#include "hostapi/host.h"
#include "roadcentre/chord_joints.h"
#include "roadcentre/element_measures.h"
#include "roadcentre/road_centre.h"
#include "roadcentre/road_centre_state.h"
#include "station/chainage.h"
#include "station/leader_foot.h"
#include "station/station_circle.h"

namespace tav {
namespace {

constexpr char kRoadLayerKeyword[] = "CL";

void showCaution(const char* message) { MessageBoxA(nullptr, message, text::kCaution, MB_OK); }

// A point on the road: the nearest foot of the picked point on the smooth
// road through the picked element, and the element that carries it.
struct RoadPoint {
  double x = 0.0, y = 0.0;
  RoadElement element;
};

// status 0: `point` holds the foot (its element open, the caller's to
// drop). 1: nothing picked (Esc, Enter). 2: refused, the message shown.
int pickRoadPoint(RoadCentre& road, const char* prompt, const std::string& roadLayer, double tol,
                  RoadPoint& point) {
  RoadElement picked;
  ads_point pickedPoint = {0.0, 0.0, 0.0};
  int status = 1;
  std::string refusal;
  pickRoadCentre(prompt, roadLayer.c_str(), picked, pickedPoint, status, &refusal);
  if (status == 1) return 1;
  if (status == 2) showCaution(refusal.empty() ? text::kNotRoadCentre : refusal.c_str());
  if (status == 3) showCaution(refusal.empty() ? text::kKindNotAllowed : refusal.c_str());
  if (status != 0) return 2;
  RoadElement footElement;
  findLeaderFoot(road, pickedPoint[0], pickedPoint[1], picked, tol, point.x, point.y, footElement,
                 status);
  if (status != 0) {
    releaseRoadElement(picked);
    showCaution(text::kNoPerpendicular);
    return 2;
  }
  if (footElement.id != picked.id) releaseRoadElement(picked);
  point.element = footElement;
  return 0;
}

// The walk from `from`'s element to `to`, the length along it, and whether
// the way on beyond `to` came round a ring (as TAV's chainage finds it).
bool walkBetween(RoadCentre& road, double fromX, double fromY, const RoadElement& from, double toX,
                 double toY, double tol, double& length, bool& cameRound) {
  RoadElement toElement;
  int side = 0;
  int entry = 1;
  int status = 1;
  checkStationCircle(road, toX, toY, from, tol, toElement, side, entry, status);
  if (status != 0) return false;
  double beyond = 0.0;
  double between = 0.0;
  ChainageEnd ended;
  computeChainage(road, fromX, fromY, from, side, toX, toY, toElement, entry, tol, beyond, between,
                  status, ended);
  if (toElement.id != from.id) releaseRoadElement(toElement);
  if (status != 0) return false;
  length = between;
  cameRound = ended.kind == ChainageEnd::kClosed;
  return true;
}

// The metres with the labels' decimals (3 when the setting is out of range).
std::string formatted(double value, int digits) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", digits >= 0 && digits <= 19 ? digits : 3, value);
  return buffer;
}

}  // namespace

bool distanceAlongRoad(RoadCentre& road, double ax, double ay, const RoadElement& a, double bx,
                       double by, const RoadElement& b, double tol, RoadDistance& distance) {
  distance = RoadDistance();
  double length = 0.0;
  bool cameRound = false;
  // Where the road forks at a's foot, b may lie down a branch that a's
  // element does not continue into; from b's side the walk finds a.
  if (!walkBetween(road, ax, ay, a, bx, by, tol, length, cameRound) &&
      !walkBetween(road, bx, by, b, ax, ay, tol, length, cameRound)) {
    return false;
  }
  distance.length = length;
  if (!cameRound) return true;
  // The walk found one way round, not always the nearer one. A closed
  // polyline is a ring of its own; elsewhere both points must lie on one
  // ring, or a loop at the end of a road would pass for one.
  double round = 0.0;
  if (a.id == b.id && a.kind == kPolyline && a.polyline != nullptr && a.polyline->isClosed()) {
    elementLength(a, 1, true, 0, tol, round);
  } else {
    double roundFromB = 0.0;
    if (!roadRingLength(road, a, tol, round) || !roadRingLength(road, b, tol, roundFromB) ||
        std::fabs(round - roundFromB) > tol) {
      return true;
    }
  }
  distance.ring = true;
  distance.length = std::max(0.0, std::min(length, round - length));
  distance.otherWay = std::max(0.0, round - distance.length);
  return true;
}

void roadDistanceCommand(RoadCentre& road) {
  std::string roadLayer;
  std::string message;
  int status = 1;
  readLayerList(text::kLayerListPath, kRoadLayerKeyword, roadLayer, status, message);
  if (status != 0) {
    showCaution(message.c_str());
    return;
  }
  collectRoadCentre(road, roadLayer.c_str());
  Settings settings;
  readSettings(text::kSettingsPath, settings, status);
  setRoadUnitsPerMetre(road, 1000.0 * settings.scale);

  RoadPoint first;
  int picked = 2;
  while ((picked = pickRoadPoint(road, text::kDistanceFirstPrompt, roadLayer, settings.eps,
                                 first)) == 2) {
  }
  if (picked != 0) return;
  RoadPoint second;
  while ((picked = pickRoadPoint(road, text::kDistanceSecondPrompt, roadLayer, settings.eps,
                                 second)) == 2) {
  }
  if (picked == 0) {
    RoadDistance distance;
    if (distanceAlongRoad(road, first.x, first.y, first.element, second.x, second.y, second.element,
                          settings.eps, distance)) {
      const auto inMetres = [&](double units) {
        return formatted(units / settings.scale * 0.001, settings.digits);
      };
      acutPrintf(text::kDistanceAlongRoad, inMetres(distance.length).c_str(),
                 formatted(distance.length, 3).c_str());
      if (distance.ring) acutPrintf(text::kDistanceOnRing, inMetres(distance.otherWay).c_str());
    } else {
      showCaution(text::kDistanceNotOneRoad);
    }
    releaseRoadElement(second.element);
  }
  releaseRoadElement(first.element);
}

}  // namespace tav

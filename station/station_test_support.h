// Test support for the station tests (not part of the module): one label's
// measurement run the way the command runs it, with its ownership rules.
#pragma once

#include "hostapi/host.h"
#include "roadcentre/road_element.h"
#include "station/chainage.h"

namespace tav {
struct RoadCentre;
}  // namespace tav

namespace tav::stationtest {

struct LabelMeasure {
  int footStatus = -1;
  int circleStatus = -1;
  int chainageStatus = -1;
  double footX = 0.0, footY = 0.0;
  AcDbObjectId footElementId;
  int footSegment = -1;
  AcDbObjectId circleElementId;
  int circleSegment = -1;
  int circleSide = 99, circleEntry = 99;
  int visitedAfterCheck = -1;
  double plusDistance = -1.0, circleChainage = -1.0;
  ChainageEnd chainageEnd;
};

// Picks `picked`, finds the foot of the leader midpoint, checks the circle
// and computes the chainage in `centre` (collected), stopping at the first failure. Drops every
// element the way the command does: the picked element when the foot lies
// on another, circleElement when it is not the foot's, the foot's at the end.
LabelMeasure measureLabel(RoadCentre& centre, AcDbObjectId picked, double leaderX, double leaderY,
                          double circleX, double circleY, double tol, double leaderDx = 0.0,
                          double leaderDy = 0.0);

}  // namespace tav::stationtest

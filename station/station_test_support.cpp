/*
 * Runs foot search, circle check and chainage in turn on one shared road state, for tests to
 * compare each stage's result. The chainage relies on the visited list the circle check leaves in
 * `centre`, so no other walk may come between them. A stage not reached keeps its status of -1.
 */
#include "station/station_test_support.h"

#include "roadcentre/chain_search.h"
#include "roadcentre/road_test_support.h"
#include "station/chainage.h"
#include "station/leader_foot.h"
#include "station/station_circle.h"

namespace tav::stationtest {

LabelMeasure measureLabel(RoadCentre& centre, AcDbObjectId picked, double leaderX, double leaderY,
                          double circleX, double circleY, double tol, double leaderDx,
                          double leaderDy) {
  LabelMeasure m;
  RoadElement roadElement = roadtest::openElement(picked);
  RoadElement foot;
  findLeaderFootAlong(centre, leaderX, leaderY, leaderDx, leaderDy, roadElement, tol, m.footX,
                      m.footY, foot, m.footStatus);
  if (m.footStatus != 0) {
    releaseRoadElement(roadElement);
    return m;
  }
  // From here roadElement stands for the foot's element, so one release at each later exit covers
  // both cases.
  if (foot.id != roadElement.id) releaseRoadElement(roadElement);
  roadElement = foot;
  m.footElementId = foot.id;
  m.footSegment = foot.segment;

  RoadElement circle;
  checkStationCircle(centre, circleX, circleY, roadElement, tol, circle, m.circleSide,
                     m.circleEntry, m.circleStatus);
  if (m.circleStatus != 0) {
    releaseRoadElement(roadElement);
    return m;
  }
  m.circleElementId = circle.id;
  m.circleSegment = circle.segment;
  m.visitedAfterCheck = visitedCount(centre.visited);
  computeChainage(centre, m.footX, m.footY, roadElement, m.circleSide, circleX, circleY, circle,
                  m.circleEntry, tol, m.circleChainage, m.plusDistance, m.chainageStatus,
                  m.chainageEnd);
  // Equal ids mean circle is a copy sharing roadElement's open geometry; releasing both would drop
  // it twice.
  if (circle.id != roadElement.id) releaseRoadElement(circle);
  releaseRoadElement(roadElement);
  return m;
}

}  // namespace tav::stationtest

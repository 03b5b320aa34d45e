// Why TAV refuses a road centre or a station circle, in words the user can
// act on: how far the circle lies from the road and the tolerance in force,
// a layer that differs from the road-centre layer only in letter case, the
// kind of a picked element the command does not take. Each gives the whole
// one-line message (code page 932) shown in place of the plain one.
#pragma once

#include <string>

#include "hostapi/host.h"
#include "roadcentre/road_element.h"

namespace tav {

struct RoadCentre;

// The shortest distance from (px, py) to the road centre reachable smoothly
// from `start` (the walk of the circle check, in both directions, each
// element as a whole). `start` stays the caller's.
double distanceToRoad(RoadCentre& road, double px, double py, const RoadElement& start, double tol);

// The circle check failed: its distance from the road with the EPS in force
// and the settings file that sets it; or, when the centre lies on the road
// within EPS, that the road between the foot and the circle does not join
// smoothly.
std::string circleOffRoadMessage(RoadCentre& road, double cx, double cy, const RoadElement& start,
                                 double eps, const char* settingsPath);

// Whether two layer names (code page 932) differ, but only in the letter
// case of their ASCII letters; a double-byte character's bytes are never
// folded.
bool layersDifferOnlyInCase(const char* a, const char* b);

// What the road-centre pick refuses, said of the entity (open for read):
// its kind (as the file names it, or a 3D or fitted polyline, or one out of
// plan). Empty when it has nothing to add.
std::string refusedKindName(const AcDbEntity* entity);

// The messages of a refused road-centre pick that say why: the entity's
// layer differs from the road-centre layer (named in the layer list at
// `layerListPath`) only in letter case; the entity's kind. Empty when there
// is nothing to add to the plain message.
std::string layerCaseMessage(const char* entityLayer, const char* roadLayer,
                             const char* layerListPath);
std::string kindNotAllowedMessage(const AcDbEntity* entity);

// Where the walk that counted the station number stopped, read from the
// visited list right after computeChainage measured the road beyond the
// circle: the free end of the last element counted; when that is the
// circle's own element, its end nearer the circle than the foot. False when
// it cannot be told.
bool countStartPoint(const RoadCentre& road, const RoadElement& circleElement, double circleX,
                     double circleY, double footX, double footY, double& x, double& y);

// The message for a count that starts where a curve the command does not
// take ends (within tol; the ends the road-centre collection found); empty
// when none does.
std::string countedFromForeignMessage(const RoadCentre& road, double x, double y, double tol);

}  // namespace tav

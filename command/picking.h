// The three picks of a label (the leader segment, the road centre, the
// station circle) and the selection step they share. Each turns the user's
// selection into plain values and a status; no pick shows a message.
//
// Ownership: every entity a pick opens is closed before it returns, except
// the polyline of a successful pickRoadCentre, which the returned element
// holds until the caller drops it (releaseRoadElement).
#pragma once

#include <string>

#include "hostapi/host.h"
#include "roadcentre/road_element.h"

namespace tav {

// Asks for an entity with `prompt` and opens it for read (erased ones are
// not opened). status 0: `entity` is open and `picked` holds the picked
// point. status 1: nothing selected (Esc, Enter, a click on nothing) or the
// entity cannot be opened; nothing is open and `entity` is not written.
void selectEntity(const char* prompt, AcDbEntity*& entity, ads_point picked, int& status);

// The leader: a line, or the straight segment of a lightweight polyline
// nearest the picked point. status 0: (x1, y1)-(x2, y2) is the segment in
// its drawn direction. status 1: nothing selected. status 3: anything else
// (an arc, a circle, a text, a heavy polyline, an arc segment); the four
// outputs are written only on 0.
void pickLeaderSegment(const char* prompt, double eps, double& x1, double& y1, double& x2,
                       double& y2, int& status);

// The road centre: element.kind is set to kNone first. status 0: element's
// id, kind and the part of that kind are filled (segment is not written); a
// polyline stays open, held by the element. status 1: nothing selected.
// status 2: the entity's layer is not `roadLayer` (byte for byte). status 3:
// on the layer but not a line, arc or lightweight polyline.
// `refusal`, when given, receives for status 2 and 3 the message that says
// why (a layer differing only in letter case, the kind of the element), or
// is left empty when the plain message says it all.
void pickRoadCentre(const char* prompt, const char* roadLayer, RoadElement& element,
                    ads_point picked, int& status, std::string* refusal = nullptr);

// The station circle: status 0 with its centre (z dropped); status 3 for
// anything else, a failed selection (Esc included) as well. A block
// reference that marks a station (station_mark.h) counts as its circle;
// `markStatus`, when given, says why a selected entity was not taken (a
// StationMarkStatus; kMarkNotCircle also for a failed selection).
void pickStationCircle(const char* prompt, double eps, double& cx, double& cy, int& status,
                       int* markStatus = nullptr);

}  // namespace tav

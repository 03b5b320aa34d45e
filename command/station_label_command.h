// The command TAV: one call is one run. A run reads the layer list and the
// settings, collects the road centre, makes sure the label layer exists and
// then labels one station after another (leader, road centre, station
// circle, dialog, text point) until the user presses Esc at the leader
// prompt; at its end the settings are written back when they changed.
//
// All state of a run lives in the run. The road element it stands on is held
// (a polyline open for read) from the road-centre pick until the run goes
// back to the leader or road-centre prompt; nothing is open when it returns.
#pragma once

namespace tav {

struct RoadCentre;

// Reports nothing to its caller: everything goes to the user through
// prompts and message boxes. `road` is the module's road-centre state: the
// run collects the road centre into it and walks it.
void stationLabelCommand(RoadCentre& road);

// The station number of a label: (chainage / scale + 1000) / 20000 truncated
// toward zero, chainage in drawing units and scale in drawing units per
// millimetre (stations lie 20 m apart, and a station circle up to 1 m short
// of the next station still counts as that one). Values beyond the range of
// int are clamped to it; a result that is not a number gives 0.
int stationNumberFor(double circleChainage, double scale);

}  // namespace tav

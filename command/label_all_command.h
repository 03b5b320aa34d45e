// The command TAVALL: labels every leader of one road at once, each label
// exactly as TAV writes it when the user picks that leader, the road
// element that carries its foot and the station circle behind the foot,
// accepts the dialog as it is proposed and clicks the leader's end away
// from the road.
//
// A run starts as TAV does (the layer list, the road-centre collection, the
// settings, the label layer), takes the leader layer from the layer list's
// HIKIDASHI line (or from a leader the user picks), then asks for one
// element of the road centre and for the station circle with the lowest
// number. The road's end behind that circle is where chainages start; the
// circle's layer is the layer of station circles. One walk along the smooth
// road finds the station circles on it; each leader's foot comes from the
// same foot search TAV makes. Leaders that already carry a label (a text on
// 測点 aligned at the leader's midpoint) are left alone. The run writes one
// transcript line per leader, a summary line and the report TAVALL.csv in
// the work folder, and at its end writes the settings back as TAV does.
//
// Nothing is held open when it returns.
#pragma once

namespace tav {

struct RoadCentre;

// Reports nothing to its caller: everything goes to the user through
// prompts, message boxes, transcript lines and the report file.
void labelAllCommand(RoadCentre& centre);

}  // namespace tav

// What the command leaves in the drawing: the layer "測点" that carries the
// labels, and each label, a single-line text in Model Space reading "No.",
// the station number, "+" and the distance in metres past the station (for
// instance No.12+3.456), lying along the leader the user picked.
#pragma once

#include <cstddef>

namespace tav {

// Makes sure the working database has a layer named exactly "測点" (byte for
// byte). A missing one is added with its name and "not off" as its only
// settings; an existing one is left as it is, even when it is off.
void ensureStationLayer();

// Appends one label to Model Space of the working database, or nothing.
// The text sits at the foot Q of the perpendicular from the picked point P
// onto the leader line through M (the leader's middle) and F (its foot on
// the road centre), turned along that line so that it reads from left to
// right: rotation = arctan((M.y - Q.y) / (M.x - Q.x)), in [-pi/2, pi/2], with
// +pi/2 or -pi/2 when M lies straight above or below Q; when P projects onto
// M itself (Q within 0.00001 of M in x and y), the direction of the line
// through M and F is taken the same way. When M and F
// are too close to define a line, Q is F. The alignment point is M, the
// height 500.0, the layer "測点".
// The text is "No." + stationText + "+" + the distance plusDistance / scale
// * 0.001 (metres) with `digits` decimals (printf's "%.*f": a negative count
// acts as 6). stationText is taken up to 19 characters; a distance text
// longer than 19 characters is written with fewer decimals, and one that
// does not fit even without decimals gives no label.
// Nothing is added (and nothing said) when Model Space cannot be opened.
// The text writeStationLabel writes for these values, into `label` (size
// bytes, terminated); false (and an empty text) when no label would be
// written. For the dialog's preview.
bool stationLabelText(const char* stationText, double plusDistance, int digits, double scale,
                      char* label, std::size_t size);

void writeStationLabel(double px, double py, double mx, double my, double fx, double fy,
                       const char* stationText, double plusDistance, int digits, double scale);

// The point F that, with the leader's middle M, gives the line a label lies
// along: the leader's foot on the road centre; but when M lies on the road
// centre itself (the foot within tol of M: a tick drawn across the road),
// M and the foot define no line, and the leader's own direction does
// (M + (leaderDx, leaderDy), the leader from end to end). For TAV and
// TAVALL alike.
void labelLinePoint(double mx, double my, double footX, double footY, double leaderDx,
                    double leaderDy, double tol, double& fx, double& fy);

// A label as writeStationLabel makes it, before it goes into the drawing.
struct StationLabel {
  char text[50] = {0};                // code page 932 (here plain ASCII)
  double x = 0.0, y = 0.0;            // position Q
  double alignX = 0.0, alignY = 0.0;  // alignment point M
  double rotation = 0.0;              // radians
};

// The label writeStationLabel would write with these values: false when its
// distance does not fit (nothing would be written).
bool composeStationLabel(double px, double py, double mx, double my, double fx, double fy,
                         const char* stationText, double plusDistance, int digits, double scale,
                         StationLabel& label);

// Appends a composed label to Model Space; nothing when Model Space cannot
// be opened.
void appendStationLabel(const StationLabel& label);

}  // namespace tav

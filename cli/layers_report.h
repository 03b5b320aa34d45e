// `tav --layers DRAWING.dxf`: what a drawing's layers hold, to find the
// road-centre layer for the layer list. Counts the model-space lines, arcs,
// lightweight polylines, circles and texts of every layer, and guesses the
// road-centre layer as the one whose lines, arcs and polylines pass through
// the most circle centres (station circles sit on the road centre), and the
// station-circle layer as the one holding most of those circles.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

class AcDbDatabase;

namespace tav::cli {

struct LayerCounts {
  std::string nameCp932;
  std::string nameUtf8;
  int lines = 0;
  int arcs = 0;
  int polylines = 0;  // lightweight polylines
  int circles = 0;
  int texts = 0;
};

struct LayerSurvey {
  std::vector<LayerCounts> layers;  // the layer table's order, then layers only entities name
  int roadCentre = -1;              // index into layers, -1 when no layer stands out
  int stationCircles = -1;          // likewise
  int circlesOnRoad = 0;  // circle centres found on the road-centre layer (of those tried)
  int circlesTried = 0;
};

// Reads the drawing through the database's interface; every open is closed.
LayerSurvey surveyLayers(AcDbDatabase& database);

// The listing printed by --layers: a table, the marks, and the ready line
// of the layer list with the command that makes the work folder.
void printLayerSurvey(const LayerSurvey& survey, const std::string& drawingUtf8, std::ostream& out);

// The text quoted for a POSIX shell, for commands the user may copy.
std::string shellQuoted(const std::string& text);

}  // namespace tav::cli

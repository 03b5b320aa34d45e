// The host's own view of a drawing for showing it: every Model Space entity
// with plan geometry as a plain record in world plan coordinates (mirrored
// entities already in plan, as the database reports them), its colour
// resolved, and whether the session added it. The browser page draws these
// records (host/web sends them as JSON) and the SVG picture is written from
// them; neither reads the database. Texts and names are UTF-8.
//
// Reading the database: the functions read objects as the host (no opens),
// so they must run where nothing else uses the database at the same time
// (the command thread, or under the lock the command thread holds).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class AcDbDatabase;
class AcDbObjectId;

namespace host::picture {

struct PlanLayer {
  std::string name;
  int colour = 7;  // colour index 1..255
  bool off = false;
  bool added = false;
};

enum class ShapeKind { kLine, kArc, kCircle, kPolyline, kText, kPoint };

struct PlanShape {
  ShapeKind kind = ShapeKind::kLine;
  std::string handle;  // hexadecimal, as in the file
  int layer = 0;       // index into PlanView::layers
  int colour = 7;      // colour index 1..255: by layer and by block resolved
  bool added = false;  // written by the session, not loaded from the file
  // kLine: x1 y1 x2 y2. kCircle: cx cy r. kArc: cx cy r start end (radians,
  // counter-clockwise from start to end). kPolyline: x y bulge per vertex.
  // kText and kPoint: x y.
  std::vector<double> numbers;
  // kPolyline: vertex indices where a new path starts after the first (a
  // kept entity of another kind may have several paths); closed joins the
  // last vertex of the (single) path back to its first.
  std::vector<std::size_t> pathStarts;
  bool closed = false;
  // kText.
  std::string text;
  double height = 0.0;
  double rotation = 0.0;  // radians
  int horizontal = 0;     // AcDb::TextHorzMode
  int vertical = 0;       // AcDb::TextVertMode
  double alignX = 0.0, alignY = 0.0;
};

struct Bounds {
  double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
  bool empty = true;
  void add(double x, double y);
  void add(const Bounds& other);
};

struct PlanView {
  std::vector<PlanLayer> layers;  // the layer table in order, then names used but not defined
  std::vector<PlanShape> shapes;  // Model Space order
};

// The drawing's view. With firstEntity > 0 only the Model Space entities
// from that index on (those added since an earlier view), and only those
// before endEntity; layers are always all of them.
PlanView planView(const AcDbDatabase& database, std::size_t firstEntity = 0,
                  std::size_t endEntity = static_cast<std::size_t>(-1));

// The view of these Model Space entities only (erased ones left out), in
// that order; layers are all of them.
PlanView planView(const AcDbDatabase& database, const std::vector<AcDbObjectId>& entities);
// How many entities Model Space holds (erased ones included), for the next
// planView(database, count) to return only what was added after.
std::size_t modelSpaceEntityCount(const AcDbDatabase& database);

// The shape's extent in plan; a text's box is estimated as the hit-test
// does (0.8 heights per half-width character).
Bounds shapeBounds(const PlanShape& shape);

// Where a text's base line runs: from (x, y) at `rotation`, `width` long,
// its capitals `height` high (the estimate above). ALIGNED and FIT texts
// run from their insertion point to their alignment point whatever their
// rotation: ALIGNED scales its height with the length, FIT stretches only
// its characters (`fitted`: the text is to be stretched to `width`).
struct TextLine {
  double x = 0.0, y = 0.0, rotation = 0.0, height = 0.0, width = 0.0;
  bool fitted = false;
};
TextLine textLine(const PlanShape& shape);
Bounds viewBounds(const PlanView& view);

// A colour index as "#rrggbb", on a dark background (7 is white) or a light
// one (7 is black).
std::string colourHex(int colourIndex, bool lightBackground);

}  // namespace host::picture

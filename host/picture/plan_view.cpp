/*
 * Turns the entities of a drawing into a flat plan view of layers and shapes, and measures it.
 * planView first copies the layer table, then has each entity described as a kind with a list of
 * numbers, and gives it a layer index and a final colour. The order of those numbers is an
 * agreement between describe, which writes them, and shapeBounds and textLine, which read them
 * back. The bounds functions build boxes from shapes and leave out layers that are off; colourHex
 * turns a colour index into text for drawing.
 */
#include "host/picture/plan_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "host/database/database.h"
#include "host/database/entities.h"
#include "host/text/codepage.h"

namespace host::picture {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kByBlock = 0;
constexpr int kByLayer = 256;

// Layer names to view indices; names are matched exactly first, then without
// regard to ASCII letter case, as the layer table does.
class LayerIndex {
 public:
  explicit LayerIndex(std::vector<PlanLayer>& layers) : layers_(layers) {}
  void add(const std::string& cp932Name, PlanLayer layer) {
    // The index is the layer's place in the view, so it is taken before the push. The name list
    // grows in step with the view's layers. A repeated name keeps its first index.
    exact_.emplace(cp932Name, static_cast<int>(layers_.size()));
    names_.push_back(cp932Name);
    layers_.push_back(std::move(layer));
  }
  // Gives a valid index for whatever name is asked: a name not found is added as a new layer at
  // the end.
  int find(const std::string& cp932Name) {
    auto it = exact_.find(cp932Name);
    if (it != exact_.end()) return it->second;
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (text::equalsIgnoreAsciiCaseCp932(names_[i], cp932Name)) return static_cast<int>(i);
    }
    // An entity on a layer the table lacks: shown as the host would make it.
    PlanLayer made;
    made.name = text::cp932ToUtf8(cp932Name);
    add(cp932Name, made);
    return static_cast<int>(layers_.size()) - 1;
  }

 private:
  std::vector<PlanLayer>& layers_;
  std::map<std::string, int> exact_;
  std::vector<std::string> names_;
};

// Adds an arc running counterclockwise from start to end, in radians. From 270 to 90 degrees the
// sweep is 180: the point at 0 degrees lies 90 past the start and is added, the one at 180 lies
// 270 past it and is not.
void addArcBounds(Bounds& bounds, double cx, double cy, double r, double start, double end) {
  double sweep = std::fmod(end - start, 2 * kPi);
  // fmod keeps the sign of the difference, so an arc across angle 0 comes out negative and needs a
  // full turn added.
  if (sweep < 0) sweep += 2 * kPi;
  // Equal angles, or angles a whole turn apart, mean the full circle.
  if (sweep == 0.0) sweep = 2 * kPi;
  bounds.add(cx + r * std::cos(start), cy + r * std::sin(start));
  bounds.add(cx + r * std::cos(start + sweep), cy + r * std::sin(start + sweep));
  // The axis points the arc passes through.
  for (int quarter = 0; quarter < 4; ++quarter) {
    const double angle = quarter * kPi / 2;
    double from = std::fmod(angle - start, 2 * kPi);
    if (from < 0) from += 2 * kPi;
    if (from <= sweep) bounds.add(cx + r * std::cos(angle), cy + r * std::sin(angle));
  }
}

// Adds a polyline segment, straight or curved. From (0,0) to (2,0) with bulge 1 the sweep is 180
// degrees, the radius 1 and the centre (1,0); the arc runs below the chord, so the box reaches
// down to y = -1.
void addBulgeBounds(Bounds& bounds, double x1, double y1, double x2, double y2, double bulge) {
  bounds.add(x1, y1);
  bounds.add(x2, y2);
  // A straight segment is covered by its two ends. With both ends at one point the chord is 0, and
  // the divisions below would fail.
  if (bulge == 0.0 || (x1 == x2 && y1 == y2)) return;
  // The centre lies on the chord's normal; sweep = 4 atan(bulge).
  const double dx = x2 - x1, dy = y2 - y1;
  const double chord = std::hypot(dx, dy);
  const double sweep = 4 * std::atan(bulge);
  const double radius = chord / (2 * std::sin(std::fabs(sweep) / 2));
  // Beyond a half circle (bulge above 1) the tangent turns negative and moves the centre to the
  // chord's other side.
  const double offset = (chord / 2) / std::tan(sweep / 2);  // signed, toward the left
  const double cx = (x1 + x2) / 2 - dy / chord * offset;
  const double cy = (y1 + y2) / 2 + dx / chord * offset;
  double start = std::atan2(y1 - cy, x1 - cx);
  double end = std::atan2(y2 - cy, x2 - cx);
  // A negative bulge runs clockwise, while addArcBounds goes counterclockwise; from the other end
  // it is the same arc.
  if (sweep < 0) std::swap(start, end);
  addArcBounds(bounds, cx, cy, radius, start, end);
}

// The result is a real colour index as long as the layer's is: by-layer takes the layer's colour,
// by-block and values out of range become 7.
int resolveColour(int entityColour, int layerColour) {
  if (entityColour == kByLayer) return layerColour;
  if (entityColour == kByBlock || entityColour < 1 || entityColour > 255) return 7;
  return entityColour;
}

// A polyline takes three numbers per vertex; the bulge belongs to the segment that starts at this
// vertex. Readers find vertex i at 3 * i.
void addVertex(PlanShape& shape, double x, double y, double bulge) {
  shape.numbers.push_back(x);
  shape.numbers.push_back(y);
  shape.numbers.push_back(bulge);
}

// Fills the geometry of one entity; false when it has none to show.
bool describe(const AcDbEntity& entity, PlanShape& shape) {
  // isKindOf also accepts derived classes, so a class derived from another one tested here has to
  // be tested before it.
  if (entity.isKindOf(AcDbLine::desc())) {
    const auto& line = static_cast<const AcDbLine&>(entity);
    shape.kind = ShapeKind::kLine;
    shape.numbers = {line.startPoint().x, line.startPoint().y, line.endPoint().x,
                     line.endPoint().y};
  } else if (entity.isKindOf(AcDbArc::desc())) {
    const auto& arc = static_cast<const AcDbArc&>(entity);
    shape.kind = ShapeKind::kArc;
    shape.numbers = {arc.center().x, arc.center().y, arc.radius(), arc.startAngle(),
                     arc.endAngle()};
  } else if (entity.isKindOf(AcDbCircle::desc())) {
    const auto& circle = static_cast<const AcDbCircle&>(entity);
    shape.kind = ShapeKind::kCircle;
    shape.numbers = {circle.center().x, circle.center().y, circle.radius()};
  } else if (entity.isKindOf(AcDbPolyline::desc())) {
    const auto& polyline = static_cast<const AcDbPolyline&>(entity);
    shape.kind = ShapeKind::kPolyline;
    for (unsigned int i = 0; i < polyline.numVerts(); ++i) {
      AcGePoint2d point;
      double bulge = 0.0;
      polyline.getPointAt(i, point);
      polyline.getBulgeAt(i, bulge);
      addVertex(shape, point.x, point.y, bulge);
    }
    shape.closed = polyline.isClosed();
  } else if (entity.isKindOf(AcDbText::desc())) {
    const auto& text = static_cast<const AcDbText&>(entity);
    shape.kind = ShapeKind::kText;
    shape.numbers = {text.position().x, text.position().y};
    shape.text = text::cp932ToUtf8(text.textString());
    shape.height = text.height();
    shape.rotation = text.rotation();
    shape.horizontal = static_cast<int>(text.horizontalMode());
    // The modes are passed on as plain numbers; textLine compares the horizontal one with its own
    // constants.
    shape.vertical = static_cast<int>(text.verticalMode());
    shape.alignX = text.alignmentPoint().x;
    shape.alignY = text.alignmentPoint().y;
  } else if (entity.isKindOf(AcDb2dPolyline::desc())) {
    const auto& polyline = static_cast<const AcDb2dPolyline&>(entity);
    shape.kind = ShapeKind::kPolyline;
    for (const auto& vertex : polyline.vertices)
      addVertex(shape, vertex.point.x, vertex.point.y, vertex.bulge);
    shape.closed = polyline.closed;
  } else if (entity.isKindOf(AcDb3dPolyline::desc())) {
    const auto& polyline = static_cast<const AcDb3dPolyline&>(entity);
    shape.kind = ShapeKind::kPolyline;
    // The plan is seen from above, so the height of the vertices is dropped.
    for (const auto& vertex : polyline.vertices) addVertex(shape, vertex.x, vertex.y, 0.0);
    shape.closed = polyline.closed;
  } else if (entity.isKindOf(AcDbSpline::desc())) {
    const auto& spline = static_cast<const AcDbSpline&>(entity);
    shape.kind = ShapeKind::kPolyline;
    // The curve is shown by the points of its path, joined with straight segments.
    for (const AcGePoint2d& point : spline.path) addVertex(shape, point.x, point.y, 0.0);
  } else if (entity.isKindOf(AcDbBlockReference::desc())) {
    const auto& reference = static_cast<const AcDbBlockReference&>(entity);
    shape.kind = ShapeKind::kPoint;
    // A block reference is shown as its insertion point; the block's content is not followed.
    shape.numbers = {reference.position().x, reference.position().y};
  } else if (entity.isKindOf(AcDbGenericEntity::desc())) {
    const auto& generic = static_cast<const AcDbGenericEntity&>(entity);
    shape.kind = ShapeKind::kPolyline;
    for (const auto& path : generic.planPaths) {
      if (path.empty()) continue;
      // Several paths share one list, and pathStarts holds the vertex index at which the second
      // and later ones begin. With paths of 4 and 3 vertices the list has 12 numbers when the
      // second starts, so 4 is stored. Empty paths are skipped above so that no start is stored
      // twice.
      if (!shape.numbers.empty()) shape.pathStarts.push_back(shape.numbers.size() / 3);
      for (const auto& point : path) addVertex(shape, point.x, point.y, 0.0);
    }
  } else {
    return false;
  }
  if (shape.kind == ShapeKind::kPolyline && shape.numbers.empty()) return false;
  // One infinite or NaN coordinate would spoil the bounds of the whole view, so the entity is left
  // out.
  for (double number : shape.numbers) {
    if (!std::isfinite(number)) return false;
  }
  return true;
}

// The standard 256 colour indices: 1-9 named colours, 10-249 hues in steps
// of 15 degrees at five brightnesses, full and half saturation, 250-255 greys.
void colourRgb(int index, int rgb[3]) {
  // Row 0 is a filler that lets the index be used directly.
  static const int kNamed[10][3] = {{0, 0, 0},       {255, 0, 0},    {255, 255, 0}, {0, 255, 0},
                                    {0, 255, 255},   {0, 0, 255},    {255, 0, 255}, {255, 255, 255},
                                    {128, 128, 128}, {192, 192, 192}};
  static const int kGreys[6] = {51, 80, 105, 130, 190, 255};
  if (index >= 1 && index <= 9) {
    for (int k = 0; k < 3; ++k) rgb[k] = kNamed[index][k];
    return;
  }
  if (index >= 250 && index <= 255) {
    for (int k = 0; k < 3; ++k) rgb[k] = kGreys[index - 250];
    return;
  }
  if (index < 10 || index > 255) {
    for (int k = 0; k < 3; ++k) rgb[k] = 255;
    return;
  }
  // Five brightnesses; the odd indices are half saturated (their weakest
  // channel at about half the strongest).
  static const int kFull[5] = {255, 165, 127, 76, 38};
  static const int kHalf[5] = {127, 82, 63, 38, 19};
  // Index 30 gives step 20: level 0, high 255, low 0, group 2, hue 0.5. That is sextant 0 at
  // fraction 0.5, so rising is 127 and the colour (255, 127, 0). Index 11 gives step 1 with low
  // 127 and hue 0, so (255, 127, 127).
  const int step = index - 10;
  const int level = (step % 10) / 2;
  const int high = kFull[level];
  const int low = (step % 2) == 0 ? 0 : kHalf[level];
  const int group = step / 10;             // whole groups of ten
  const double hue = group * 15.0 / 60.0;  // sextants
  const int sextant = static_cast<int>(hue);
  const double fraction = hue - sextant;
  // In each sextant one channel stays high, one stays low and the third moves between them, up in
  // one sextant and down in the next.
  const int rising = low + static_cast<int>((high - low) * fraction);
  const int falling = low + static_cast<int>((high - low) * (1 - fraction));
  const int table[6][3] = {{high, rising, low},  {falling, high, low}, {low, high, rising},
                           {low, falling, high}, {rising, low, high},  {high, low, falling}};
  for (int k = 0; k < 3; ++k) rgb[k] = table[sextant % 6][k];
}

}  // namespace

void Bounds::add(double x, double y) {
  // The first point sets all four sides, so their values before that do not matter.
  if (empty) {
    minX = maxX = x;
    minY = maxY = y;
    empty = false;
    return;
  }
  minX = std::min(minX, x);
  maxX = std::max(maxX, x);
  minY = std::min(minY, y);
  maxY = std::max(maxY, y);
}

void Bounds::add(const Bounds& other) {
  // An empty box has no meaningful sides; adding them would stretch this one to a point nobody
  // drew.
  if (other.empty) return;
  // Two opposite corners are enough to take in the whole box.
  add(other.minX, other.minY);
  add(other.maxX, other.maxY);
}

// This is the length of the list that planView indexes, so a count taken now can serve as
// firstEntity later, to see what has been appended since.
std::size_t modelSpaceEntityCount(const AcDbDatabase& database) {
  HostAccess access;
  const AcDbObjectId modelSpace = database.modelSpaceId();
  if (modelSpace.isNull()) return 0;
  return static_cast<const AcDbBlockTableRecord*>(modelSpace.hostObject())->entityIds().size();
}

namespace {

// The layer table in order, into the view's layers.
void addLayers(const AcDbDatabase& database, LayerIndex& layers) {
  // Without a layer table the view starts with no layers, and LayerIndex makes them as the
  // entities name them.
  if (!database.layerTableId().isNull()) {
    const auto* table = static_cast<const AcDbLayerTable*>(database.layerTableId().hostObject());
    for (const AcDbObjectId& id : table->recordIds()) {
      const auto* record = static_cast<const AcDbLayerTableRecord*>(id.hostObject());
      // An entity still naming an erased layer gets a newly made one through LayerIndex::find.
      if (record->isErased()) continue;
      PlanLayer layer;
      layer.name = text::cp932ToUtf8(record->name());
      // Keeps the index within 1 to 255, so that resolveColour can hand it on as it is: 0 becomes
      // 1, 256 becomes 255.
      layer.colour = std::clamp(record->colorIndex(), 1, 255);
      layer.off = record->isOff();
      layer.added = !database.wasLoaded(id);
      // Indexed under the code page 932 name, because that is how entities name their layer; the
      // view itself shows the UTF-8 one.
      layers.add(record->name(), layer);
    }
  }
}

// The entity's shape at the end of the view, unless it is erased or has no
// plan geometry.
void addShape(const AcDbDatabase& database, const AcDbObjectId& id, LayerIndex& layers,
              PlanView& view) {
  const auto* entity = static_cast<const AcDbEntity*>(id.hostObject());
  if (entity == nullptr || entity->isErased()) return;
  PlanShape shape;
  // Done before the layer is looked up, so an entity that is not shown does not add a layer to the
  // view.
  if (!describe(*entity, shape)) return;
  shape.handle = id.handle().toString();
  // The lookup may append to view.layers, so it has to come before the colour is read from there.
  shape.layer = layers.find(entity->layer());
  shape.colour = resolveColour(entity->colorIndex(),
                               view.layers[static_cast<std::size_t>(shape.layer)].colour);
  shape.added = !database.wasLoaded(id);
  view.shapes.push_back(std::move(shape));
}

}  // namespace

// Shows the entities from firstEntity up to, but not including, endEntity. An end past the list is
// cut to its length; an empty range still gives the layers.
PlanView planView(const AcDbDatabase& database, std::size_t firstEntity, std::size_t endEntity) {
  HostAccess access;
  PlanView view;
  // Holds a reference to view.layers and fills it directly, so the indices it returns fit the
  // view.
  LayerIndex layers(view.layers);
  addLayers(database, layers);
  const AcDbObjectId modelSpace = database.modelSpaceId();
  if (modelSpace.isNull()) return view;
  const auto& ids = static_cast<const AcDbBlockTableRecord*>(modelSpace.hostObject())->entityIds();
  const std::size_t end = std::min(endEntity, ids.size());
  for (std::size_t i = firstEntity; i < end; ++i) addShape(database, ids[i], layers, view);
  return view;
}

// Shows the given entities in the order of the list; an id that occurs twice gives two shapes.
PlanView planView(const AcDbDatabase& database, const std::vector<AcDbObjectId>& entities) {
  HostAccess access;
  PlanView view;
  LayerIndex layers(view.layers);
  addLayers(database, layers);
  for (const AcDbObjectId& id : entities) addShape(database, id, layers, view);
  return view;
}

// Relies on the number order that describe writes for each kind; a shape made elsewhere has to
// hold as many numbers, as they are read without a check.
Bounds shapeBounds(const PlanShape& shape) {
  Bounds bounds;
  const std::vector<double>& n = shape.numbers;
  switch (shape.kind) {
    case ShapeKind::kLine:
      bounds.add(n[0], n[1]);
      bounds.add(n[2], n[3]);
      break;
    case ShapeKind::kCircle:
      bounds.add(n[0] - n[2], n[1] - n[2]);
      bounds.add(n[0] + n[2], n[1] + n[2]);
      break;
    case ShapeKind::kArc:
      addArcBounds(bounds, n[0], n[1], n[2], n[3], n[4]);
      break;
    case ShapeKind::kPolyline: {
      const std::size_t count = n.size() / 3;
      std::size_t nextStart = 0;
      for (std::size_t i = 0; i < count; ++i) {
        bounds.add(n[3 * i], n[3 * i + 1]);
        // A path ends at the last vertex or just before the next stored start. With 7 vertices and
        // pathStarts {4}, vertices 3 and 6 end a path, so no segment is measured from vertex 3 to
        // vertex 4.
        const bool lastOfPath = i + 1 == count || (nextStart < shape.pathStarts.size() &&
                                                   shape.pathStarts[nextStart] == i + 1);
        if (lastOfPath) {
          if (nextStart < shape.pathStarts.size() && shape.pathStarts[nextStart] == i + 1)
            ++nextStart;
          // The closing segment runs from the last vertex back to the first, with the last
          // vertex's bulge. A single vertex has nothing to close.
          if (shape.closed && i + 1 == count && count > 1) {
            addBulgeBounds(bounds, n[3 * i], n[3 * i + 1], n[0], n[1], n[3 * i + 2]);
          }
          continue;
        }
        addBulgeBounds(bounds, n[3 * i], n[3 * i + 1], n[3 * i + 3], n[3 * i + 4], n[3 * i + 2]);
      }
      break;
    }
    case ShapeKind::kText: {
      const TextLine line = textLine(shape);
      // Only ALIGNED and FIT texts are placed by their own line here; the
      // others keep the box from their insertion point.
      const double x = line.fitted ? line.x : n[0], y = line.fitted ? line.y : n[1];
      const double c = std::cos(line.rotation), s = std::sin(line.rotation);
      // The box before rotation, with the text's starting point as its lower left corner.
      const double corners[4][2] = {
          {0, 0}, {line.width, 0}, {line.width, line.height}, {0, line.height}};
      for (const auto& corner : corners) {
        // Rotates the corner about the starting point: at 90 degrees the corner (width, 0) lands
        // straight above it, at y + width.
        bounds.add(x + corner[0] * c - corner[1] * s, y + corner[0] * s + corner[1] * c);
      }
      break;
    }
    case ShapeKind::kPoint:
      bounds.add(n[0], n[1]);
      break;
  }
  return bounds;
}

TextLine textLine(const PlanShape& shape) {
  // The width is an estimate without a font: an ASCII character counts 1, another character 2, and
  // each unit is 0.8 of the height. Four ASCII letters of height 2.5 give 4 * 0.8 * 2.5 = 8.
  double halfWidths = 0.0;
  for (unsigned char c : shape.text) {
    if ((c & 0xC0) == 0x80) continue;  // continuation bytes
    halfWidths += c < 0x80 ? 1.0 : 2.0;
  }
  TextLine line;
  line.x = shape.numbers.size() >= 2 ? shape.numbers[0] : 0.0;
  line.y = shape.numbers.size() >= 2 ? shape.numbers[1] : 0.0;
  line.rotation = shape.rotation;
  line.height = shape.height;
  // The tenth of the height keeps an empty text from having no width, by which the aligned case
  // below divides.
  line.width = std::max(halfWidths * 0.8 * shape.height, shape.height * 0.1);
  constexpr int kAligned = 3, kFit = 5;
  if (shape.horizontal != kAligned && shape.horizontal != kFit) return line;
  const double dx = shape.alignX - line.x, dy = shape.alignY - line.y;
  const double length = std::hypot(dx, dy);
  // Written as a negation so that a NaN distance ends here too.
  if (!(length > 0.0)) return line;  // both points the same: as a left-aligned text
  line.rotation = std::atan2(dy, dx);
  // Scales the height with the width, so it needs the estimated width and must come before that is
  // replaced. With an estimate of 8 and points 12 apart, height 2.5 becomes 3.75; in the other
  // fitted mode it stays 2.5.
  if (shape.horizontal == kAligned) line.height *= length / line.width;
  line.width = length;
  line.fitted = true;
  return line;
}

// The box stays empty when there are no shapes or all of them are on layers that are off.
Bounds viewBounds(const PlanView& view) {
  Bounds bounds;
  for (const PlanShape& shape : view.shapes) {
    if (view.layers[static_cast<std::size_t>(shape.layer)].off) continue;
    bounds.add(shapeBounds(shape));
  }
  return bounds;
}

std::string colourHex(int colourIndex, bool lightBackground) {
  int rgb[3];
  // Colour 7 follows the background: black on a light one, white on a dark one.
  if (colourIndex == 7) {
    const int grey = lightBackground ? 0 : 255;
    rgb[0] = rgb[1] = rgb[2] = grey;
  } else {
    colourRgb(colourIndex, rgb);
  }
  // Room for "#", six digits and the terminating zero; the channels lie between 0 and 255, so two
  // digits each are enough.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return text;
}

}  // namespace host::picture

/*
 * Holds entity data behind open-for-read and open-for-write checks, and measures how far a plan
 * point lies from each kind of entity. pickNearestEntity walks Model Space and asks each live
 * entity for its pickDistance; those overrides reduce their shape to the segment and arc helpers
 * near the top, and a block reference asks its block's entities in turn. Layer names are shared
 * through one process-wide set, and generic classes through one map, each behind its own mutex.
 * Text setters that feed the undo log must do so before they assign. HostAccess marks the host's
 * own work, for which setLayer skips the layer table and texts record no change.
 */
#include "host/database/entities.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "host/database/undo.h"
#include "host/text/codepage.h"

// The second name is the parent class. Both heavy polyline classes carry the DXF name "POLYLINE",
// so that name alone does not tell a 2D one from a 3D one; the class does.
ACRX_DEFINE_MEMBERS(AcDbEntity, AcDbObject)
ACRX_DEFINE_MEMBERS(AcDbCurve, AcDbEntity)
ACRX_DEFINE_ENTITY_MEMBERS(AcDbLine, AcDbCurve, "LINE")
ACRX_DEFINE_ENTITY_MEMBERS(AcDbCircle, AcDbCurve, "CIRCLE")
ACRX_DEFINE_ENTITY_MEMBERS(AcDbArc, AcDbCurve, "ARC")
ACRX_DEFINE_ENTITY_MEMBERS(AcDbPolyline, AcDbCurve, "LWPOLYLINE")
ACRX_DEFINE_ENTITY_MEMBERS(AcDbText, AcDbEntity, "TEXT")
ACRX_DEFINE_ENTITY_MEMBERS(AcDb2dPolyline, AcDbCurve, "POLYLINE")
ACRX_DEFINE_ENTITY_MEMBERS(AcDb3dPolyline, AcDbCurve, "POLYLINE")
ACRX_DEFINE_ENTITY_MEMBERS(AcDbBlockReference, AcDbEntity, "INSERT")
ACRX_DEFINE_ENTITY_MEMBERS(AcDbSpline, AcDbCurve, "SPLINE")
ACRX_DEFINE_MEMBERS(AcDbGenericEntity, AcDbEntity)

// A generic entity's class is one per DXF type name, derived from
// AcDbGenericEntity's, made when first asked for and kept for the run.
AcRxClass* AcDbGenericEntity::isA() const {
  // Once a class has been found it is read here without the lock. The acquire pairs with the
  // release store below, so a thread that sees the pointer also sees a fully built Entry. The
  // answer sticks: changing typeName after the first call does not change the class.
  const AcRxClass* known = class_.load(std::memory_order_acquire);
  if (known != nullptr) return const_cast<AcRxClass*>(known);
  struct Entry {
    explicit Entry(const std::string& type)
        : dxfName(type), cls("AcDbGenericEntity", desc(), dxfName.c_str()) {}
    // Must stay declared before cls: members are built in declaration order, and cls is given this
    // string's c_str().
    std::string dxfName;
    AcRxClass cls;
  };
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<Entry>> classes;
  const std::lock_guard<std::mutex> lock(mutex);
  // A new type name gets a null slot here, which the next line fills; a later entity with the same
  // name finds the entry and shares its class. Entries are not removed, so the pointers cached in
  // entities stay good.
  std::unique_ptr<Entry>& entry = classes[typeName];
  if (entry == nullptr) entry = std::make_unique<Entry>(typeName);
  class_.store(&entry->cls, std::memory_order_release);
  return &entry->cls;
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// Projects the point onto the line through a and b as a fraction t of the way, then clamps t to
// the segment. For (0,0)-(10,0), the point (5,3) gives t = 0.5 and distance 3; the point (13,4)
// gives 1.3, clamped to 1, and distance 5 from the end.
double distanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax;
  const double dy = by - ay;
  const double lengthSquared = dx * dx + dy * dy;
  // A segment of no length keeps t at 0, which avoids dividing by zero and yields the distance to
  // a. Callers below rely on this for single points.
  double t = 0.0;
  if (lengthSquared > 0.0)
    t = std::clamp(((px - ax) * dx + (py - ay) * dy) / lengthSquared, 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Distance to a counter-clockwise arc from startAngle to endAngle.
double distanceToArc(double px, double py, double cx, double cy, double radius, double startAngle,
                     double endAngle) {
  const double twoPi = 2.0 * kPi;
  // Brings an angle into one turn from 0. fmod keeps the sign of its argument, hence the added
  // turn for negatives.
  auto wrap = [twoPi](double angle) {
    angle = std::fmod(angle, twoPi);
    return angle < 0.0 ? angle + twoPi : angle;
  };
  // Both angles are measured from startAngle, so an arc across the zero direction needs no special
  // case. From 350 to 10 degrees the sweep is -340, wrapped to 20; a point at 0 degrees lies 10
  // along and so faces the arc.
  const double sweep = wrap(endAngle - startAngle);
  const double along = wrap(std::atan2(py - cy, px - cx) - startAngle);
  // Start and end angles that wrap to the same direction, such as 0 and a full turn, count as a
  // whole circle. A point within the sweep is measured radially to the rim.
  if (sweep == 0.0 || along <= sweep) return std::fabs(std::hypot(px - cx, py - cy) - radius);
  // Beyond the sweep the nearest point of the arc is one of its two ends.
  const double sx = cx + radius * std::cos(startAngle), sy = cy + radius * std::sin(startAngle);
  const double ex = cx + radius * std::cos(endAngle), ey = cy + radius * std::sin(endAngle);
  return std::min(std::hypot(px - sx, py - sy), std::hypot(px - ex, py - ey));
}

// Distance to a bulged segment from a to b.
double distanceToBulgedSegment(double px, double py, const AcGePoint2d& a, const AcGePoint2d& b,
                               double bulge) {
  // Neither a zero bulge nor coinciding ends define a circle, so these go to the straight case
  // before fromBulge is called.
  if (bulge == 0.0 || a == b) return distanceToSegment(px, py, a.x, a.y, b.x, b.y);
  const AcGeCircArc2d arc = AcGeCircArc2d::fromBulge(a, b, bulge);
  double start = arc.startAng();
  double end = arc.endAng();
  // distanceToArc sweeps counter-clockwise only. A clockwise arc covers the same points when run
  // from its end to its start.
  if (arc.isClockWise()) std::swap(start, end);
  return distanceToArc(px, py, arc.center().x, arc.center().y, arc.radius(), start, end);
}

// Answers true when it cannot tell, with no database or a layer table that will not open, so
// setLayer refuses a name only after the table was read and lacked it.
bool layerExists(AcDbDatabase* database, const char* name) {
  if (database == nullptr) return true;
  HostAccess access;
  AcDbObject* object = nullptr;
  if (acdbOpenObject(object, database->layerTableId(), AcDb::kForRead) != Acad::eOk) return true;
  const bool found = static_cast<AcDbSymbolTable*>(object)->has(name);
  // The table was opened above and has to be closed again before returning; the answer is taken
  // while it is still open.
  object->close();
  return found;
}

}  // namespace

// ---------------------------------------------------------------- entity

const char* internedLayerName(std::string_view name) {
  // Never destroyed: entities of static or late-destroyed databases may
  // still name their layer while the program ends.
  static std::mutex* mutex = new std::mutex;
  static auto* names = new std::unordered_set<std::string>;
  const std::lock_guard<std::mutex> lock(*mutex);
  // A name already present is not added again; emplace returns the existing element. The set never
  // moves its strings when it grows, and nothing erases them, so the pointer stays good and equal
  // names can be compared by pointer.
  return names->emplace(name).first->c_str();
}

namespace {
// Asked once: every entity starts on layer "0", and the loader makes them
// on many threads at once.
const char* layerZero() {
  static const char* const zero = internedLayerName("0");
  return zero;
}
}  // namespace

// layer_ has no initializer in the class, so it must be set here for layer() to return a name from
// the start.
AcDbEntity::AcDbEntity() : layer_(layerZero()) {}

const char* AcDbEntity::layer() const {
  assertReadEnabled();
  return layer_;
}

// A refused name leaves the old layer in place: eInvalidInput for null or empty, eKeyNotFound for
// a layer the table lacks. doSubents has no effect here.
Acad::ErrorStatus AcDbEntity::setLayer(const char* name, bool /*doSubents*/) {
  assertWriteEnabled();
  if (name == nullptr || *name == '\0') return Acad::eInvalidInput;
  if (!HostAccess::active()) {
    AcDbDatabase* database = this->database();
    // An entity not yet in a database is checked against the working one, the likely place for it
    // to be added.
    if (database == nullptr) database = acdbHostApplicationServices()->workingDatabase();
    if (!layerExists(database, name)) return Acad::eKeyNotFound;
  }
  // Keeps the shared copy, so the caller's buffer need not outlive the call.
  layer_ = internedLayerName(name);
  return Acad::eOk;
}

int AcDbEntity::colorIndex() const {
  assertReadEnabled();
  return color_;
}

void AcDbEntity::setColorIndex(int index) {
  assertWriteEnabled();
  color_ = index;
}

// Having no distance differs from being far away: pickNearestEntity passes over such an entity
// whatever the radius.
std::optional<double> AcDbEntity::pickDistance(double, double) const { return std::nullopt; }

// ---------------------------------------------------------------- line

AcGePoint3d AcDbLine::startPoint() const {
  assertReadEnabled();
  return start_;
}
AcGePoint3d AcDbLine::endPoint() const {
  assertReadEnabled();
  return end_;
}
Acad::ErrorStatus AcDbLine::setStartPoint(const AcGePoint3d& point) {
  assertWriteEnabled();
  start_ = point;
  return Acad::eOk;
}
Acad::ErrorStatus AcDbLine::setEndPoint(const AcGePoint3d& point) {
  assertWriteEnabled();
  end_ = point;
  return Acad::eOk;
}
// Heights are ignored, so a vertical line is picked as a point. Like the other simple overrides,
// this reads its fields without an open check, since picking is the host's work.
std::optional<double> AcDbLine::pickDistance(double x, double y) const {
  return distanceToSegment(x, y, start_.x, start_.y, end_.x, end_.y);
}

// ---------------------------------------------------------------- circle

AcGePoint3d AcDbCircle::center() const {
  assertReadEnabled();
  return center_;
}
double AcDbCircle::radius() const {
  assertReadEnabled();
  return radius_;
}
Acad::ErrorStatus AcDbCircle::setCenter(const AcGePoint3d& center) {
  assertWriteEnabled();
  center_ = center;
  return Acad::eOk;
}
Acad::ErrorStatus AcDbCircle::setRadius(double radius) {
  assertWriteEnabled();
  radius_ = radius;
  return Acad::eOk;
}
// Measures to the rim, not the disc: with radius 5, a click at the centre is 5 away and one 7 from
// the centre is 2 away.
std::optional<double> AcDbCircle::pickDistance(double x, double y) const {
  return std::fabs(std::hypot(x - center_.x, y - center_.y) - radius_);
}

// ---------------------------------------------------------------- arc

AcGePoint3d AcDbArc::center() const {
  assertReadEnabled();
  return center_;
}
double AcDbArc::radius() const {
  assertReadEnabled();
  return radius_;
}
double AcDbArc::startAngle() const {
  assertReadEnabled();
  return startAngle_;
}
double AcDbArc::endAngle() const {
  assertReadEnabled();
  return endAngle_;
}
Acad::ErrorStatus AcDbArc::setCenter(const AcGePoint3d& center) {
  assertWriteEnabled();
  center_ = center;
  return Acad::eOk;
}
Acad::ErrorStatus AcDbArc::setRadius(double radius) {
  assertWriteEnabled();
  radius_ = radius;
  return Acad::eOk;
}
// Kept as given, not reduced to one turn. distanceToArc wraps the angles itself, and the end
// points use only their sine and cosine.
Acad::ErrorStatus AcDbArc::setStartAngle(double angle) {
  assertWriteEnabled();
  startAngle_ = angle;
  return Acad::eOk;
}
Acad::ErrorStatus AcDbArc::setEndAngle(double angle) {
  assertWriteEnabled();
  endAngle_ = angle;
  return Acad::eOk;
}
std::optional<double> AcDbArc::pickDistance(double x, double y) const {
  return distanceToArc(x, y, center_.x, center_.y, radius_, startAngle_, endAngle_);
}

// ---------------------------------------------------------------- lightweight polyline

unsigned int AcDbPolyline::numVerts() const {
  assertReadEnabled();
  return static_cast<unsigned int>(vertices_.size());
}
bool AcDbPolyline::isClosed() const {
  assertReadEnabled();
  return closed_;
}
void AcDbPolyline::setClosed(bool closed) {
  assertWriteEnabled();
  closed_ = closed;
}
double AcDbPolyline::elevation() const {
  assertReadEnabled();
  return elevation_;
}
void AcDbPolyline::setElevation(double elevation) {
  assertWriteEnabled();
  elevation_ = elevation;
}

// An index equal to the vertex count appends; a larger one is refused with nothing changed. Later
// vertices move up by one together with their bulges and widths.
Acad::ErrorStatus AcDbPolyline::addVertexAt(unsigned int index, const AcGePoint2d& point,
                                            double bulge, double startWidth, double endWidth) {
  assertWriteEnabled();
  if (index > vertices_.size()) return Acad::eInvalidIndex;
  // The default widths of -1 become 0 here, so a vertex added without widths does not cause
  // widths_ to be filled.
  const Widths widths{std::max(startWidth, 0.0), std::max(endWidth, 0.0)};
  // widths_ is either empty or exactly as long as vertices_, and this has to run before the vertex
  // goes in. Adding a vertex 0.5 wide at index 1 of three without widths first pads to three
  // zeros, then inserts, giving four entries for what will be four vertices. With the vertex
  // inserted first, the padding would make four and the insert five.
  if (!widths_.empty() || widths.start != 0.0 || widths.end != 0.0) {
    widths_.resize(vertices_.size(), Widths{0.0, 0.0});
    widths_.insert(widths_.begin() + index, widths);
  }
  vertices_.insert(vertices_.begin() + index, Vertex{point, bulge});
  return Acad::eOk;
}

// Makes room for vertices only; widths_ still grows by itself once a width appears.
void AcDbPolyline::reserveVertices(unsigned int count) {
  assertWriteEnabled();
  vertices_.reserve(count);
}

Acad::ErrorStatus AcDbPolyline::getWidthsAt(unsigned int index, double& startWidth,
                                            double& endWidth) const {
  assertReadEnabled();
  if (index >= vertices_.size()) return Acad::eInvalidIndex;
  // An empty widths_ stands for zero at every vertex, so it must be tested before indexing.
  startWidth = widths_.empty() ? 0.0 : widths_[index].start;
  endWidth = widths_.empty() ? 0.0 : widths_[index].end;
  return Acad::eOk;
}

Acad::ErrorStatus AcDbPolyline::setWidthsAt(unsigned int index, double startWidth,
                                            double endWidth) {
  assertWriteEnabled();
  if (index >= vertices_.size()) return Acad::eInvalidIndex;
  const Widths widths{std::max(startWidth, 0.0), std::max(endWidth, 0.0)};
  // Zero widths on a polyline without any need no storage, so widths_ stays empty.
  if (widths_.empty() && widths.start == 0.0 && widths.end == 0.0) return Acad::eOk;
  // Fills in zeros for the other vertices the first time a width is set, and does nothing
  // afterwards. Setting widths back to zero does not empty the vector again; its zeros read the
  // same.
  widths_.resize(vertices_.size(), Widths{0.0, 0.0});
  widths_[index] = widths;
  return Acad::eOk;
}

Acad::ErrorStatus AcDbPolyline::getConstantWidth(double& width) const {
  assertReadEnabled();
  if (vertices_.empty()) return Acad::eNotApplicable;
  if (widths_.empty()) {
    width = 0.0;
    return Acad::eOk;
  }
  const double first = widths_[0].start;
  // The comparison is exact and takes in the last vertex of an open polyline, though no segment
  // starts there: widths 1, 1 and 0 on three vertices give eNotApplicable. On failure the caller's
  // width is left untouched.
  for (const Widths& w : widths_) {
    if (w.start != first || w.end != first) return Acad::eNotApplicable;
  }
  width = first;
  return Acad::eOk;
}

Acad::ErrorStatus AcDbPolyline::getPointAt(unsigned int index, AcGePoint2d& point) const {
  assertReadEnabled();
  if (index >= vertices_.size()) return Acad::eInvalidIndex;
  point = vertices_[index].point;
  return Acad::eOk;
}

Acad::ErrorStatus AcDbPolyline::getBulgeAt(unsigned int index, double& bulge) const {
  assertReadEnabled();
  if (index >= vertices_.size()) return Acad::eInvalidIndex;
  bulge = vertices_[index].bulge;
  return Acad::eOk;
}

// Gives the segment that starts at a vertex, or false with the outputs untouched when none does.
// Makes no open check; its callers have made it.
bool AcDbPolyline::segmentEnds(unsigned int index, AcGePoint2d& start, AcGePoint2d& end,
                               double& bulge) const {
  const size_t n = vertices_.size();
  // The n < 2 test also covers a closed polyline of one vertex, which would otherwise run from the
  // vertex to itself.
  if (index >= n || n < 2) return false;
  if (!closed_ && index == n - 1) return false;
  start = vertices_[index].point;
  // The remainder closes the loop: with four vertices, segment 3 ends at (3 + 1) % 4 = vertex 0.
  // An open polyline never gets that far, having returned above.
  end = vertices_[(index + 1) % n].point;
  bulge = vertices_[index].bulge;
  return true;
}

// The order of the tests matters: coinciding ends are reported before the bulge is looked at, so
// kArc always comes with two distinct ends and a bulge that is not zero.
AcDbPolyline::SegType AcDbPolyline::segType(unsigned int index) const {
  assertReadEnabled();
  if (vertices_.empty() || index >= vertices_.size()) return kEmpty;
  AcGePoint2d start, end;
  double bulge = 0.0;
  if (!segmentEnds(index, start, end, bulge)) return kPoint;
  // Ends closer than the host's point tolerance count as one point.
  if (std::hypot(end.x - start.x, end.y - start.y) <= 1e-10) return kCoincident;
  return bulge == 0.0 ? kLine : kArc;
}

Acad::ErrorStatus AcDbPolyline::getLineSegAt(unsigned int index, AcGeLineSeg2d& segment) const {
  assertReadEnabled();
  if (segType(index) != kLine) return Acad::eInvalidInput;
  AcGePoint2d start, end;
  double bulge = 0.0;
  // The result needs no test: segType returned kLine, which it does only after segmentEnds
  // succeeded for this index.
  segmentEnds(index, start, end, bulge);
  segment.set(start, end);
  return Acad::eOk;
}

Acad::ErrorStatus AcDbPolyline::getArcSegAt(unsigned int index, AcGeCircArc2d& arc) const {
  assertReadEnabled();
  if (segType(index) != kArc) return Acad::eInvalidInput;
  AcGePoint2d start, end;
  double bulge = 0.0;
  segmentEnds(index, start, end, bulge);
  // fromBulge gets usable input because kArc rules out a zero bulge and coinciding ends.
  arc = AcGeCircArc2d::fromBulge(start, end, bulge);
  return Acad::eOk;
}

std::optional<double> AcDbPolyline::pickDistance(double x, double y) const {
  if (vertices_.empty()) return std::nullopt;
  // With a single vertex there is no segment to measure, and an open polyline would leave the loop
  // below nothing to do.
  if (vertices_.size() == 1) {
    return std::hypot(x - vertices_[0].point.x, y - vertices_[0].point.y);
  }
  double best = std::numeric_limits<double>::infinity();
  // A closed polyline has one segment more, from the last vertex back to the first: four vertices
  // make four segments closed and three open.
  const size_t segments = closed_ ? vertices_.size() : vertices_.size() - 1;
  for (size_t i = 0; i < segments; ++i) {
    const Vertex& a = vertices_[i];
    const Vertex& b = vertices_[(i + 1) % vertices_.size()];
    best = std::min(best, distanceToBulgedSegment(x, y, a.point, b.point, a.bulge));
  }
  return best;
}

// ---------------------------------------------------------------- text

AcGePoint3d AcDbText::position() const {
  assertReadEnabled();
  return position_;
}
AcGePoint3d AcDbText::alignmentPoint() const {
  assertReadEnabled();
  return alignment_;
}
double AcDbText::height() const {
  assertReadEnabled();
  return height_;
}
double AcDbText::rotation() const {
  assertReadEnabled();
  return rotation_;
}
// The pointer is into the text's own string, so it must not be used after the string is set again
// or the text is destroyed.
const char* AcDbText::textString() const {
  assertReadEnabled();
  return text_.c_str();
}
AcDb::TextHorzMode AcDbText::horizontalMode() const {
  assertReadEnabled();
  return horizontal_;
}
AcDb::TextVertMode AcDbText::verticalMode() const {
  assertReadEnabled();
  return vertical_;
}
Acad::ErrorStatus AcDbText::setPosition(const AcGePoint3d& point) {
  assertWriteEnabled();
  // Must come before the assignment, so that the undo log is told while the text still has its old
  // values. The same holds for the other setters that call it.
  noteChange();
  position_ = point;
  return Acad::eOk;
}
Acad::ErrorStatus AcDbText::setAlignmentPoint(const AcGePoint3d& point) {
  assertWriteEnabled();
  noteChange();
  alignment_ = point;
  return Acad::eOk;
}
Acad::ErrorStatus AcDbText::setHeight(double height) {
  assertWriteEnabled();
  height_ = height;
  return Acad::eOk;
}
Acad::ErrorStatus AcDbText::setRotation(double rotation) {
  assertWriteEnabled();
  noteChange();
  rotation_ = rotation;
  return Acad::eOk;
}
Acad::ErrorStatus AcDbText::setTextString(const char* text) {
  assertWriteEnabled();
  // Tested before noteChange, so a refused call neither reaches the undo log nor counts as a
  // change.
  if (text == nullptr) return Acad::eInvalidInput;
  noteChange();
  text_ = text;
  return Acad::eOk;
}
Acad::ErrorStatus AcDbText::setHorizontalMode(AcDb::TextHorzMode mode) {
  assertWriteEnabled();
  horizontal_ = mode;
  return Acad::eOk;
}
Acad::ErrorStatus AcDbText::setVerticalMode(AcDb::TextVertMode mode) {
  assertWriteEnabled();
  vertical_ = mode;
  return Acad::eOk;
}

void AcDbText::noteChange() {
  AcDbDatabase* database = this->database();
  // Texts outside a database have no log to tell, and changes by the host itself are not counted
  // as a command's.
  if (database == nullptr || HostAccess::active()) return;
  // The log is told before the count goes up, so at that moment the count still matches the old
  // values.
  database->undoLog().changing(*database, objectId());
  ++changes_;
}

std::optional<double> AcDbText::pickDistance(double x, double y) const {
  // The text's box, estimated: a half-width character is 0.8 heights wide
  // and a two-byte one twice that.
  double halfWidths = 0.0;
  for (size_t i = 0; i < text_.size(); ++i) {
    // A lead byte takes the next byte with it, so the second byte is never counted by itself. A
    // lead byte at the very end has no partner and counts as one half-width.
    if (host::text::isCp932LeadByte(static_cast<unsigned char>(text_[i])) && i + 1 < text_.size()) {
      halfWidths += 2.0;
      ++i;
    } else {
      halfWidths += 1.0;
    }
  }
  // One half-width and one two-byte character at height 2 make 3 * 0.8 * 2 = 4.8. The floor of a
  // tenth of the height keeps an empty string pickable.
  const double width = std::max(halfWidths * 0.8 * height_, height_ * 0.1);
  const double c = std::cos(rotation_), s = std::sin(rotation_);
  const double dx = x - position_.x, dy = y - position_.y;
  // Turns the offset back by the rotation, so the box can be tested upright. With text rotated 90
  // degrees, a point 3 above its position has dx = 0, dy = 3 and gets u = 3, v = 0: on the
  // baseline.
  const double u = dx * c + dy * s;   // along the baseline
  const double v = -dx * s + dy * c;  // up from it
  // Inside the box both excesses are 0, so the distance is 0. For a box 4.8 by 2, the point u =
  // 7.8, v = 6 exceeds it by 3 and 4, which gives 5.
  const double du = u < 0.0 ? -u : (u > width ? u - width : 0.0);
  const double dv = v < 0.0 ? -v : (v > height_ ? v - height_ : 0.0);
  return std::hypot(du, dv);
}

// ---------------------------------------------------------------- heavy polylines, references,
// others

AcDb::Poly2dType AcDb2dPolyline::polyType() const {
  assertReadEnabled();
  return type;
}

std::optional<double> AcDb2dPolyline::pickDistance(double x, double y) const {
  if (vertices.empty()) return std::nullopt;
  // Starting from the first vertex settles the one-vertex case, since the loop runs only with two
  // or more.
  double best = std::hypot(x - vertices[0].point.x, y - vertices[0].point.y);
  // The early return for no vertices matters here too: size() - 1 of an empty vector would wrap
  // round to a huge count.
  const size_t segments = closed ? vertices.size() : vertices.size() - 1;
  for (size_t i = 0; i < segments && vertices.size() > 1; ++i) {
    const Vertex& a = vertices[i];
    const Vertex& b = vertices[(i + 1) % vertices.size()];
    best = std::min(best, distanceToBulgedSegment(x, y, a.point, b.point, a.bulge));
  }
  return best;
}

// The same walk as for the 2D polyline but with straight segments; heights are dropped, so
// distances are those seen in plan.
std::optional<double> AcDb3dPolyline::pickDistance(double x, double y) const {
  if (vertices.empty()) return std::nullopt;
  double best = std::hypot(x - vertices[0].x, y - vertices[0].y);
  const size_t segments = closed ? vertices.size() : vertices.size() - 1;
  for (size_t i = 0; i < segments && vertices.size() > 1; ++i) {
    const AcGePoint3d& a = vertices[i];
    const AcGePoint3d& b = vertices[(i + 1) % vertices.size()];
    best = std::min(best, distanceToSegment(x, y, a.x, a.y, b.x, b.y));
  }
  return best;
}

AcGePoint3d AcDbBlockReference::position() const {
  assertReadEnabled();
  return position_;
}
Acad::ErrorStatus AcDbBlockReference::setPosition(const AcGePoint3d& point) {
  assertWriteEnabled();
  position_ = point;
  return Acad::eOk;
}
AcGeScale3d AcDbBlockReference::scaleFactors() const {
  assertReadEnabled();
  return scale_;
}
Acad::ErrorStatus AcDbBlockReference::setScaleFactors(const AcGeScale3d& scale) {
  assertWriteEnabled();
  scale_ = scale;
  return Acad::eOk;
}
double AcDbBlockReference::rotation() const {
  assertReadEnabled();
  return rotation_;
}
Acad::ErrorStatus AcDbBlockReference::setRotation(double rotation) {
  assertWriteEnabled();
  rotation_ = rotation;
  return Acad::eOk;
}
AcGeVector3d AcDbBlockReference::normal() const {
  assertReadEnabled();
  return normal_;
}
Acad::ErrorStatus AcDbBlockReference::setNormal(const AcGeVector3d& normal) {
  assertWriteEnabled();
  normal_ = normal;
  return Acad::eOk;
}

namespace {
// Goes through the block table in order and returns the first live record whose name matches,
// ignoring ASCII case. Erased records are passed over, so an erased block counts as missing. The
// cost grows with the number of blocks, on each call.
const AcDbBlockTableRecord* blockRecordNamed(const AcDbDatabase* database,
                                             const std::string& name) {
  if (database == nullptr || database->blockTableId().isNull()) return nullptr;
  const auto* blocks = static_cast<const AcDbSymbolTable*>(database->blockTableId().hostObject());
  for (const AcDbObjectId& id : blocks->recordIds()) {
    const auto* record = static_cast<const AcDbBlockTableRecord*>(id.hostObject());
    if (!record->isErased() && host::text::equalsIgnoreAsciiCaseCp932(record->name(), name.c_str()))
      return record;
  }
  return nullptr;
}
}  // namespace

AcDbObjectId AcDbBlockReference::blockTableRecord() const {
  assertReadEnabled();
  // The name is looked up afresh each time and the record is not cached, so the answer follows
  // changes to blockName and to the block table.
  const AcDbBlockTableRecord* record = blockRecordNamed(database(), blockName);
  return record == nullptr ? AcDbObjectId::kNull : record->objectId();
}

AcGeMatrix3d AcDbBlockReference::blockTransform() const {
  assertReadEnabled();
  const AcDbBlockTableRecord* record = blockRecordNamed(database(), blockName);
  AcGePoint3d base;
  if (record != nullptr) {
    HostAccess access;  // the block is the host's to read, open or not
    base = record->origin();
  }
  // The position in the reference's own coordinate system: the plane's
  // axes are orthonormal, so its transpose takes world to it.
  const AcGeMatrix3d plane = AcGeMatrix3d::planeToWorld(normal_);
  // position_ is in world coordinates, but the translation below is applied before plane. Taking
  // the position into the plane's axes first lets plane bring it back, so the block's origin lands
  // on position_.
  AcGeVector3d at;
  double* coordinates[3] = {&at.x, &at.y, &at.z};
  for (int c = 0; c < 3; ++c) {
    *coordinates[c] = plane.entry[0][c] * position_.x + plane.entry[1][c] * position_.y +
                      plane.entry[2][c] * position_.z;
  }
  // Reads from right to left: origin to zero, scale, rotate, move, then set in the plane. With
  // origin (1,0), scale 2, no rotation, position (10,5) and a plane whose axes are the world's,
  // block point (3,1) becomes (2,1), (4,2) and finally (14,7).
  return plane * AcGeMatrix3d::translation(at) * AcGeMatrix3d::rotationAboutZ(rotation_) *
         AcGeMatrix3d::scaling(scale_) *
         AcGeMatrix3d::translation(AcGeVector3d(-base.x, -base.y, -base.z));
}

std::optional<double> AcDbBlockReference::pickDistance(double x, double y) const {
  // The insertion point always counts, so a reference whose block is missing or cannot be measured
  // can still be picked there.
  double best = std::hypot(x - position_.x, y - position_.y);
  // The contents, when the reference lies in plan: the point taken into
  // block coordinates, their distances scaled back by the smaller factor.
  // Nesting is followed a few levels deep (a block may even hold itself).
  thread_local int depth = 0;
  const AcDbBlockTableRecord* record = blockRecordNamed(database(), blockName);
  // The outermost reference enters with depth 0, so contents are searched for four nested levels
  // and a fifth offers only its insertion point. This also ends the recursion of a block that
  // holds itself.
  if (record == nullptr || depth >= 4 || normal_.x != 0.0 || normal_.y != 0.0) return best;
  // Needed because blockTransform makes an open check, while picking works on references nobody
  // has opened.
  HostAccess access;
  const AcGeMatrix3d m = blockTransform();
  const double a = m.entry[0][0], b = m.entry[0][1], c = m.entry[1][0], d = m.entry[1][1];
  const double determinant = a * d - b * c;
  const double factor = std::min(std::fabs(scale_.sx), std::fabs(scale_.sy));
  // A flattened or non-finite transform has no inverse, so the division below must not be reached.
  if (determinant == 0.0 || !std::isfinite(determinant) || factor == 0.0) return best;
  const double px = x - m.entry[0][3], py = y - m.entry[1][3];
  // Inverts the 2 by 2 plan part after removing the translation. With scale 2, no rotation, the
  // block's origin at zero and position (10,5), a click at (14,7) gives px = 4, py = 2,
  // determinant 4, and block point (2,1).
  const double bx = (d * px - b * py) / determinant, by = (a * py - c * px) / determinant;
  // Raised only around the loop, after the early returns. A return added between here and the
  // decrement would leave the count too high for later picks on this thread.
  ++depth;
  for (const AcDbObjectId& id : record->entityIds()) {
    const auto* entity = static_cast<const AcDbEntity*>(id.hostObject());
    if (entity->isErased()) continue;
    const std::optional<double> inside = entity->pickDistance(bx, by);
    // With unequal scales the result is a lower bound: a block distance of 1 under scales 2 and 3
    // is reported as 2, though it may be up to 3 in the drawing.
    if (inside) best = std::min(best, *inside * factor);
  }
  --depth;
  return best;
}

std::optional<double> AcDbGenericEntity::pickDistance(double x, double y) const {
  std::optional<double> best;
  for (const auto& path : planPaths) {
    for (size_t i = 0; i < path.size(); ++i) {
      const AcGePoint2d& a = path[i];
      // The last point is paired with itself, so a path of one point is still pickable. On longer
      // paths this adds only a point already covered.
      const AcGePoint2d& b = i + 1 < path.size() ? path[i + 1] : path[i];
      const double d = distanceToSegment(x, y, a.x, a.y, b.x, b.y);
      if (!best || d < *best) best = d;
    }
  }
  // Stays empty when the loader gave no points, which makes the entity unpickable.
  return best;
}

// ---------------------------------------------------------------- picking

AcDbObjectId pickNearestEntity(AcDbDatabase& database, double x, double y, double radius) {
  HostAccess access;
  AcDbObjectId best;
  double bestDistance = std::numeric_limits<double>::infinity();
  const AcDbObjectId modelSpace = database.modelSpaceId();
  if (modelSpace.isNull()) return best;
  const auto* record = static_cast<const AcDbBlockTableRecord*>(modelSpace.hostObject());
  bool bestIsText = false;
  for (const AcDbObjectId& id : record->entityIds()) {
    const auto* entity = static_cast<const AcDbEntity*>(id.hostObject());
    if (entity->isErased()) continue;
    const std::optional<double> distance = entity->pickDistance(x, y);
    // The limit is inclusive: an entity exactly radius away still qualifies. If none does, best is
    // returned as the null id it started as.
    if (!distance || *distance > radius) continue;
    // Among equally near entities a curve wins over a text's box (a click
    // inside a label's box on the road centre means the road), and of two
    // of a kind the one drawn last, on top.
    const bool isText = entity->isKindOf(AcDbText::desc());
    if (*distance < bestDistance || (*distance == bestDistance && (!isText || bestIsText))) {
      bestDistance = *distance;
      bestIsText = isText;
      best = id;
    }
  }
  return best;
}

// ---------------------------------------------------------------- curve ends

Acad::ErrorStatus AcDbCurve::getStartPoint(AcGePoint3d&) const { return Acad::eNotApplicable; }
Acad::ErrorStatus AcDbCurve::getEndPoint(AcGePoint3d&) const { return Acad::eNotApplicable; }

Acad::ErrorStatus AcDbLine::getStartPoint(AcGePoint3d& point) const {
  // The read check is made inside startPoint().
  point = startPoint();
  return Acad::eOk;
}
Acad::ErrorStatus AcDbLine::getEndPoint(AcGePoint3d& point) const {
  point = endPoint();
  return Acad::eOk;
}
Acad::ErrorStatus AcDbArc::getStartPoint(AcGePoint3d& point) const {
  assertReadEnabled();
  // The arc lies flat at its centre's height: centre (10,0), radius 5 and a start angle of 90
  // degrees give (10,5) with the centre's z.
  point = AcGePoint3d(center_.x + radius_ * std::cos(startAngle_),
                      center_.y + radius_ * std::sin(startAngle_), center_.z);
  return Acad::eOk;
}
Acad::ErrorStatus AcDbArc::getEndPoint(AcGePoint3d& point) const {
  assertReadEnabled();
  point = AcGePoint3d(center_.x + radius_ * std::cos(endAngle_),
                      center_.y + radius_ * std::sin(endAngle_), center_.z);
  return Acad::eOk;
}
Acad::ErrorStatus AcDbPolyline::getStartPoint(AcGePoint3d& point) const {
  assertReadEnabled();
  if (vertices_.empty()) return Acad::eNotApplicable;
  point = AcGePoint3d(vertices_.front().point.x, vertices_.front().point.y, elevation_);
  return Acad::eOk;
}
Acad::ErrorStatus AcDbPolyline::getEndPoint(AcGePoint3d& point) const {
  assertReadEnabled();
  if (vertices_.empty()) return Acad::eNotApplicable;
  // A closed polyline ends where it starts, so both ends are vertex 0.
  const Vertex& last = closed_ ? vertices_.front() : vertices_.back();
  point = AcGePoint3d(last.point.x, last.point.y, elevation_);
  return Acad::eOk;
}
Acad::ErrorStatus AcDb2dPolyline::getStartPoint(AcGePoint3d& point) const {
  assertReadEnabled();
  if (vertices.empty()) return Acad::eNotApplicable;
  // These vertices hold plan coordinates only, so z is given as 0; the 3D polyline below returns
  // its vertices with their own heights.
  point = AcGePoint3d(vertices.front().point.x, vertices.front().point.y, 0.0);
  return Acad::eOk;
}
Acad::ErrorStatus AcDb2dPolyline::getEndPoint(AcGePoint3d& point) const {
  assertReadEnabled();
  if (vertices.empty()) return Acad::eNotApplicable;
  const Vertex& last = closed ? vertices.front() : vertices.back();
  point = AcGePoint3d(last.point.x, last.point.y, 0.0);
  return Acad::eOk;
}
Acad::ErrorStatus AcDb3dPolyline::getStartPoint(AcGePoint3d& point) const {
  assertReadEnabled();
  if (vertices.empty()) return Acad::eNotApplicable;
  point = vertices.front();
  return Acad::eOk;
}
Acad::ErrorStatus AcDb3dPolyline::getEndPoint(AcGePoint3d& point) const {
  assertReadEnabled();
  if (vertices.empty()) return Acad::eNotApplicable;
  point = closed ? vertices.front() : vertices.back();
  return Acad::eOk;
}
Acad::ErrorStatus AcDbSpline::getStartPoint(AcGePoint3d& point) const {
  assertReadEnabled();
  if (path.empty()) return Acad::eNotApplicable;
  point = AcGePoint3d(path.front().x, path.front().y, 0.0);
  return Acad::eOk;
}
Acad::ErrorStatus AcDbSpline::getEndPoint(AcGePoint3d& point) const {
  assertReadEnabled();
  if (path.empty()) return Acad::eNotApplicable;
  // There is no closed flag to consult: the end is simply the last point of the path, in plan.
  point = AcGePoint3d(path.back().x, path.back().y, 0.0);
  return Acad::eOk;
}
// Treats the path as straight pieces between its points, the last paired with itself so that a
// single point still gives a distance. An empty path gives none.
std::optional<double> AcDbSpline::pickDistance(double x, double y) const {
  std::optional<double> best;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const AcGePoint2d& a = path[i];
    const AcGePoint2d& b = i + 1 < path.size() ? path[i + 1] : path[i];
    const double d = distanceToSegment(x, y, a.x, a.y, b.x, b.y);
    if (!best || d < *best) best = d;
  }
  return best;
}

/*
 * Builds a synthetic road plan as DXF text, together with the true values a label on it can be
 * checked against. generateRoadDrawing lets RoadCourse grow a curve piece by piece, cuts it into
 * stretches, gathers these into lines, arcs and polylines, and adds station circles, leaders and
 * unrelated entities. Each becomes an EntityRecord that gets its handle only after a shuffle, and
 * DxfDocument then writes the sections around them in a fixed order. One Random engine feeds all
 * the choices, so adding or moving a draw changes what the later ones give.
 */
#include "bench/road_drawing.h"
#include "tests/support/smooth_curve.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace tav::bench {

namespace {

constexpr double kTruePi = 3.14159265358979323846;
constexpr double kMetre = 1000.0;                  // drawing units per metre
constexpr double kStationInterval = 20.0 * kMetre;  // station circles
constexpr double kLeaderInterval = 100.0 * kMetre;
constexpr int kStationsBack = 10;  // the picked circle lies this many stations before the leader

// The fixed handles of the drawing's skeleton; entities start at kFirstEntityHandle.
enum SkeletonHandle : std::uint64_t {
  // These are fixed because the parts of the skeleton refer to each other before the target is
  // written: a layer names its plot style, a block record its layout.
  kLayerTable = 0x1,
  kLinetypeTable = 0x2,
  kAppIdTable = 0x3,
  kDimStyleTable = 0x4,
  kStyleTable = 0x5,
  kUcsTable = 0x6,
  kViewTable = 0x7,
  kViewportTable = 0x8,
  kBlockRecordTable = 0x9,
  kRootDictionary = 0xA,
  kGroupDictionary = 0xC,
  kLayoutDictionary = 0xD,
  kPlotStyleDictionary = 0x12,
  kNormalPlotStyle = 0x13,
  kModelSpaceRecord = 0x17,
  kModelSpaceBlock = 0x18,
  kModelSpaceBlockEnd = 0x19,
  kModelLayout = 0x1A,
  kPaperSpaceRecord = 0x1B,
  kPaperSpaceBlock = 0x1C,
  kPaperSpaceBlockEnd = 0x1D,
  kPaperLayout = 0x1E,
  // tables() counts up from here for the records without a fixed handle. With nine layers it uses
  // sixteen, 0x20 to 0x2F, and the count must stay below the first entity handle.
  kFirstRecordHandle = 0x20,
  kFirstEntityHandle = 0x100,
};

// Uniform numbers from the engine's raw output, so that the same seed gives
// the same drawing whatever the standard library's distributions do.
class Random {
 public:
  explicit Random(std::uint32_t seed) : engine_(seed) {}
  // The engine gives 32 bits, so dividing by 2 to the power 32 keeps even the largest value below
  // 1.
  double unit() { return static_cast<double>(engine_()) / 4294967296.0; }  // [0, 1)
  double uniform(double low, double high) { return low + (high - low) * unit(); }
  // Needs n above zero. With n = 5, a unit of 0.75 gives 3.75 and so 3; the remainder guards
  // against a product rounded up to n itself.
  std::size_t below(std::size_t n) {
    return static_cast<std::size_t>(unit() * static_cast<double>(n)) % n;
  }
  template <typename T>
  void shuffle(std::vector<T>& items) {
    // Works from the back: each place is swapped with one at or before it, itself included, and is
    // then final.
    for (std::size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[below(i)]);
  }

 private:
  std::mt19937 engine_;
};

using Curve = testsupport::SmoothCurve;

double wrapDegrees(double radians) {
  // fmod keeps the sign of its input, so an angle of minus a quarter turn comes out as -90 and is
  // lifted to 270.
  double degrees = std::fmod(radians * 180.0 / kTruePi, 360.0);
  if (degrees < 0.0) degrees += 360.0;
  return degrees;
}

// Tags of one entity or record, without its leading "0 TYPE" and handle.
class Tags {
 public:
  void code(int groupCode) {
    char digits[8];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, groupCode);
    (void)error;
    const std::size_t width = static_cast<std::size_t>(end - digits);
    // Group codes are right-aligned in three columns, so 0 is written as two spaces and a zero,
    // while 100 fills the width.
    if (width < 3) text_.append(3 - width, ' ');
    text_.append(digits, end);
    text_ += '\n';
  }
  void text(int groupCode, std::string_view value) {
    code(groupCode);
    text_.append(value);
    text_ += '\n';
  }
  void integer(int groupCode, long long value) {
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    (void)error;
    text(groupCode, std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }
  void real(int groupCode, double value) {
    char digits[32];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // and it ignores the locale. Coordinates therefore survive the file exactly.
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    (void)error;
    text(groupCode, std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }
  void handle(int groupCode, std::uint64_t value) {
    char digits[20];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, 16);
    (void)error;
    // to_chars writes hexadecimal digits in lower case; they are raised here, so 26 becomes 1A.
    for (char* c = digits; c != end; ++c) {
      if (*c >= 'a' && *c <= 'f') *c = static_cast<char>(*c - 'a' + 'A');
    }
    text(groupCode, std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }
  void point(int groupCode, double x, double y) {
    real(groupCode, x);
    // DXF keeps the y and z of a point 10 and 20 above the code of its x, so code 11 goes with 21
    // and 31.
    real(groupCode + 10, y);
    real(groupCode + 20, 0.0);
  }
  // An object's head: 0 TYPE, its handle, its owner.
  void head(std::string_view type, std::uint64_t handleValue, std::uint64_t owner,
            int handleCode = 5) {
    text(0, type);
    handle(handleCode, handleValue);
    handle(330, owner);
  }
  std::string& str() { return text_; }
  std::size_t size() const { return text_.size(); }

 private:
  std::string text_;
};

// An entity of Model Space: its type and its tags after the handle.
struct EntityRecord {
  const char* type;
  // Begins at the owner tag. The type and handle are left to DxfDocument::entity, because the
  // handle is not known until the records have been shuffled.
  std::string body;
};

// Layer names, ASCII or code page 932.
const char* const kStationLayer = "STATION";
const char* const kLeaderLayer = "LEADER";
const char* const kFillerLayers[] = {
    "BUILDING", "CONTOUR", "FENCE",
    "\x92\x8d\x8b\x4c",  // 注記 (notes)
    "\x8c\x9a\x95\xa8",  // 建物 (buildings)
};

std::string entityBody(const char* layer) {
  Tags tags;
  // Entities name the block record of Model Space as their owner, so that record must carry this
  // same handle in tables().
  tags.handle(330, kModelSpaceRecord);
  tags.text(100, "AcDbEntity");
  tags.text(8, layer);
  return std::move(tags.str());
}

EntityRecord lineRecord(const char* layer, double x1, double y1, double x2, double y2) {
  Tags tags;
  tags.str() = entityBody(layer);
  tags.text(100, "AcDbLine");
  tags.point(10, x1, y1);
  tags.point(11, x2, y2);
  return EntityRecord{"LINE", std::move(tags.str())};
}

EntityRecord circleRecord(const char* layer, double cx, double cy, double radius) {
  Tags tags;
  tags.str() = entityBody(layer);
  tags.text(100, "AcDbCircle");
  tags.point(10, cx, cy);
  tags.real(40, radius);
  return EntityRecord{"CIRCLE", std::move(tags.str())};
}

EntityRecord arcRecord(const char* layer, double cx, double cy, double radius,
                       double startDegrees, double endDegrees) {
  Tags tags;
  tags.str() = entityBody(layer);
  // A DXF arc is a circle with an angle range added, so the circle's part comes first and the
  // angles follow under their own marker.
  tags.text(100, "AcDbCircle");
  tags.point(10, cx, cy);
  tags.real(40, radius);
  tags.text(100, "AcDbArc");
  tags.real(50, startDegrees);
  tags.real(51, endDegrees);
  return EntityRecord{"ARC", std::move(tags.str())};
}

struct Vertex {
  // The bulge belongs to the segment that starts at this vertex: the tangent of a quarter of its
  // arc angle, positive for a left turn and 0 for a straight.
  double x, y, bulge;
};

EntityRecord polylineRecord(const char* layer, const std::vector<Vertex>& vertices,
                            bool closed) {
  Tags tags;
  tags.str() = entityBody(layer);
  tags.text(100, "AcDbPolyline");
  // The vertex count comes before the vertices and must equal the number of pairs that follow.
  tags.integer(90, static_cast<long long>(vertices.size()));
  tags.integer(70, closed ? 1 : 0);
  for (const Vertex& v : vertices) {
    tags.real(10, v.x);
    tags.real(20, v.y);
    // An absent bulge means a straight segment, so zeros are not written.
    if (v.bulge != 0.0) tags.real(42, v.bulge);
  }
  return EntityRecord{"LWPOLYLINE", std::move(tags.str())};
}

EntityRecord textRecord(const char* layer, double x, double y, double height,
                        std::string_view value) {
  Tags tags;
  tags.str() = entityBody(layer);
  tags.text(100, "AcDbText");
  tags.point(10, x, y);
  tags.real(40, height);
  tags.text(1, value);
  // TEXT carries this marker twice in DXF; the second opens the part for vertical alignment, empty
  // here.
  tags.text(100, "AcDbText");
  return EntityRecord{"TEXT", std::move(tags.str())};
}

// The road's course: lanes 20 km long and 200 m apart, run back and forth
// and joined by half circles, so that a road of any length stays within a
// few tens of kilometres of the origin (the joint tests compare cross
// products against tol, which far-off coordinates would swamp) and never
// comes near itself. Within a lane, straights alternate with pairs of
// opposite arcs that steer the road back towards the lane's middle, so the
// heading returns to the lane's own after every pair.
class RoadCourse {
 public:
  // The road starts 10 km behind the origin along the lanes and 12 km to their right. Each new
  // lane lies 200 m further left, so lane 60 passes through the origin.
  RoadCourse(Random& random, double heading0)
      : random_(random),
        heading0_(heading0),
        curve_(-kLaneLength / 2.0 * std::cos(heading0) + 0.6 * kLaneLength * std::sin(heading0),
               -kLaneLength / 2.0 * std::sin(heading0) - 0.6 * kLaneLength * std::cos(heading0),
               heading0),
        originX_(curve_.end().x),
        originY_(curve_.end().y) {}

  const Curve& curve() const { return curve_; }
  // Whether arc piece i is drawn as one bulged polyline segment rather than
  // as arc entities.
  bool drawnAsBulge(std::size_t piece) const { return bulge_[piece]; }

  // Adds a straight after every arc and at the very start, so arcs of two different pieces never
  // touch. A pair of opposite arcs therefore takes four calls: arc, straight, arc, straight.
  void addPiece() {
    if (!lastWasStraight_) {
      addStraight(random_.uniform(40.0, 160.0) * kMetre);
      return;
    }
    const Curve::Pose at = curve_.end();
    const double dx = at.x - originX_;
    const double dy = at.y - originY_;
    // Position measured from the road's start in the frame of the first lane: progress along its
    // heading, lateral to its left. Both keep this frame on the way back.
    const double progress = dx * std::cos(heading0_) + dy * std::sin(heading0_);
    const double lateral = -dx * std::sin(heading0_) + dy * std::cos(heading0_);
    // An open pair is closed before the end of the lane is looked at, so the half circle starts
    // from a heading parallel to the lane.
    if (pendingTurn_ != 0) {
      // The second arc of a pair turns back by the same angle.
      const double radius = random_.uniform(300.0, 2000.0) * kMetre;
      // Length is radius times angle, so the second arc undoes the first one's turn exactly
      // although its radius is drawn anew.
      addArc(radius, radius * pendingAngle_, pendingTurn_);
      pendingTurn_ = 0;
      return;
    }
    // Lanes with direction 1 run towards growing progress and the others back to zero. A lane may
    // overshoot its end, since this is tested only between pieces.
    const bool laneDone = direction_ == 1 ? progress >= kLaneLength : progress <= 0.0;
    if (laneDone) {
      // Half a circle over to the next lane, on the left going out.
      addArc(kLaneSpacing / 2.0, kTruePi * kLaneSpacing / 2.0, direction_);
      // Turning left on the way out and right on the way back moves the road to the same side each
      // time, so lane_ times the spacing is always the next lane's middle.
      direction_ = -direction_;
      ++lane_;
      return;
    }
    const double offLane = lane_ * kLaneSpacing - lateral;  // towards the lane's middle, along n
    int turn = random_.unit() < 0.5 ? 1 : -1;
    // Up to 5 m off the middle the turn stays random; beyond that it steers back. On lane 1,
    // running back at lateral 190 m, offLane is 10 m and the direction -1, so the turn is -1:
    // right, which is towards larger lateral on the way back.
    if (std::fabs(offLane) > 5.0 * kMetre) turn = offLane * direction_ > 0.0 ? 1 : -1;
    const double length = random_.uniform(30.0, 150.0) * kMetre;
    const double radius = random_.uniform(300.0, 2000.0) * kMetre;
    // The cap keeps the road within 0.15 radian of the lane. A drawn length of 150 m on a radius
    // of 300 m would turn 0.5 radian, so it is cut to 0.15 and the arc is 45 m long.
    const double angle = std::min(length / radius, 0.15);
    addArc(radius, radius * angle, turn);
    pendingTurn_ = -turn;
    pendingAngle_ = angle;
  }

 private:
  static constexpr double kLaneLength = 20000.0 * kMetre;
  static constexpr double kLaneSpacing = 200.0 * kMetre;

  void addStraight(double length) {
    curve_.addStraight(length);
    // bulge_ is indexed like the curve's pieces, so a straight needs an entry too. Pieces must be
    // added through these two methods alone, or the indices drift apart.
    bulge_.push_back(false);
    lastWasStraight_ = true;
  }
  void addArc(double radius, double length, int turn) {
    curve_.addArc(radius, length, turn);
    bulge_.push_back(random_.unit() < 0.5);
    lastWasStraight_ = false;
  }

  // The generator's own engine, not a copy: its draws and those of the course interleave, and it
  // must outlive the course.
  Random& random_;
  double heading0_;
  Curve curve_;
  // Declared after curve_, since members are initialised in this order and the start is read from
  // the curve while it is still empty.
  double originX_, originY_;
  std::vector<bool> bulge_;
  bool lastWasStraight_ = false;
  // Turn still owed by the second arc of a pair, 1 left or -1 right; 0 when no pair is open.
  int pendingTurn_ = 0;
  double pendingAngle_ = 0.0;
  int direction_ = 1;
  int lane_ = 0;
};

// One road-centre element: the stretches of the curve it covers.
struct Draft {
  int kind;  // 1 line, 2 polyline, 3 arc
  // Distances along the road in rising order, from the start to the end of the element. Lines and
  // arcs hold two, a polyline one more than its segments.
  std::vector<double> cuts;
};

EntityRecord draftRecord(const Curve& curve, const Draft& draft, bool reversed) {
  const Curve::Pose a = curve.at(draft.cuts.front());
  const Curve::Pose b = curve.at(draft.cuts.back());
  if (draft.kind == 1) {
    return reversed ? lineRecord(kGeneratedRoadLayer, b.x, b.y, a.x, a.y)
                    : lineRecord(kGeneratedRoadLayer, a.x, a.y, b.x, b.y);
  }
  if (draft.kind == 3) {
    // Stored counter-clockwise whatever way the road runs through it.
    const Curve::Piece& piece = curve.pieceAt(0.5 * (draft.cuts.front() + draft.cuts.back()));
    // The piece was looked up at the middle of the element, because at an end the distance also
    // belongs to the neighbouring piece.
    const Curve::Point c = Curve::centre(piece);
    const double angleA = wrapDegrees(std::atan2(a.y - c.y, a.x - c.x));
    const double angleB = wrapDegrees(std::atan2(b.y - c.y, b.x - c.x));
    const bool leftTurn = piece.turn > 0;
    // A right turn from 30 to 10 degrees is stored as 10 to 30. The reversed flag plays no part,
    // since an arc entity has only this one direction.
    return arcRecord(kGeneratedRoadLayer, c.x, c.y, piece.radius, leftTurn ? angleA : angleB,
                     leftTurn ? angleB : angleA);
  }
  std::vector<Vertex> vertices;
  for (std::size_t v = 0; v < draft.cuts.size(); ++v) {
    const Curve::Pose p = curve.at(draft.cuts[v]);
    double bulge = 0.0;
    if (v + 1 < draft.cuts.size()) {
      const Curve::Piece& piece = curve.pieceAt(0.5 * (draft.cuts[v] + draft.cuts[v + 1]));
      if (piece.isArc) {
        // The angle is arc length over radius: 45 m on a 300 m radius is 0.15 radian, which gives
        // a bulge of about 0.0375, negative for a right turn.
        const double sweep = (draft.cuts[v + 1] - draft.cuts[v]) / piece.radius;
        bulge = piece.turn * std::tan(sweep / 4.0);
      }
    }
    vertices.push_back({p.x, p.y, bulge});
  }
  if (reversed) {
    std::vector<Vertex> back;
    // Walking a segment backwards moves its bulge to the other end vertex and flips the sign.
    // Vertices A, B, C with bulges p, q, 0 become C, B, A with -q, -p, 0.
    for (std::size_t v = vertices.size(); v-- > 0;) {
      back.push_back({vertices[v].x, vertices[v].y, v > 0 ? -vertices[v - 1].bulge : 0.0});
    }
    vertices = std::move(back);
  }
  return polylineRecord(kGeneratedRoadLayer, vertices, false);
}

// An unrelated entity somewhere beside the road, 10 to 300 m off it.
EntityRecord fillerRecord(const Curve& curve, Random& random, std::size_t serial) {
  const Curve::Pose at = curve.at(random.uniform(0.0, curve.length()));
  const double offset = random.uniform(10.0, 300.0) * kMetre * (random.unit() < 0.5 ? -1 : 1);
  // Steps sideways along the left normal of the road; a negative offset lands on the right.
  const double x = at.x - offset * std::sin(at.heading);
  const double y = at.y + offset * std::cos(at.heading);
  const char* layer = kFillerLayers[random.below(std::size(kFillerLayers))];
  // One draw picks the kind: 30 percent lines, 10 circles, 10 arcs, 30 polylines and the remaining
  // 20 texts.
  const double pick = random.unit();
  if (pick < 0.3) {
    const double angle = random.uniform(0.0, 2.0 * kTruePi);
    const double length = random.uniform(1.0, 30.0) * kMetre;
    return lineRecord(layer, x, y, x + length * std::cos(angle), y + length * std::sin(angle));
  }
  if (pick < 0.4) return circleRecord(layer, x, y, random.uniform(0.2, 5.0) * kMetre);
  if (pick < 0.5) {
    return arcRecord(layer, x, y, random.uniform(1.0, 20.0) * kMetre, random.uniform(0.0, 360.0),
                     random.uniform(0.0, 360.0));
  }
  if (pick < 0.8) {
    // A building outline or a contour piece.
    std::vector<Vertex> vertices;
    // Four to eight vertices, each up to 15 m from the last in x and in y.
    const std::size_t count = 4 + random.below(5);
    double vx = x;
    double vy = y;
    for (std::size_t i = 0; i < count; ++i) {
      vertices.push_back({vx, vy, random.unit() < 0.2 ? random.uniform(-0.5, 0.5) : 0.0});
      vx += random.uniform(-15.0, 15.0) * kMetre;
      vy += random.uniform(-15.0, 15.0) * kMetre;
    }
    return polylineRecord(layer, vertices, random.unit() < 0.5);
  }
  std::string value = random.unit() < 0.5 ? "BM-" : "\x93\xb9\x98\x48 ";  // 道路 (road)
  // The serial counts fillers of all kinds, so the texts have distinct numbers with gaps between
  // them.
  value += std::to_string(serial);
  return textRecord(layer, x, y, random.uniform(0.25, 2.5) * kMetre, value);
}

// The drawing around the entities: header, tables, blocks, objects.
class DxfDocument {
 public:
  // Must be called first; then come tables, blocks, the entities between their begin and end, and
  // objects, which also writes the end of the file. handSeed is the next free handle and must lie
  // above every handle used.
  void header(std::uint64_t handSeed) {
    out_.text(0, "SECTION");
    out_.text(2, "HEADER");
    out_.text(9, "$ACADVER");
    out_.text(1, "AC1015");
    out_.text(9, "$DWGCODEPAGE");
    // Must agree with the byte strings of the layer names and texts, which are written in code
    // page 932 without conversion.
    out_.text(3, "ANSI_932");
    out_.text(9, "$INSUNITS");
    // Unit code 4 is millimetres, in keeping with kMetre.
    out_.integer(70, 4);
    out_.text(9, "$HANDSEED");
    out_.handle(5, handSeed);
    out_.text(0, "ENDSEC");
    out_.text(0, "SECTION");
    out_.text(2, "CLASSES");
    out_.text(0, "ENDSEC");
  }

  // Writes the symbol tables. The count passed to table() has to match the records that follow it,
  // so adding a record means changing both.
  void tables(const std::vector<const char*>& layers) {
    std::uint64_t record = kFirstRecordHandle;
    out_.text(0, "SECTION");
    out_.text(2, "TABLES");

    table("VPORT", kViewportTable, 1);
    out_.head("VPORT", record++, kViewportTable);
    out_.text(100, "AcDbSymbolTableRecord");
    out_.text(100, "AcDbViewportTableRecord");
    out_.text(2, "*Active");
    out_.integer(70, 0);
    out_.real(40, 1000.0);
    out_.real(41, 1.34);
    out_.text(0, "ENDTAB");

    table("LTYPE", kLinetypeTable, 3);
    for (const char* name : {"ByBlock", "ByLayer", "Continuous"}) {
      out_.head("LTYPE", record++, kLinetypeTable);
      out_.text(100, "AcDbSymbolTableRecord");
      out_.text(100, "AcDbLinetypeTableRecord");
      out_.text(2, name);
      out_.integer(70, 0);
      out_.text(3, "");
      out_.integer(72, 65);
      out_.integer(73, 0);
      out_.real(40, 0.0);
    }
    out_.text(0, "ENDTAB");

    table("LAYER", kLayerTable, static_cast<int>(layers.size()));
    int colour = 7;
    for (const char* name : layers) {
      out_.head("LAYER", record++, kLayerTable);
      out_.text(100, "AcDbSymbolTableRecord");
      out_.text(100, "AcDbLayerTableRecord");
      out_.text(2, name);
      out_.integer(70, 0);
      out_.integer(62, colour);
      // Cycles through colours 1 to 7: the first layer gets 7, the second 1, the eighth 7 again.
      colour = colour % 7 + 1;
      out_.text(6, "Continuous");
      out_.integer(370, -3);
      out_.handle(390, kNormalPlotStyle);
    }
    out_.text(0, "ENDTAB");

    table("STYLE", kStyleTable, 1);
    out_.head("STYLE", record++, kStyleTable);
    out_.text(100, "AcDbSymbolTableRecord");
    out_.text(100, "AcDbTextStyleTableRecord");
    out_.text(2, "Standard");
    out_.integer(70, 0);
    out_.real(40, 0.0);
    out_.real(41, 1.0);
    out_.real(50, 0.0);
    out_.integer(71, 0);
    out_.real(42, 2.5);
    out_.text(3, "txt");
    out_.text(4, "");
    out_.text(0, "ENDTAB");

    table("VIEW", kViewTable, 0);
    out_.text(0, "ENDTAB");
    table("UCS", kUcsTable, 0);
    out_.text(0, "ENDTAB");

    table("APPID", kAppIdTable, 1);
    out_.head("APPID", record++, kAppIdTable);
    out_.text(100, "AcDbSymbolTableRecord");
    out_.text(100, "AcDbRegAppTableRecord");
    out_.text(2, "ACAD");
    out_.integer(70, 0);
    out_.text(0, "ENDTAB");

    table("DIMSTYLE", kDimStyleTable, 1);
    out_.text(100, "AcDbDimStyleTable");
    // Code 5 has another meaning in a dimension style, so its handle goes under 105.
    out_.head("DIMSTYLE", record++, kDimStyleTable, 105);
    out_.text(100, "AcDbSymbolTableRecord");
    out_.text(100, "AcDbDimStyleTableRecord");
    out_.text(2, "Standard");
    out_.integer(70, 0);
    out_.text(0, "ENDTAB");

    table("BLOCK_RECORD", kBlockRecordTable, 2);
    out_.head("BLOCK_RECORD", kModelSpaceRecord, kBlockRecordTable);
    out_.text(100, "AcDbSymbolTableRecord");
    out_.text(100, "AcDbBlockTableRecord");
    out_.text(2, "*Model_Space");
    // Record and layout point at each other: this names the layout, and layout() names the record
    // in its last tag.
    out_.handle(340, kModelLayout);
    out_.head("BLOCK_RECORD", kPaperSpaceRecord, kBlockRecordTable);
    out_.text(100, "AcDbSymbolTableRecord");
    out_.text(100, "AcDbBlockTableRecord");
    out_.text(2, "*Paper_Space");
    out_.handle(340, kPaperLayout);
    out_.text(0, "ENDTAB");

    out_.text(0, "ENDSEC");
  }

  void blocks() {
    out_.text(0, "SECTION");
    out_.text(2, "BLOCKS");
    // Both blocks are written empty; what belongs to Model Space stands in the ENTITIES section
    // and is tied to it by the owner tag.
    block("*Model_Space", kModelSpaceRecord, kModelSpaceBlock, kModelSpaceBlockEnd);
    block("*Paper_Space", kPaperSpaceRecord, kPaperSpaceBlock, kPaperSpaceBlockEnd);
    out_.text(0, "ENDSEC");
  }

  void beginEntities() {
    out_.text(0, "SECTION");
    out_.text(2, "ENTITIES");
  }
  void entity(const EntityRecord& record, std::uint64_t handleValue) {
    out_.text(0, record.type);
    out_.handle(5, handleValue);
    out_.str() += record.body;
  }
  void endEntities() { out_.text(0, "ENDSEC"); }

  void objects() {
    out_.text(0, "SECTION");
    out_.text(2, "OBJECTS");
    // The root dictionary has to be the first object of the section, and it has no owner, hence 0.
    dictionary(kRootDictionary, 0, {{"ACAD_GROUP", kGroupDictionary},
                                    {"ACAD_LAYOUT", kLayoutDictionary},
                                    {"ACAD_PLOTSTYLENAME", kPlotStyleDictionary}});
    dictionary(kGroupDictionary, kRootDictionary, {});
    dictionary(kLayoutDictionary, kRootDictionary,
               {{"Model", kModelLayout}, {"Layout1", kPaperLayout}});
    out_.head("ACDBDICTIONARYWDFLT", kPlotStyleDictionary, kRootDictionary);
    out_.text(100, "AcDbDictionary");
    out_.integer(281, 1);
    out_.text(3, "Normal");
    out_.handle(350, kNormalPlotStyle);
    out_.text(100, "AcDbDictionaryWithDefault");
    // Names the default entry, the same placeholder that each layer record points at.
    out_.handle(340, kNormalPlotStyle);
    out_.head("ACDBPLACEHOLDER", kNormalPlotStyle, kPlotStyleDictionary);
    // Plot flag 1024 marks the layout of Model Space; the last argument is the tab order.
    layout("Model", kModelLayout, kModelSpaceRecord, 1024, 0);
    layout("Layout1", kPaperLayout, kPaperSpaceRecord, 0, 1);
    out_.text(0, "ENDSEC");
    out_.text(0, "EOF");
  }

  std::string& str() { return out_.str(); }

 private:
  void table(const char* name, std::uint64_t handleValue, int count) {
    out_.text(0, "TABLE");
    out_.text(2, name);
    out_.handle(5, handleValue);
    out_.handle(330, 0);
    out_.text(100, "AcDbSymbolTable");
    out_.integer(70, count);
  }

  void block(const char* name, std::uint64_t owner, std::uint64_t begin, std::uint64_t end) {
    out_.head("BLOCK", begin, owner);
    out_.text(100, "AcDbEntity");
    out_.text(8, "0");
    out_.text(100, "AcDbBlockBegin");
    out_.text(2, name);
    out_.integer(70, 0);
    out_.point(10, 0.0, 0.0);
    out_.text(3, name);
    out_.text(1, "");
    out_.head("ENDBLK", end, owner);
    out_.text(100, "AcDbEntity");
    out_.text(8, "0");
    out_.text(100, "AcDbBlockEnd");
  }

  void dictionary(std::uint64_t handleValue, std::uint64_t owner,
                  std::initializer_list<std::pair<const char*, std::uint64_t>> entries) {
    out_.head("DICTIONARY", handleValue, owner);
    out_.text(100, "AcDbDictionary");
    out_.integer(281, 1);
    for (const auto& [name, target] : entries) {
      out_.text(3, name);
      out_.handle(350, target);
    }
  }

  void layout(const char* name, std::uint64_t handleValue, std::uint64_t blockRecord,
              int plotFlags, int tabOrder) {
    out_.head("LAYOUT", handleValue, kLayoutDictionary);
    out_.text(100, "AcDbPlotSettings");
    out_.text(1, "");
    out_.text(2, "none_device");
    out_.text(4, "");
    out_.text(6, "");
    for (int code = 40; code <= 49; ++code) out_.real(code, 0.0);
    out_.real(140, 0.0);
    out_.real(141, 0.0);
    out_.real(142, 1.0);
    out_.real(143, 1.0);
    out_.integer(70, plotFlags);
    out_.integer(72, 1);
    out_.integer(73, 0);
    out_.integer(74, 5);
    out_.text(7, "");
    out_.integer(75, 16);
    out_.integer(76, 0);
    out_.integer(77, 2);
    out_.integer(78, 300);
    out_.real(147, 1.0);
    out_.real(148, 0.0);
    out_.real(149, 0.0);
    out_.text(100, "AcDbLayout");
    out_.text(1, name);
    out_.integer(70, 1);
    out_.integer(71, tabOrder);
    out_.real(10, 0.0);
    out_.real(20, 0.0);
    out_.real(11, 420.0);
    out_.real(21, 297.0);
    out_.point(12, 0.0, 0.0);
    // A minimum above the maximum is the usual way to say that the extents are empty.
    out_.point(14, 1e20, 1e20);
    out_.point(15, -1e20, -1e20);
    out_.real(146, 0.0);
    out_.point(13, 0.0, 0.0);
    out_.real(16, 1.0);
    out_.real(26, 0.0);
    out_.real(36, 0.0);
    out_.real(17, 0.0);
    out_.real(27, 1.0);
    out_.real(37, 0.0);
    out_.integer(76, 0);
    // Here 330 is the layout's block record; the 330 written by head() was its owner.
    out_.handle(330, blockRecord);
  }

  Tags out_;
};

}  // namespace

// Works in two passes: first the drafts, measured in distance along the road, then the records
// with coordinates. The picks it returns come from the same curve, so they are exact by
// construction and not read back from the entities.
RoadDrawing generateRoadDrawing(const RoadDrawingRecipe& recipe) {
  Random random(recipe.seed);
  RoadDrawing drawing;

  // Lanes run at 0.3 to 0.7 radian from the x axis (and back): the kernel's
  // perpendicular foot snaps lines within 0.002 radian of an axis onto it,
  // which would move the foot off the curve the labels are checked against.
  RoadCourse course(random, random.uniform(0.3, 0.7));
  // A reference, so pieces added to the course later are seen through it.
  const Curve& curve = course.curve();

  // Stretches: a straight cut every 6 to 30 m, an arc drawn as arc entities
  // the same, an arc drawn as one bulged segment whole. Two arcs meet only
  // where arc entities of one piece do: they share the centre bit for bit,
  // which is all the arc-to-arc joint test can be relied on for at this
  // size. Elements: an arc entity on its own; on straights a line, or a
  // polyline of one to four stretches that may take in bulged arcs.
  struct Stretch {
    // Neighbouring stretches share their boundary value, so two elements that meet get identical
    // end distances and thus the same joint point.
    double startS, endS;
    std::size_t piece;
  };
  std::vector<Stretch> stretches;
  std::vector<Draft> drafts;
  std::size_t next = 0;  // first stretch not yet in an element
  double roadLength = 0.0;
  const double minCut = 6.0 * kMetre;
  const double maxCut = 30.0 * kMetre;
  auto isArcEntity = [&](std::size_t stretch) {
    const std::size_t piece = stretches[stretch].piece;
    return curve.pieces()[piece].isArc && !course.drawnAsBulge(piece);
  };
  while (drafts.size() < recipe.roadElements) {
    // An element takes at most four stretches and looks at none beyond them, so five in hand keep
    // every index below in range.
    while (stretches.size() < next + 5) {
      course.addPiece();
      const std::size_t piece = curve.pieces().size() - 1;
      const Curve::Piece& added = curve.pieces()[piece];
      double s = added.startS;
      const double pieceEnd = added.startS + added.length;
      if (!(added.isArc && course.drawnAsBulge(piece))) {
        // Cuts while more than 12 m remain and leaves at least 6 m behind each cut. With 20 m
        // left, the cut falls 6 to 14 m on; the remainder becomes the last stretch.
        while (pieceEnd - s > 2.0 * minCut) {
          const double cut = random.uniform(s + minCut, std::min(s + maxCut, pieceEnd - minCut));
          stretches.push_back({s, cut, piece});
          s = cut;
        }
      }
      stretches.push_back({s, pieceEnd, piece});
    }
    Draft draft{2, {stretches[next].startS}};
    // An arc entity stands alone and a bulged arc can only be a polyline; only a stretch of a
    // straight has the choice between line and polyline.
    if (isArcEntity(next)) {
      draft.kind = 3;
      draft.cuts.push_back(stretches[next++].endS);
    } else if (!curve.pieces()[stretches[next].piece].isArc && random.unit() < 0.5) {
      draft.kind = 1;
      draft.cuts.push_back(stretches[next++].endS);
    } else {
      const std::size_t most = 1 + random.below(4);
      // The first stretch is known not to be an arc entity, so at least one is taken. An arc
      // entity further on ends the polyline early.
      for (std::size_t k = 0; k < most && !isArcEntity(next); ++k) {
        draft.cuts.push_back(stretches[next++].endS);
      }
    }
    // The end of the last element, not of the curve, which has been grown some stretches ahead.
    roadLength = draft.cuts.back();
    drafts.push_back(std::move(draft));
  }
  // A recipe without elements gives a drawing with empty DXF text.
  if (drafts.empty()) return drawing;

  // The label to benchmark: a leader beside the middle element, a station
  // circle some elements back towards the road's start.
  const std::size_t middle = drafts.size() / 2;
  // The middle of a stretch, so the foot of the leader falls inside a segment and not on a joint.
  const double leaderS = 0.5 * (drafts[middle].cuts[0] + drafts[middle].cuts[1]);
  // Ten stations back from the last one before the leader, but not before the start. A leader at
  // 1234 m is past station 61, so the circle is 51, at 1020 m; one at 150 m gives 7 - 10 and so 0.
  const double circleS =
      std::max(0.0, std::floor(leaderS / kStationInterval) - kStationsBack) * kStationInterval;

  // Every entity, in three groups shuffled together: road elements, marks
  // (station circles and leaders), and unrelated entities.
  std::vector<EntityRecord> records;
  std::vector<std::size_t> roadRecord(drafts.size());
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    roadRecord[i] = records.size();
    // About half the elements run against the road, so a reader cannot rely on their direction.
    records.push_back(draftRecord(curve, drafts[i], random.unit() < 0.5));
  }
  std::size_t bytes = 0;
  // The extra bytes allow for the type and handle lines that entity() adds to each body. The sum
  // is an estimate, used for the target size and the reservation.
  for (const EntityRecord& record : records) bytes += record.body.size() + 24;

  for (double s = 0.0; s <= roadLength; s += kStationInterval) {
    const Curve::Pose p = curve.at(s);
    records.push_back(circleRecord(kStationLayer, p.x, p.y, 1.0 * kMetre));
    bytes += records.back().body.size() + 24;
    ++drawing.stationCircles;
  }
  auto leaderAt = [&](double s) {
    const Curve::Pose p = curve.at(s);
    const double nx = -std::sin(p.heading);
    const double ny = std::cos(p.heading);
    // Reaches from 3 m to 5 m left of the road, so its midpoint is 4 m off, where the pick below
    // is placed.
    records.push_back(lineRecord(kLeaderLayer, p.x + 3.0 * kMetre * nx, p.y + 3.0 * kMetre * ny,
                                 p.x + 5.0 * kMetre * nx, p.y + 5.0 * kMetre * ny));
    bytes += records.back().body.size() + 24;
    ++drawing.otherEntities;
  };
  for (double s = 0.5 * kLeaderInterval; s < roadLength; s += kLeaderInterval) leaderAt(s);
  // The picked leader gets a line of its own, since the regular ones at 50 m, 150 m and so on need
  // not fall there.
  leaderAt(leaderS);

  const std::size_t skeletonBytes = 9000;
  // Fillers are added only until the estimate reaches the target; a target already passed by the
  // road and its marks adds none.
  for (std::size_t serial = 1; bytes + skeletonBytes < recipe.targetBytes; ++serial) {
    records.push_back(fillerRecord(curve, random, serial));
    bytes += records.back().body.size() + 24;
    ++drawing.otherEntities;
  }

  std::vector<std::size_t> order(records.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  random.shuffle(order);
  std::vector<std::uint64_t> handleOf(records.size());
  for (std::size_t position = 0; position < order.size(); ++position) {
    // The inverse of order, needed to find the handle of a given record. An order of 2, 0, 1 gives
    // record 2 the first handle, record 0 the second and record 1 the third.
    handleOf[order[position]] = kFirstEntityHandle + position;
  }

  // Each layer named by an entity or block must be listed here; the blocks use layer 0.
  std::vector<const char*> layers{"0", kGeneratedRoadLayer, kStationLayer, kLeaderLayer};
  for (const char* layer : kFillerLayers) layers.push_back(layer);

  DxfDocument document;
  document.str().reserve(bytes + skeletonBytes);
  document.header(kFirstEntityHandle + records.size());
  document.tables(layers);
  document.blocks();
  document.beginEntities();
  for (std::size_t position = 0; position < order.size(); ++position) {
    // Handles rise in file order, by the same sum as in handleOf, so the two must change together.
    document.entity(records[order[position]], kFirstEntityHandle + position);
  }
  document.endEntities();
  document.objects();

  const Curve::Pose leaderFoot = curve.at(leaderS);
  const Curve::Pose circle = curve.at(circleS);
  drawing.picks.roadElementHandle = handleOf[roadRecord[middle]];
  drawing.picks.leaderMidX = leaderFoot.x - 4.0 * kMetre * std::sin(leaderFoot.heading);
  drawing.picks.leaderMidY = leaderFoot.y + 4.0 * kMetre * std::cos(leaderFoot.heading);
  drawing.picks.circleX = circle.x;
  drawing.picks.circleY = circle.y;
  // Measured along the road, not straight across.
  drawing.picks.plusDistance = leaderS - circleS;
  drawing.picks.circleChainage = circleS;
  // Moves the text out, so the document is empty from here on.
  drawing.dxf = std::move(document.str());
  drawing.roadElements = drafts.size();
  drawing.roadLength = roadLength;
  return drawing;
}

}  // namespace tav::bench

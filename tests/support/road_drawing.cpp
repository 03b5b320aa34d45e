#include "tests/support/road_drawing.h"
#include "tests/support/smooth_curve.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace tav::bench {

namespace {

constexpr double kTruePi = 3.14159265358979323846;
constexpr double kMetre = 1000.0;                   // drawing units per metre
constexpr double kStationInterval = 20.0 * kMetre;  // station circles
constexpr double kLeaderInterval = 100.0 * kMetre;
constexpr int kStationsBack = 10;  // the picked circle lies this many stations before the leader

// The fixed handles of the drawing's skeleton; entities start at kFirstEntityHandle.
enum SkeletonHandle : std::uint64_t {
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
  kFirstRecordHandle = 0x20,
  kFirstEntityHandle = 0x100,
};

// Uniform numbers from the engine's raw output, so that the same seed gives
// the same drawing whatever the standard library's distributions do.
class Random {
 public:
  explicit Random(std::uint32_t seed) : engine_(seed) {}
  double unit() { return static_cast<double>(engine_()) / 4294967296.0; }  // [0, 1)
  double uniform(double low, double high) { return low + (high - low) * unit(); }
  std::size_t below(std::size_t n) {
    return static_cast<std::size_t>(unit() * static_cast<double>(n)) % n;
  }
  template <typename T>
  void shuffle(std::vector<T>& items) {
    for (std::size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[below(i)]);
  }

 private:
  std::mt19937 engine_;
};

using Curve = testsupport::SmoothCurve;

double wrapDegrees(double radians) {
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
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    (void)error;
    text(groupCode, std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }
  void handle(int groupCode, std::uint64_t value) {
    char digits[20];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, 16);
    (void)error;
    for (char* c = digits; c != end; ++c) {
      if (*c >= 'a' && *c <= 'f') *c = static_cast<char>(*c - 'a' + 'A');
    }
    text(groupCode, std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }
  void point(int groupCode, double x, double y) {
    real(groupCode, x);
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
  std::string body;
};

// Layer names, ASCII or code page 932.
const char* const kStationLayer = "STATION";
const char* const kLeaderLayer = "LEADER";
const char* const kFillerLayers[] = {
    "BUILDING",         "CONTOUR", "FENCE",
    "\x92\x8d\x8b\x4c",  // 注記 (notes)
    "\x8c\x9a\x95\xa8",  // 建物 (buildings)
};

std::string entityBody(const char* layer) {
  Tags tags;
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

EntityRecord arcRecord(const char* layer, double cx, double cy, double radius, double startDegrees,
                       double endDegrees) {
  Tags tags;
  tags.str() = entityBody(layer);
  tags.text(100, "AcDbCircle");
  tags.point(10, cx, cy);
  tags.real(40, radius);
  tags.text(100, "AcDbArc");
  tags.real(50, startDegrees);
  tags.real(51, endDegrees);
  return EntityRecord{"ARC", std::move(tags.str())};
}

struct Vertex {
  double x, y, bulge;
};

EntityRecord polylineRecord(const char* layer, const std::vector<Vertex>& vertices, bool closed) {
  Tags tags;
  tags.str() = entityBody(layer);
  tags.text(100, "AcDbPolyline");
  tags.integer(90, static_cast<long long>(vertices.size()));
  tags.integer(70, closed ? 1 : 0);
  for (const Vertex& v : vertices) {
    tags.real(10, v.x);
    tags.real(20, v.y);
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
  tags.text(100, "AcDbText");
  return EntityRecord{"TEXT", std::move(tags.str())};
}

// The road's course: lanes 20 km long and 200 m apart, run back and forth
// and joined by half circles, so that a road of any length stays within a
// few tens of kilometres of the origin and never comes near itself. Within a lane, straights
// alternate with pairs of opposite arcs that steer the road back towards the lane's middle, so the
// heading returns to the lane's own after every pair.
class RoadCourse {
 public:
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

  void addPiece() {
    if (!lastWasStraight_) {
      addStraight(random_.uniform(40.0, 160.0) * kMetre);
      return;
    }
    const Curve::Pose at = curve_.end();
    const double dx = at.x - originX_;
    const double dy = at.y - originY_;
    const double progress = dx * std::cos(heading0_) + dy * std::sin(heading0_);
    const double lateral = -dx * std::sin(heading0_) + dy * std::cos(heading0_);
    if (pendingTurn_ != 0) {
      // The second arc of a pair turns back by the same angle.
      const double radius = random_.uniform(300.0, 2000.0) * kMetre;
      addArc(radius, radius * pendingAngle_, pendingTurn_);
      pendingTurn_ = 0;
      return;
    }
    const bool laneDone = direction_ == 1 ? progress >= kLaneLength : progress <= 0.0;
    if (laneDone) {
      // Half a circle over to the next lane, on the left going out.
      addArc(kLaneSpacing / 2.0, kTruePi * kLaneSpacing / 2.0, direction_);
      direction_ = -direction_;
      ++lane_;
      return;
    }
    const double offLane = lane_ * kLaneSpacing - lateral;  // towards the lane's middle, along n
    int turn = random_.unit() < 0.5 ? 1 : -1;
    if (std::fabs(offLane) > 5.0 * kMetre) turn = offLane * direction_ > 0.0 ? 1 : -1;
    const double length = random_.uniform(30.0, 150.0) * kMetre;
    const double radius = random_.uniform(300.0, 2000.0) * kMetre;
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
    bulge_.push_back(false);
    lastWasStraight_ = true;
  }
  void addArc(double radius, double length, int turn) {
    curve_.addArc(radius, length, turn);
    bulge_.push_back(random_.unit() < 0.5);
    lastWasStraight_ = false;
  }

  Random& random_;
  double heading0_;
  Curve curve_;
  double originX_, originY_;
  std::vector<bool> bulge_;
  bool lastWasStraight_ = false;
  int pendingTurn_ = 0;
  double pendingAngle_ = 0.0;
  int direction_ = 1;
  int lane_ = 0;
};

// One road-centre element: the stretches of the curve it covers.
struct Draft {
  int kind;  // 1 line, 2 polyline, 3 arc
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
    const Curve::Point c = Curve::centre(piece);
    const double angleA = wrapDegrees(std::atan2(a.y - c.y, a.x - c.x));
    const double angleB = wrapDegrees(std::atan2(b.y - c.y, b.x - c.x));
    const bool leftTurn = piece.turn > 0;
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
        const double sweep = (draft.cuts[v + 1] - draft.cuts[v]) / piece.radius;
        bulge = piece.turn * std::tan(sweep / 4.0);
      }
    }
    vertices.push_back({p.x, p.y, bulge});
  }
  if (reversed) {
    std::vector<Vertex> back;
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
  const double x = at.x - offset * std::sin(at.heading);
  const double y = at.y + offset * std::cos(at.heading);
  const char* layer = kFillerLayers[random.below(std::size(kFillerLayers))];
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
  value += std::to_string(serial);
  return textRecord(layer, x, y, random.uniform(0.25, 2.5) * kMetre, value);
}

// The drawing around the entities: header, tables, blocks, objects.
class DxfDocument {
 public:
  void header(std::uint64_t handSeed) {
    out_.text(0, "SECTION");
    out_.text(2, "HEADER");
    out_.text(9, "$ACADVER");
    out_.text(1, "AC1015");
    out_.text(9, "$DWGCODEPAGE");
    out_.text(3, "ANSI_932");
    out_.text(9, "$INSUNITS");
    out_.integer(70, 4);
    out_.text(9, "$HANDSEED");
    out_.handle(5, handSeed);
    out_.text(0, "ENDSEC");
    out_.text(0, "SECTION");
    out_.text(2, "CLASSES");
    out_.text(0, "ENDSEC");
  }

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
    dictionary(kRootDictionary, 0,
               {{"ACAD_GROUP", kGroupDictionary},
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
    out_.handle(340, kNormalPlotStyle);
    out_.head("ACDBPLACEHOLDER", kNormalPlotStyle, kPlotStyleDictionary);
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

  void layout(const char* name, std::uint64_t handleValue, std::uint64_t blockRecord, int plotFlags,
              int tabOrder) {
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
    out_.handle(330, blockRecord);
  }

  Tags out_;
};

}  // namespace

RoadDrawing generateRoadDrawing(const RoadDrawingRecipe& recipe) {
  Random random(recipe.seed);
  RoadDrawing drawing;

  // Lanes run at 0.3 to 0.7 radian from the x axis (and back), as they
  // always have: the standard drawings keep their bytes.
  RoadCourse course(random, random.uniform(0.3, 0.7));
  const Curve& curve = course.curve();

  // Stretches: a straight cut every 6 to 30 m, an arc drawn as arc entities
  // the same, an arc drawn as one bulged segment whole. Two arcs meet only
  // where arc entities of one piece do (they share the centre bit for bit).
  // Elements: an arc entity on its own; on straights a line, or a
  // polyline of one to four stretches that may take in bulged arcs.
  struct Stretch {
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
    while (stretches.size() < next + 5) {
      course.addPiece();
      const std::size_t piece = curve.pieces().size() - 1;
      const Curve::Piece& added = curve.pieces()[piece];
      double s = added.startS;
      const double pieceEnd = added.startS + added.length;
      if (!(added.isArc && course.drawnAsBulge(piece))) {
        while (pieceEnd - s > 2.0 * minCut) {
          const double cut = random.uniform(s + minCut, std::min(s + maxCut, pieceEnd - minCut));
          stretches.push_back({s, cut, piece});
          s = cut;
        }
      }
      stretches.push_back({s, pieceEnd, piece});
    }
    Draft draft{2, {stretches[next].startS}};
    if (isArcEntity(next)) {
      draft.kind = 3;
      draft.cuts.push_back(stretches[next++].endS);
    } else if (!curve.pieces()[stretches[next].piece].isArc && random.unit() < 0.5) {
      draft.kind = 1;
      draft.cuts.push_back(stretches[next++].endS);
    } else {
      const std::size_t most = 1 + random.below(4);
      for (std::size_t k = 0; k < most && !isArcEntity(next); ++k) {
        draft.cuts.push_back(stretches[next++].endS);
      }
    }
    roadLength = draft.cuts.back();
    drafts.push_back(std::move(draft));
  }
  if (drafts.empty()) return drawing;

  // The label to benchmark: a leader beside the middle element, a station
  // circle some elements back towards the road's start.
  const std::size_t middle = drafts.size() / 2;
  const double leaderS = 0.5 * (drafts[middle].cuts[0] + drafts[middle].cuts[1]);
  const double circleS =
      std::max(0.0, std::floor(leaderS / kStationInterval) - kStationsBack) * kStationInterval;

  // Every entity, in three groups shuffled together: road elements, marks
  // (station circles and leaders), and unrelated entities.
  std::vector<EntityRecord> records;
  std::vector<std::size_t> roadRecord(drafts.size());
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    roadRecord[i] = records.size();
    records.push_back(draftRecord(curve, drafts[i], random.unit() < 0.5));
  }
  std::size_t bytes = 0;
  for (const EntityRecord& record : records) bytes += record.body.size() + 24;

  const std::size_t firstCircle = records.size();
  for (double s = 0.0; s <= roadLength; s += kStationInterval) {
    const Curve::Pose p = curve.at(s);
    records.push_back(circleRecord(kStationLayer, p.x, p.y, 1.0 * kMetre));
    bytes += records.back().body.size() + 24;
    ++drawing.stationCircles;
  }
  // Every leader's truth: the station circle just before it, the element
  // that carries its foot (handles are filled in once the order is known).
  struct LeaderRecord {
    std::size_t leader, element, circle;
  };
  std::vector<LeaderRecord> leaderRecords;
  auto leaderAt = [&](double s) {
    const Curve::Pose p = curve.at(s);
    const double nx = -std::sin(p.heading);
    const double ny = std::cos(p.heading);
    const double x1 = p.x + 3.0 * kMetre * nx, y1 = p.y + 3.0 * kMetre * ny;
    const double x2 = p.x + 5.0 * kMetre * nx, y2 = p.y + 5.0 * kMetre * ny;
    const auto station = static_cast<std::size_t>(std::floor(s / kStationInterval));
    const auto covering = std::lower_bound(
        drafts.begin(), drafts.end(), s,
        [](const Draft& draft, double value) { return draft.cuts.back() < value; });
    const auto element = static_cast<std::size_t>(covering - drafts.begin());
    leaderRecords.push_back({records.size(), element, firstCircle + station});
    LabelTruth truth;
    truth.leaderMidX = 0.5 * (x1 + x2);
    truth.leaderMidY = 0.5 * (y1 + y2);
    const Curve::Pose circle = curve.at(static_cast<double>(station) * kStationInterval);
    truth.circleX = circle.x;
    truth.circleY = circle.y;
    truth.circleChainage = static_cast<double>(station) * kStationInterval;
    truth.plusDistance = s - truth.circleChainage;
    truth.stationNumber = static_cast<int>(station);
    truth.what = "leader at " + std::to_string(s / kMetre) + " m";
    drawing.leaders.push_back(std::move(truth));
    records.push_back(lineRecord(kLeaderLayer, x1, y1, x2, y2));
    bytes += records.back().body.size() + 24;
    ++drawing.otherEntities;
  };
  for (double s = 0.5 * kLeaderInterval; s < roadLength; s += kLeaderInterval) leaderAt(s);
  leaderAt(leaderS);

  const std::size_t skeletonBytes = 9000;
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
    handleOf[order[position]] = kFirstEntityHandle + position;
  }

  std::vector<const char*> layers{"0", kGeneratedRoadLayer, kStationLayer, kLeaderLayer};
  for (const char* layer : kFillerLayers) layers.push_back(layer);

  DxfDocument document;
  document.str().reserve(bytes + skeletonBytes);
  document.header(kFirstEntityHandle + records.size());
  document.tables(layers);
  document.blocks();
  document.beginEntities();
  for (std::size_t position = 0; position < order.size(); ++position) {
    document.entity(records[order[position]], kFirstEntityHandle + position);
  }
  document.endEntities();
  document.objects();

  for (std::size_t i = 0; i < leaderRecords.size(); ++i) {
    drawing.leaders[i].leaderHandle = handleOf[leaderRecords[i].leader];
    drawing.leaders[i].roadHandle = handleOf[roadRecord[leaderRecords[i].element]];
    drawing.leaders[i].circleHandle = handleOf[leaderRecords[i].circle];
  }

  const Curve::Pose leaderFoot = curve.at(leaderS);
  const Curve::Pose circle = curve.at(circleS);
  drawing.picks.roadElementHandle = handleOf[roadRecord[middle]];
  drawing.picks.leaderMidX = leaderFoot.x - 4.0 * kMetre * std::sin(leaderFoot.heading);
  drawing.picks.leaderMidY = leaderFoot.y + 4.0 * kMetre * std::cos(leaderFoot.heading);
  drawing.picks.circleX = circle.x;
  drawing.picks.circleY = circle.y;
  drawing.picks.plusDistance = leaderS - circleS;
  drawing.picks.circleChainage = circleS;
  drawing.dxf = std::move(document.str());
  drawing.roadElements = drafts.size();
  drawing.roadLength = roadLength;
  return drawing;
}

// ---------------------------------------------------------------------------
// Drawings of the kinds road offices make.

namespace {

constexpr double kHalfPi = kTruePi / 2.0;
constexpr double kStationMetres = 20.0;

struct Features {
  bool survey = false, rounded = false, nearAxis = false, compound = false;
  bool stationVertices = false, joints = false, duplicates = false, corner = false;
  // Transition curves drawn in chords: in one polyline with the pieces
  // beside them, or as separate lines; the drawing in metres or millimetres.
  bool chords = false, chordLines = false, metres = false;
  // A ramp leaving the road tangentially at an element joint, with leaders
  // of its own near and far from the diverge; leaders drawn as ticks across
  // the road, centred on it.
  bool ramp = false, ticks = false;
  // A second road on the road-centre layer with its own circles and
  // leaders: a side road meeting the road at a T, or a road 30 m beside it.
  bool sideRoad = false, parallelRoad = false;
};

Features featuresOf(RoadClass roadClass) {
  Features f;
  switch (roadClass) {
    case RoadClass::kSurvey:
      f.survey = true;
      break;
    case RoadClass::kStationVertices:
      f.stationVertices = true;
      break;
    case RoadClass::kCompoundReverse:
      f.compound = true;
      break;
    case RoadClass::kNearAxis:
      f.nearAxis = true;
      break;
    case RoadClass::kRounded:
      f.rounded = true;
      break;
    case RoadClass::kJoints:
      f.joints = true;
      break;
    case RoadClass::kDuplicates:
      f.duplicates = true;
      break;
    case RoadClass::kCorner:
      f.corner = f.survey = f.rounded = true;
      break;
    case RoadClass::kClothoidChords:
      f.chords = true;
      break;
    case RoadClass::kDivergingRamp:
      f.ramp = true;
      break;
    case RoadClass::kTicks:
      f.ticks = f.survey = true;
      break;
    case RoadClass::kTJunction:
      f.sideRoad = true;
      break;
    case RoadClass::kParallelRoad:
      f.parallelRoad = f.survey = true;
      break;
    case RoadClass::kClosedRoad:
      break;
    case RoadClass::kEverything:
      f.survey = f.rounded = f.nearAxis = f.compound = f.joints = f.duplicates = true;
      break;
  }
  return f;
}

// A road of runs (each a SmoothCurve in metres) joined end to start by real
// corners or by the vertices of chords (each chord a run of its own).
struct Course {
  std::vector<Curve> runs;
  std::vector<double> runStart;    // arc length of each run's start
  std::vector<bool> cornerBefore;  // the run starts at a real corner
  std::vector<bool> chord;         // the run is one chord of a curve
  double length() const { return runStart.back() + runs.back().length(); }
  // Where the road's smooth stretches begin (0 and every real corner), and its end.
  std::vector<double> smoothEdges() const {
    std::vector<double> edges{0.0};
    for (std::size_t r = 1; r < runs.size(); ++r) {
      if (cornerBefore[r]) edges.push_back(runStart[r]);
    }
    edges.push_back(length());
    return edges;
  }
  bool isChord(double a, double b) const { return chord[runAt(0.5 * (a + b))]; }
  std::size_t runAt(double s) const {  // the later run at a corner
    std::size_t r = 0;
    while (r + 1 < runs.size() && s >= runStart[r + 1]) ++r;
    return r;
  }
  Curve::Pose at(double s) const {
    const std::size_t r = runAt(s);
    return runs[r].at(s - runStart[r]);
  }
  // The piece that holds the stretch from a to b (a < b).
  const Curve::Piece& pieceOf(double a, double b) const {
    const double mid = 0.5 * (a + b);
    const std::size_t r = runAt(mid);
    return runs[r].pieceAt(mid - runStart[r]);
  }
  // Every piece's start and the road's end, in order.
  std::vector<double> hardCuts() const {
    std::vector<double> cuts;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      for (const Curve::Piece& piece : runs[r].pieces()) cuts.push_back(runStart[r] + piece.startS);
    }
    cuts.push_back(length());
    return cuts;
  }
};

class CourseBuilder {
 public:
  CourseBuilder(const Features& f, Random& random) : f_(f), random_(random) {}

  Course build(std::string& summary) {
    const double heading0 = f_.nearAxis
                                ? static_cast<double>(random_.below(4)) * kHalfPi +
                                      (random_.unit() < 0.5 ? -1.0 : 1.0) * logUniform(1e-7, 1e-3)
                                : random_.uniform(0.0, 2.0 * kTruePi);
    summary_ = &summary;
    char text[96];
    std::snprintf(text, sizeof text, "heading %.9f rad;", heading0);
    summary += text;
    course_.runs.emplace_back(0.0, 0.0, heading0);
    course_.runStart.push_back(0.0);
    course_.cornerBefore.push_back(false);
    course_.chord.push_back(false);
    const double target = random_.uniform(300.0, 600.0);
    if (f_.chords) {
      addChordedCurves(target);
      return std::move(course_);
    }
    if (!f_.corner) {
      addPieces(target);
      return std::move(course_);
    }
    // A real corner at a station, 20 to 60 m straights on both sides.
    addPieces(0.5 * target);
    const double before = course_.length();
    const double cornerS = kStationMetres * (std::ceil(before / kStationMetres) +
                                             static_cast<double>(random_.below(2)));
    addStraight(std::max(cornerS - before, 0.0) + kStationMetres);
    const Curve::Pose end = course_.runs.back().end();
    const double deflection = (random_.unit() < 0.5 ? -1.0 : 1.0) * 0.1 * kTruePi / 180.0;
    course_.runStart.push_back(course_.length());
    course_.cornerBefore.push_back(true);
    course_.chord.push_back(false);
    course_.runs.emplace_back(end.x, end.y, end.heading + deflection);
    std::snprintf(text, sizeof text, " CORNER %.4f deg at %.3f m;", deflection * 180.0 / kTruePi,
                  course_.runStart.back());
    summary += text;
    lastWasStraight_ = false;
    addStraight(kStationMetres * static_cast<double>(1 + random_.below(3)));
    addPieces(target);
    return std::move(course_);
  }

 private:
  double logUniform(double low, double high) {
    return std::exp(random_.uniform(std::log(low), std::log(high)));
  }
  double totalLength() const { return course_.length(); }
  // 40 m to 2 km, now and then a highway curve of 2 to 10 km.
  double curveRadius() {
    return random_.unit() < 0.85 ? logUniform(40.0, 2000.0) : logUniform(2000.0, 10000.0);
  }

  // With joints on stations: the piece's end moved onto a station or within
  // 3 m of one, at least 5 m after its start.
  double snapped(double length) {
    if (!f_.joints) return length;
    const double start = totalLength();
    double end = kStationMetres * std::round((start + length) / kStationMetres);
    if (random_.unit() >= 0.4)
      end += (random_.unit() < 0.5 ? -1.0 : 1.0) * random_.uniform(0.01, 3.0);
    while (end - start < 5.0) end += kStationMetres;
    return end - start;
  }

  void addStraight(double length) {
    course_.runs.back().addStraight(length);
    char text[64];
    std::snprintf(text, sizeof text, " S %.3f", length);
    *summary_ += text;
    lastWasStraight_ = true;
  }
  void addArc(double radius, double length, int turn) {
    course_.runs.back().addArc(radius, length, turn);
    deviation_ += turn * length / radius;
    char text[80];
    std::snprintf(text, sizeof text, " A%c R%.3f %.3f", turn > 0 ? 'L' : 'R', radius, length);
    *summary_ += text;
    lastWasStraight_ = false;
  }

  void addPieces(double until) {
    lastWasStraight_ = random_.unit() < 0.5;
    while (totalLength() < until) {
      if (!lastWasStraight_) {
        addStraight(snapped(random_.uniform(20.0, 150.0)));
        continue;
      }
      if (f_.nearAxis) {
        addQuarterTurn();
      } else {
        addCurve();
      }
      if (f_.compound && random_.unit() < 0.4) lastWasStraight_ = true;  // arcs on arcs
    }
  }

  // Turns by exactly a quarter (one to three arcs of one turn), so the
  // straights stay as near an axis as the first.
  void addQuarterTurn() {
    int turn = random_.unit() < 0.5 ? 1 : -1;
    if (std::fabs(deviation_) > 0.25 * kTruePi) turn = deviation_ > 0.0 ? -1 : 1;
    const std::size_t arcs = f_.compound ? 1 + random_.below(3) : 1;
    double left = kHalfPi;
    for (std::size_t i = 0; i < arcs; ++i) {
      const double sweep = i + 1 == arcs ? left : left * random_.uniform(0.3, 0.7);
      left -= sweep;
      double radius = curveRadius();
      const double length = snapped(radius * sweep);
      radius = length / sweep;
      addArc(radius, length, turn);
    }
  }

  // One arc, or with compound curves two or three arcs meeting each other
  // (of one turn: compound; of opposite turns: reverse). The heading stays
  // within a right angle of the first, so the road never comes back on
  // itself.
  void addCurve() {
    const std::size_t arcs = f_.compound ? 2 + random_.below(2) : 1;
    int turn = random_.unit() < 0.5 ? 1 : -1;
    if (std::fabs(deviation_) > 0.2) turn = deviation_ > 0.0 ? -1 : 1;
    for (std::size_t i = 0; i < arcs; ++i) {
      if (i > 0 && random_.unit() < 0.5) turn = -turn;
      double most = (kHalfPi - 0.05) - turn * deviation_;
      if (most < 0.05) {
        turn = -turn;
        most = (kHalfPi - 0.05) - turn * deviation_;
      }
      double radius = curveRadius();
      double length = f_.stationVertices
                          ? kStationMetres * static_cast<double>(4 + random_.below(9))
                          : random_.uniform(20.0, 250.0);
      if (length / radius > most) {
        if (f_.stationVertices) {
          length = kStationMetres * std::max(4.0, std::floor(most * radius / kStationMetres));
          if (length / radius > most) radius = length / most;
        } else {
          length = most * radius;
        }
      }
      addArc(radius, snapped(length), turn);
    }
  }

  // A new run from the road's end, with the given heading there.
  void beginRun(double x, double y, double heading, bool chord) {
    course_.runStart.push_back(course_.length());
    course_.cornerBefore.push_back(false);
    course_.chord.push_back(chord);
    course_.runs.emplace_back(x, y, heading);
  }

  // A clothoid of parameter A between a straight and a curve of the radius
  // (entering: curvature 0 to 1/R; else 1/R to 0), drawn as equal chords
  // of about `chord` metres between points on it; the road then goes on
  // from its end along its tangent there.
  void addChordedClothoid(double radius, double a, int turn, bool entering, double chord) {
    const double length = a * a / radius;
    const Curve::Pose start = course_.runs.back().end();
    const auto heading = [&](double t) {
      const double k = entering ? t * t / (2.0 * a * a) : t / radius - t * t / (2.0 * a * a);
      return start.heading + turn * k;
    };
    const int count = std::max(1, static_cast<int>(std::ceil(length / chord)));
    std::vector<Curve::Point> points{{start.x, start.y}};
    double x = start.x, y = start.y, t = 0.0;
    for (int i = 1; i <= count; ++i) {
      const double until = length * static_cast<double>(i) / count;
      while (t < until) {
        const double step = std::min(0.005, until - t);
        const double h = heading(t + 0.5 * step);
        x += step * std::cos(h);
        y += step * std::sin(h);
        t += step;
      }
      points.push_back({x, y});
    }
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      const double dx = points[i + 1].x - points[i].x, dy = points[i + 1].y - points[i].y;
      beginRun(points[i].x, points[i].y, std::atan2(dy, dx), true);
      course_.runs.back().addStraight(std::hypot(dx, dy));
    }
    beginRun(points.back().x, points.back().y, heading(length), false);
    deviation_ += turn * length / (2.0 * radius);
    char text[96];
    std::snprintf(text, sizeof text, " CL%c A%.1f R%.1f %.3f in %d chords", turn > 0 ? 'L' : 'R', a,
                  radius, length, count);
    *summary_ += text;
  }

  // Straights and curves with transition curves drawn in chords: straight,
  // clothoid, arc, clothoid, straight, ...; the chords of one drawing about
  // one length, 0.5 to 5 m.
  void addChordedCurves(double until) {
    const double chord = random_.uniform(0.5, 5.0);
    char text[48];
    std::snprintf(text, sizeof text, " chords of %.3f m;", chord);
    *summary_ += text;
    addStraight(random_.uniform(20.0, 150.0));
    while (totalLength() < until) {
      int turn = random_.unit() < 0.5 ? 1 : -1;
      if (std::fabs(deviation_) > 0.3) turn = deviation_ > 0.0 ? -1 : 1;
      const double radius = logUniform(60.0, 3000.0);
      double a = logUniform(40.0, 800.0);
      // A transition of at most 250 m and at most a fifth of a radian.
      a = std::min({a, std::sqrt(250.0 * radius), std::sqrt(0.4) * radius});
      addChordedClothoid(radius, a, turn, true, chord);
      addArc(radius, std::min(random_.uniform(10.0, 200.0), 0.6 * radius), turn);
      addChordedClothoid(radius, a, turn, false, chord);
      addStraight(random_.uniform(20.0, 150.0));
    }
  }

  const Features& f_;
  Random& random_;
  Course course_;
  std::string* summary_ = nullptr;
  double deviation_ = 0.0;
  bool lastWasStraight_ = false;
};

// One road element of a plan: its kind (1 line, 2 polyline, 3 arc), the
// positions of its vertices along the road, its direction.
struct PlanDraft {
  int kind;
  std::vector<double> cuts;
  bool reversed = false;
};

std::vector<double> mergedCuts(std::vector<double> cuts) {
  std::sort(cuts.begin(), cuts.end());
  std::vector<double> merged;
  for (double cut : cuts) {
    if (merged.empty() || cut - merged.back() > 1e-6) merged.push_back(cut);
  }
  return merged;
}

std::vector<PlanDraft> layOutElements(const Course& course, const Features& f, Random& random) {
  const double length = course.length();
  const std::vector<double> hard = course.hardCuts();
  std::vector<PlanDraft> drafts;
  if (f.stationVertices) {
    // One or two polylines with a vertex at every station and every piece joint.
    std::vector<double> cuts = hard;
    for (double s = 0.0; s <= length; s += kStationMetres) cuts.push_back(s);
    cuts = mergedCuts(cuts);
    const std::size_t split = random.unit() < 0.5 ? 0 : 2 + random.below(cuts.size() - 3);
    if (split == 0) {
      drafts.push_back({2, cuts});
    } else {
      drafts.push_back(
          {2, std::vector<double>(cuts.begin(), cuts.begin() + static_cast<long>(split) + 1)});
      drafts.push_back(
          {2, std::vector<double>(cuts.begin() + static_cast<long>(split), cuts.end())});
    }
    return drafts;
  }
  // Stretches of 6 to 60 m within pieces (with joints on stations, cut at a
  // station where one is in reach).
  std::vector<double> cuts = hard;
  for (std::size_t i = 0; i + 1 < hard.size(); ++i) {
    double s = hard[i];
    while (hard[i + 1] - s > 12.0) {
      double cut = random.uniform(s + 6.0, std::min(s + 60.0, hard[i + 1] - 6.0));
      if (f.joints && random.unit() < 0.6) {
        const double station = kStationMetres * std::ceil((s + 1.0) / kStationMetres);
        if (station < hard[i + 1] - 1.0 && station < s + 60.0) cut = station;
      }
      cuts.push_back(cut);
      s = cut;
    }
  }
  cuts = mergedCuts(cuts);
  std::size_t i = 0;
  while (i + 1 < cuts.size()) {
    // Chords: each a line of its own, or all of one transition curve in one
    // polyline, now and then with the stretch before and after them.
    const bool chord = f.chords && course.isChord(cuts[i], cuts[i + 1]);
    const bool chordNext =
        f.chords && i + 2 < cuts.size() && course.isChord(cuts[i + 1], cuts[i + 2]);
    if (chord && f.chordLines) {
      drafts.push_back({1, {cuts[i], cuts[i + 1]}});
      ++i;
      continue;
    }
    if (!f.chordLines && (chord || (chordNext && random.unit() < 0.5))) {
      PlanDraft draft{2, {cuts[i]}};
      do {
        draft.cuts.push_back(cuts[++i]);
      } while (i + 1 < cuts.size() && course.isChord(cuts[i], cuts[i + 1]));
      if (i + 1 < cuts.size() && random.unit() < 0.5) draft.cuts.push_back(cuts[++i]);
      drafts.push_back(std::move(draft));
      continue;
    }
    const Curve::Piece& piece = course.pieceOf(cuts[i], cuts[i + 1]);
    const double pick = random.unit();
    PlanDraft draft{2, {cuts[i]}};
    if (piece.isArc && pick < 0.45) {
      draft.kind = 3;
      std::size_t j = i + 1;
      const std::size_t most = 1 + random.below(3);
      while (j + 1 < cuts.size() && j - i < most && &course.pieceOf(cuts[j], cuts[j + 1]) == &piece)
        ++j;
      draft.cuts.push_back(cuts[j]);
      i = j;
    } else if (!piece.isArc && pick < 0.4) {
      draft.kind = 1;
      draft.cuts.push_back(cuts[++i]);
    } else {
      const std::size_t most = 1 + random.below(5);
      for (std::size_t k = 0; k < most && i + 1 < cuts.size(); ++k) draft.cuts.push_back(cuts[++i]);
    }
    drafts.push_back(std::move(draft));
  }
  return drafts;
}

class PlanDrawer {
 public:
  PlanDrawer(const Course& course, const Features& f, double offsetX, double offsetY, double unit)
      : course_(course), f_(f), offsetX_(offsetX), offsetY_(offsetY), unit_(unit) {}

  // Metres near the origin to drawing units where the drawing lies.
  double x(double metres) const { return finish(metres * unit_ + offsetX_); }
  double y(double metres) const { return finish(metres * unit_ + offsetY_); }
  double length(double metres) const { return finish(metres * unit_); }

  PlanEntity element(const PlanDraft& draft) const {
    PlanEntity e;
    e.layer = kGeneratedRoadLayer;
    const Curve::Pose a = course_.at(draft.cuts.front());
    const Curve::Pose b = course_.at(draft.cuts.back());
    if (draft.kind == 1) {
      e.kind = PlanEntity::kLine;
      const Curve::Pose& p = draft.reversed ? b : a;
      const Curve::Pose& q = draft.reversed ? a : b;
      e.x1 = x(p.x), e.y1 = y(p.y), e.x2 = x(q.x), e.y2 = y(q.y);
      return e;
    }
    if (draft.kind == 3) {
      e.kind = PlanEntity::kArc;
      const Curve::Piece& piece = course_.pieceOf(draft.cuts.front(), draft.cuts.back());
      const Curve::Point c = Curve::centre(piece);
      double angleA = std::atan2(a.y - c.y, a.x - c.x);
      double angleB = std::atan2(b.y - c.y, b.x - c.x);
      if (angleA < 0.0) angleA += 2.0 * kTruePi;
      if (angleB < 0.0) angleB += 2.0 * kTruePi;
      e.cx = x(c.x), e.cy = y(c.y), e.radius = length(piece.radius);
      e.startAngle = piece.turn > 0 ? angleA : angleB;
      e.endAngle = piece.turn > 0 ? angleB : angleA;
      return e;
    }
    e.kind = PlanEntity::kPolyline;
    for (std::size_t v = 0; v < draft.cuts.size(); ++v) {
      const Curve::Pose p = course_.at(draft.cuts[v]);
      double bulge = 0.0;
      if (v + 1 < draft.cuts.size()) {
        const Curve::Piece& piece = course_.pieceOf(draft.cuts[v], draft.cuts[v + 1]);
        if (piece.isArc)
          bulge = piece.turn * std::tan((draft.cuts[v + 1] - draft.cuts[v]) / piece.radius / 4.0);
      }
      e.vertices.push_back({x(p.x), y(p.y), bulge});
    }
    if (draft.reversed) {
      std::vector<PlanVertex> back;
      for (std::size_t v = e.vertices.size(); v-- > 0;) {
        back.push_back({e.vertices[v].x, e.vertices[v].y, v > 0 ? -e.vertices[v - 1].bulge : 0.0});
      }
      e.vertices = std::move(back);
    }
    return e;
  }

  PlanEntity circle(double s) const { return circleAt(course_.at(s)); }
  PlanEntity circleAt(const Curve::Pose& p) const {
    PlanEntity e;
    e.kind = PlanEntity::kCircle;
    e.layer = kStationLayer;
    e.cx = x(p.x), e.cy = y(p.y), e.radius = unit_;
    return e;
  }

  // A leader from 3 to 5 m off the road at s, on the given side; or a tick
  // 3 m long across the road, centred on it.
  PlanEntity leader(double s, double side, bool tick = false, double skew = 0.0) const {
    return leaderAt(course_.at(s), side, tick, skew);
  }
  // A leader square to the road at p, or turned by `skew` radians about
  // its midpoint (drawn by hand, not quite square).
  PlanEntity leaderAt(const Curve::Pose& p, double side, bool tick, double skew = 0.0) const {
    PlanEntity e;
    e.kind = PlanEntity::kLine;
    e.layer = kLeaderLayer;
    const double nx = -side * std::sin(p.heading);
    const double ny = side * std::cos(p.heading);
    if (skew == 0.0) {
      const double from = tick ? -1.5 : 3.0, to = tick ? 1.5 : 5.0;
      e.x1 = x(p.x + from * nx), e.y1 = y(p.y + from * ny);
      e.x2 = x(p.x + to * nx), e.y2 = y(p.y + to * ny);
      return e;
    }
    const double mid = tick ? 0.0 : 4.0, half = tick ? 1.5 : 1.0;
    const double dx = nx * std::cos(skew) - ny * std::sin(skew);
    const double dy = nx * std::sin(skew) + ny * std::cos(skew);
    const double mx = p.x + mid * nx, my = p.y + mid * ny;
    e.x1 = x(mx - half * dx), e.y1 = y(my - half * dy);
    e.x2 = x(mx + half * dx), e.y2 = y(my + half * dy);
    return e;
  }
  // A piece of a curve other than the road's (a ramp) as a line or an arc.
  PlanEntity piece(const Curve& curve, const Curve::Piece& piece) const {
    PlanEntity e;
    e.layer = kGeneratedRoadLayer;
    const Curve::Pose a = curve.at(piece.startS);
    const Curve::Pose b = curve.at(piece.startS + piece.length);
    if (!piece.isArc) {
      e.kind = PlanEntity::kLine;
      e.x1 = x(a.x), e.y1 = y(a.y), e.x2 = x(b.x), e.y2 = y(b.y);
      return e;
    }
    e.kind = PlanEntity::kArc;
    const Curve::Point c = Curve::centre(piece);
    double angleA = std::atan2(a.y - c.y, a.x - c.x);
    double angleB = std::atan2(b.y - c.y, b.x - c.x);
    if (angleA < 0.0) angleA += 2.0 * kTruePi;
    if (angleB < 0.0) angleB += 2.0 * kTruePi;
    e.cx = x(c.x), e.cy = y(c.y), e.radius = length(piece.radius);
    e.startAngle = piece.turn > 0 ? angleA : angleB;
    e.endAngle = piece.turn > 0 ? angleB : angleA;
    return e;
  }

 private:
  double finish(double units) const {
    return f_.rounded ? std::round(units * 1000.0) / 1000.0 : units;
  }

  const Course& course_;
  const Features& f_;
  double offsetX_, offsetY_;
  double unit_;  // drawing units per metre
};

// Draws a line twice, folds a piece of a line back over it, sometimes draws
// a polyline and an arc twice, and doubles polyline vertices, at a polyline's end and
// inside; returns which, for the summary. copyOf[i] is the entity that
// copies road element i whole, if any.
std::string addDuplicates(std::vector<PlanEntity>& road, Random& random,
                          std::vector<std::size_t>& copyOf) {
  std::string done;
  std::vector<PlanEntity> copies;
  std::vector<std::size_t> originals;
  bool line = false, end = false, inside = false;
  for (std::size_t pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < road.size(); ++i) {
      PlanEntity& e = road[i];
      const bool chosen = random.unit() < (pass == 0 ? 0.3 : 1.0);
      if (e.kind == PlanEntity::kLine && !line && chosen) {
        PlanEntity copy = e;
        if (random.unit() < 0.5) {
          std::swap(copy.x1, copy.x2);
          std::swap(copy.y1, copy.y2);
        }
        copies.push_back(copy);
        originals.push_back(i);
        line = true;
        done += " duplicate-line#" + std::to_string(i);
      } else if (e.kind == PlanEntity::kPolyline && !end && chosen) {
        if (random.unit() < 0.5) {
          e.vertices.insert(e.vertices.begin(), {e.vertices.front().x, e.vertices.front().y, 0.0});
        } else {
          e.vertices.back().bulge = 0.0;
          e.vertices.push_back(e.vertices.back());
        }
        end = true;
        done += " doubled-end-vertex#" + std::to_string(i);
      } else if (e.kind == PlanEntity::kPolyline && !inside && chosen && e.vertices.size() >= 3) {
        const std::size_t v = 1 + random.below(e.vertices.size() - 2);
        PlanVertex copy = e.vertices[v];
        e.vertices[v].bulge = 0.0;  // the zero-length segment
        e.vertices.insert(e.vertices.begin() + static_cast<long>(v) + 1, copy);
        inside = true;
        done += " doubled-inner-vertex#" + std::to_string(i) + "@" + std::to_string(v);
      }
    }
  }
  // A piece of a line drawn back over it from one of its ends (a fold-back),
  // and sometimes a polyline (either way round) and an arc drawn twice.
  std::vector<std::size_t> lines, arcs;
  for (std::size_t i = 0; i < road.size(); ++i) {
    if (road[i].kind == PlanEntity::kLine) lines.push_back(i);
    if (road[i].kind == PlanEntity::kArc) arcs.push_back(i);
  }
  if (!lines.empty()) {
    const std::size_t i = lines[random.below(lines.size())];
    PlanEntity fold = road[i];
    const double part = random.uniform(0.2, 0.8);
    if (random.unit() < 0.5) {
      fold.x2 = fold.x1 + part * (road[i].x2 - road[i].x1);
      fold.y2 = fold.y1 + part * (road[i].y2 - road[i].y1);
    } else {
      fold.x1 = fold.x2 + part * (road[i].x1 - road[i].x2);
      fold.y1 = fold.y2 + part * (road[i].y1 - road[i].y2);
    }
    if (random.unit() < 0.5) {
      std::swap(fold.x1, fold.x2);
      std::swap(fold.y1, fold.y2);
    }
    copies.push_back(fold);
    originals.push_back(static_cast<std::size_t>(-1));
    done += " fold-back-of-line#" + std::to_string(i);
  }
  std::vector<std::size_t> polylines;
  for (std::size_t i = 0; i < road.size(); ++i) {
    if (road[i].kind == PlanEntity::kPolyline) polylines.push_back(i);
  }
  if (!polylines.empty() && random.unit() < 0.5) {
    const std::size_t i = polylines[random.below(polylines.size())];
    PlanEntity copy = road[i];
    if (random.unit() < 0.5) {
      std::vector<PlanVertex> back;
      for (std::size_t v = copy.vertices.size(); v-- > 0;) {
        back.push_back(
            {copy.vertices[v].x, copy.vertices[v].y, v > 0 ? -copy.vertices[v - 1].bulge : 0.0});
      }
      copy.vertices = std::move(back);
    }
    copies.push_back(copy);
    originals.push_back(i);
    done += " duplicate-polyline#" + std::to_string(i);
  }
  if (!arcs.empty() && random.unit() < 0.5) {
    const std::size_t i = arcs[random.below(arcs.size())];
    copies.push_back(road[i]);
    originals.push_back(i);
    done += " duplicate-arc#" + std::to_string(i);
  }
  copyOf.assign(road.size() + copies.size(), static_cast<std::size_t>(-1));
  for (std::size_t k = 0; k < copies.size(); ++k) {
    if (originals[k] != static_cast<std::size_t>(-1)) copyOf[originals[k]] = road.size() + k;
  }
  road.insert(road.end(), copies.begin(), copies.end());
  return done;
}

}  // namespace

std::vector<RoadClass> allRoadClasses() {
  return {RoadClass::kSurvey,        RoadClass::kStationVertices, RoadClass::kCompoundReverse,
          RoadClass::kNearAxis,      RoadClass::kRounded,         RoadClass::kJoints,
          RoadClass::kDuplicates,    RoadClass::kCorner,          RoadClass::kClothoidChords,
          RoadClass::kDivergingRamp, RoadClass::kTicks,           RoadClass::kTJunction,
          RoadClass::kParallelRoad,  RoadClass::kClosedRoad,      RoadClass::kEverything};
}

const char* roadClassName(RoadClass roadClass) {
  switch (roadClass) {
    case RoadClass::kSurvey:
      return "survey";
    case RoadClass::kStationVertices:
      return "station-vertices";
    case RoadClass::kCompoundReverse:
      return "compound-reverse";
    case RoadClass::kNearAxis:
      return "near-axis";
    case RoadClass::kRounded:
      return "rounded";
    case RoadClass::kJoints:
      return "joints";
    case RoadClass::kDuplicates:
      return "duplicates";
    case RoadClass::kCorner:
      return "corner";
    case RoadClass::kClothoidChords:
      return "clothoid-chords";
    case RoadClass::kDivergingRamp:
      return "diverging-ramp";
    case RoadClass::kTicks:
      return "ticks";
    case RoadClass::kTJunction:
      return "t-junction";
    case RoadClass::kParallelRoad:
      return "parallel-road";
    case RoadClass::kClosedRoad:
      return "closed-road";
    case RoadClass::kEverything:
      return "everything";
  }
  return "?";
}

namespace {

// A ring road of radius 60 to 300 m: four tangent quarter arcs (counter-
// clockwise, as arc entities run), a closed polyline of 4 to 9 bulged
// segments, or a closed polyline of chords 2 to 5 m long, each polyline's
// vertices running either way round. Stations every 20 m from No.0 at a
// point anywhere on it, in the direction the ring is drawn in, once round
// (the last gap shorter); leaders anywhere, at stations and vertices too.
RoadPlan generateClosedPlan(std::uint32_t seed) {
  Random random(seed * 2654435761u + static_cast<std::uint32_t>(RoadClass::kClosedRoad));
  RoadPlan plan;
  plan.roadClass = RoadClass::kClosedRoad;
  plan.seed = seed;
  const double unit = kMetre;
  // 0 quarter arcs, 1 bulges, 2 chords in a polyline, 3 chords as lines.
  const int form = static_cast<int>(seed % 4);
  const bool chords = form >= 2;
  const double radius = random.uniform(60.0, 300.0);
  const double direction = form == 0 ? 1.0 : (random.unit() < 0.5 ? 1.0 : -1.0);
  const double angle0 = random.uniform(0.0, 2.0 * kTruePi);
  const double cx = random.uniform(-5000.0, 5000.0), cy = random.uniform(-5000.0, 5000.0);
  // The ring's vertices (quarter-arc ends, bulge vertices or chord ends),
  // in the direction of the stations from angle0.
  int count = form == 0 ? 4 : form == 1 ? 4 + static_cast<int>(random.below(6)) : 0;
  if (chords) {
    const double chord = random.uniform(2.0, 5.0);
    count = static_cast<int>(std::ceil(2.0 * kTruePi * radius / chord));
  }
  const double step = 2.0 * kTruePi / count;
  const double vertexOffset = random.uniform(0.0, step);  // No.0 between vertices, or on one
  const auto vertexAngle = [&](int i) { return angle0 + direction * (vertexOffset + step * i); };
  // Lengths along the ring: arcs by angle; chords by their lengths.
  const double chordLength = 2.0 * radius * std::sin(0.5 * step);
  const double segment = chords ? chordLength : radius * step;
  const double lengthAround = segment * count;
  // The point at ring length t from No.0, and the ring's direction there.
  const auto at = [&](double t) {
    t = std::fmod(t, lengthAround);
    if (t < 0.0) t += lengthAround;
    if (!chords) {
      const double a = angle0 + direction * t / radius;
      return Curve::Pose{cx + radius * std::cos(a), cy + radius * std::sin(a),
                         a + direction * 0.5 * kTruePi};
    }
    // No.0 lies on the chord before vertex 0, vertexOffset of the way round.
    const double offsetLength = (vertexOffset / step) * chordLength;
    double u = t - offsetLength;
    int i = 0;
    while (u < 0.0) u += chordLength, --i;
    while (u >= chordLength) u -= chordLength, ++i;
    const double a0 = vertexAngle(i), a1 = vertexAngle(i + 1);
    const double x0 = cx + radius * std::cos(a0), y0 = cy + radius * std::sin(a0);
    const double x1 = cx + radius * std::cos(a1), y1 = cy + radius * std::sin(a1);
    const double w = u / chordLength;
    return Curve::Pose{x0 + (x1 - x0) * w, y0 + (y1 - y0) * w, std::atan2(y1 - y0, x1 - x0)};
  };
  // Metres to drawing units (the ring lies near the origin).
  const auto xy = [&](double m) { return m * unit; };
  std::vector<PlanEntity> entities;
  std::vector<std::size_t> arcEntity;
  char text[160];
  if (form == 0) {
    for (int i = 0; i < 4; ++i) {
      PlanEntity e;
      e.kind = PlanEntity::kArc;
      e.layer = kGeneratedRoadLayer;
      e.cx = xy(cx), e.cy = xy(cy), e.radius = xy(radius);
      e.startAngle = std::fmod(vertexAngle(i - 1), 2.0 * kTruePi);
      if (e.startAngle < 0.0) e.startAngle += 2.0 * kTruePi;
      e.endAngle = std::fmod(e.startAngle + step, 2.0 * kTruePi);
      arcEntity.push_back(entities.size());
      entities.push_back(e);
    }
  } else if (form == 3) {
    // Chord i runs from vertex i-1 to vertex i, each drawn the ring's way.
    for (int i = 0; i < count; ++i) {
      PlanEntity e;
      e.kind = PlanEntity::kLine;
      e.layer = kGeneratedRoadLayer;
      const double a0 = vertexAngle(i - 1), a1 = vertexAngle(i);
      e.x1 = xy(cx + radius * std::cos(a0)), e.y1 = xy(cy + radius * std::sin(a0));
      e.x2 = xy(cx + radius * std::cos(a1)), e.y2 = xy(cy + radius * std::sin(a1));
      arcEntity.push_back(entities.size());
      entities.push_back(e);
    }
  } else {
    PlanEntity e;
    e.kind = PlanEntity::kPolyline;
    e.layer = kGeneratedRoadLayer;
    e.closed = true;
    const double bulge = form == 1 ? direction * std::tan(0.25 * step) : 0.0;
    for (int i = 0; i < count; ++i) {
      const double a = vertexAngle(i);
      e.vertices.push_back({xy(cx + radius * std::cos(a)), xy(cy + radius * std::sin(a)), bulge});
    }
    arcEntity.push_back(entities.size());
    entities.push_back(e);
  }
  std::snprintf(text, sizeof text, "ring: %s, R %.3f m, %d pieces, %s, %.3f m round",
                form == 0   ? "four quarter arcs"
                : form == 1 ? "bulged closed polyline"
                : form == 2 ? "closed polyline of chords"
                            : "chords as lines",
                radius, count, direction > 0 ? "counter-clockwise" : "clockwise", lengthAround);
  plan.summary = text;
  std::vector<std::size_t> circleEntity;
  for (double t = 0.0; t < lengthAround - 1e-6; t += kStationMetres) {
    const Curve::Pose p = at(t);
    PlanEntity e;
    e.kind = PlanEntity::kCircle;
    e.layer = kStationLayer;
    e.cx = xy(p.x), e.cy = xy(p.y), e.radius = unit;
    circleEntity.push_back(entities.size());
    entities.push_back(e);
  }
  struct Pending {
    LabelTruth truth;
    std::size_t leader, element, circle;
  };
  std::vector<Pending> pending;
  const double firstVertexT = vertexOffset / step * segment;  // ring length of vertex 0
  for (int k = 0; k < 8; ++k) {
    double t = random.uniform(0.0, lengthAround);
    const double pick = random.unit();
    if (pick < 0.2)
      t = kStationMetres * static_cast<double>(random.below(circleEntity.size()));
    else if (pick < 0.4)
      t = std::fmod(firstVertexT + segment * static_cast<double>(
                                                 random.below(static_cast<std::size_t>(count))),
                    lengthAround);
    bool taken = false;
    for (const Pending& other : pending)
      taken = taken || std::fabs(other.truth.footChainage / unit - t) < 0.01;
    if (taken) continue;
    const auto before = static_cast<long>(std::floor(t / kStationMetres + 1e-9));
    const long station = random.unit() < 0.7
                             ? before
                             : std::max(0L, before - 1 - static_cast<long>(random.below(2)));
    Pending p;
    p.truth.onRing = true;
    p.truth.metre = unit;
    p.truth.plusDistance = (t - kStationMetres * static_cast<double>(station)) * unit;
    p.truth.footChainage = t * unit;
    p.truth.circleChainage = kStationMetres * static_cast<double>(station) * unit;
    p.truth.stationNumber = static_cast<int>(station);
    const Curve::Pose foot = at(t);
    const double side = random.unit() < 0.5 ? -1.0 : 1.0;
    const double nx = -side * std::sin(foot.heading), ny = side * std::cos(foot.heading);
    PlanEntity leader;
    leader.kind = PlanEntity::kLine;
    leader.layer = kLeaderLayer;
    leader.x1 = xy(foot.x + 3.0 * nx), leader.y1 = xy(foot.y + 3.0 * ny);
    leader.x2 = xy(foot.x + 5.0 * nx), leader.y2 = xy(foot.y + 5.0 * ny);
    p.leader = entities.size();
    entities.push_back(leader);
    p.truth.leaderMidX = 0.5 * (leader.x1 + leader.x2);
    p.truth.leaderMidY = 0.5 * (leader.y1 + leader.y2);
    p.circle = circleEntity[static_cast<std::size_t>(station)];
    p.truth.circleX = entities[p.circle].cx;
    p.truth.circleY = entities[p.circle].cy;
    // The arc or line under the foot: piece i runs from vertex i-1 to vertex i.
    std::size_t element = 0;
    if (form == 0 || form == 3) {
      const double fromFirst = t - firstVertexT;
      const std::size_t pieces = form == 0 ? 4 : static_cast<std::size_t>(count);
      element = fromFirst < 0.0
                    ? 0
                    : (static_cast<std::size_t>(std::floor(fromFirst / segment)) + 1) % pieces;
    }
    p.element = arcEntity[element];
    std::snprintf(text, sizeof text, "ring leader at %.4f m of %.3f, circle No.%ld", t,
                  lengthAround, station);
    p.truth.what = text;
    pending.push_back(std::move(p));
  }
  std::vector<std::size_t> order(entities.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  random.shuffle(order);
  std::vector<std::uint64_t> handleOf(entities.size());
  for (std::size_t position = 0; position < order.size(); ++position) {
    handleOf[order[position]] = kPlanFirstHandle + position;
    plan.entities.push_back(entities[order[position]]);
  }
  plan.startCircleHandle = handleOf[circleEntity.front()];
  for (Pending& p : pending) {
    p.truth.leaderHandle = handleOf[p.leader];
    p.truth.roadHandle = handleOf[p.element];
    p.truth.circleHandle = handleOf[p.circle];
    plan.labels.push_back(std::move(p.truth));
  }
  plan.farX = xy(cx - radius - 2000.0);
  plan.farY = xy(cy - radius - 2000.0);
  return plan;
}

}  // namespace

RoadPlan generateRoadPlan(RoadClass roadClass, std::uint32_t seed) {
  if (roadClass == RoadClass::kClosedRoad) return generateClosedPlan(seed);
  Features f = featuresOf(roadClass);
  // Half the drawings of every feature are one polyline with a vertex at every station.
  if (roadClass == RoadClass::kEverything && seed % 2 == 1) f.stationVertices = true;
  // Chords in a polyline and as lines, in millimetres and in metres.
  if (f.chords) {
    f.chordLines = seed % 2 == 1;
    f.metres = seed % 4 >= 2;
  }
  Random random(seed * 2654435761u + static_cast<std::uint32_t>(roadClass));
  RoadPlan plan;
  plan.roadClass = roadClass;
  plan.seed = seed;
  plan.eps = f.rounded ? 0.2 : 0.005;
  plan.unit = f.metres ? 1.0 : kMetre;
  plan.scale = plan.unit / 1000.0;
  const double unit = plan.unit;

  const Course course = CourseBuilder(f, random).build(plan.summary);
  const double length = course.length();
  std::vector<PlanDraft> drafts = layOutElements(course, f, random);
  for (PlanDraft& draft : drafts) draft.reversed = random.unit() < 0.5;

  double offsetX = 0.0, offsetY = 0.0;
  if (f.survey) {
    offsetX = (random.unit() < 0.5 ? -1.0 : 1.0) * random.uniform(100.0, 300.0) * 1000.0 * unit;
    offsetY = (random.unit() < 0.5 ? -1.0 : 1.0) * random.uniform(100.0, 300.0) * 1000.0 * unit;
  }
  const PlanDrawer drawer(course, f, offsetX, offsetY, unit);
  std::vector<PlanEntity> road;
  for (const PlanDraft& draft : drafts) road.push_back(drawer.element(draft));
  std::vector<std::size_t> copyOf(road.size(), static_cast<std::size_t>(-1));
  if (f.duplicates) plan.summary += addDuplicates(road, random, copyOf);
  plan.summary += " elements " + std::to_string(drafts.size()) + ":";
  for (const PlanDraft& draft : drafts) {
    char text[48];
    std::snprintf(text, sizeof text, " %c%.3f", "?LPA"[draft.kind], draft.cuts.front());
    plan.summary += text;
  }

  // The entities in drawing order: road, circles and leaders shuffled together.
  std::vector<PlanEntity> entities = road;
  std::vector<std::size_t> circleEntity;
  for (double s = 0.0; s <= length + 1e-9; s += kStationMetres) {
    circleEntity.push_back(entities.size());
    entities.push_back(drawer.circle(s));
  }

  // Smooth runs (a corner ends one): where each chainage runs back to.
  const std::vector<double> runEdges = course.smoothEdges();
  std::vector<double> joints;  // element joints and piece joints inside the road
  for (const PlanDraft& draft : drafts) joints.push_back(draft.cuts.front());
  for (double cut : course.hardCuts()) joints.push_back(cut);
  joints = mergedCuts(joints);

  // A ramp leaving the road at an element joint J, tangentially: an arc of
  // 150 to 600 m radius turning either way, then a straight; leaders on it
  // near J and far from it, their circles on the road before J.
  std::size_t rampAt = 0;
  double rampJoint = 0.0, rampArcLength = 0.0;
  Curve rampCurve(0.0, 0.0, 0.0);
  std::vector<std::size_t> rampEntity;
  if (f.ramp && drafts.size() >= 3) {
    rampAt = 1 + random.below(drafts.size() - 2);
    rampJoint = drafts[rampAt].cuts.front();
    const Curve::Pose j = course.at(rampJoint);
    const int turn = random.unit() < 0.5 ? 1 : -1;
    const double radius = random.uniform(150.0, 600.0);
    rampArcLength = random.uniform(40.0, 120.0);
    rampCurve = Curve(j.x, j.y, j.heading);
    rampCurve.addArc(radius, rampArcLength, turn);
    rampCurve.addStraight(60.0);
    for (const Curve::Piece& piece : rampCurve.pieces()) {
      rampEntity.push_back(entities.size());
      entities.push_back(drawer.piece(rampCurve, piece));
    }
    char text[120];
    std::snprintf(text, sizeof text, " RAMP at %.3f m: A%c R%.3f %.3f, S 60", rampJoint,
                  turn > 0 ? 'L' : 'R', radius, rampArcLength);
    plan.summary += text;
  }
  // How far a point (metres, the course's frame) lies from the main road
  // past the diverge and from the ramp: leaders are drawn on either side of
  // their branch, between the two branches too, and one within 10 m of the
  // other branch may be refused as lying where the road forks when the
  // element picked does not say which branch it is (one before the diverge).
  const auto distanceTo = [](const auto& at, double from, double to, double x, double y) {
    const auto d = [&](double s) {
      const Curve::Pose p = at(s);
      return std::hypot(p.x - x, p.y - y);
    };
    double best = from, bestD = d(from);
    for (double s = from; s <= to; s += 0.5) {
      if (d(s) < bestD) bestD = d(s), best = s;
    }
    if (d(to) < bestD) bestD = d(to), best = to;
    double lo = std::max(from, best - 0.5), hi = std::min(to, best + 0.5);
    for (int i = 0; i < 60; ++i) {
      const double a = lo + (hi - lo) / 3.0, b = hi - (hi - lo) / 3.0;
      if (d(a) < d(b))
        hi = b;
      else
        lo = a;
    }
    return std::min(bestD, d(0.5 * (lo + hi)));
  };
  const auto courseAt = [&](double s) { return course.at(s); };
  const auto rampAtS = [&](double t) { return rampCurve.at(t); };
  constexpr double kNearOtherBranch = 10.0;
  // A hand-drawn leader's turn from square: 0.5 to 3 degrees either way.
  const auto skewOf = [](Random& r) {
    return (r.unit() < 0.5 ? -1.0 : 1.0) * r.uniform(0.5, 3.0) * kTruePi / 180.0;
  };
  // The leader's midpoint in the course's frame.
  const auto leaderMid = [&](const Curve::Pose& foot, double side, bool tick) {
    const double mid = tick ? 0.0 : 4.0;
    return Curve::Point{foot.x - side * std::sin(foot.heading) * mid,
                        foot.y + side * std::cos(foot.heading) * mid};
  };

  struct Pending {
    LabelTruth truth;
    std::size_t leader, element, circle;
    double footS;
  };
  std::vector<Pending> pending;
  const std::size_t labelCount = 8;
  const double cornerS = runEdges.size() > 2 ? runEdges[1] : -1e9;
  const auto smoothRunAt = [&](double s) {
    std::size_t r = 0;
    while (r + 2 < runEdges.size() && s >= runEdges[r + 1]) ++r;
    return r;
  };
  while (pending.size() < labelCount) {
    double footS = 0.0;
    const double pick = random.unit();
    std::string what;
    if (rampAt > 0 && pick < 0.35) {
      footS = rampJoint + random.uniform(0.0, 90.0);
      what = "foot past the diverge";
    } else if (pick < 0.4) {
      footS = random.uniform(0.0, length);
      what = "foot anywhere";
    } else if (pick < 0.8) {
      const double joint = joints[random.below(joints.size())];
      footS = random.unit() < 0.25 ? joint : joint + random.uniform(-3.0, 3.0);
      what = "foot near joint " + std::to_string(joint);
    } else {
      footS =
          kStationMetres *
          static_cast<double>(random.below(static_cast<std::size_t>(length / kStationMetres) + 1));
      what = "foot on a station";
    }
    if (footS < 0.0 || footS > length) continue;
    // Two leaders in one place could not be told apart by their labels.
    bool taken = false;
    for (const Pending& other : pending) taken = taken || std::fabs(other.footS - footS) < 0.01;
    if (taken) continue;
    // Beside a corner the foot is not defined to a millimetre: keep 1 m off it.
    if (std::fabs(footS - cornerS) < 1.0) continue;
    const std::size_t run = smoothRunAt(footS);
    const double runStart = runEdges[run], runEnd = runEdges[run + 1];

    const auto lastStation = static_cast<long>(std::floor(length / kStationMetres + 1e-9));
    const auto before = static_cast<long>(std::floor(footS / kStationMetres));
    long station = before;
    const double circlePick = random.unit();
    if (circlePick < 0.55) {
      station = before;
    } else if (circlePick < 0.8) {
      station = std::max(0L, before - 1 - static_cast<long>(random.below(5)));
    } else if (circlePick < 0.9) {
      station = 0;
    } else {
      station = std::min(lastStation, before + 1 + static_cast<long>(random.below(3)));
    }
    const double circleS = kStationMetres * static_cast<double>(station);

    // The element the user picks: the foot's own, or one of its neighbours.
    std::size_t element = 0;
    while (element + 1 < drafts.size() && drafts[element].cuts.back() < footS) ++element;
    if (random.unit() < 0.35) {
      const long shift = (random.unit() < 0.5 ? -1 : 1) * (1 + static_cast<long>(random.below(3)));
      const long picked =
          std::clamp(static_cast<long>(element) + shift, 0L, static_cast<long>(drafts.size()) - 1);
      // Across a corner the walk ends: the user picks on the foot's side.
      if (smoothRunAt(drafts[static_cast<std::size_t>(picked)].cuts.back() - 1e-6) == run ||
          smoothRunAt(drafts[static_cast<std::size_t>(picked)].cuts.front() + 1e-6) == run) {
        element = static_cast<std::size_t>(picked);
      }
    }

    Pending p;
    p.truth.refused = circleS < runStart - 1e-9 || circleS > runEnd + 1e-9;
    p.truth.metre = unit;
    p.truth.plusDistance = std::fabs(footS - circleS) * unit;
    p.truth.footChainage = footS * unit;
    p.truth.circleChainage = (circleS <= footS ? circleS - runStart : runEnd - circleS) * unit;
    p.truth.stationNumber = static_cast<int>((p.truth.circleChainage / unit + 1.0) / 20.0);
    if (p.truth.plusDistance <= plan.eps + 0.01 * unit / kMetre) {
      const double other = (circleS <= footS ? runEnd - circleS : circleS - runStart);
      p.truth.otherStationNumber = static_cast<int>((other + 1.0) / 20.0);
      // The other way, on to the road's end, may pass the ramp's fork.
      if (rampAt > 0 && circleS < rampJoint) p.truth.otherWayForks = true;
    }
    const double side = random.unit() < 0.5 ? -1.0 : 1.0;
    const bool tick = f.ticks && random.unit() < 0.5;
    // Past the diverge, beside the main road, picked before it: the leader
    // may lie near both branches.
    if (rampAt > 0 && footS > rampJoint - 10.0) {
      const Curve::Point mid = leaderMid(course.at(footS), side, tick);
      p.truth.nearOtherBranch =
          distanceTo(rampAtS, 0.0, rampCurve.length(), mid.x, mid.y) < kNearOtherBranch;
      p.truth.mayRefuseAtFork = p.truth.nearOtherBranch && element < rampAt;
    }
    // From a circle ahead of the foot and before the ramp's joint, the way
    // to the road's end forks: either end may count, and TAV must say so.
    p.truth.forkAhead = rampAt > 0 && circleS > footS && circleS < rampJoint;
    p.leader = entities.size();
    // Near a ramp's diverge some leaders are drawn not quite square.
    const double skew = rampAt > 0 && random.unit() < 0.3 ? skewOf(random) : 0.0;
    entities.push_back(drawer.leader(footS, side, tick, skew));
    const PlanEntity& leader = entities.back();
    p.truth.leaderMidX = 0.5 * (leader.x1 + leader.x2);
    p.truth.leaderMidY = 0.5 * (leader.y1 + leader.y2);
    p.circle = circleEntity[static_cast<std::size_t>(station)];
    p.truth.circleX = entities[p.circle].cx;
    p.truth.circleY = entities[p.circle].cy;
    p.element = element;
    p.footS = footS;
    // The user may pick either copy of a line drawn twice.
    if (copyOf[element] != static_cast<std::size_t>(-1) && random.unit() < 0.5) {
      p.element = copyOf[element];
    }
    char text[200];
    std::snprintf(text, sizeof text,
                  "%s; foot s=%.4f m, circle No.%ld s=%.1f m, picked element %zu (%c %.3f..%.3f)%s",
                  what.c_str(), footS, station, circleS, element, "?LPA"[drafts[element].kind],
                  drafts[element].cuts.front(), drafts[element].cuts.back(),
                  p.truth.refused ? ", across the corner: must be refused" : "");
    p.truth.what = text;
    if (p.element != element) p.truth.what += ", picked on its copy";
    pending.push_back(std::move(p));
  }

  // Leaders on the ramp.
  if (rampAt > 0) {
    const std::size_t at = rampAt;
    const double joint = rampJoint;
    const double arcLength = rampArcLength;
    const Curve& ramp = rampCurve;
    char text[160];
    const std::size_t run = smoothRunAt(joint);
    const double runStart = runEdges[run];
    // Near the diverge, where the branches part by less than a leader's
    // length, and far from it.
    for (int k = 0; k < 6; ++k) {
      const double t = k % 3 == 0   ? random.uniform(0.5, 3.0)
                       : k % 3 == 1 ? random.uniform(3.0, 60.0)
                                    : random.uniform(20.0, arcLength + 55.0);
      const auto before = static_cast<long>(std::floor(joint / kStationMetres));
      const long station = std::max(0L, before - static_cast<long>(random.below(3)));
      const double circleS = kStationMetres * static_cast<double>(station);
      if (circleS < runStart - 1e-9) continue;
      Pending p;
      p.truth.metre = unit;
      p.truth.plusDistance = (joint + t - circleS) * unit;
      p.truth.footChainage = (joint + t) * unit;
      p.truth.circleChainage = (circleS - runStart) * unit;
      p.truth.stationNumber = static_cast<int>((p.truth.circleChainage / unit + 1.0) / 20.0);
      const double side = random.unit() < 0.5 ? -1.0 : 1.0;
      p.leader = entities.size();
      const double skew = random.unit() < 0.3 ? skewOf(random) : 0.0;
      entities.push_back(drawer.leaderAt(ramp.at(t), side, false, skew));
      const PlanEntity& leader = entities.back();
      p.truth.leaderMidX = 0.5 * (leader.x1 + leader.x2);
      p.truth.leaderMidY = 0.5 * (leader.y1 + leader.y2);
      p.circle = circleEntity[static_cast<std::size_t>(station)];
      p.truth.circleX = entities[p.circle].cx;
      p.truth.circleY = entities[p.circle].cy;
      // Picked on the ramp, or on the road element before J.
      p.element = random.unit() < 0.5 ? rampEntity[t < arcLength ? 0 : 1] : at - 1;
      p.footS = -1.0;
      p.truth.branch = 1;
      const Curve::Point mid = leaderMid(ramp.at(t), side, false);
      p.truth.nearOtherBranch =
          distanceTo(courseAt, joint, length, mid.x, mid.y) < kNearOtherBranch;
      p.truth.mayRefuseAtFork = p.truth.nearOtherBranch && p.element == at - 1;
      std::snprintf(text, sizeof text,
                    "ramp leader %.3f m past J (%.3f m), circle No.%ld, picked %s", t, joint,
                    station, p.element == at - 1 ? "the road before J" : "on the ramp");
      p.truth.what = text;
      pending.push_back(std::move(p));
    }
  }

  // A second road with its own circles every 20 m from its start and its
  // own leaders, each picked on the element beside it.
  std::size_t secondRoadStart = static_cast<std::size_t>(-1);
  if (f.sideRoad || f.parallelRoad) {
    Curve other(0.0, 0.0, 0.0);
    char text[160];
    if (f.sideRoad) {
      // Meeting the road at 60 to 120 degrees, at a joint now and then.
      double s0 = random.uniform(0.2, 0.8) * length;
      if (random.unit() < 0.25) s0 = joints[random.below(joints.size())];
      const Curve::Pose at = course.at(s0);
      const double angle = (random.unit() < 0.5 ? -1.0 : 1.0) * random.uniform(60.0, 120.0);
      other = Curve(at.x, at.y, at.heading + angle * kTruePi / 180.0);
      other.addStraight(random.uniform(25.0, 80.0));
      other.addArc(random.uniform(100.0, 400.0), random.uniform(30.0, 90.0),
                   random.unit() < 0.5 ? 1 : -1);
      other.addStraight(random.uniform(20.0, 60.0));
      std::snprintf(text, sizeof text, " SIDE ROAD at %.3f m, %.1f deg, %.3f m long", s0, angle,
                    other.length());
    } else {
      // 30 m to one side of a stretch of the road, its pieces offset.
      const Curve& run = course.runs.front();
      const double a = random.uniform(0.0, 0.3) * run.length();
      const double b = std::min(run.length(), a + random.uniform(120.0, 250.0));
      double side = random.unit() < 0.5 ? -1.0 : 1.0;
      for (const Curve::Piece& piece : run.pieces()) {
        if (piece.isArc && piece.startS < b && piece.startS + piece.length > a &&
            piece.radius - piece.turn * side * 30.0 < 20.0) {
          side = -side;
          break;
        }
      }
      const Curve::Pose start = run.at(a);
      other = Curve(start.x - side * 30.0 * std::sin(start.heading),
                    start.y + side * 30.0 * std::cos(start.heading), start.heading);
      for (const Curve::Piece& piece : run.pieces()) {
        const double from = std::max(a, piece.startS),
                     to = std::min(b, piece.startS + piece.length);
        if (to <= from) continue;
        if (!piece.isArc) {
          other.addStraight(to - from);
          continue;
        }
        const double radius = piece.radius - piece.turn * side * 30.0;
        other.addArc(radius, (to - from) * radius / piece.radius, piece.turn);
      }
      std::snprintf(text, sizeof text, " PARALLEL ROAD %.0f m %s, from %.3f m to %.3f m", 30.0,
                    side > 0 ? "left" : "right", a, b);
    }
    plan.summary += text;
    std::vector<std::size_t> otherEntity;
    for (const Curve::Piece& piece : other.pieces()) {
      otherEntity.push_back(entities.size());
      entities.push_back(drawer.piece(other, piece));
    }
    std::vector<std::size_t> otherCircle;
    for (double t = 0.0; t <= other.length() + 1e-9; t += kStationMetres) {
      otherCircle.push_back(entities.size());
      entities.push_back(drawer.circleAt(other.at(t)));
    }
    for (int k = 0; k < 6; ++k) {
      const double t = random.uniform(0.5, other.length() - 0.5);
      const auto before = static_cast<long>(std::floor(t / kStationMetres));
      const long station = random.unit() < 0.7
                               ? before
                               : std::max(0L, before - 1 - static_cast<long>(random.below(2)));
      Pending p;
      p.truth.road = 1;
      p.truth.metre = unit;
      p.truth.plusDistance = (t - kStationMetres * static_cast<double>(station)) * unit;
      p.truth.footChainage = t * unit;
      p.truth.circleChainage = kStationMetres * static_cast<double>(station) * unit;
      p.truth.stationNumber = static_cast<int>(station);
      const double side = random.unit() < 0.5 ? -1.0 : 1.0;
      p.leader = entities.size();
      entities.push_back(drawer.leaderAt(other.at(t), side, false));
      const PlanEntity& leader = entities.back();
      p.truth.leaderMidX = 0.5 * (leader.x1 + leader.x2);
      p.truth.leaderMidY = 0.5 * (leader.y1 + leader.y2);
      p.circle = otherCircle[static_cast<std::size_t>(station)];
      p.truth.circleX = entities[p.circle].cx;
      p.truth.circleY = entities[p.circle].cy;
      std::size_t piece = 0;
      while (piece + 1 < other.pieces().size() &&
             other.pieces()[piece].startS + other.pieces()[piece].length < t) {
        ++piece;
      }
      p.element = otherEntity[piece];
      p.footS = -1.0;
      std::snprintf(text, sizeof text, "%s leader %.3f m along it, circle No.%ld",
                    f.sideRoad ? "side-road" : "parallel-road", t, station);
      p.truth.what = text;
      pending.push_back(std::move(p));
    }
    secondRoadStart = otherCircle.front();
  }

  // Shuffle the drawing order; handles follow it.
  std::vector<std::size_t> order(entities.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  random.shuffle(order);
  std::vector<std::uint64_t> handleOf(entities.size());
  plan.entities.reserve(entities.size());
  for (std::size_t position = 0; position < order.size(); ++position) {
    handleOf[order[position]] = kPlanFirstHandle + position;
    plan.entities.push_back(entities[order[position]]);
  }
  if (!circleEntity.empty()) plan.startCircleHandle = handleOf[circleEntity.front()];
  if (secondRoadStart < entities.size()) plan.secondRoadStartCircle = handleOf[secondRoadStart];
  for (Pending& p : pending) {
    p.truth.leaderHandle = handleOf[p.leader];
    p.truth.roadHandle = handleOf[p.element];
    p.truth.circleHandle = handleOf[p.circle];
    plan.labels.push_back(std::move(p.truth));
  }
  double minX = 0.0, minY = 0.0;
  bool first = true;
  for (const PlanEntity& e : plan.entities) {
    const double ex = e.kind == PlanEntity::kLine       ? std::min(e.x1, e.x2)
                      : e.kind == PlanEntity::kPolyline ? e.vertices.front().x
                                                        : e.cx - e.radius;
    const double ey = e.kind == PlanEntity::kLine       ? std::min(e.y1, e.y2)
                      : e.kind == PlanEntity::kPolyline ? e.vertices.front().y
                                                        : e.cy - e.radius;
    if (first || ex < minX) minX = ex;
    if (first || ey < minY) minY = ey;
    first = false;
  }
  plan.farX = minX - 2000.0 * unit;
  plan.farY = minY - 2000.0 * unit;
  return plan;
}

std::string roadPlanDxf(const RoadPlan& plan) {
  DxfDocument document;
  document.header(kPlanFirstHandle + plan.entities.size());
  document.tables({"0", kGeneratedRoadLayer, kStationLayer, kLeaderLayer});
  document.blocks();
  document.beginEntities();
  std::uint64_t handleValue = kPlanFirstHandle;
  for (const PlanEntity& e : plan.entities) {
    switch (e.kind) {
      case PlanEntity::kLine:
        document.entity(lineRecord(e.layer, e.x1, e.y1, e.x2, e.y2), handleValue++);
        break;
      case PlanEntity::kArc:
        document.entity(arcRecord(e.layer, e.cx, e.cy, e.radius, e.startAngle * 180.0 / kTruePi,
                                  e.endAngle * 180.0 / kTruePi),
                        handleValue++);
        break;
      case PlanEntity::kCircle:
        document.entity(circleRecord(e.layer, e.cx, e.cy, e.radius), handleValue++);
        break;
      case PlanEntity::kPolyline: {
        std::vector<Vertex> vertices;
        for (const PlanVertex& v : e.vertices) vertices.push_back({v.x, v.y, v.bulge});
        document.entity(polylineRecord(e.layer, vertices, e.closed), handleValue++);
        break;
      }
    }
  }
  document.endEntities();
  document.objects();
  return std::move(document.str());
}

namespace {

// Tags of an R12 file, one "code / value" pair of lines each.
class R12Writer {
 public:
  void tag(int code, const std::string& value) {
    char head[16];
    std::snprintf(head, sizeof head, "%3d\n", code);
    text_ += head;
    text_ += value;
    text_ += '\n';
  }
  void number(int code, double value) {
    char digits[40];
    std::snprintf(digits, sizeof digits, "%.10f", value);
    tag(code, digits);
  }
  void point(int code, double x, double y) {
    number(code, x);
    number(code + 10, y);
    number(code + 20, 0.0);
  }
  void head(const char* type, std::uint64_t handle, const char* layer) {
    tag(0, type);
    char hex[24];
    std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(handle));
    tag(5, hex);
    tag(8, layer);
  }
  std::string& text() { return text_; }

 private:
  std::string text_;
};

// One way of drawing a station mark as a block reference.
struct MarkStyle {
  double scaleX, scaleY, degrees;
  bool downward;  // extrusion (0, 0, -1)
  bool offBase;   // the block whose circle lies off its base point
};
constexpr MarkStyle kMarkStyles[] = {
    {1, 1, 0, false, false},   {2.5, 2.5, 37, false, false}, {-1, 1, 0, false, true},
    {-2, 2, 90, false, false}, {1, 1, 211, true, true},      {0.5, -0.5, 300, false, true},
};
// The off-base block: its circle at (3, -2) from the base point (7, 4), a
// tick beside it.
constexpr double kBaseX = 7.0, kBaseY = 4.0, kOffX = 10.0, kOffY = 2.0;

}  // namespace

std::string roadPlanDxfR12(const RoadPlan& plan, const R12Form& form) {
  R12Writer w;
  std::uint64_t extra = kPlanFirstHandle + plan.entities.size();  // VERTEX, SEQEND, block contents
  // Every POLYLINE takes a handle per vertex and one for its SEQEND: count them first for
  // $HANDSEED.
  std::uint64_t seed = extra + 16;
  for (const PlanEntity& e : plan.entities) seed += e.vertices.size() + 3;
  w.tag(0, "SECTION");
  w.tag(2, "HEADER");
  w.tag(9, "$ACADVER");
  w.tag(1, "AC1009");
  if (form.codePage) {
    w.tag(9, "$DWGCODEPAGE");
    w.tag(3, "ANSI_932");
  }
  w.tag(9, "$HANDLING");
  w.tag(70, "1");
  w.tag(9, "$HANDSEED");
  char hex[24];
  std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(seed));
  w.tag(5, hex);
  w.tag(0, "ENDSEC");
  w.tag(0, "SECTION");
  w.tag(2, "TABLES");
  w.tag(0, "TABLE");
  w.tag(2, "LTYPE");
  w.tag(70, "1");
  w.tag(0, "LTYPE");
  w.tag(2, "CONTINUOUS");
  w.tag(70, "0");
  w.tag(3, "Solid line");
  w.tag(72, "65");
  w.tag(73, "0");
  w.number(40, 0.0);
  w.tag(0, "ENDTAB");
  w.tag(0, "TABLE");
  w.tag(2, "LAYER");
  const char* layers[] = {"0", kGeneratedRoadLayer, kStationLayer, kLeaderLayer};
  w.tag(70, std::to_string(sizeof layers / sizeof layers[0]));
  for (const char* layer : layers) {
    w.tag(0, "LAYER");
    w.tag(2, layer);
    w.tag(70, "0");
    w.tag(62, "7");
    w.tag(6, "CONTINUOUS");
  }
  w.tag(0, "ENDTAB");
  w.tag(0, "ENDSEC");
  w.tag(0, "SECTION");
  w.tag(2, "BLOCKS");
  if (form.blockMarks) {
    // STA: the circle at the base point; STAOFF: off it, with a tick.
    w.tag(0, "BLOCK");
    w.tag(8, "0");
    w.tag(2, "STA");
    w.tag(70, "0");
    w.point(10, 0.0, 0.0);
    w.tag(3, "STA");
    w.head("CIRCLE", extra++, "0");
    w.point(10, 0.0, 0.0);
    w.number(40, 250.0);
    w.tag(0, "ENDBLK");
    w.tag(8, "0");
    w.tag(0, "BLOCK");
    w.tag(8, "0");
    w.tag(2, "STAOFF");
    w.tag(70, "0");
    w.point(10, kBaseX, kBaseY);
    w.tag(3, "STAOFF");
    w.head("LINE", extra++, "0");
    w.point(10, kBaseX, kBaseY);
    w.point(11, kBaseX + 100.0, kBaseY);
    w.head("CIRCLE", extra++, "0");
    w.point(10, kOffX, kOffY);
    w.number(40, 250.0);
    w.tag(0, "ENDBLK");
    w.tag(8, "0");
  }
  w.tag(0, "ENDSEC");
  w.tag(0, "SECTION");
  w.tag(2, "ENTITIES");
  std::uint64_t handleValue = kPlanFirstHandle;
  std::size_t marks = 0;
  const auto polyline = [&](const PlanEntity& e, const std::vector<PlanVertex>& vertices) {
    w.head("POLYLINE", handleValue++, e.layer);
    w.tag(66, "1");
    w.point(10, 0.0, 0.0);
    w.tag(70, e.closed ? "1" : "0");
    for (const PlanVertex& v : vertices) {
      w.head("VERTEX", extra++, e.layer);
      w.point(10, v.x, v.y);
      if (v.bulge != 0.0) w.number(42, v.bulge);
    }
    w.head("SEQEND", extra++, e.layer);
  };
  for (const PlanEntity& e : plan.entities) {
    const bool road = std::string(e.layer) == kGeneratedRoadLayer;
    switch (e.kind) {
      case PlanEntity::kLine:
        if (road && form.allPolylines) {
          polyline(e, {{e.x1, e.y1, 0.0}, {e.x2, e.y2, 0.0}});
          break;
        }
        w.head("LINE", handleValue++, e.layer);
        w.point(10, e.x1, e.y1);
        w.point(11, e.x2, e.y2);
        break;
      case PlanEntity::kArc:
        if (road && form.allPolylines) {
          double sweep = std::fmod(e.endAngle - e.startAngle, 2.0 * kTruePi);
          if (sweep <= 0.0) sweep += 2.0 * kTruePi;
          polyline(e, {{e.cx + e.radius * std::cos(e.startAngle),
                        e.cy + e.radius * std::sin(e.startAngle), std::tan(sweep / 4.0)},
                       {e.cx + e.radius * std::cos(e.endAngle),
                        e.cy + e.radius * std::sin(e.endAngle), 0.0}});
          break;
        }
        w.head("ARC", handleValue++, e.layer);
        w.point(10, e.cx, e.cy);
        w.number(40, e.radius);
        w.number(50, e.startAngle * 180.0 / kTruePi);
        w.number(51, e.endAngle * 180.0 / kTruePi);
        break;
      case PlanEntity::kCircle:
        if (form.blockMarks) {
          // The reference placed so that its circle lands on the centre:
          // in its own coordinate system the circle is at P + R S (c - b).
          const MarkStyle& m = kMarkStyles[marks++ % (sizeof kMarkStyles / sizeof kMarkStyles[0])];
          const double a = m.degrees * kTruePi / 180.0;
          const double dx = (m.offBase ? kOffX - kBaseX : 0.0) * m.scaleX;
          const double dy = (m.offBase ? kOffY - kBaseY : 0.0) * m.scaleY;
          const double vx = std::cos(a) * dx - std::sin(a) * dy,
                       vy = std::sin(a) * dx + std::cos(a) * dy;
          const double ox = m.downward ? -e.cx : e.cx;  // the centre in that system
          w.head("INSERT", handleValue++, e.layer);
          w.tag(2, m.offBase ? "STAOFF" : "STA");
          w.point(10, ox - vx, e.cy - vy);
          w.number(41, m.scaleX);
          w.number(42, m.scaleY);
          w.number(43, 1.0);
          w.number(50, m.degrees);
          if (m.downward) {
            w.number(210, 0.0);
            w.number(220, 0.0);
            w.number(230, -1.0);
          }
          break;
        }
        w.head("CIRCLE", handleValue++, e.layer);
        w.point(10, e.cx, e.cy);
        w.number(40, e.radius);
        break;
      case PlanEntity::kPolyline:
        polyline(e, e.vertices);
        break;
    }
  }
  w.tag(0, "ENDSEC");
  w.tag(0, "EOF");
  return std::move(w.text());
}

std::string labelScript(const std::vector<LabelTruth>& labels, double farX, double farY) {
  std::string script;
  char far[80];
  std::snprintf(far, sizeof far, "%.3f,%.3f\n", farX, farY);
  for (const LabelTruth& label : labels) {
    char lines[160];
    std::snprintf(lines, sizeof lines, "TAV\nhandle:%llX\nhandle:%llX\nhandle:%llX\n",
                  static_cast<unsigned long long>(label.leaderHandle),
                  static_cast<unsigned long long>(label.roadHandle),
                  static_cast<unsigned long long>(label.circleHandle));
    script += lines;
    // On a ring the user types the number (TAV says it counted round the ring).
    if (label.onRing) script += "Number=" + std::to_string(label.stationNumber) + "\n";
    script += "accept\n";
    script += far;
    script += "ESC\n";
  }
  return script;
}

namespace {

// "No.12+3.456": the station number, the distance in metres and its number
// of decimals; false when the text is not of that form.
bool parseLabel(const std::string& text, long& station, double& metres, int& decimals) {
  if (text.compare(0, 3, "No.") != 0) return false;
  const std::size_t plus = text.find('+', 3);
  if (plus == std::string::npos || plus == 3) return false;
  char* end = nullptr;
  station = std::strtol(text.c_str() + 3, &end, 10);
  if (end != text.c_str() + plus) return false;
  metres = std::strtod(text.c_str() + plus + 1, &end);
  if (end != text.c_str() + text.size() || plus + 1 == text.size()) return false;
  const std::size_t point = text.find('.', plus);
  decimals = point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
  return true;
}

}  // namespace

LabelTally tallyLabels(const std::vector<LabelTruth>& truths,
                       const std::vector<WrittenLabel>& written) {
  LabelTally tally;
  std::vector<bool> used(written.size(), false);
  for (const LabelTruth& truth : truths) {
    std::size_t found = written.size();
    for (std::size_t i = 0; i < written.size(); ++i) {
      if (!used[i] && std::fabs(written[i].alignX - truth.leaderMidX) <= 1.0 &&
          std::fabs(written[i].alignY - truth.leaderMidY) <= 1.0) {
        found = i;
        break;
      }
    }
    char expected[200];
    std::snprintf(expected, sizeof expected, "No.%d+%.6f (chainage %.6f)", truth.stationNumber,
                  truth.plusDistance / truth.metre, truth.circleChainage / truth.metre);
    if (truth.refused) {
      if (found == written.size()) {
        ++tally.refusedRight;
        ++tally.right;
      } else {
        used[found] = true;
        ++tally.notRefused;
        tally.faults.push_back(truth.what +
                               ": expected no label (the circle is beyond a corner), got " +
                               written[found].text);
      }
      continue;
    }
    if (found == written.size() && truth.mayRefuseAtFork) {
      ++tally.refusedAtFork;
      ++tally.right;
      continue;
    }
    if (found == written.size()) {
      ++tally.missing;
      tally.faults.push_back(truth.what + ": expected " + expected + ", got no label");
      continue;
    }
    used[found] = true;
    long station = 0;
    double metres = 0.0;
    int decimals = 0;
    if (!parseLabel(written[found].text, station, metres, decimals)) {
      ++tally.wrongNumber;
      tally.faults.push_back(truth.what + ": expected " + expected + ", got " +
                             written[found].text);
      continue;
    }
    // Half a millimetre, 1e-9 of the chainage and half the last decimal, in
    // millimetres.
    const double chainageMm = truth.circleChainage / truth.metre * 1000.0;
    const double allowed = 0.5 + 1e-9 * chainageMm + 0.5 * std::pow(10.0, 3 - decimals);
    const bool plusRight =
        std::fabs(metres * 1000.0 - truth.plusDistance / truth.metre * 1000.0) <= allowed;
    const bool numberRight = station == truth.stationNumber || truth.forkAhead ||
                             truth.otherWayForks ||
                             (truth.otherStationNumber >= 0 && station == truth.otherStationNumber);
    if (plusRight && numberRight) {
      ++tally.right;
      continue;
    }
    if (!numberRight)
      ++tally.wrongNumber;
    else
      ++tally.wrongPlus;
    tally.faults.push_back(truth.what + ": expected " + expected + ", got " + written[found].text);
  }
  return tally;
}

}  // namespace tav::bench

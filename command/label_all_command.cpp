#include "command/label_all_command.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/host_interface.h"
#include "command/label_all_report.h"
#include "command/label_all_texts.h"
#include "command/layer_list.h"
#include "command/picking.h"
#include "command/settings_file.h"
#include "command/station_label.h"
#include "command/station_label_command.h"
#include "command/texts.h"
#include "geometry/feet.h"
#include "geometry/lengths.h"
#include "roadcentre/element_measures.h"
#include "roadcentre/foot_box.h"
#include "roadcentre/polyline_segments.h"
#include "roadcentre/road_centre.h"
#include "roadcentre/road_element.h"
#include "roadcentre/road_links.h"
#include "roadcentre/smooth_walk.h"
#include "station/chainage.h"
#include "station/leader_foot.h"
#include "station/road_walk.h"
#include "station/station_circle.h"

namespace tav {
namespace {

constexpr char kRoadLayerKeyword[] = "CL";
constexpr char kLeaderLayerKeyword[] = "HIKIDASHI";
constexpr double kTruePi = 3.14159265358979323846;
constexpr double kMetresPerMillimetre = 0.001;
// A grid cell of the station circles is never smaller than this many
// tolerances, and an element whose box covers more cells than this is
// tested against every circle instead.
constexpr double kSmallestCellInTolerances = 100.0;
constexpr long long kMostCellsPerElement = 4096;

void showCaution(const char* message) { MessageBoxA(nullptr, message, text::kCaution, MB_OK); }

std::string handleText(const AcDbObjectId& id) { return id.handle().toString(); }

// --- What the run reads from Model Space. ---

struct StationCircle {
  AcDbObjectId id;
  double x = 0.0, y = 0.0;
};

struct Leader {
  AcDbObjectId id;
  double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
  double midX = 0.0, midY = 0.0;
};

struct DrawingMarks {
  std::vector<StationCircle> circles;  // on the station-circle layer
  std::vector<Leader> leaders;         // LINEs on the leader layer, in drawing order
  // Alignment points of the texts on 測点, by x.
  std::multimap<double, double> labelPoints;
};

void readMarks(const char* circleLayer, const char* leaderLayer, DrawingMarks& marks) {
  AcDbDatabase* database = acdbHostApplicationServices()->workingDatabase();
  if (database == nullptr) return;
  AcDbBlockTable* blocks = nullptr;
  if (database->getSymbolTable(blocks, AcDb::kForRead) != Acad::eOk) return;
  AcDbBlockTableRecord* modelSpace = nullptr;
  if (blocks->getAt(ACDB_MODEL_SPACE, modelSpace, AcDb::kForRead) != Acad::eOk) {
    blocks->close();
    return;
  }
  AcDbBlockTableRecordIterator* iterator = nullptr;
  Acad::ErrorStatus made = modelSpace->newIterator(iterator, true, true);
  modelSpace->close();
  blocks->close();
  if (made != Acad::eOk || iterator == nullptr) return;

  for (; !iterator->done(); iterator->step(true, true)) {
    AcDbEntity* entity = nullptr;
    if (iterator->getEntity(entity, AcDb::kForRead) != Acad::eOk || entity == nullptr) continue;
    const char* layer = entity->layer();
    if (layer == nullptr) layer = "";
    if (entity->isKindOf(AcDbCircle::desc()) && std::strcmp(layer, circleLayer) == 0) {
      const AcGePoint3d centre = static_cast<AcDbCircle*>(entity)->center();
      marks.circles.push_back({entity->objectId(), centre.x, centre.y});
    } else if (entity->isKindOf(AcDbLine::desc()) && std::strcmp(layer, leaderLayer) == 0) {
      const auto* line = static_cast<AcDbLine*>(entity);
      Leader leader;
      leader.id = entity->objectId();
      leader.x1 = line->startPoint().x;
      leader.y1 = line->startPoint().y;
      leader.x2 = line->endPoint().x;
      leader.y2 = line->endPoint().y;
      leader.midX = (leader.x1 + leader.x2) * 0.5;
      leader.midY = (leader.y1 + leader.y2) * 0.5;
      marks.leaders.push_back(leader);
    } else if (entity->isKindOf(AcDbText::desc()) && std::strcmp(layer, text::kStationLayer) == 0) {
      const AcGePoint3d at = static_cast<AcDbText*>(entity)->alignmentPoint();
      marks.labelPoints.emplace(at.x, at.y);
    }
    entity->close();
  }
  delete iterator;
}

// Whether a label's alignment point lies within tol of (x, y) in x and y.
bool hasLabelAt(const std::multimap<double, double>& points, double x, double y, double tol) {
  for (auto it = points.lower_bound(x - tol); it != points.end() && it->first <= x + tol; ++it) {
    if (std::fabs(it->first - x) <= tol && std::fabs(it->second - y) <= tol) return true;
  }
  return false;
}

// --- Station circles by grid cell, for the walk's point tests. ---

struct Box {
  double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
  void add(double x, double y) {
    minX = std::min(minX, x);
    minY = std::min(minY, y);
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
  }
};

Box pointBox(double x, double y) { return Box{x, y, x, y}; }

bool angleWithin(double angle, double start, double end) {
  const double turn = 2.0 * kTruePi;
  double sweep = std::fmod(end - start, turn);
  if (sweep < 0.0) sweep += turn;
  double at = std::fmod(angle - start, turn);
  if (at < 0.0) at += turn;
  return at <= sweep;
}

void addArcToBox(const ArcData& arc, Box& box) {
  box.add(arc.startX, arc.startY);
  box.add(arc.endX, arc.endY);
  for (int quarter = 0; quarter < 4; ++quarter) {
    const double angle = quarter * kTruePi / 2.0;
    if (angleWithin(angle, arc.startAngle, arc.endAngle)) {
      box.add(arc.cx + arc.radius * std::cos(angle), arc.cy + arc.radius * std::sin(angle));
    }
  }
}

// A box around every point of the element; false when it has no geometry.
bool elementBox(const RoadElement& element, Box& box) {
  switch (element.kind) {
    case kLine:
      box = pointBox(element.line.x1, element.line.y1);
      box.add(element.line.x2, element.line.y2);
      return true;
    case kArc:
      box = pointBox(element.arc.startX, element.arc.startY);
      addArcToBox(element.arc, box);
      return true;
    case kPolyline: {
      if (element.polyline == nullptr) return false;
      bool any = false;
      for (int i = 0;; ++i) {
        int kind = kNone;
        LineData line;
        ArcData arc;
        int status = 0;
        polylineSegmentData(element.polyline, i, kind, line, arc, status);
        if (status == 2) break;
        if (kind == kLine) {
          if (!any) box = pointBox(line.x1, line.y1);
          box.add(line.x1, line.y1);
          box.add(line.x2, line.y2);
          any = true;
        } else if (kind == kArc) {
          if (!any) box = pointBox(arc.startX, arc.startY);
          addArcToBox(arc, box);
          any = true;
        }
      }
      return any;
    }
    default:
      return false;
  }
}

class CircleGrid {
 public:
  CircleGrid(const std::vector<StationCircle>& circles, double tol) : circles_(circles) {
    if (circles.empty()) return;
    Box all = pointBox(circles[0].x, circles[0].y);
    for (const StationCircle& circle : circles) all.add(circle.x, circle.y);
    // About one circle per cell, also when they all lie along one axis.
    const double width = all.maxX - all.minX;
    const double height = all.maxY - all.minY;
    const double count = static_cast<double>(circles.size());
    cell_ = std::max({std::sqrt(width * height / count), std::max(width, height) / count,
                      kSmallestCellInTolerances * tol});
    for (std::size_t i = 0; i < circles.size(); ++i) {
      cells_[key(cellOf(circles[i].x), cellOf(circles[i].y))].push_back(static_cast<int>(i));
    }
  }

  // Every circle whose centre may lie in the box, each once.
  void near(const Box& box, std::vector<int>& found) const {
    found.clear();
    if (circles_.empty()) return;
    const long long x0 = cellOf(box.minX), x1 = cellOf(box.maxX);
    const long long y0 = cellOf(box.minY), y1 = cellOf(box.maxY);
    if ((x1 - x0 + 1) * (y1 - y0 + 1) > kMostCellsPerElement) {
      for (std::size_t i = 0; i < circles_.size(); ++i) found.push_back(static_cast<int>(i));
      return;
    }
    for (long long cx = x0; cx <= x1; ++cx) {
      for (long long cy = y0; cy <= y1; ++cy) {
        auto it = cells_.find(key(cx, cy));
        if (it != cells_.end()) found.insert(found.end(), it->second.begin(), it->second.end());
      }
    }
  }

 private:
  long long cellOf(double v) const { return static_cast<long long>(std::floor(v / cell_)); }
  static std::uint64_t key(long long x, long long y) {
    return (static_cast<std::uint64_t>(x) << 32) ^ static_cast<std::uint32_t>(y);
  }
  const std::vector<StationCircle>& circles_;
  double cell_ = 1.0;
  std::unordered_map<std::uint64_t, std::vector<int>> cells_;
};

// --- The smooth road through the picked element, in order. ---

// One element of the road. Pieces are listed from the end beyond the picked
// element's start point to the end beyond its end point.
struct RoadPiece {
  AcDbObjectId id;
  int towardPicked = 0;  // its side facing the picked element (0: the picked element itself)
  bool beforePicked = false;  // beyond the picked element's start point
  double length = 0.0;   // as the chainage walks measure it
  double before = 0.0;   // length of the road before it
  bool hasEnds = false;  // the element's start and end point
  double startX = 0.0, startY = 0.0, endX = 0.0, endY = 0.0;
  bool hasGeometry = false;  // it could be opened and measured
  FootBox footBox;           // holds every foot the kernel finds on it
  bool smooth = true;        // runs smoothly through (a polyline without a break)
  int lastSegment = 0;       // when not: the last segment reached from the picked side
};

// Length along the element from P to its start point (side 1) or its end
// point (side -1), for a polyline from P on `segment`.
double lengthToSide(double px, double py, const RoadElement& element, int segment, int side,
                    double tol) {
  const int direction = side == 1 ? -1 : 1;
  double length = 0.0;
  switch (element.kind) {
    case kLine:
      lengthToLineEnd(px, py, direction, element.line, length);
      break;
    case kArc:
      lengthToArcEnd(px, py, direction, element.arc, tol, length);
      break;
    case kPolyline: {
      if (element.polyline == nullptr) break;
      lengthToSegmentEnd(px, py, element.polyline, segment, direction, tol, length);
      double whole = 0.0;
      if (side == 1) {
        if (segment > 0) polylineLength(element.polyline, 0, segment - 1, tol, whole);
      } else {
        polylineLength(element.polyline, segment + 1, -1, tol, whole);
      }
      length += whole;
      break;
    }
    default:
      break;
  }
  return length;
}

// Distance along the piece from the side of the road where the list starts.
double offsetInPiece(const RoadPiece& piece, double px, double py, const RoadElement& element,
                     int segment, double tol) {
  if (piece.towardPicked == 0) return lengthToSide(px, py, element, segment, 1, tol);
  const double fromPicked = lengthToSide(px, py, element, segment, piece.towardPicked, tol);
  return piece.beforePicked ? piece.length - fromPicked : fromPicked;
}

// Whether P lies on the element, as the station circle check tests it; for a
// polyline `segment` is the segment that carries it.
bool pointOnElement(double px, double py, const RoadElement& element, double tol, int& segment) {
  int status = 1;
  segment = 0;
  switch (element.kind) {
    case kLine:
      testOnLine(px, py, element.line, tol, status);
      break;
    case kArc:
      testOnArc(px, py, element.arc, tol, status);
      break;
    case kPolyline:
      if (element.polyline != nullptr) {
        findSegmentWithPoint(px, py, element.polyline, tol, segment, status);
      }
      break;
    default:
      break;
  }
  return status == 0;
}

struct CircleOnRoad {
  int circle = 0;       // index into DrawingMarks::circles
  int piece = 0;        // index into the road's pieces
  double offset = 0.0;  // within the piece
  double chainage = 0.0;
};

struct Road {
  std::vector<RoadPiece> pieces;
  std::vector<int> pieceOfEntry;  // by road-end entry; -1 off the road
  std::vector<CircleOnRoad> circles;  // by chainage once measured
  double length = 0.0;
  bool reversed = false;  // chainage runs from the end of the list
};

// What the walk finds on one element, while it is open.
void visitElement(const RoadElement& element, RoadPiece piece, int matchSide, bool smooth,
                  int lastSegment, const CircleGrid& grid, const DrawingMarks& marks, double tol,
                  std::vector<RoadPiece>& pieces, std::vector<CircleOnRoad>& circles,
                  std::vector<int>& scratch) {
  piece.hasGeometry = true;
  piece.footBox = footBoxOf(element);
  piece.smooth = smooth;
  piece.lastSegment = lastSegment;
  if (piece.towardPicked == 0) {
    elementLength(element, 1, true, 0, tol, piece.length);
  } else {
    elementLength(element, matchSide == 1 ? -1 : 1, smooth, lastSegment, tol, piece.length);
  }
  int startStatus = 1;
  int endStatus = 1;
  elementEndPoint(1, element, piece.startX, piece.startY, startStatus);
  elementEndPoint(-1, element, piece.endX, piece.endY, endStatus);
  piece.hasEnds = startStatus == 0 && endStatus == 0;
  pieces.push_back(piece);
  const int index = static_cast<int>(pieces.size()) - 1;

  Box box;
  if (!elementBox(element, box)) return;
  const double margin =
      4.0 * tol + 1e-9 * std::max({std::fabs(box.minX), std::fabs(box.maxX), std::fabs(box.minY),
                                   std::fabs(box.maxY)});
  box.minX -= margin;
  box.minY -= margin;
  box.maxX += margin;
  box.maxY += margin;
  grid.near(box, scratch);
  for (int c : scratch) {
    const StationCircle& circle = marks.circles[static_cast<std::size_t>(c)];
    int segment = 0;
    if (!pointOnElement(circle.x, circle.y, element, tol, segment)) continue;
    // On a polyline with a break, only the part reached from the entry end.
    if (element.kind == kPolyline && !smooth && piece.towardPicked != 0) {
      const bool reachable = matchSide == 1 ? segment <= lastSegment : segment >= lastSegment;
      if (!reachable) continue;
    }
    circles.push_back({c, index, offsetInPiece(pieces.back(), circle.x, circle.y, element, segment,
                                               tol),
                       0.0});
  }
}

// Walks the smooth road through `picked` both ways, as the foot search
// does, listing its elements in order and the station circles on them.
void walkRoad(const RoadElement& picked, const DrawingMarks& marks, double tol, Road& road) {
  CircleGrid grid(marks.circles, tol);
  std::vector<int> scratch;
  std::vector<RoadPiece> passPieces[2];
  std::vector<CircleOnRoad> passCircles[2];

  for (int pass = 1; pass <= 2; ++pass) {
    std::vector<RoadPiece>& pieces = passPieces[pass - 1];
    std::vector<CircleOnRoad>& circles = passCircles[pass - 1];
    RoadWalk walk = beginRoadWalk(picked);
    if (pass == 1) {
      RoadPiece piece;
      piece.id = picked.id;
      visitElement(picked, piece, 1, true, 0, grid, marks, tol, pieces, circles, scratch);
    }
    while (stepToNeighbour(walk, picked, pass, tol, false)) {
      RoadPiece piece;
      piece.id = walk.current.id;
      piece.towardPicked = walk.matchSide == 1 ? 1 : -1;
      piece.beforePicked = pass == 1;
      if (openWalkElement(walk)) {
        visitElement(walk.current, piece, walk.matchSide, walk.mayContinue, walk.lastSegment, grid,
                     marks, tol, pieces, circles, scratch);
      } else {
        pieces.push_back(piece);  // cannot be measured: length 0, no circles
      }
      if (!walk.mayContinue) {
        dropWalkElement(walk);
        break;
      }
    }
  }

  // Pass 1 lists the picked element and what lies beyond its start point,
  // outward; the road runs from the far end of that inward, then on through
  // pass 2. A closed road comes round in both passes: each element once.
  std::vector<RoadPiece>& first = passPieces[0];
  std::vector<RoadPiece>& second = passPieces[1];
  const int firstCount = static_cast<int>(first.size());
  road.pieceOfEntry.assign(static_cast<std::size_t>(roadEndCount()), -1);
  std::vector<int> newIndexFirst(first.size());
  for (int i = firstCount - 1; i >= 0; --i) {
    newIndexFirst[static_cast<std::size_t>(i)] = static_cast<int>(road.pieces.size());
    road.pieces.push_back(first[static_cast<std::size_t>(i)]);
  }
  std::vector<int> newIndexSecond(second.size(), -1);
  std::vector<bool> listed(road.pieceOfEntry.size(), false);
  for (const RoadPiece& piece : road.pieces) {
    const int entry = roadEndEntryOf(piece.id);
    if (entry >= 0) listed[static_cast<std::size_t>(entry)] = true;
  }
  for (std::size_t i = 0; i < second.size(); ++i) {
    const int entry = roadEndEntryOf(second[i].id);
    if (entry >= 0 && listed[static_cast<std::size_t>(entry)]) break;
    newIndexSecond[i] = static_cast<int>(road.pieces.size());
    road.pieces.push_back(second[i]);
  }
  double before = 0.0;
  for (std::size_t i = 0; i < road.pieces.size(); ++i) {
    RoadPiece& piece = road.pieces[i];
    piece.before = before;
    before += piece.length;
    const int entry = roadEndEntryOf(piece.id);
    if (entry >= 0 && road.pieceOfEntry[static_cast<std::size_t>(entry)] < 0) {
      road.pieceOfEntry[static_cast<std::size_t>(entry)] = static_cast<int>(i);
    }
  }
  road.length = before;

  for (int pass = 0; pass < 2; ++pass) {
    for (CircleOnRoad circle : passCircles[pass]) {
      const int index = pass == 0 ? newIndexFirst[static_cast<std::size_t>(circle.piece)]
                                  : newIndexSecond[static_cast<std::size_t>(circle.piece)];
      if (index < 0) continue;
      circle.piece = index;
      circle.chainage = road.pieces[static_cast<std::size_t>(index)].before + circle.offset;
      road.circles.push_back(circle);
    }
  }
}

// The end point of a piece at the end of the road: the side away from the
// rest of the road (`atStart`: the first piece, else the last).
bool roadEndPoint(const RoadPiece& piece, bool atStart, double& x, double& y) {
  if (!piece.hasEnds || !piece.smooth) return false;  // a break ends the road inside it
  int side = atStart ? 1 : -1;
  if (piece.towardPicked != 0) side = -piece.towardPicked;
  x = side == 1 ? piece.startX : piece.endX;
  y = side == 1 ? piece.startY : piece.endY;
  return true;
}

// Chainages from the end behind `firstCircle`: the nearer end along the
// road. The first circle may also stand on an end point of the road itself
// (No.0 at the start of a line, which the circle check does not count as
// on the line). False when that circle is neither on the road nor at its end.
bool orientRoad(Road& road, const StationCircle& circle, int firstCircle, double tol) {
  const CircleOnRoad* first = nullptr;
  for (const CircleOnRoad& onRoad : road.circles) {
    if (onRoad.circle == firstCircle) {
      first = &onRoad;
      break;
    }
  }
  if (first == nullptr && !road.pieces.empty()) {
    for (int end = 0; end < 2 && first == nullptr; ++end) {
      const RoadPiece& piece = end == 0 ? road.pieces.front() : road.pieces.back();
      double x = 0.0, y = 0.0;
      if (!roadEndPoint(piece, end == 0, x, y)) continue;
      if (std::fabs(x - circle.x) < tol && std::fabs(y - circle.y) < tol) {
        const int index = end == 0 ? 0 : static_cast<int>(road.pieces.size()) - 1;
        road.circles.push_back({firstCircle, index, 0.0, end == 0 ? 0.0 : road.length});
        first = &road.circles.back();
      }
    }
  }
  if (first == nullptr) return false;
  road.reversed = first->chainage > road.length - first->chainage;
  if (road.reversed) {
    for (CircleOnRoad& onRoad : road.circles) onRoad.chainage = road.length - onRoad.chainage;
  }
  // A circle on two elements (an arc's end at a joint) counts once; its
  // places differ by rounding only.
  std::stable_sort(road.circles.begin(), road.circles.end(),
                   [](const CircleOnRoad& a, const CircleOnRoad& b) { return a.circle < b.circle; });
  road.circles.erase(std::unique(road.circles.begin(), road.circles.end(),
                                 [](const CircleOnRoad& a, const CircleOnRoad& b) {
                                   return a.circle == b.circle;
                                 }),
                     road.circles.end());
  std::stable_sort(road.circles.begin(), road.circles.end(),
                   [](const CircleOnRoad& a, const CircleOnRoad& b) {
                     return a.chainage < b.chainage;
                   });
  return true;
}

// The road's pieces by grid cell of their foot boxes, for the search of a
// leader's nearest foot: the cells around the leader first, ring by ring,
// until no box farther out can hold a nearer foot.
class FootGrid {
 public:
  FootGrid(const std::vector<RoadPiece>& pieces, double tol)
      : pieces_(pieces), offered_(pieces.size(), 0) {
    double sum = 0.0;
    int boxes = 0;
    for (const RoadPiece& piece : pieces) {
      if (!piece.hasGeometry || !piece.footBox.bounded) continue;
      sum += std::max(piece.footBox.maxX - piece.footBox.minX,
                      piece.footBox.maxY - piece.footBox.minY);
      ++boxes;
    }
    if (boxes > 0) cell_ = std::max(sum / boxes, kSmallestCellInTolerances * tol);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const RoadPiece& piece = pieces[i];
      if (!piece.hasGeometry) continue;
      const FootBox& box = piece.footBox;
      const bool placed = box.bounded && boxes > 0;
      const long long x0 = placed ? cellOf(box.minX) : 0, x1 = placed ? cellOf(box.maxX) : 0;
      const long long y0 = placed ? cellOf(box.minY) : 0, y1 = placed ? cellOf(box.maxY) : 0;
      if (!placed || (x1 - x0 + 1) * (y1 - y0 + 1) > kMostCellsPerElement) {
        always_.push_back(static_cast<int>(i));
        continue;
      }
      for (long long cx = x0; cx <= x1; ++cx) {
        for (long long cy = y0; cy <= y1; ++cy) cells_[key(cx, cy)].push_back(static_cast<int>(i));
      }
    }
  }

  // Offers every piece with geometry to `offer` (each once), nearest cells
  // first, and stops once settled(r2) says that no piece not yet offered,
  // whose box lies at least sqrt(r2) away, can matter.
  template <typename Offer, typename Settled>
  void search(double x, double y, Offer offer, Settled settled) const {
    ++stamp_;
    auto once = [&](int index) {
      if (offered_[static_cast<std::size_t>(index)] == stamp_) return;
      offered_[static_cast<std::size_t>(index)] = stamp_;
      offer(index);
    };
    for (int index : always_) once(index);
    if (!cells_.empty()) {
      const long long cx = cellOf(x), cy = cellOf(y);
      constexpr long long kRings = 8;
      for (long long ring = 0; ring <= kRings; ++ring) {
        for (long long ix = cx - ring; ix <= cx + ring; ++ix) {
          const bool edge = ix == cx - ring || ix == cx + ring;
          for (long long iy = cy - ring; iy <= cy + ring; iy += edge ? 1 : 2 * ring) {
            auto it = cells_.find(key(ix, iy));
            if (it != cells_.end()) {
              for (int index : it->second) once(index);
            }
            if (ring == 0) break;
          }
        }
        // Every box not yet offered lies at least `ring` cells away.
        const double reach = static_cast<double>(ring) * cell_;
        if (settled(reach * reach)) return;
      }
    }
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      if (pieces_[i].hasGeometry) once(static_cast<int>(i));
    }
  }

 private:
  long long cellOf(double v) const { return static_cast<long long>(std::floor(v / cell_)); }
  static std::uint64_t key(long long x, long long y) {
    return (static_cast<std::uint64_t>(x) << 32) ^ static_cast<std::uint32_t>(y);
  }
  const std::vector<RoadPiece>& pieces_;
  double cell_ = 1.0;
  std::unordered_map<std::uint64_t, std::vector<int>> cells_;
  std::vector<int> always_;
  mutable std::vector<unsigned> offered_;
  mutable unsigned stamp_ = 0;
};

// --- The leaders. ---

struct LeaderPlan {
  int leader = 0;  // index into DrawingMarks::leaders
  LeaderOutcome outcome = LeaderOutcome::kNoFoot;
  bool hasFoot = false;
  double footX = 0.0, footY = 0.0;
  AcDbObjectId footId;  // the element carrying the foot
  int footEntry = -1;   // its road-end entry
  int footSegment = 0;
  double chainage = 0.0;
  double nearEndDistance = 0.0;
  double textX = 0.0, textY = 0.0;  // the leader's end away from the road
};

// The plan of a leader whose foot is `foot` on `footElement` (open).
void planFoot(const Leader& leader, const Road& road, const RoadElement& footElement, double footX,
              double footY, double tol, LeaderPlan& plan) {
  const int entry = roadEndEntryOf(footElement.id);
  const int piece =
      entry >= 0 && static_cast<std::size_t>(entry) < road.pieceOfEntry.size()
          ? road.pieceOfEntry[static_cast<std::size_t>(entry)]
          : -1;
  if (piece < 0) return;
  const RoadPiece& roadPiece = road.pieces[static_cast<std::size_t>(piece)];
  const double along = roadPiece.before + offsetInPiece(roadPiece, footX, footY, footElement,
                                                        footElement.segment, tol);
  plan.hasFoot = true;
  plan.footX = footX;
  plan.footY = footY;
  plan.footId = footElement.id;
  plan.footEntry = entry;
  plan.footSegment = footElement.segment;
  plan.chainage = road.reversed ? road.length - along : along;
  const double d1 = std::hypot(leader.x1 - footX, leader.y1 - footY);
  const double d2 = std::hypot(leader.x2 - footX, leader.y2 - footY);
  plan.nearEndDistance = std::min(d1, d2);
  plan.textX = d2 >= d1 ? leader.x2 : leader.x1;
  plan.textY = d2 >= d1 ? leader.y2 : leader.y1;
}

// The foot as TAV's own foot search gives it, started at the picked element;
// on the element that carries it, the first of its segments in drawn order
// (TAV, given that element, tries it over all its segments first).
void planLeaderByWalk(const Leader& leader, const RoadElement& picked, const Road& road,
                      double tol, LeaderPlan& plan) {
  double footX = 0.0, footY = 0.0;
  RoadElement footElement;
  int status = 1;
  findLeaderFoot(leader.midX, leader.midY, picked, tol, footX, footY, footElement, status);
  if (status != 0) return;
  const bool footHeld = footElement.id != picked.id;
  if (footHeld && footElement.kind == kPolyline && footElement.polyline != nullptr) {
    int segment = footElement.segment;
    double x = footX, y = footY;
    int found = 1;
    footOnPolyline(leader.midX, leader.midY, footElement.polyline, 0, -1, 1, tol, segment, x, y,
                   found);
    if (found == 0) {
      footElement.segment = segment;
      footX = x;
      footY = y;
    }
  }
  planFoot(leader, road, footElement, footX, footY, tol, plan);
  if (footHeld) releaseRoadElement(footElement);
}

// The foot of P on an element, over the segments the foot search tries
// there: all of them, or on a polyline with a break at the road's end the
// part reached from the road. True when there is one.
bool footOnPiece(double px, double py, const RoadPiece& piece, RoadElement& element, double tol,
                 double& x, double& y) {
  int status = 1;
  switch (element.kind) {
    case kLine:
      footOnLine(px, py, element.line, x, y, status);
      break;
    case kArc:
      footOnArc(px, py, element.arc, tol, x, y, status);
      break;
    case kPolyline: {
      if (element.polyline == nullptr) break;
      int from = 0, to = -1, step = 1;
      if (!piece.smooth) {
        from = piece.towardPicked == 1 ? 0 : -1;
        to = piece.lastSegment;
        step = piece.towardPicked == 1 ? 1 : -1;
      }
      int segment = 0;
      footOnPolyline(px, py, element.polyline, from, to, step, tol, segment, x, y, status);
      if (status == 0) element.segment = segment;
      break;
    }
    default:
      break;
  }
  return status == 0;
}

// The element of the road as a pick gives it: the picked element itself, or
// opened from the road-end index (`opened` then, to be dropped).
bool pieceElement(const RoadPiece& piece, const RoadElement& picked, RoadElement& element,
                  bool& opened) {
  opened = false;
  if (piece.id == picked.id) {
    element = picked;
    return true;
  }
  const int entry = roadEndEntryOf(piece.id);
  if (entry < 0 || !openRoadEntry(entry, element)) return false;
  opened = true;
  return true;
}

// The foot of one leader, as TAV finds it when the user picks the road
// element that carries it. TAV's search gives the nearest foot over the
// road, an equal one never replacing the first, and tries the picked
// element first over all its segments; so it gives the foot that element
// has when that foot is as near as any. That nearest foot is found here
// from the foot boxes of the road's elements, opening only those near the
// leader. Where TAV would try segments beyond a break of the element (a
// polyline at the road's end, or a picked polyline with a break), its own
// search decides instead.
void planLeader(const Leader& leader, const RoadElement& picked, const Road& road,
                const FootGrid& grid, bool pickedBroken, double tol, LeaderPlan& plan) {
  if (pickedBroken) {
    planLeaderByWalk(leader, picked, road, tol, plan);
    return;
  }
  const double mx = leader.midX, my = leader.midY;
  bool found = false;
  double bestDistance = 0.0;
  int bestPiece = -1;
  grid.search(
      mx, my,
      [&](int index) {
        const RoadPiece& piece = road.pieces[static_cast<std::size_t>(index)];
        if (found && footBoxDistanceSquared(piece.footBox, mx, my) > bestDistance) return;
        RoadElement element;
        bool opened = false;
        if (!pieceElement(piece, picked, element, opened)) return;
        double x = 0.0, y = 0.0;
        if (footOnPiece(mx, my, piece, element, tol, x, y)) {
          const double d = (mx - x) * (mx - x) + (my - y) * (my - y);
          if (!found || d < bestDistance) {
            found = true;
            bestDistance = d;
            bestPiece = index;
          }
        }
        if (opened) releaseRoadElement(element);
      },
      [&](double reachSquared) { return found && bestDistance <= reachSquared; });
  if (!found) return;

  const RoadPiece& piece = road.pieces[static_cast<std::size_t>(bestPiece)];
  if (!piece.smooth) {
    planLeaderByWalk(leader, picked, road, tol, plan);
    return;
  }
  RoadElement element;
  bool opened = false;
  if (!pieceElement(piece, picked, element, opened)) return;
  double x = 0.0, y = 0.0;
  // As TAV tries it when it is the picked element: over all its segments.
  if (footOnPiece(mx, my, piece, element, tol, x, y)) {
    planFoot(leader, road, element, x, y, tol, plan);
  }
  if (opened) releaseRoadElement(element);
}

// The circle behind a chainage: the last whose chainage is at most it (a
// circle within tol ahead counts as at the foot). -1 for none.
int circleBehind(const Road& road, double chainage, double tol) {
  auto after = std::upper_bound(
      road.circles.begin(), road.circles.end(), chainage + tol,
      [](double value, const CircleOnRoad& circle) { return value < circle.chainage; });
  if (after == road.circles.begin()) return -1;
  return static_cast<int>(after - road.circles.begin()) - 1;
}

struct RunValues {
  double eps = 0.0;
  int digits = 0;
  double scale = 1.0;
};

// TAV's label for the plan with the circle behind: the circle check and the
// chainage from the foot's element, the proposed station number, the text
// at the leader's far end.
void labelLeader(const LeaderPlan& plan, const Leader& leader, const RoadElement& picked,
                 const StationCircle& circle, const RunValues& values, LeaderReportRow& row) {
  row.circleHandle = handleText(circle.id);
  row.roadElementHandle = handleText(plan.footId);
  RoadElement footElement;
  const bool own = plan.footId != picked.id;
  if (own) {
    if (!openRoadEntry(plan.footEntry, footElement)) {
      row.outcome = LeaderOutcome::kNoFoot;
      return;
    }
  } else {
    footElement = picked;
  }
  footElement.segment = plan.footSegment;

  RoadElement circleElement;
  int circleSide = 0;
  int circleEntry = 1;
  int status = 1;
  checkStationCircle(circle.x, circle.y, footElement, values.eps, circleElement, circleSide,
                     circleEntry, status);
  double circleChainage = 0.0;
  double plusDistance = 0.0;
  if (status == 0) {
    computeChainage(plan.footX, plan.footY, footElement, circleSide, circle.x, circle.y,
                    circleElement, circleEntry, values.eps, circleChainage, plusDistance, status);
    if (circleElement.id != footElement.id) releaseRoadElement(circleElement);
  }
  if (own) releaseRoadElement(footElement);
  if (status != 0) {
    row.outcome = LeaderOutcome::kCircleOffRoad;
    return;
  }

  const int stationNumber = stationNumberFor(circleChainage, values.scale);
  char stationText[20];
  std::snprintf(stationText, sizeof stationText, "%d", stationNumber);
  StationLabel label;
  if (!composeStationLabel(plan.textX, plan.textY, leader.midX, leader.midY, plan.footX,
                           plan.footY, stationText, plusDistance, values.digits, values.scale,
                           label)) {
    row.outcome = LeaderOutcome::kLabelTooLong;
    return;
  }
  appendStationLabel(label);
  row.outcome = LeaderOutcome::kLabelled;
  row.hasLabel = true;
  row.labelText = label.text;
  row.stationNumber = stationNumber;
  row.plusMetres = plusDistance / values.scale * kMetresPerMillimetre;
  acutPrintf(text::kLabelWritten, label.text, label.x, label.y);
}

void reportLeftOut(const LeaderReportRow& row) {
  const char* format = nullptr;
  switch (row.outcome) {
    case LeaderOutcome::kNoFoot:
      format = text::kLeftOutNoFoot;
      break;
    case LeaderOutcome::kNoCircleBehind:
      format = text::kLeftOutNoCircle;
      break;
    case LeaderOutcome::kAlreadyLabelled:
      format = text::kLeftOutLabelled;
      break;
    case LeaderOutcome::kCircleOffRoad:
    case LeaderOutcome::kLabelTooLong:
      format = text::kLeftOutCircleOff;
      break;
    case LeaderOutcome::kLabelled:
      return;
  }
  acutPrintf(format, row.leaderHandle.c_str());
}

// Labels every leader of the road; the report rows in the order taken.
void labelRoad(const RoadElement& picked, const Road& road, DrawingMarks& marks,
               const RunValues& values, std::vector<LeaderReportRow>& rows) {
  std::vector<LeaderPlan> plans(marks.leaders.size());
  const FootGrid grid(road.pieces, values.eps);
  // A picked polyline with a break: TAV's search from it reaches past the
  // break only in part, so each foot is found by that search itself.
  bool pickedBroken = false;
  if (picked.kind == kPolyline && picked.polyline != nullptr) {
    int reached = 0;
    int broken = 0;
    walkSmoothSegments(picked.polyline, 0, -1, 1, values.eps, reached, broken);
    pickedBroken = broken != 0;
  }
  for (std::size_t i = 0; i < marks.leaders.size(); ++i) {
    plans[i].leader = static_cast<int>(i);
    planLeader(marks.leaders[i], picked, road, grid, pickedBroken, values.eps, plans[i]);
  }
  // Along the road; leaders without a foot last, in drawing order.
  std::stable_sort(plans.begin(), plans.end(), [](const LeaderPlan& a, const LeaderPlan& b) {
    if (a.hasFoot != b.hasFoot) return a.hasFoot;
    return a.hasFoot && a.chainage < b.chainage;
  });

  for (const LeaderPlan& plan : plans) {
    const Leader& leader = marks.leaders[static_cast<std::size_t>(plan.leader)];
    LeaderReportRow row;
    row.leaderHandle = handleText(leader.id);
    row.hasFoot = plan.hasFoot;
    row.footX = plan.footX;
    row.footY = plan.footY;
    row.nearEndDistance = plan.nearEndDistance;
    if (!plan.hasFoot) {
      row.outcome = LeaderOutcome::kNoFoot;
    } else if (hasLabelAt(marks.labelPoints, leader.midX, leader.midY, values.eps)) {
      row.outcome = LeaderOutcome::kAlreadyLabelled;
    } else {
      const int behind = circleBehind(road, plan.chainage, values.eps);
      if (behind < 0) {
        row.outcome = LeaderOutcome::kNoCircleBehind;
      } else {
        const CircleOnRoad& onRoad = road.circles[static_cast<std::size_t>(behind)];
        labelLeader(plan, leader, picked, marks.circles[static_cast<std::size_t>(onRoad.circle)],
                    values, row);
        // A second leader drawn over this one is then labelled already.
        if (row.outcome == LeaderOutcome::kLabelled) {
          marks.labelPoints.emplace(leader.midX, leader.midY);
        }
      }
    }
    reportLeftOut(row);
    rows.push_back(row);
  }
}

// --- The run's picks. ---

enum class Pick { kDone, kEsc };

// A leader whose layer is the leader layer.
Pick pickLeaderLayer(std::string& leaderLayer) {
  for (;;) {
    AcDbEntity* entity = nullptr;
    ads_point picked = {0.0, 0.0, 0.0};
    int status = 1;
    selectEntity(text::kLeaderLayerPrompt, entity, picked, status);
    if (status != 0) return Pick::kEsc;
    const bool isLine = entity->isKindOf(AcDbLine::desc());
    if (isLine && entity->layer() != nullptr) leaderLayer = entity->layer();
    entity->close();
    if (isLine) return Pick::kDone;
  }
}

Pick pickRoad(const std::string& roadLayer, RoadElement& picked) {
  for (;;) {
    ads_point point = {0.0, 0.0, 0.0};
    int status = 1;
    pickRoadCentre(text::kRoadCentrePrompt, roadLayer.c_str(), picked, point, status);
    if (status == 0) return Pick::kDone;
    if (status == 1) return Pick::kEsc;
    showCaution(status == 2 ? text::kNotRoadCentre : text::kKindNotAllowed);
  }
}

// The first station circle: its id, centre and layer.
Pick pickFirstCircle(StationCircle& circle, std::string& layer) {
  for (;;) {
    AcDbEntity* entity = nullptr;
    ads_point picked = {0.0, 0.0, 0.0};
    int status = 1;
    selectEntity(text::kFirstCirclePrompt, entity, picked, status);
    if (status != 0) return Pick::kEsc;
    if (entity->isKindOf(AcDbCircle::desc())) {
      const AcGePoint3d centre = static_cast<AcDbCircle*>(entity)->center();
      circle = {entity->objectId(), centre.x, centre.y};
      layer = entity->layer() != nullptr ? entity->layer() : "";
      entity->close();
      return Pick::kDone;
    }
    entity->close();
    showCaution(text::kNotCircle);
  }
}

// From the picks to the report. The picked element stays held throughout.
void labelAllFromPicks(const std::string& leaderLayer, const RoadElement& picked,
                       const RunValues& values) {
  for (;;) {
    StationCircle first;
    std::string circleLayer;
    if (pickFirstCircle(first, circleLayer) == Pick::kEsc) return;

    DrawingMarks marks;
    readMarks(circleLayer.c_str(), leaderLayer.c_str(), marks);
    int firstIndex = -1;
    for (std::size_t i = 0; i < marks.circles.size(); ++i) {
      if (marks.circles[i].id == first.id) firstIndex = static_cast<int>(i);
    }
    Road road;
    walkRoad(picked, marks, values.eps, road);
    if (firstIndex < 0 || !orientRoad(road, first, firstIndex, values.eps)) {
      showCaution(text::kCircleOffRoad);
      continue;
    }

    std::vector<LeaderReportRow> rows;
    labelRoad(picked, road, marks, values, rows);
    int labelled = 0;
    int already = 0;
    for (const LeaderReportRow& row : rows) {
      if (row.outcome == LeaderOutcome::kLabelled) ++labelled;
      if (row.outcome == LeaderOutcome::kAlreadyLabelled) ++already;
    }
    const int total = static_cast<int>(rows.size());
    acutPrintf(text::kSummary, labelled, already, total - labelled - already, total);

    int status = 1;
    writeLabelAllReport(text::kReportPath, rows, status);
    if (status != 0) {
      char message[512];
      std::snprintf(message, sizeof message, text::kReportUnwritable, text::kReportPath);
      showCaution(message);
    }
    return;
  }
}

}  // namespace

void labelAllCommand() {
  std::string roadLayer;
  std::string message;
  int status = 1;
  readLayerList(text::kLayerListPath, kRoadLayerKeyword, roadLayer, status, message);
  if (status != 0) {
    showCaution(message.c_str());
    return;
  }
  std::string leaderLayer;
  readLayerList(text::kLayerListPath, kLeaderLayerKeyword, leaderLayer, status, message);
  if (status != 0) leaderLayer.clear();
  collectRoadCentre(roadLayer.c_str());

  Settings settings;
  readSettings(text::kSettingsPath, settings, status);
  RunValues values;
  values.eps = settings.eps;
  values.digits = settings.digits;
  values.scale = settings.scale;
  ensureStationLayer();

  if (!leaderLayer.empty() || pickLeaderLayer(leaderLayer) == Pick::kDone) {
    RoadElement picked;
    if (pickRoad(roadLayer, picked) == Pick::kDone) {
      labelAllFromPicks(leaderLayer, picked, values);
      releaseRoadElement(picked);
    }
  }

  // No dialog is shown, so nothing new is saved; a missing file is created
  // with what was read, as TAV does.
  writeSettings(text::kSettingsPath, settings, status);
}

}  // namespace tav

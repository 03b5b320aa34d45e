#include "station/whole_road.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "geometry/feet.h"
#include "geometry/lengths.h"
#include "roadcentre/chain_search.h"
#include "roadcentre/element_measures.h"
#include "roadcentre/point_grid.h"
#include "roadcentre/polyline_segments.h"
#include "roadcentre/road_centre.h"
#include "roadcentre/road_centre_state.h"
#include "roadcentre/road_links.h"
#include "roadcentre/smooth_walk.h"
#include "station/chainage.h"
#include "station/leader_foot.h"
#include "station/point_pair.h"
#include "station/road_walk.h"
#include "station/station_circle.h"

namespace tav {
namespace {

// A grid cell of the station circles is never smaller than this many
// tolerances, and an element whose box covers more cells than this is
// tested against every circle instead.
constexpr double kSmallestCellInTolerances = 100.0;
constexpr long long kMostCellsPerElement = 4096;

// Whether a box of cells x0..x1 by y0..y1 covers more than `most` of them.
bool coversMoreCells(long long x0, long long x1, long long y0, long long y1, long long most) {
  const long long width = x1 - x0 + 1, height = y1 - y0 + 1;
  return width > most || height > most || width * height > most;
}

// --- Station circles by grid cell, for the walk's point tests. ---

class CircleGrid {
 public:
  CircleGrid(const std::vector<StationCircle>& circles, double tol) : circles_(circles) {
    if (circles.empty()) return;
    double minX = circles[0].x, minY = circles[0].y, maxX = minX, maxY = minY;
    for (const StationCircle& circle : circles) {
      minX = std::min(minX, circle.x);
      minY = std::min(minY, circle.y);
      maxX = std::max(maxX, circle.x);
      maxY = std::max(maxY, circle.y);
    }
    // About one circle per cell, also when they all lie along one axis.
    const double width = maxX - minX;
    const double height = maxY - minY;
    const double count = static_cast<double>(circles.size());
    cell_ = std::max({std::sqrt(width * height / count), std::max(width, height) / count,
                      kSmallestCellInTolerances * tol});
    cells_.reset(cell_);
    for (std::size_t i = 0; i < circles.size(); ++i) {
      cells_.place({cellOf(circles[i].x), cellOf(circles[i].y)}, static_cast<int>(i));
    }
    cells_.seal();
  }

  // Every circle whose centre may lie in the box (every circle for an
  // unbounded one), each once.
  void near(const FootBox& box, std::vector<int>& found) const {
    found.clear();
    if (circles_.empty()) return;
    if (!box.bounded) {
      for (std::size_t i = 0; i < circles_.size(); ++i) found.push_back(static_cast<int>(i));
      return;
    }
    const long long x0 = cellOf(box.minX), x1 = cellOf(box.maxX);
    const long long y0 = cellOf(box.minY), y1 = cellOf(box.maxY);
    if (coversMoreCells(x0, x1, y0, y1, kMostCellsPerElement)) {
      for (std::size_t i = 0; i < circles_.size(); ++i) found.push_back(static_cast<int>(i));
      return;
    }
    for (long long cx = x0; cx <= x1; ++cx) {
      for (long long cy = y0; cy <= y1; ++cy) {
        cells_.forEachIn({cx, cy}, [&](int index) { found.push_back(index); });
      }
    }
  }

 private:
  long long cellOf(double v) const { return clampedGridCellNumber(v, cell_); }
  const std::vector<StationCircle>& circles_;
  double cell_ = 1.0;
  PointGrid<> cells_;
};

// Length along the element from P to its start point (side 1) or its end
// point (side -1), for a polyline from P on `segment`.
double lengthToSide(double px, double py, const RoadElement& element, int segment, int side,
                    double tol) {
  return lengthToElementEnd(px, py, element, segment, side == 1 ? -1 : 1, tol);
}

// Distance along the piece from the side of the road where the list starts.
double offsetInPiece(const RoadPiece& piece, double px, double py, const RoadElement& element,
                     int segment, double tol) {
  if (piece.towardPicked == 0) return lengthToSide(px, py, element, segment, 1, tol);
  const double fromPicked = lengthToSide(px, py, element, segment, piece.towardPicked, tol);
  return piece.beforePicked ? piece.length - fromPicked : fromPicked;
}

// What the walk finds on one element, while it is open.
void visitElement(const RoadElement& element, RoadPiece piece, int matchSide, bool smooth,
                  int lastSegment, const CircleGrid& grid,
                  const std::vector<StationCircle>& stations, double tol,
                  std::vector<RoadPiece>& pieces, std::vector<CircleOnRoad>& circles,
                  std::vector<int>& scratch) {
  piece.hasGeometry = true;
  piece.footBox = footBoxOf(element, tol);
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

  // The circles near enough to be tested: the element's foot box holds it
  // with tol to spare, and a circle on it lies at most a few tol off.
  FootBox box = pieces.back().footBox;
  const double margin = 3.0 * tol + 1e-9 * std::max({std::fabs(box.minX), std::fabs(box.maxX),
                                                     std::fabs(box.minY), std::fabs(box.maxY)});
  box.minX -= margin;
  box.minY -= margin;
  box.maxX += margin;
  box.maxY += margin;
  grid.near(box, scratch);
  for (int c : scratch) {
    const StationCircle& circle = stations[static_cast<std::size_t>(c)];
    RoadElement probe = element;
    if (!pointOnElement(circle.x, circle.y, probe, 0, tol)) continue;
    const int segment = element.kind == kPolyline ? probe.segment : 0;
    // On a polyline with a break, only the part reached from the entry end.
    if (element.kind == kPolyline && !smooth && piece.towardPicked != 0) {
      const bool reachable = matchSide == 1 ? segment <= lastSegment : segment >= lastSegment;
      if (!reachable) continue;
    }
    circles.push_back(
        {c, index, offsetInPiece(pieces.back(), circle.x, circle.y, element, segment, tol), 0.0});
  }
}

// The plan of a leader whose foot is `foot` on `footElement` (open).
void planFoot(const Leader& leader, const Road& road, const RoadElement& footElement, double footX,
              double footY, double tol, LeaderFoot& plan) {
  const int entry = roadEndEntryOf(road.centre->index, footElement.id);
  const int piece = entry >= 0 && static_cast<std::size_t>(entry) < road.pieceOfEntry.size()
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
  plan.chainage = chainageAlong(road, along, tol);
  const double d1 = std::hypot(leader.x1 - footX, leader.y1 - footY);
  const double d2 = std::hypot(leader.x2 - footX, leader.y2 - footY);
  plan.nearEndDistance = std::min(d1, d2);
  // A tick across the road has no end away from it: its end point then.
  const bool second = d2 >= d1 - tol;
  plan.textX = second ? leader.x2 : leader.x1;
  plan.textY = second ? leader.y2 : leader.y1;
  plan.nearEndX = second ? leader.x1 : leader.x2;
  plan.nearEndY = second ? leader.y1 : leader.y2;
  plan.nearEndToRoad =
      std::min(plan.nearEndDistance, distanceToElement(plan.nearEndX, plan.nearEndY, footElement));
}

// The foot as TAV's own foot search gives it, started at the picked element;
// on the element that carries it, the first of its segments in drawn order
// (TAV, given that element, tries it over all its segments first).
void planLeaderByWalk(const Leader& leader, const RoadElement& picked, const Road& road, double tol,
                      LeaderFoot& plan) {
  double footX = 0.0, footY = 0.0;
  RoadElement footElement;
  int status = 1;
  const LeaderLine line{leader.x2 - leader.x1, leader.y2 - leader.y1};
  findLeaderFootAlong(*road.centre, leader.midX, leader.midY, line.dx, line.dy, picked, tol, footX,
                      footY, footElement, status);
  if (status != 0) return;
  const bool footHeld = footElement.id != picked.id;
  if (footHeld && footElement.kind == kPolyline && footElement.polyline != nullptr) {
    // The same foot, on the first segment that gives it.
    FootChoice feet;
    int found = 1;
    feetOnPolyline(leader.midX, leader.midY, line, footElement.polyline, 0, -1, 1, tol, feet,
                   found);
    const double d = (leader.midX - footX) * (leader.midX - footX) +
                     (leader.midY - footY) * (leader.midY - footY);
    if (found == 0 && feet.foundOnLine && feet.distanceOnLine == d) {
      footElement.segment = feet.segmentOnLine;
      footX = feet.xOnLine;
      footY = feet.yOnLine;
    } else if (found == 0 && feet.distance == d) {
      footElement.segment = feet.segment;
      footX = feet.x;
      footY = feet.y;
    }
  }
  planFoot(leader, road, footElement, footX, footY, tol, plan);
  if (footHeld) releaseRoadElement(footElement);
}

// The feet of P on an element, over the segments the foot search tries
// there: all of them, or on a polyline with a break at the road's end the
// part reached from the road. The nearest, and the nearest on the leader's
// line (as TAV's foot search keeps them, roadcentre/element_measures.h).
// True when there is one.
bool feetOnPiece(double px, double py, const LeaderLine& line, const RoadPiece& piece,
                 const RoadElement& element, double tol, FootChoice& feet) {
  int from = 0, to = -1, step = 1;
  if (element.kind == kPolyline && !piece.smooth) {
    segmentsReachedFrom(piece.towardPicked, false, piece.lastSegment, from, to, step);
  }
  return feetOnElement(px, py, line, element, from, to, step, tol, feet);
}

// The element of the road as a pick gives it: the picked element itself, or
// opened from the road-end index (`opened` then, to be dropped).
bool pieceElement(const RoadCentre& centre, const RoadPiece& piece, const RoadElement& picked,
                  RoadElement& element, bool& opened) {
  opened = false;
  if (piece.id == picked.id) {
    element = picked;
    return true;
  }
  const int entry = roadEndEntryOf(centre.index, piece.id);
  if (entry < 0) return false;
  HeldRoadElement held = openRoadEntry(centre, entry);
  if (!held.holds()) return false;
  element = held.release();  // the caller's to drop
  opened = true;
  return true;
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

// The side of a piece that faces the next piece of the list: 1 its start
// point, -1 its end point. The picked element's start faces the pieces
// before it.
int sideTowardNext(const Road& road, int index) {
  if (index == road.pickedPiece) return -1;
  const int towardPicked = road.pieces[static_cast<std::size_t>(index)].towardPicked;
  return index < road.pickedPiece ? towardPicked : -towardPicked;
}

// Foot and circle on one element: the length between them, as TAV's
// chainage measures it. False when a break of the polyline lies between.
bool plusOnOneElement(RoadCentre& centre, const LeaderFoot& foot, double cx, double cy,
                      const RoadElement& element, int circleSegment, double tol, double& plus) {
  double beyond = 0.0;
  int direction = 1;
  bool reachesEnd = false;
  int status = 0;
  plus = 0.0;
  pointPairOnElement(centre, foot.footX, foot.footY, cx, cy, element, foot.footSegment,
                     circleSegment, tol, beyond, plus, direction, reachesEnd, status);
  return status == 0;
}

// Length along the circle's element from its centre to the end the walk
// from the foot enters it by (`entry` 1 its start, -1 its end), as TAV's
// chainage measures it.
double circleToEntry(RoadCentre& centre, double cx, double cy, const RoadElement& element,
                     int entry, double tol) {
  double nearPart = 0.0, farPart = 0.0;
  bool reachesEnd = true;
  circleToElementEnds(centre, cx, cy, element, entry, tol, nearPart, farPart, reachesEnd);
  return nearPart;
}

// measurePlusDistance as TAV's chainage measures it.
void measurePlusAsTav(const Road& road, const RoadElement& picked, const LeaderFoot& foot,
                      int behind, const StationCircle& circle, double tol, double& plusDistance,
                      int& status) {
  status = 1;
  plusDistance = 0.0;
  const int footPiece =
      foot.footEntry >= 0 && static_cast<std::size_t>(foot.footEntry) < road.pieceOfEntry.size()
          ? road.pieceOfEntry[static_cast<std::size_t>(foot.footEntry)]
          : -1;
  if (footPiece < 0 || behind < 0) return;
  const int circleIndex = road.circles[static_cast<std::size_t>(behind)].circle;
  RoadElement footElement;
  bool footOpened = false;
  if (!pieceElement(*road.centre, road.pieces[static_cast<std::size_t>(footPiece)], picked,
                    footElement, footOpened)) {
    return;
  }
  footElement.segment = foot.footSegment;

  // TAV's check tries the foot's own element first.
  RoadElement probe = footElement;
  if (pointOnElement(circle.x, circle.y, probe, foot.footSegment, tol)) {
    if (plusOnOneElement(*road.centre, foot, circle.x, circle.y, footElement, probe.segment, tol,
                         plusDistance)) {
      status = 0;
    }
    if (footOpened) releaseRoadElement(footElement);
    return;
  }

  // Otherwise the element nearest the foot, toward the road's start, that
  // carries the circle; the walk reaches it through the elements between.
  // On a closed road the way back runs on past the list's end.
  const int towardStart = road.reversed ? 1 : -1;
  const int count = static_cast<int>(road.pieces.size());
  auto stepsBack = [&](int piece) {
    const int steps = towardStart < 0 ? footPiece - piece : piece - footPiece;
    return road.closed && steps < 0 ? steps + count : steps;
  };
  auto stepBack = [&](int piece) {
    piece += towardStart;
    if (road.closed) piece = (piece + count) % count;
    return piece;
  };
  int circlePiece = -1;
  auto places = std::equal_range(
      road.circlePlaces.begin(), road.circlePlaces.end(), CircleOnRoad{circleIndex, 0, 0.0, 0.0},
      [](const CircleOnRoad& a, const CircleOnRoad& b) { return a.circle < b.circle; });
  for (auto it = places.first; it != places.second; ++it) {
    if (stepsBack(it->piece) <= 0) continue;
    if (circlePiece < 0 || stepsBack(it->piece) < stepsBack(circlePiece)) circlePiece = it->piece;
  }
  // The foot's side toward the circle: 1 beyond its start point.
  const int footSide =
      towardStart < 0 ? -sideTowardNext(road, footPiece) : sideTowardNext(road, footPiece);
  bool reached = circlePiece >= 0;
  if (reached && footElement.kind == kPolyline && footElement.polyline != nullptr) {
    // The polyline must run smoothly from the foot's segment to that end.
    int last = 0, broken = 0;
    if (footSide == 1) {
      walkSmoothSegments(*road.centre, footElement.polyline, foot.footSegment, 0, -1, tol, last,
                         broken);
    } else {
      walkSmoothSegments(*road.centre, footElement.polyline, foot.footSegment, -1, 1, tol, last,
                         broken);
    }
    reached = broken == 0;
  }
  if (!reached) {
    if (footOpened) releaseRoadElement(footElement);
    return;
  }
  const double footPart = lengthToElementEnd(foot.footX, foot.footY, footElement, foot.footSegment,
                                             footSide == 1 ? -1 : 1, tol);
  if (footOpened) releaseRoadElement(footElement);
  double middle = 0.0;
  for (int i = stepBack(footPiece); i != circlePiece; i = stepBack(i)) {
    middle += road.pieces[static_cast<std::size_t>(i)].length;
  }

  const RoadPiece& piece = road.pieces[static_cast<std::size_t>(circlePiece)];
  RoadElement circleElement;
  bool circleOpened = false;
  if (!pieceElement(*road.centre, piece, picked, circleElement, circleOpened)) return;
  const int entry =
      towardStart < 0 ? sideTowardNext(road, circlePiece) : -sideTowardNext(road, circlePiece);
  const int near = circleElement.kind == kPolyline && circleElement.polyline != nullptr
                       ? (entry == 1 ? 0 : lastSegmentIndex(circleElement.polyline))
                       : 0;
  bool on = pointOnElement(circle.x, circle.y, circleElement, near, tol);
  // On a polyline with a break, only the part reached from the entry end.
  if (on && circleElement.kind == kPolyline && !piece.smooth) {
    on = entry == 1 ? circleElement.segment <= piece.lastSegment
                    : circleElement.segment >= piece.lastSegment;
  }
  if (on) {
    plusDistance = circleToEntry(*road.centre, circle.x, circle.y, circleElement, entry, tol) +
                   middle + footPart;
    status = 0;
  }
  if (circleOpened) releaseRoadElement(circleElement);
}

}  // namespace

void measurePlusDistance(const Road& road, const RoadElement& picked, const LeaderFoot& foot,
                         int behind, const StationCircle& circle, double tol, double& plusDistance,
                         int& status) {
  measurePlusAsTav(road, picked, foot, behind, circle, tol, plusDistance, status);
  if (status != 0 || !road.closed) return;
  // On a ring, foot and circle on one element may lie either side of where
  // the element closes: the way back round is the walk's.
  const double walked = foot.chainage - road.circles[static_cast<std::size_t>(behind)].chainage;
  if (std::fabs(plusDistance - walked) > 1e-9 * road.length + tol) plusDistance = walked;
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
    cells_.reset(cell_);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const RoadPiece& piece = pieces[i];
      if (!piece.hasGeometry) continue;
      const FootBox& box = piece.footBox;
      const bool placed = box.bounded && boxes > 0;
      const long long x0 = placed ? cellOf(box.minX) : 0, x1 = placed ? cellOf(box.maxX) : 0;
      const long long y0 = placed ? cellOf(box.minY) : 0, y1 = placed ? cellOf(box.maxY) : 0;
      if (!placed || coversMoreCells(x0, x1, y0, y1, kMostCellsPerElement)) {
        always_.push_back(static_cast<int>(i));
        continue;
      }
      for (long long cx = x0; cx <= x1; ++cx) {
        for (long long cy = y0; cy <= y1; ++cy) cells_.place({cx, cy}, static_cast<int>(i));
      }
    }
    cells_.seal();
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
            cells_.forEachIn({ix, iy}, once);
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
  long long cellOf(double v) const { return clampedGridCellNumber(v, cell_); }
  const std::vector<RoadPiece>& pieces_;
  double cell_ = 1.0;
  PointGrid<> cells_;
  std::vector<int> always_;
  mutable std::vector<unsigned> offered_;
  mutable unsigned stamp_ = 0;
};

LeaderFootFinder::LeaderFootFinder(const Road& road, const RoadElement& picked, double tol)
    : road_(road), picked_(picked), tol_(tol), grid_(std::make_unique<FootGrid>(road.pieces, tol)) {
  // A picked polyline with a break: TAV's search from it reaches past the
  // break only in part, so each foot is found by that search itself.
  if (picked.kind == kPolyline && picked.polyline != nullptr) {
    int reached = 0;
    int broken = 0;
    walkSmoothSegments(*road.centre, picked.polyline, 0, -1, 1, tol, reached, broken);
    pickedBroken_ = broken != 0;
  }
}

LeaderFootFinder::~LeaderFootFinder() = default;

// The foot of one leader, as TAV finds it when the user picks the road
// element that carries it. TAV's search gives the nearest foot over the
// road, an equal one never replacing the first, and tries the picked
// element first over all its segments; so it gives the foot that element
// has when that foot is as near as any. That nearest foot is found here
// from the foot boxes of the road's elements, opening only those near the
// leader. Where TAV would try segments beyond a break of the element (a
// polyline at the road's end, or a picked polyline with a break), its own
// search decides instead.
void LeaderFootFinder::find(const Leader& leader, LeaderFoot& plan) const {
  const Road& road = road_;
  const RoadElement& picked = picked_;
  const FootGrid& grid = *grid_;
  const double tol = tol_;
  if (pickedBroken_) {
    planLeaderByWalk(leader, picked, road, tol, plan);
    return;
  }
  const double mx = leader.midX, my = leader.midY;
  const LeaderLine line{leader.x2 - leader.x1, leader.y2 - leader.y1};
  // A foot on the leader's line a little farther than the nearest still
  // counts, as in TAV's search.
  const double reachFactor = line.dx != 0.0 || line.dy != 0.0 ? kLeaderLineReach : 1.0;
  bool found = false, foundOnLine = false;
  double nearest = 0.0, onLine = 0.0, onLineOff = 0.0;  // squared distances; off the line
  int nearestPiece = -1, onLinePiece = -1;
  grid.search(
      mx, my,
      [&](int index) {
        const RoadPiece& piece = road.pieces[static_cast<std::size_t>(index)];
        if (found && footBoxDistanceSquared(piece.footBox, mx, my) > reachFactor * nearest) return;
        RoadElement element;
        bool opened = false;
        if (!pieceElement(*road.centre, piece, picked, element, opened)) return;
        FootChoice feet;
        if (feetOnPiece(mx, my, line, piece, element, tol, feet)) {
          if (!found || feet.distance < nearest) {
            found = true;
            nearest = feet.distance;
            nearestPiece = index;
          }
          if (feet.foundOnLine &&
              (!foundOnLine ||
               nearerToLeaderLine(feet.offLine, feet.distanceOnLine, onLineOff, onLine, tol))) {
            foundOnLine = true;
            onLine = feet.distanceOnLine;
            onLineOff = feet.offLine;
            onLinePiece = index;
          }
        }
        if (opened) releaseRoadElement(element);
      },
      [&](double reachSquared) { return found && reachFactor * nearest <= reachSquared; });
  if (!found) return;

  const bool takeOnLine = footOnLineStands(foundOnLine, onLine, nearest, reachFactor);
  const int bestPiece = takeOnLine ? onLinePiece : nearestPiece;
  const RoadPiece& piece = road.pieces[static_cast<std::size_t>(bestPiece)];
  if (!piece.smooth) {
    planLeaderByWalk(leader, picked, road, tol, plan);
    return;
  }
  RoadElement element;
  bool opened = false;
  if (!pieceElement(*road.centre, piece, picked, element, opened)) return;
  // As TAV tries it when it is the picked element: over all its segments.
  FootChoice feet;
  if (feetOnPiece(mx, my, line, piece, element, tol, feet)) {
    const bool onLineFoot = takeOnLine && feet.foundOnLine;
    element.segment = onLineFoot ? feet.segmentOnLine : feet.segment;
    if (element.segment < 0) element.segment = 0;
    planFoot(leader, road, element, onLineFoot ? feet.xOnLine : feet.x,
             onLineFoot ? feet.yOnLine : feet.y, tol, plan);
  }
  if (opened) releaseRoadElement(element);
}

namespace {

bool onRoad(const Road& road, int entry) {
  return entry >= 0 && static_cast<std::size_t>(entry) < road.pieceOfEntry.size() &&
         road.pieceOfEntry[static_cast<std::size_t>(entry)] >= 0;
}

}  // namespace

OtherRoadElements::OtherRoadElements(const Road& road, double tol)
    : centre_(*road.centre), tol_(tol) {
  for (int entry = 0; entry < roadEndCount(centre_.index); ++entry) {
    if (static_cast<std::size_t>(entry) < road.pieceOfEntry.size() &&
        road.pieceOfEntry[static_cast<std::size_t>(entry)] >= 0) {
      continue;
    }
    const HeldRoadElement element = openRoadEntry(centre_, entry);
    if (!element.holds()) continue;
    RoadPiece piece;
    piece.id = element.get().id;
    piece.hasGeometry = true;
    piece.footBox = footBoxOf(element.get(), tol);
    elements_.push_back(piece);
    onBranch_.push_back(static_cast<std::size_t>(entry) < road.onOtherBranch.size() &&
                        road.onOtherBranch[static_cast<std::size_t>(entry)] != 0);
  }
  grid_ = std::make_unique<FootGrid>(elements_, tol);
}

OtherRoadElements::Owner OtherRoadElements::whoseLeader(const Leader& leader, double footX,
                                                        double footY) const {
  const double mx = leader.midX, my = leader.midY;
  const LeaderLine line{leader.x2 - leader.x1, leader.y2 - leader.y1};
  const double roadDistance = (mx - footX) * (mx - footX) + (my - footY) * (my - footY);
  const double roadOff = offLeaderLine(mx, my, line, footX, footY, tol_);
  const double forkReach =
      kForkReachLengths * kForkReachLengths * (line.dx * line.dx + line.dy * line.dy);
  const double reach = std::max(
      {forkReach, kForkAmbiguity * kForkAmbiguity * roadDistance, kLeaderLineReach * roadDistance});
  Owner owner = Owner::kRoad;
  if (elements_.empty()) return owner;
  grid_->search(
      mx, my,
      [&](int index) {
        if (owner == Owner::kOtherBranch || owner == Owner::kOtherRoad) return;
        const RoadPiece& piece = elements_[static_cast<std::size_t>(index)];
        if (footBoxDistanceSquared(piece.footBox, mx, my) > reach) return;
        const bool branch = onBranch_[static_cast<std::size_t>(index)] != 0;
        const int entry = roadEndEntryOf(centre_.index, piece.id);
        if (entry < 0) return;
        const HeldRoadElement element = openRoadEntry(centre_, entry);
        if (!element.holds()) return;
        FootChoice feet;
        if (feetOnElement(mx, my, line, element.get(), 0, -1, 1, tol_, feet)) {
          // The element's foot as TAV's search keeps it.
          const bool onLine = footOnLineStands(feet.foundOnLine, feet.distanceOnLine, feet.distance,
                                               kLeaderLineReach);
          const double d = onLine ? feet.distanceOnLine : feet.distance;
          const double x = onLine ? feet.xOnLine : feet.x, y = onLine ? feet.yOnLine : feet.y;
          const double off = onLine ? feet.offLine : offLeaderLine(mx, my, line, x, y, tol_);
          // Judged from the nearer of the two, as TAV's search keeps it.
          ForkChoice choice = ForkChoice::kKeep;
          if (d < roadDistance) {
            const ForkChoice fromOther = chooseBranchAtFork(d, off, x, y, roadDistance, roadOff,
                                                            footX, footY, forkReach, tol_);
            choice = fromOther == ForkChoice::kKeep    ? ForkChoice::kOther
                     : fromOther == ForkChoice::kOther ? ForkChoice::kKeep
                                                       : ForkChoice::kAmbiguous;
          } else {
            choice = chooseBranchAtFork(roadDistance, roadOff, footX, footY, d, off, x, y,
                                        forkReach, tol_);
          }
          if (branch && choice == ForkChoice::kOther) owner = Owner::kOtherBranch;
          if (branch && choice == ForkChoice::kAmbiguous) owner = Owner::kAtFork;
          // Another road: only a leader drawn square to it and not to the
          // road is its (the others are judged by their ends, anyNearer).
          if (!branch && choice == ForkChoice::kOther && off >= 0.0) owner = Owner::kOtherRoad;
        }
      },
      [&](double reachSquared) {
        return owner == Owner::kOtherBranch || owner == Owner::kOtherRoad || reachSquared >= reach;
      });
  return owner;
}

void dropCirclesOfOtherRoads(Road& road, const std::vector<StationCircle>& stations,
                             int firstCircle, double spacing, double within, double tol,
                             std::vector<int>& dropped) {
  within = std::max(within, tol);
  // Whether a road-centre element off the road has an end at P.
  const auto otherEndAt = [&](double px, double py) {
    int first = 0, index = 0, side = 1;
    AcDbObjectId id;
    double farX = 0.0, farY = 0.0;
    while (findEndMatch(*road.centre, first, px, py, AcDbObjectId(), tol, index, id, side, farX,
                        farY) == 0) {
      first = index + 1;
      if (!onRoad(road, index)) return true;
    }
    return false;
  };
  std::vector<CircleOnRoad> kept;
  for (const CircleOnRoad& circle : road.circles) {
    const double off = circle.chainage - spacing * std::round(circle.chainage / spacing);
    const StationCircle& station = stations[static_cast<std::size_t>(circle.circle)];
    if (circle.circle != firstCircle && std::fabs(off) > within &&
        otherEndAt(station.x, station.y)) {
      dropped.push_back(circle.circle);
      continue;
    }
    kept.push_back(circle);
  }
  road.circles.swap(kept);
}

OtherRoadElements::~OtherRoadElements() = default;

bool OtherRoadElements::anyNearer(double px, double py, double distance) const {
  if (elements_.empty()) return false;
  const double within = distance - tol_;
  if (!(within > 0.0)) return false;
  bool nearer = false;
  grid_->search(
      px, py,
      [&](int index) {
        const RoadPiece& piece = elements_[static_cast<std::size_t>(index)];
        if (onBranch_[static_cast<std::size_t>(index)]) return;
        if (nearer || footBoxDistanceSquared(piece.footBox, px, py) >= within * within) return;
        const int entry = roadEndEntryOf(centre_.index, piece.id);
        if (entry < 0) return;
        const HeldRoadElement element = openRoadEntry(centre_, entry);
        if (!element.holds()) return;
        nearer = distanceToElement(px, py, element.get()) < within;
      },
      [&](double reachSquared) { return nearer || reachSquared >= within * within; });
  return nearer;
}

namespace {

// Where an element off the road continues a piece of the road smoothly at
// one of its ends: the road forks there (a ramp leaving it, or merging from
// behind the picked element), and the walk took the other way. Looked for
// from the elements off the road, which most drawings have few of.
void findForks(Road& road, double tol) {
  RoadCentre& centre = *road.centre;
  for (int entry = 0; entry < roadEndCount(centre.index); ++entry) {
    if (onRoad(road, entry)) continue;
    const RoadEndEntry& other = roadEndAt(centre.index, entry);
    for (int otherSide : {1, -1}) {
      const double px = otherSide == 1 ? other.startX : other.endX;
      const double py = otherSide == 1 ? other.startY : other.endY;
      // The road's pieces with an end there.
      int first = 0, index = 0, side = 1;
      AcDbObjectId id;
      double farX = 0.0, farY = 0.0;
      std::vector<std::pair<int, int>> pieces;  // road-end entry, its side at P
      while (findEndMatch(centre, first, px, py, other.id, tol, index, id, side, farX, farY) == 0) {
        first = index + 1;
        if (onRoad(road, index)) pieces.emplace_back(index, side);
      }
      for (const auto& [pieceEntry, pieceSide] : pieces) {
        HeldRoadElement piece = openRoadEntry(centre, pieceEntry);
        if (!piece.holds()) continue;
        if (piece.get().kind == kPolyline) {
          piece.setSegment(pieceSide == 1 ? 0 : lastSegmentIndex(piece.get().polyline));
        }
        RoadElement next;
        int result = 1;
        testCandidate(centre, pieceSide, piece.get(), otherSide, tol, other.id, next, result);
        if (result == 0) releaseRoadElement(next);
        piece.reset();
        if (result != 0) continue;
        // The road goes on from P along its other piece there.
        Road::Fork fork;
        fork.x = px;
        fork.y = py;
        fork.followed = roadEndAt(centre.index, pieceEntry).id;
        for (const auto& [followedEntry, followedSide] : pieces) {
          if (followedEntry != pieceEntry)
            fork.followed = roadEndAt(centre.index, followedEntry).id;
        }
        bool known = false;
        for (Road::Fork& f : road.forks) {
          if (std::fabs(f.x - px) <= tol && std::fabs(f.y - py) <= tol) {
            f.others.push_back(other.id);
            known = true;
          }
        }
        if (!known) {
          fork.others.push_back(other.id);
          road.forks.push_back(fork);
        }
        break;
      }
    }
  }
}

// The elements of the branches the walk did not take at its forks: from
// each branch's first element on through smooth joins (every branch of a
// fork further on too), not back onto the road.
void markOtherBranches(Road& road, double tol) {
  RoadCentre& centre = *road.centre;
  road.onOtherBranch.assign(road.pieceOfEntry.size(), 0);
  // A branch that comes back onto the road (a ring) is none.
  for (Road::Fork& fork : road.forks) {
    auto& others = fork.others;
    others.erase(std::remove_if(others.begin(), others.end(),
                                [&](const AcDbObjectId& id) {
                                  return onRoad(road, roadEndEntryOf(centre.index, id));
                                }),
                 others.end());
  }
  road.forks.erase(std::remove_if(road.forks.begin(), road.forks.end(),
                                  [](const Road::Fork& fork) { return fork.others.empty(); }),
                   road.forks.end());
  for (const Road::Fork& fork : road.forks) {
    for (const AcDbObjectId& first : fork.others) {
      const int firstEntry = roadEndEntryOf(centre.index, first);
      if (onRoad(road, firstEntry) || firstEntry < 0) continue;
      const HeldRoadElement held = openRoadEntry(centre, firstEntry);
      if (!held.holds()) continue;
      const RoadElement& start = held.get();
      road.onOtherBranch[static_cast<std::size_t>(firstEntry)] = 1;
      for (int pass = 1; pass <= 2; ++pass) {
        RoadWalk walk = beginRoadWalk(centre, start);
        bool standing = stepToNeighbour(walk, start, pass, tol, false) || resumeAtFork(walk);
        while (standing) {
          const int entry = roadEndEntryOf(centre.index, walk.current.id);
          const bool back = entry < 0 || onRoad(road, entry);
          if (!back) road.onOtherBranch[static_cast<std::size_t>(entry)] = 1;
          if (back || !walk.mayContinue) {
            dropWalkElement(walk);
            standing = resumeAtFork(walk);
            continue;
          }
          standing = stepToNeighbour(walk, start, pass, tol, false) || resumeAtFork(walk);
        }
      }
    }
  }
}

}  // namespace

// Walks the smooth road through `picked` both ways, as the foot search
// does, listing its elements in order and the station circles on them.
void walkRoad(RoadCentre& centre, const RoadElement& picked,
              const std::vector<StationCircle>& stations, double tol, Road& road) {
  road.centre = &centre;
  CircleGrid grid(stations, tol);
  std::vector<int> scratch;
  std::vector<RoadPiece> passPieces[2];
  std::vector<CircleOnRoad> passCircles[2];

  for (int pass = 1; pass <= 2; ++pass) {
    std::vector<RoadPiece>& pieces = passPieces[pass - 1];
    std::vector<CircleOnRoad>& circles = passCircles[pass - 1];
    RoadWalk walk = beginRoadWalk(centre, picked);
    if (pass == 1) {
      RoadPiece piece;
      piece.id = picked.id;
      visitElement(picked, piece, 1, true, 0, grid, stations, tol, pieces, circles, scratch);
    }
    while (stepToNeighbour(walk, picked, pass, tol, false)) {
      RoadPiece piece;
      piece.id = walk.current.id;
      piece.towardPicked = walk.matchSide == 1 ? 1 : -1;
      piece.beforePicked = pass == 1;
      if (openWalkElement(walk)) {
        visitElement(walk.current, piece, walk.matchSide, walk.mayContinue, walk.lastSegment, grid,
                     stations, tol, pieces, circles, scratch);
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
  road.pieceOfEntry.assign(static_cast<std::size_t>(roadEndCount(centre.index)), -1);
  std::vector<int> newIndexFirst(first.size());
  for (int i = firstCount - 1; i >= 0; --i) {
    newIndexFirst[static_cast<std::size_t>(i)] = static_cast<int>(road.pieces.size());
    road.pieces.push_back(first[static_cast<std::size_t>(i)]);
  }
  std::vector<int> newIndexSecond(second.size(), -1);
  std::vector<bool> listed(road.pieceOfEntry.size(), false);
  for (const RoadPiece& piece : road.pieces) {
    const int entry = roadEndEntryOf(centre.index, piece.id);
    if (entry >= 0) listed[static_cast<std::size_t>(entry)] = true;
  }
  for (std::size_t i = 0; i < second.size(); ++i) {
    const int entry = roadEndEntryOf(centre.index, second[i].id);
    if (entry >= 0 && listed[static_cast<std::size_t>(entry)]) break;
    newIndexSecond[i] = static_cast<int>(road.pieces.size());
    road.pieces.push_back(second[i]);
  }
  double before = 0.0;
  for (std::size_t i = 0; i < road.pieces.size(); ++i) {
    RoadPiece& piece = road.pieces[i];
    piece.before = before;
    before += piece.length;
    const int entry = roadEndEntryOf(centre.index, piece.id);
    if (entry >= 0 && road.pieceOfEntry[static_cast<std::size_t>(entry)] < 0) {
      road.pieceOfEntry[static_cast<std::size_t>(entry)] = static_cast<int>(i);
    }
  }
  road.length = before;
  road.pickedPiece = firstCount - 1;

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
  road.circlePlaces = road.circles;
  std::sort(road.circlePlaces.begin(), road.circlePlaces.end(),
            [](const CircleOnRoad& a, const CircleOnRoad& b) {
              return a.circle != b.circle ? a.circle < b.circle : a.piece < b.piece;
            });
  findForks(road, tol);
  markOtherBranches(road, tol);
}

double chainageAlong(const Road& road, double along, double tol) {
  if (!road.closed) return road.reversed ? road.length - along : along;
  double chainage = road.reversed ? road.origin - along : along - road.origin;
  if (chainage < 0.0) chainage += road.length;
  // Just short of the way round is the first circle itself.
  if (chainage >= road.length - tol) chainage -= road.length;
  return chainage;
}

bool countStartsAtAJoint(const Road& road, double tol, double& x, double& y) {
  if (road.closed || road.pieces.empty()) return false;
  const RoadPiece& piece = road.reversed ? road.pieces.back() : road.pieces.front();
  if (!roadEndPoint(piece, !road.reversed, x, y)) return false;
  int index = -1;
  for (int from = 0;; from = index + 1) {
    AcDbObjectId id;
    int side = 1;
    double farX = 0.0, farY = 0.0;
    if (findEndMatch(*road.centre, from, x, y, piece.id, tol, index, id, side, farX, farY) != 0)
      return false;
    if (static_cast<std::size_t>(index) >= road.pieceOfEntry.size() ||
        road.pieceOfEntry[static_cast<std::size_t>(index)] < 0) {
      return true;
    }
  }
}

// Whether the road's two open ends meet: a ring.
bool roadCloses(const Road& road, double tol) {
  if (road.pieces.empty() || road.length <= 0.0) return false;
  double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
  return roadEndPoint(road.pieces.front(), true, x1, y1) &&
         roadEndPoint(road.pieces.back(), false, x2, y2) && std::fabs(x1 - x2) < tol &&
         std::fabs(y1 - y2) < tol;
}

// Whether more of the road's length is drawn against the order of its list
// than along it.
bool drawnAgainstList(const Road& road) {
  double along = 0.0, against = 0.0;
  for (std::size_t i = 0; i < road.pieces.size(); ++i) {
    const double length = road.pieces[i].length;
    if (sideTowardNext(road, static_cast<int>(i)) == -1) {
      along += length;
    } else {
      against += length;
    }
  }
  return against > along;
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
  road.closed = roadCloses(road, tol);
  if (first == nullptr && !road.pieces.empty() && !road.closed) {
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
  if (road.closed) {
    road.origin = first->chainage;
    road.reversed = drawnAgainstList(road);
  } else {
    road.reversed = first->chainage > road.length - first->chainage;
  }
  // The chainages so far run along the list.
  for (CircleOnRoad& onRoad : road.circles) {
    onRoad.chainage = chainageAlong(road, onRoad.chainage, tol);
  }
  for (CircleOnRoad& onRoad : road.circlePlaces) {
    onRoad.chainage = chainageAlong(road, onRoad.chainage, tol);
  }
  // A circle on two elements (an arc's end at a joint) counts once; its
  // places differ by rounding only.
  std::stable_sort(
      road.circles.begin(), road.circles.end(),
      [](const CircleOnRoad& a, const CircleOnRoad& b) { return a.circle < b.circle; });
  road.circles.erase(std::unique(road.circles.begin(), road.circles.end(),
                                 [](const CircleOnRoad& a, const CircleOnRoad& b) {
                                   return a.circle == b.circle;
                                 }),
                     road.circles.end());
  std::stable_sort(
      road.circles.begin(), road.circles.end(),
      [](const CircleOnRoad& a, const CircleOnRoad& b) { return a.chainage < b.chainage; });
  return true;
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

}  // namespace tav

/*
 * Sets up the shared ground of the road tests and makes random roads whose exact geometry is known
 * beforehand. The generator runs in stages: it builds a curve in metres, cuts it into stretches,
 * groups these into drafts, then draws the drafts in shuffled order while storing the results in
 * road order. The random choices come from the caller's engine, so adding or moving a draw changes
 * the rest of the road for a given seed.
 */
#include "roadcentre/road_test_support.h"

#include <algorithm>
#include <cmath>

#include "roadcentre/chain_search.h"
#include "roadcentre/road_centre.h"
#include "roadcentre/road_centre_state.h"

namespace tav::roadtest {

namespace {

constexpr double kTruePi = 3.14159265358979323846;

// fmod keeps the sign of its input, so a negative remainder is lifted by one full turn: -pi/2
// becomes 3pi/2.
double wrapAngle(double angle) {
  angle = std::fmod(angle, 2.0 * kTruePi);
  if (angle < 0.0) angle += 2.0 * kTruePi;
  return angle;
}

}  // namespace

void expectCleanLedger(AcDbDatabase& database) {
  for (const AcDbObjectId& id : database.openObjects()) {
    ADD_FAILURE() << "object left open, handle " << id.handle().toString();
  }
  for (const LedgerFault& fault : database.ledgerFaults()) {
    ADD_FAILURE() << "ledger fault: " << fault.text;
  }
}

RoadElement openElement(AcDbObjectId id) {
  HeldRoadElement element = openRoadElement(id);
  if (!element.holds()) {
    ADD_FAILURE() << "cannot open the entity, or it is no road element";
    RoadElement none;
    // After a failure the caller still gets an element with the id it asked for and otherwise
    // default fields, so the test reports the failure and runs on.
    none.id = id;
    return none;
  }
  // Hands ownership to the caller; without the release the holder would drop the element on
  // return.
  return element.release();
}

void RoadDrawingTest::SetUp() {
  acdbHostApplicationServices()->setWorkingDatabase(&drawing.database());
}

void RoadDrawingTest::TearDown() {
  // Elements go before the ledger is read, or each one still held would be reported as left open.
  for (const RoadElement& element : held_) releaseRoadElement(element);
  held_.clear();
  releaseRoadCentre(centre);
  expectCleanLedger(drawing.database());
  acdbHostApplicationServices()->setWorkingDatabase(nullptr);
}

void RoadDrawingTest::collect() { collectRoadCentre(centre, kRoadLayer); }

RoadElement RoadDrawingTest::hold(AcDbObjectId id) {
  RoadElement element = openElement(id);
  // The list and the caller share one opened element, so a test must not release what it gets from
  // here.
  held_.push_back(element);
  return element;
}

GeneratedRoad generateRoad(host::testing::DrawingBuilder& drawing, const RoadShape& shape,
                           std::mt19937& random) {
  std::uniform_real_distribution<double> unit01(0.0, 1.0);
  auto uniform = [&](double low, double high) { return low + (high - low) * unit01(random); };

  // The curve, in metres. Straights never directly follow straights, so
  // every straight's heading but the first is set by the arc before it. A
  // quarter of the roads start 1e-7 to 1e-3 rad off an axis, as drawings
  // squared to the sheet do.
  double heading0 = uniform(0.0, 2.0 * kTruePi);
  if (unit01(random) < 0.25) {
    const double quarter = std::floor(uniform(0.0, 4.0)) * kTruePi / 2.0;
    const double lean = std::pow(10.0, uniform(-7.0, -3.0)) * (unit01(random) < 0.5 ? -1 : 1);
    // A negative lean at quarter 0 gives a heading just below zero, hence the wrap.
    heading0 = wrapAngle(quarter + lean);
  }
  GeneratedRoad road{SmoothCurve(shape.originX + uniform(-500.0, 500.0),
                                 shape.originY + uniform(-500.0, 500.0), heading0),
                     {}};
  SmoothCurve& curve = road.curve;
  bool lastWasStraight = false;
  int lastTurn = 1;
  for (int i = 0; i < shape.pieces; ++i) {
    const bool straight = !lastWasStraight && unit01(random) < 0.4;
    if (straight) {
      curve.addStraight(uniform(shape.minPiece, shape.maxPiece));
      lastWasStraight = true;
      continue;
    }
    // Reverse curves often, compound curves sometimes; keep the total turn
    // moderate so the road never comes back near itself.
    int turn = unit01(random) < 0.6 ? -lastTurn : lastTurn;
    SmoothCurve trial = curve;
    for (int attempt = 1;; ++attempt) {
      // An arc turns at most 0.8 rad, as its length is capped at 0.8 of its radius, so one of the
      // two directions fits within 1.2 rad. At 1.1 rad, 0.3 more to the same side gives 1.4 and is
      // refused; the other way gives 0.8. Switching sides keeps the loop from running forever.
      if (attempt % 20 == 0) turn = -turn;  // this way the road would turn too far
      const double radius = uniform(shape.minRadius, shape.maxRadius);
      const double length = std::min(uniform(shape.minPiece, shape.maxPiece), radius * 0.8);
      trial = curve;
      trial.addArc(radius, length, turn);
      const double turned = trial.end().heading - heading0;
      if (std::fabs(turned) < 1.2) break;
    }
    curve = trial;
    lastTurn = turn;
    lastWasStraight = false;
  }

  // Cut positions: every piece boundary plus random cuts inside pieces.
  std::vector<double> cuts;
  for (const SmoothCurve::Piece& piece : curve.pieces()) {
    cuts.push_back(piece.startS);
    double s = piece.startS;
    const double pieceEnd = piece.startS + piece.length;
    // Room for two minimum stretches must remain, so that the cut leaves minCut on both sides.
    // With minCut 4, a 20 m piece is first cut between 4 and 16; after a cut at 13 only 7 m remain
    // and it stops.
    while (pieceEnd - s > 2.0 * shape.minCut && unit01(random) < 0.5) {
      s = uniform(s + shape.minCut, pieceEnd - shape.minCut);
      cuts.push_back(s);
    }
  }
  cuts.push_back(curve.length());

  // Group consecutive stretches into elements.
  const double u = shape.unit;
  struct Draft {
    int kind;
    std::vector<double> cuts;
  };
  std::vector<Draft> drafts;
  for (std::size_t i = 0; i + 1 < cuts.size();) {
    if (shape.maxElements != 0 && drafts.size() == shape.maxElements) break;
    const std::size_t left = cuts.size() - 1 - i;
    const int choice = static_cast<int>(unit01(random) * 3.0);
    if (choice < 2) {
      // Sampled at the middle of the stretch, because a cut on a piece boundary belongs to two
      // pieces.
      const bool isArc = curve.pieceAt(0.5 * (cuts[i] + cuts[i + 1])).isArc;
      drafts.push_back(
          Draft{choice == 0 ? (isArc ? kArc : kLine) : kPolyline, {cuts[i], cuts[i + 1]}});
      ++i;
    } else {
      const std::size_t count = std::min<std::size_t>(
          left, 1 + static_cast<std::size_t>(unit01(random) * shape.maxPolylineSegments));
      Draft draft{kPolyline, {}};
      // A run of count stretches has count + 1 cuts; its last cut is also the first of the next
      // draft.
      for (std::size_t k = 0; k <= count; ++k) draft.cuts.push_back(cuts[i + k]);
      drafts.push_back(draft);
      i += count;
    }
  }

  // Coordinates as drawn: rounded to shape.roundTo when asked.
  const auto drawn = [&shape](double v) {
    return shape.roundTo > 0.0 ? std::round(v / shape.roundTo) * shape.roundTo : v;
  };

  // Draw them in a shuffled order, each in a random direction.
  std::vector<std::size_t> order(drafts.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), random);
  road.elements.resize(drafts.size());
  for (std::size_t k : order) {
    const Draft& draft = drafts[k];
    const bool reversed = unit01(random) < 0.5;
    GeneratedElement element{AcDbObjectId(),    draft.kind, draft.cuts.front(),
                             draft.cuts.back(), 1,          draft.cuts};
    const SmoothCurve::Pose a = curve.at(draft.cuts.front());
    const SmoothCurve::Pose b = curve.at(draft.cuts.back());
    if (draft.kind == kLine) {
      element.id = reversed ? drawing.line(drawn(b.x * u), drawn(b.y * u), drawn(a.x * u),
                                           drawn(a.y * u), kRoadLayer)
                            : drawing.line(drawn(a.x * u), drawn(a.y * u), drawn(b.x * u),
                                           drawn(b.y * u), kRoadLayer);
      // A reversed line starts at b, so its start is what lies at endS.
      element.forwardSide = reversed ? 1 : -1;
    } else if (draft.kind == kArc) {
      const SmoothCurve::Piece& piece = curve.pieceAt(0.5 * (element.startS + element.endS));
      // The centre lies one radius to the left of the piece's start for turn 1, to the right for
      // -1: heading 0 and a left radius of 20 put it 20 above the start.
      const double cx = piece.start.x - piece.turn * piece.radius * std::sin(piece.start.heading);
      const double cy = piece.start.y + piece.turn * piece.radius * std::cos(piece.start.heading);
      const double angleA = wrapAngle(std::atan2(a.y - cy, a.x - cx));
      const double angleB = wrapAngle(std::atan2(b.y - cy, b.x - cx));
      // Stored counter-clockwise whatever way the road runs through it.
      const bool leftTurn = piece.turn > 0;
      // A right-hand arc runs clockwise along the road, so its angles are swapped and its stored
      // start falls at endS. The random direction has no effect on arcs.
      element.id = drawing.arc(drawn(cx * u), drawn(cy * u), drawn(piece.radius * u),
                               leftTurn ? angleA : angleB, leftTurn ? angleB : angleA, kRoadLayer);
      element.forwardSide = leftTurn ? -1 : 1;
    } else {
      std::vector<host::testing::PolylineVertex> vertices;
      for (std::size_t v = 0; v < draft.cuts.size(); ++v) {
        const SmoothCurve::Pose p = curve.at(draft.cuts[v]);
        double bulge = 0.0;
        if (v + 1 < draft.cuts.size()) {
          const double mid = 0.5 * (draft.cuts[v] + draft.cuts[v + 1]);
          const SmoothCurve::Piece& piece = curve.pieceAt(mid);
          if (piece.isArc) {
            const double sweep = (draft.cuts[v + 1] - draft.cuts[v]) / piece.radius;
            // A bulge is the tangent of a quarter of the sweep, positive to the left: 0.8 rad
            // gives tan(0.2), about 0.203.
            bulge = piece.turn * std::tan(sweep / 4.0);
          }
        }
        vertices.push_back({drawn(p.x * u), drawn(p.y * u), bulge});
      }
      if (reversed) {
        std::vector<host::testing::PolylineVertex> back;
        for (std::size_t v = vertices.size(); v-- > 0;) {
          // A bulge belongs to the segment leaving its vertex. Walked backward, that segment
          // leaves from its other end and bends the other way, so bulges 0.2, 0, 0 become 0, -0.2,
          // 0.
          const double bulge = v > 0 ? -vertices[v - 1].bulge : 0.0;
          back.push_back({vertices[v].x, vertices[v].y, bulge});
        }
        vertices = back;
      }
      element.id = drawing.polyline(vertices, false, kRoadLayer);
      element.forwardSide = reversed ? 1 : -1;
    }
    // Stored under the draft's own index, which keeps road order despite the shuffle.
    road.elements[k] = element;
  }
  // Needs at least one element, so shape.pieces must be 1 or more. With maxElements set, the curve
  // may run on past this length.
  road.length = road.elements.back().endS;
  return road;
}

}  // namespace tav::roadtest

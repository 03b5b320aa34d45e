/*
 * Builds a curve piece by piece and gives the position and heading at any arc length along it.
 * Each piece stores the pose where the one before ended, which keeps the joints tangential, and
 * at() works from that pose alone.
 */
#include "tests/support/smooth_curve.h"

#include <algorithm>
#include <cmath>

namespace tav::testsupport {

void SmoothCurve::addStraight(double length) {
  pieces_.push_back(Piece{false, length_, length, 0.0, 0, end_});
  length_ += length;
  // The piece must be pushed and length_ advanced first: pieceAt then picks the new piece, whose
  // far end becomes the next start.
  end_ = at(length_);
}

void SmoothCurve::addArc(double radius, double length, int turn) {
  pieces_.push_back(Piece{true, length_, length, radius, turn, end_});
  length_ += length;
  end_ = at(length_);
}

const SmoothCurve::Piece& SmoothCurve::pieceAt(double s) const {
  // Binary search: generated roads of the benchmarks have many thousands of pieces.
  auto after = std::upper_bound(pieces_.begin(), pieces_.end(), s,
                                [](double v, const Piece& p) { return v < p.startS; });
  // Needs at least one piece. An s before the start falls to the first piece and one past the end
  // to the last, which at() then extends.
  return after == pieces_.begin() ? pieces_.front() : *(after - 1);
}

SmoothCurve::Point SmoothCurve::centre(const Piece& arc) {
  return Point{arc.start.x - arc.turn * arc.radius * std::sin(arc.start.heading),
               arc.start.y + arc.turn * arc.radius * std::cos(arc.start.heading)};
}

SmoothCurve::Pose SmoothCurve::at(double s) const {
  const Piece& piece = pieceAt(s);
  const double t = s - piece.startS;
  const Pose& p = piece.start;
  if (!piece.isArc) {
    return Pose{p.x + t * std::cos(p.heading), p.y + t * std::sin(p.heading), p.heading};
  }
  const double turn = piece.turn;
  const Point c = centre(piece);
  // From the origin with heading 0, turn +1 and radius 100, the centre is (0, 100); after t =
  // 157.08 the heading is pi/2 and the point (100, 100).
  const double heading = p.heading + turn * t / piece.radius;
  // The point on the circle whose tangent has that heading.
  return Pose{c.x + turn * piece.radius * std::sin(heading),
              c.y - turn * piece.radius * std::cos(heading), heading};
}

}  // namespace tav::testsupport

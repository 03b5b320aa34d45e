// A smooth centre line given by arc length, for generated roads in tests and
// benchmarks: straights and circular arcs joined tangentially, from a start
// point and heading. Not part of the module.
#pragma once

#include <vector>

namespace tav::testsupport {

class SmoothCurve {
 public:
  struct Pose {
    double x, y, heading;  // heading in radians
  };
  struct Point {
    double x, y;
  };
  struct Piece {
    bool isArc;
    double startS, length;
    double radius;  // arcs only
    int turn;       // arcs only: +1 left (counter-clockwise), -1 right
    Pose start;
  };

  SmoothCurve(double x0, double y0, double heading0) : end_{x0, y0, heading0} {}
  void addStraight(double length);
  void addArc(double radius, double length, int turn);

  Pose at(double s) const;
  double length() const { return length_; }
  const std::vector<Piece>& pieces() const { return pieces_; }
  Pose end() const { return end_; }
  // The piece that holds s (the later one at a joint, the last one at the
  // very end).
  const Piece& pieceAt(double s) const;
  static Point centre(const Piece& arc);

 private:
  std::vector<Piece> pieces_;
  Pose end_;
  double length_ = 0.0;
};

}  // namespace tav::testsupport

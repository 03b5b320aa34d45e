// Plane and space points and the two plane curve classes through which the
// host reports polyline segments: a straight segment and a circular arc.
#pragma once

struct AcGePoint2d {
  double x = 0.0;
  double y = 0.0;
  AcGePoint2d() = default;
  AcGePoint2d(double px, double py) : x(px), y(py) {}
  bool operator==(const AcGePoint2d& o) const { return x == o.x && y == o.y; }
};

struct AcGePoint3d {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  AcGePoint3d() = default;
  AcGePoint3d(double px, double py, double pz) : x(px), y(py), z(pz) {}
  bool operator==(const AcGePoint3d& o) const { return x == o.x && y == o.y && z == o.z; }
};

class AcGeLineSeg2d {
 public:
  AcGeLineSeg2d() = default;
  AcGeLineSeg2d(const AcGePoint2d& start, const AcGePoint2d& end) : start_(start), end_(end) {}
  AcGeLineSeg2d& set(const AcGePoint2d& start, const AcGePoint2d& end);
  AcGePoint2d startPoint() const { return start_; }
  AcGePoint2d endPoint() const { return end_; }

 private:
  AcGePoint2d start_;
  AcGePoint2d end_;
};

// A circular arc run from startPoint to endPoint, clockwise or not. The
// angles are those of the two points about the centre, in (-pi, pi].
class AcGeCircArc2d {
 public:
  AcGeCircArc2d() = default;
  // The arc of a bulged segment from start to end: bulge = tan(sweep / 4),
  // positive counter-clockwise. REQUIRES: start != end, bulge != 0.
  static AcGeCircArc2d fromBulge(const AcGePoint2d& start, const AcGePoint2d& end, double bulge);

  AcGePoint2d center() const { return center_; }
  double radius() const { return radius_; }
  bool isClockWise() const { return clockwise_; }
  AcGePoint2d startPoint() const { return start_; }
  AcGePoint2d endPoint() const { return end_; }
  double startAng() const;
  double endAng() const;

 private:
  AcGePoint2d center_;
  double radius_ = 0.0;
  AcGePoint2d start_;
  AcGePoint2d end_;
  bool clockwise_ = false;
};

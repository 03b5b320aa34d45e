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

class AcGeMatrix3d;

struct AcGePoint3d {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  AcGePoint3d() = default;
  AcGePoint3d(double px, double py, double pz) : x(px), y(py), z(pz) {}
  bool operator==(const AcGePoint3d& o) const { return x == o.x && y == o.y && z == o.z; }
  AcGePoint3d& transformBy(const AcGeMatrix3d& matrix);
};

struct AcGeVector3d {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  AcGeVector3d() = default;
  AcGeVector3d(double vx, double vy, double vz) : x(vx), y(vy), z(vz) {}
  bool operator==(const AcGeVector3d& o) const { return x == o.x && y == o.y && z == o.z; }
};

struct AcGeScale3d {
  double sx = 1.0;
  double sy = 1.0;
  double sz = 1.0;
  AcGeScale3d() = default;
  AcGeScale3d(double x, double y, double z) : sx(x), sy(y), sz(z) {}
};

// An affine transformation of space: entry[row][column], points as columns.
class AcGeMatrix3d {
 public:
  AcGeMatrix3d();  // the identity
  double entry[4][4];
  AcGeMatrix3d operator*(const AcGeMatrix3d& right) const;  // right is applied first
  static AcGeMatrix3d translation(const AcGeVector3d& by);
  static AcGeMatrix3d scaling(const AcGeScale3d& by);
  static AcGeMatrix3d rotationAboutZ(double angle);  // radians, counter-clockwise
  // From the object coordinate system of `normal` (the arbitrary axis
  // algorithm) to world coordinates; a zero normal counts as +Z.
  static AcGeMatrix3d planeToWorld(const AcGeVector3d& normal);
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

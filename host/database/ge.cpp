/*
 * Builds line segments and bulge arcs from their endpoints, and composes 4x4 matrices that move
 * points in space. The matrix factories start from the identity and overwrite just the entries
 * they need, so their results chain through operator* before transformBy applies them to a point
 * in place. An arc keeps its endpoints as given, derives centre, radius and direction once from
 * the bulge, and works out its angles on demand.
 */
#include "host/database/ge.h"

#include <cmath>

AcGeLineSeg2d& AcGeLineSeg2d::set(const AcGePoint2d& start, const AcGePoint2d& end) {
  start_ = start;
  end_ = end;
  return *this;
}

AcGeCircArc2d AcGeCircArc2d::fromBulge(const AcGePoint2d& start, const AcGePoint2d& end,
                                       double bulge) {
  // r = c(1 + b^2) / (4|b|); the centre lies off the chord's midpoint along
  // its left normal by c(1 - b^2) / (4b).
  const double dx = end.x - start.x;
  const double dy = end.y - start.y;
  const double chord = std::sqrt(dx * dx + dy * dy);
  const double nx = -dy / chord;
  const double ny = dx / chord;
  // From (0, 0) to (10, 0), bulge 0.5 gives 10 * 0.75 / 2 = 3.75, so the centre is (5, 3.75) and
  // the radius 6.25. Bulge -0.5 mirrors the centre to (5, -3.75), and bulge 1 puts it on the
  // chord.
  const double offset = chord * (1.0 - bulge * bulge) / (4.0 * bulge);
  AcGeCircArc2d arc;
  arc.center_ =
      AcGePoint2d((start.x + end.x) * 0.5 + nx * offset, (start.y + end.y) * 0.5 + ny * offset);
  arc.radius_ = chord * (1.0 + bulge * bulge) / (4.0 * std::fabs(bulge));
  arc.start_ = start;
  arc.end_ = end;
  arc.clockwise_ = bulge < 0.0;
  return arc;
}

double AcGeCircArc2d::startAng() const {
  return std::atan2(start_.y - center_.y, start_.x - center_.x);
}

double AcGeCircArc2d::endAng() const { return std::atan2(end_.y - center_.y, end_.x - center_.x); }

AcGeMatrix3d::AcGeMatrix3d() : entry{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}} {}

AcGeMatrix3d AcGeMatrix3d::operator*(const AcGeMatrix3d& right) const {
  AcGeMatrix3d product;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += entry[r][k] * right.entry[k][c];
      product.entry[r][c] = sum;
    }
  }
  return product;
}

AcGeMatrix3d AcGeMatrix3d::translation(const AcGeVector3d& by) {
  AcGeMatrix3d m;
  m.entry[0][3] = by.x;
  m.entry[1][3] = by.y;
  m.entry[2][3] = by.z;
  return m;
}

AcGeMatrix3d AcGeMatrix3d::scaling(const AcGeScale3d& by) {
  AcGeMatrix3d m;
  m.entry[0][0] = by.sx;
  m.entry[1][1] = by.sy;
  m.entry[2][2] = by.sz;
  return m;
}

AcGeMatrix3d AcGeMatrix3d::rotationAboutZ(double angle) {
  AcGeMatrix3d m;
  m.entry[0][0] = std::cos(angle);
  m.entry[0][1] = -std::sin(angle);
  m.entry[1][0] = std::sin(angle);
  m.entry[1][1] = std::cos(angle);
  return m;
}

AcGeMatrix3d AcGeMatrix3d::planeToWorld(const AcGeVector3d& normal) {
  double length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
  // Unit length first, so that the 1/64 tests below measure direction and not size.
  AcGeVector3d n = length > 0.0
                       ? AcGeVector3d(normal.x / length, normal.y / length, normal.z / length)
                       : AcGeVector3d(0, 0, 1);
  // Ax = Wy x N when N is near the world Z axis, else Wz x N.
  AcGeVector3d ax = std::fabs(n.x) < 1.0 / 64 && std::fabs(n.y) < 1.0 / 64
                        ? AcGeVector3d(n.z, 0, -n.x)
                        : AcGeVector3d(-n.y, n.x, 0);
  // The cross product can be shorter than 1, so ax is normalised before ay is taken from it; ay
  // then needs no scaling. A normal of -Z gives ax = (-1, 0, 0) and ay = (0, 1, 0).
  length = std::sqrt(ax.x * ax.x + ax.y * ax.y + ax.z * ax.z);
  ax = AcGeVector3d(ax.x / length, ax.y / length, ax.z / length);
  const AcGeVector3d ay(n.y * ax.z - n.z * ax.y, n.z * ax.x - n.x * ax.z, n.x * ax.y - n.y * ax.x);
  AcGeMatrix3d m;
  const AcGeVector3d axes[3] = {ax, ay, n};
  for (int c = 0; c < 3; ++c) {
    m.entry[0][c] = axes[c].x;
    m.entry[1][c] = axes[c].y;
    m.entry[2][c] = axes[c].z;
  }
  return m;
}

AcGePoint3d& AcGePoint3d::transformBy(const AcGeMatrix3d& matrix) {
  // Each row reads all three old coordinates, so none may be overwritten until q is complete.
  const double p[3] = {x, y, z};
  double q[3];
  for (int r = 0; r < 3; ++r) {
    q[r] = matrix.entry[r][0] * p[0] + matrix.entry[r][1] * p[1] + matrix.entry[r][2] * p[2] +
           matrix.entry[r][3];
  }
  x = q[0];
  y = q[1];
  z = q[2];
  return *this;
}

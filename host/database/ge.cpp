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
  const double offset = chord * (1.0 - bulge * bulge) / (4.0 * bulge);
  AcGeCircArc2d arc;
  arc.center_ = AcGePoint2d((start.x + end.x) * 0.5 + nx * offset, (start.y + end.y) * 0.5 + ny * offset);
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

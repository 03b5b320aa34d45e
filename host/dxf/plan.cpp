/*
 * Turns points in an entity's own coordinate system into plan points by dropping the world z, and
 * flattens arcs and bulged polylines into lists of such points. makeOcs comes first: it sorts the
 * extrusion into upright, mirrored or tilted, and the conversions branch on that kind. The
 * samplers work in the entity's own system and convert each point last, so mirrored and tilted
 * curves need no formulas of their own.
 */
#include "host/dxf/plan.h"

#include <cmath>

namespace host::dxf {
namespace {

constexpr double kPi = 3.14159265358979323846;

Vector3 cross(Vector3 a, Vector3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vector3 normalised(Vector3 v) {
  const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (length == 0.0) return v;
  return {v.x / length, v.y / length, v.z / length};
}

AcGePoint2d plan(const Ocs& ocs, double x, double y, double z) {
  const Vector3 w = toWorld(ocs, {x, y, z});
  return {w.x, w.y};
}

}  // namespace

Ocs makeOcs(Vector3 extrusion) {
  Ocs ocs;
  Vector3 n = normalised(extrusion);
  if (n.x == 0.0 && n.y == 0.0 && n.z == 0.0) n = {0, 0, 1};
  ocs.normal = n;
  constexpr double kArbitraryBound = 1.0 / 64.0;
  // Close to vertical, the cross product with world Z would nearly vanish, so world Y is used
  // instead.
  if (std::fabs(n.x) < kArbitraryBound && std::fabs(n.y) < kArbitraryBound) {
    ocs.ax = normalised(cross({0, 1, 0}, n));
  } else {
    ocs.ax = normalised(cross({0, 0, 1}, n));
  }
  ocs.ay = normalised(cross(n, ocs.ax));
  // Writers round the normal; anything this close to vertical is in plan.
  constexpr double kPlanTolerance = 1e-10;
  if (std::fabs(n.x) < kPlanTolerance && std::fabs(n.y) < kPlanTolerance) {
    if (n.z > 0) {
      ocs = Ocs();
    } else {
      // The axes the cross products give for exactly (0, 0, -1), set here without rounding.
      ocs.kind = PlanKind::kMirrored;
      ocs.ax = {-1, 0, 0};
      ocs.ay = {0, 1, 0};
      ocs.normal = {0, 0, -1};
    }
  } else {
    ocs.kind = PlanKind::kTilted;
  }
  return ocs;
}

Vector3 toWorld(const Ocs& ocs, Vector3 p) {
  if (ocs.kind == PlanKind::kUpright) return p;
  if (ocs.kind == PlanKind::kMirrored) return {-p.x, p.y, -p.z};
  return {p.x * ocs.ax.x + p.y * ocs.ay.x + p.z * ocs.normal.x,
          p.x * ocs.ax.y + p.y * ocs.ay.y + p.z * ocs.normal.y,
          p.x * ocs.ax.z + p.y * ocs.ay.z + p.z * ocs.normal.z};
}

double normaliseAngle(double angle) {
  double a = std::fmod(angle, 2 * kPi);
  if (a < 0) a += 2 * kPi;
  // A tiny negative angle plus a full turn can round to exactly 2 pi, which lies outside the
  // range.
  if (a >= 2 * kPi) a -= 2 * kPi;
  return a;
}

// Equal angles give a full turn, not zero. From 350 to 10 degrees the difference is -340, so the
// sweep is 20.
double counterClockwiseSweep(double start, double end) {
  if (!std::isfinite(start) || !std::isfinite(end)) return std::nan("");
  // Each angle on its own first: their difference could overflow.
  double sweep = normaliseAngle(end) - normaliseAngle(start);
  if (sweep <= 0) sweep += 2 * kPi;
  return sweep;
}

// Mirroring negates x, so 30 degrees becomes 150. It also reverses the sense of rotation, so an
// arc's start and end change roles.
double planAngle(const Ocs& ocs, double angle) {
  return ocs.kind == PlanKind::kMirrored ? kPi - angle : angle;
}

std::vector<AcGePoint2d> sampleArc(const Ocs& ocs, Vector3 centre, double radius, double start,
                                   double end) {
  const double sweep = counterClockwiseSweep(start, end);
  const int steps = 64;
  std::vector<AcGePoint2d> points;
  if (std::isnan(sweep)) return points;
  start = normaliseAngle(start);
  points.reserve(steps + 1);
  for (int i = 0; i <= steps; ++i) {
    const double a = start + sweep * i / steps;
    points.push_back(
        plan(ocs, centre.x + radius * std::cos(a), centre.y + radius * std::sin(a), centre.z));
  }
  return points;
}

std::vector<AcGePoint2d> samplePolyline(const Ocs& ocs, const std::vector<BulgeVertex>& vertices,
                                        double elevation, bool closed) {
  std::vector<AcGePoint2d> points;
  if (vertices.empty()) return points;
  // The empty list has returned by now; size() - 1 would wrap around on it.
  const std::size_t segments = closed ? vertices.size() : vertices.size() - 1;
  points.push_back(plan(ocs, vertices[0].x, vertices[0].y, elevation));
  for (std::size_t i = 0; i < segments; ++i) {
    const BulgeVertex& a = vertices[i];
    const BulgeVertex& b = vertices[(i + 1) % vertices.size()];
    if (a.bulge != 0.0 && (a.x != b.x || a.y != b.y)) {
      // Centre and sweep of the bulged segment, sampled in the OCS.
      const double dx = b.x - a.x;
      const double dy = b.y - a.y;
      const double chord = std::sqrt(dx * dx + dy * dy);
      const double sweep = 4.0 * std::atan(a.bulge);
      // The bulge is the tangent of a quarter of the sweep. From (0,0) to (2,0) with bulge 0.5 the
      // offset is 0.75, the centre (1, 0.75) and the radius 1.25. A negative bulge puts the centre
      // on the other side and makes the sweep negative.
      const double offset = chord * (1 - a.bulge * a.bulge) / (4 * a.bulge);
      const double cx = (a.x + b.x) / 2 - dy / chord * offset;
      const double cy = (a.y + b.y) / 2 + dx / chord * offset;
      const double radius = std::sqrt((a.x - cx) * (a.x - cx) + (a.y - cy) * (a.y - cy));
      const double startAngle = std::atan2(a.y - cy, a.x - cx);
      const int steps = 16;
      // Starts at 1 because the segment's first point is already in the list.
      for (int s = 1; s <= steps; ++s) {
        const double t = startAngle + sweep * s / steps;
        points.push_back(
            plan(ocs, cx + radius * std::cos(t), cy + radius * std::sin(t), elevation));
      }
    } else {
      points.push_back(plan(ocs, b.x, b.y, elevation));
    }
  }
  return points;
}

}  // namespace host::dxf

// Object coordinate systems as DXF defines them (the arbitrary axis
// algorithm) and their projection into plan, the world XY plane the host
// reports geometry in. An entity whose extrusion is (0, 0, 1) is in plan as
// drawn; one with (0, 0, -1) is its mirror image in plan (x negated, turning
// directions reversed); any other extrusion does not lie in plan.
#pragma once

#include <vector>

#include "host/database/ge.h"

namespace host::dxf {

struct Vector3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

enum class PlanKind { kUpright, kMirrored, kTilted };

struct Ocs {
  Vector3 ax{1, 0, 0};
  Vector3 ay{0, 1, 0};
  Vector3 normal{0, 0, 1};
  PlanKind kind = PlanKind::kUpright;
};

// The coordinate system of an extrusion vector; a zero vector counts as
// (0, 0, 1).
Ocs makeOcs(Vector3 extrusion);
Vector3 toWorld(const Ocs& ocs, Vector3 point);

// An angle of the OCS (radians) as a world plan angle: the same for an
// upright system, pi - angle for a mirrored one.
double planAngle(const Ocs& ocs, double angle);
// Normalised to [0, 2 pi). Closed form, whatever the magnitude; NaN and
// infinities come back as NaN.
double normaliseAngle(double angle);
// The counter-clockwise sweep from `start` to `end`, in (0, 2 pi]: equal
// angles give a whole turn. Closed form (no stepping by whole turns, which
// never ends on an angle such as 1e300); NaN when either is not finite.
double counterClockwiseSweep(double start, double end);

// Plan points along a circular arc of the OCS (centre, radius, angles in
// radians, counter-clockwise), for picking entities that do not lie in plan.
std::vector<AcGePoint2d> sampleArc(const Ocs& ocs, Vector3 centre, double radius, double start,
                                   double end);
// Plan points along an OCS polyline with bulges (open or closed).
struct BulgeVertex {
  double x;
  double y;
  double bulge;
};
std::vector<AcGePoint2d> samplePolyline(const Ocs& ocs, const std::vector<BulgeVertex>& vertices,
                                        double elevation, bool closed);

}  // namespace host::dxf

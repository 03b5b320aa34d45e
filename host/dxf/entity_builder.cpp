/*
 * Picks a database entity for one set of tags at a time and fills it in, turning geometry given in
 * an entity's own plane into world coordinates. Calls must come in file order: a POLYLINE only
 * opens state in heavy_, later VERTEX calls append to it, and SEQEND or the next ordinary entity
 * turns the gathered points into one entity. Planes that are not tilted keep true circles, arcs
 * and bulges; tilted ones fall back to sampled paths or straight segments. Number errors collect
 * in Fields and are tested after the reads, so an entity with a bad required value ends as a
 * warning.
 */
#include "host/dxf/entity_builder.h"

#include <cmath>
#include <optional>

namespace host::dxf {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegrees = kPi / 180.0;

}  // namespace

// Caches by the layer name as written, so text conversion and interning run once per distinct
// name. The map's keys are views, so the text behind the tags must outlive the builder.
const char* EntityBuilder::layerName(const EntityTags& entity) {
  const Tag* tag = entity.find(8);
  // An entity without group 8 goes on layer "0".
  if (tag == nullptr) return internedLayerName("0");
  auto it = layerNames_.find(tag->value);
  if (it == layerNames_.end()) {
    it = layerNames_.emplace(tag->value, internedLayerName(toDb(*context_.drawing, tag->value)))
             .first;
  }
  return it->second;
}

// Tries the owner handle first, then the paper space flag, then model space. An owner handle that
// does not parse or names no known record is not an error: with 67 set to 1 such an entity still
// lands in paper space.
AcDbObjectId EntityBuilder::ownerInEntities(const EntityTags& entity) const {
  if (const Tag* owner = entity.find(330)) {
    if (const std::optional<std::uint64_t> h = parseHandle(owner->value)) {
      auto it = context_.recordsByHandle->find(*h);
      if (it != context_.recordsByHandle->end()) return it->second;
    }
  }
  if (const Tag* space = entity.find(67)) {
    if (parseInteger(space->value).value_or(0) == 1) return *context_.paperSpace;
  }
  return *context_.modelSpace;
}

// Builds the entity from what the VERTEX calls gathered. It does nothing when no POLYLINE is open,
// so callers may use it at any boundary, as the run reader does at ENDSEC and at the start of the
// next run.
void EntityBuilder::finishHeavyPolyline() {
  if (!heavy_.active) return;
  // Cleared before the checks below, so that a dropped polyline is closed too and later vertices
  // cannot attach to it.
  heavy_.active = false;
  if (heavy_.target.isNull() || heavy_.broken) return;
  HostAccess access;
  std::unique_ptr<AcDbEntity> entity;
  // The flags are bits and the mesh bits win over the 3D one. For example, 9 is 8 + 1, a closed 3D
  // polyline, while 24 is 16 + 8 and is kept as a mesh.
  const bool mesh = (heavy_.flags & (16 | 64)) != 0;
  const bool is3d = (heavy_.flags & 8) != 0;
  const bool closed = (heavy_.flags & 1) != 0;
  if (mesh) {
    auto generic = std::make_unique<AcDbGenericEntity>();
    generic->typeName = heavy_.typeName;
    std::vector<AcGePoint2d> path;
    for (const Vector3& p : heavy_.points) path.push_back({p.x, p.y});
    if (!path.empty()) generic->planPaths.push_back(std::move(path));
    entity = std::move(generic);
  } else if (is3d) {
    auto poly = std::make_unique<AcDb3dPolyline>();
    for (const Vector3& p : heavy_.points) poly->vertices.push_back(AcGePoint3d(p.x, p.y, p.z));
    poly->closed = closed;
    entity = std::move(poly);
  } else if (heavy_.ocs.kind != PlanKind::kTilted && !heavy_.fitVertices &&
             (heavy_.flags & (2 | 4)) == 0) {
    // A plain 2D polyline in plan is a lightweight one to the module, as the
    // host makes it when it opens an old drawing; its tags stay as read.
    auto poly = std::make_unique<AcDbPolyline>();
    poly->reserveVertices(static_cast<unsigned int>(heavy_.points.size()));
    for (std::size_t i = 0; i < heavy_.points.size(); ++i) {
      // The height comes from the POLYLINE's elevation; a z read with the vertex is not used for
      // 2D kinds.
      const Vector3 w =
          toWorld(heavy_.ocs, {heavy_.points[i].x, heavy_.points[i].y, heavy_.elevation});
      // Mirroring reverses the direction of turn, so a bulge of 0.5 becomes -0.5.
      const double bulge =
          heavy_.ocs.kind == PlanKind::kMirrored ? -heavy_.bulges[i] : heavy_.bulges[i];
      poly->addVertexAt(poly->numVerts(), AcGePoint2d(w.x, w.y), bulge, heavy_.widths[i].first,
                        heavy_.widths[i].second);
    }
    poly->setClosed(closed);
    // Sent through the same transform as the vertices, so height and outline stay in one plane.
    poly->setElevation(toWorld(heavy_.ocs, {0.0, 0.0, heavy_.elevation}).z);
    entity = std::move(poly);
  } else {
    auto poly = std::make_unique<AcDb2dPolyline>();
    // The spline bit wins when both are set: flags of 6 give a cubic spline. A tilted polyline
    // with neither bit nor fitted vertices keeps the default type.
    if ((heavy_.flags & 4) != 0) {
      poly->type = AcDb::k2dCubicSplinePoly;
    } else if ((heavy_.flags & 2) != 0 || heavy_.fitVertices) {
      poly->type = AcDb::k2dFitCurvePoly;
    }
    for (std::size_t i = 0; i < heavy_.points.size(); ++i) {
      const Vector3 w =
          toWorld(heavy_.ocs, {heavy_.points[i].x, heavy_.points[i].y, heavy_.elevation});
      double bulge = heavy_.bulges[i];
      if (heavy_.ocs.kind == PlanKind::kMirrored) bulge = -bulge;
      // A circular arc in a tilted plane is not circular in plan, so no bulge can describe it and
      // the segment is drawn straight.
      if (heavy_.ocs.kind == PlanKind::kTilted) bulge = 0.0;
      poly->vertices.push_back({AcGePoint2d(w.x, w.y), bulge});
    }
    poly->closed = closed;
    entity = std::move(poly);
  }
  entity->setInternedLayer(heavy_.layer);
  entity->setColorIndex(heavy_.color);
  // Layer, colour and handle are those of the POLYLINE itself, saved when it was opened, not those
  // of its vertices or SEQEND.
  add(heavy_.target, std::move(entity), heavy_.handle);
}

// VERTEX, SEQEND and ATTRIB are dealt with first, as they belong to an earlier entity and the run
// reader passes them a null target. Any other type first closes an open POLYLINE, then goes
// through the shared fields to its own branch.
void EntityBuilder::readEntity(const Tag& head, const EntityTags& tags, AcDbObjectId target) {
  const std::string_view type = trimSpaces(head.value);
  Fields f(tags, type, head.line);
  if (type == "VERTEX") {
    // Without an open POLYLINE the vertex is ignored without a warning.
    if (!heavy_.active) return;
    const long long flags = f.integer(70, 0);
    const Vector3 p = f.point(10, true);
    const double bulge = f.real(42, 0.0);
    // A vertex without its own 40 or 41 takes the POLYLINE's default width.
    const double startWidth = f.real(40, heavy_.startWidth);
    const double endWidth = f.real(41, heavy_.endWidth);
    if (!f.ok()) {
      // Only the first bad vertex warns. The polyline stays open but broken, so its remaining
      // vertices are still consumed and finishHeavyPolyline drops it whole.
      if (!heavy_.broken)
        warn(f.line(),
             "POLYLINE at line " + std::to_string(heavy_.line) + " left out: " + f.problem());
      heavy_.broken = true;
      return;
    }
    // Spline frame points and polyface records are not part of the path.
    if ((flags & 16) != 0 || ((flags & 128) != 0 && (flags & 64) == 0)) return;
    // One such vertex is enough to make finishHeavyPolyline choose AcDb2dPolyline over the
    // lightweight kind, even if the POLYLINE's own flags do not say so.
    if ((flags & (1 | 8)) != 0) heavy_.fitVertices = true;
    // The three lists grow together, since finishHeavyPolyline uses one index for all of them; a
    // vertex must be added to all or none.
    heavy_.points.push_back(p);
    heavy_.bulges.push_back(bulge);
    heavy_.widths.emplace_back(startWidth, endWidth);
    return;
  }
  if (type == "SEQEND") {
    finishHeavyPolyline();
    return;
  }
  if (type == "ATTRIB") return;
  // Done before the new entity is read, so the polyline enters the events ahead of it and file
  // order is kept.
  finishHeavyPolyline();

  const char* layer = layerName(tags);
  // 256 is the colour index for "by layer", the value when group 62 is absent.
  const int color = static_cast<int>(f.integer(62, 256));
  const std::uint64_t handle = handleOf(tags);
  // The plane is computed only when some part of the normal is given. Parts left out then default
  // to those of (0, 0, 1).
  const Ocs ocs =
      tags.find(210) == nullptr && tags.find(220) == nullptr && tags.find(230) == nullptr
          ? Ocs()
          : makeOcs({f.real(210, 0.0), f.real(220, 0.0), f.real(230, 1.0)});
  if (!f.ok()) {
    // Entities without a target are not kept anyway, so their faults are not reported.
    if (!target.isNull()) warn(f.line(), f.problem());
    return;
  }

  if (type == "POLYLINE") {
    // Replaces the whole state, so no points, fitted-vertex mark or broken mark carry over from
    // the previous polyline.
    heavy_ = HeavyPolyline();
    heavy_.active = true;
    heavy_.line = head.line;
    heavy_.typeName = std::string(type);
    // May be null. The polyline is tracked even so, to consume its vertices, and dropped at the
    // end.
    heavy_.target = target;
    heavy_.handle = handle;
    heavy_.layer = layer;
    heavy_.color = color;
    heavy_.flags = static_cast<int>(f.integer(70, 0));
    heavy_.elevation = f.real(30, 0.0);
    heavy_.startWidth = f.real(40, 0.0);
    heavy_.endWidth = f.real(41, 0.0);
    heavy_.ocs = ocs;
    if (!f.ok()) {
      if (!target.isNull()) warn(f.line(), f.problem());
      // Left active on purpose of the vertices that follow: they are taken in and discarded with
      // it.
      heavy_.broken = true;
    }
    return;
  }
  // Only a POLYLINE has followers to keep track of; any other entity without a target needs no
  // more work.
  if (target.isNull()) return;

  std::unique_ptr<AcDbEntity> entity;
  const bool inPlan = ocs.kind != PlanKind::kTilted;
  const auto generic = [&](std::vector<std::vector<AcGePoint2d>> paths) {
    auto g = std::make_unique<AcDbGenericEntity>();
    g->typeName = std::string(type);
    g->planPaths = std::move(paths);
    return g;
  };

  if (type == "LINE") {
    const Vector3 a = f.point(10, true);
    const Vector3 b = f.point(11, true);
    // On failure the entity stays null, and the check at the end of the method gives the warning.
    // The branches below rely on the same check.
    if (f.ok())
      entity = std::make_unique<AcDbLine>(AcGePoint3d(a.x, a.y, a.z), AcGePoint3d(b.x, b.y, b.z));
  } else if (type == "CIRCLE" || type == "ARC") {
    const Vector3 c = f.point(10, true);
    const double radius = f.required(40);
    const bool arc = type == "ARC";
    // File angles are in degrees, the database's in radians. A circle takes the full range from 0
    // to 2 pi so that both types can share the sampling below.
    const double start = arc ? f.required(50) * kDegrees : 0.0;
    const double end = arc ? f.required(51) * kDegrees : 2 * kPi;
    if (f.ok()) {
      if (!inPlan) {
        // Seen in plan, a tilted circle is an ellipse, which AcDbCircle and AcDbArc cannot hold,
        // so it is kept as a sampled path.
        entity = generic({sampleArc(ocs, c, radius, start, end)});
      } else {
        const Vector3 w = toWorld(ocs, c);
        const AcGePoint3d centre(w.x, w.y, w.z);
        if (!arc) {
          entity = std::make_unique<AcDbCircle>(centre, radius);
        } else {
          // Mirrored, the arc runs from the mirror of its end to the mirror of its start.
          const double s = ocs.kind == PlanKind::kMirrored ? planAngle(ocs, end) : start;
          // With x negated, an arc from 0 to 90 degrees covers 90 to 180, so the new start, 90,
          // comes from the old end.
          const double e = ocs.kind == PlanKind::kMirrored ? planAngle(ocs, start) : end;
          entity = std::make_unique<AcDbArc>(centre, radius, normaliseAngle(s), normaliseAngle(e));
        }
      }
    }
  } else if (type == "LWPOLYLINE") {
    // The builder's own lists, emptied: no allocation per polyline.
    std::vector<BulgeVertex>& vertices = polylineVertices_;
    std::vector<std::pair<double, double>>& widths =
        polylineWidths_;  // per vertex, when any is given
    vertices.clear();
    widths.clear();
    double constantWidth = 0.0;  // 43 comes before the vertices
    // Codes repeat for each vertex, so the tags are walked in order and a width or bulge applies
    // to the latest group 10 before it. The walk stops at the first bad number.
    for (std::size_t i = 0; i < tags.tags.size() && f.ok(); ++i) {
      const Tag& tag = tags.tags[i];
      if (tag.code == 43 && vertices.empty()) {
        constantWidth = f.value(tag);
      } else if ((tag.code == 40 || tag.code == 41) && !vertices.empty()) {
        // Catches up with the vertices read so far. If the third vertex is the first with a width,
        // the list grows to three and the first two get the constant width.
        widths.resize(vertices.size(), {constantWidth, constantWidth});
        (tag.code == 40 ? widths.back().first : widths.back().second) = f.value(tag);
      } else if (tag.code == 10) {
        BulgeVertex v{f.value(tag), 0.0, 0.0};
        // The y must directly follow its x; otherwise the polyline is left out as lacking group
        // 20. Stepping i past it keeps it from being read again.
        if (i + 1 < tags.tags.size() && tags.tags[i + 1].code == 20) {
          v.y = f.value(tags.tags[i + 1]);
          ++i;
        } else {
          f.missing(20);
        }
        vertices.push_back(v);
      } else if (tag.code == 42 && !vertices.empty()) {
        vertices.back().bulge = f.value(tag);
      } else if (tag.code >= 1000) {
        break;  // extended data
      }
    }
    const long long flags = f.integer(70, 0);
    const double elevation = f.real(38, 0.0);
    if (f.ok()) {
      const bool closed = (flags & 1) != 0;
      if (!inPlan) {
        entity = generic({samplePolyline(ocs, vertices, elevation, closed)});
      } else {
        auto poly = std::make_unique<AcDbPolyline>();
        poly->reserveVertices(static_cast<unsigned int>(vertices.size()));
        const bool mirrored = ocs.kind == PlanKind::kMirrored;
        // Fills in vertices after the last one with a width, or all of them when none had any, so
        // that widths[i] exists for each vertex.
        widths.resize(vertices.size(), {constantWidth, constantWidth});
        for (std::size_t i = 0; i < vertices.size(); ++i) {
          const BulgeVertex& v = vertices[i];
          poly->addVertexAt(poly->numVerts(), AcGePoint2d(mirrored ? -v.x : v.x, v.y),
                            mirrored ? -v.bulge : v.bulge, widths[i].first, widths[i].second);
        }
        poly->setClosed(closed);
        // A mirrored plane's normal points down, so an elevation of 5 along it is -5 in world z.
        poly->setElevation(mirrored ? -elevation : elevation);
        entity = std::move(poly);
      }
    }
  } else if (type == "TEXT") {
    const Vector3 p = f.point(10, true);
    // Optional: without group 11 no problem is noted, but once it is there its 21 is required.
    const Vector3 a = f.point(11, false);
    const double height = f.real(40, 0.0);
    const double rotation = f.real(50, 0.0) * kDegrees;
    long long horizontal = f.integer(72, 0);
    long long vertical = f.integer(73, 0);
    if (f.ok()) {
      auto text = std::make_unique<AcDbText>();
      const Vector3 wp = toWorld(ocs, p);
      const Vector3 wa = toWorld(ocs, a);
      text->setPosition(AcGePoint3d(wp.x, wp.y, wp.z));
      text->setAlignmentPoint(AcGePoint3d(wa.x, wa.y, wa.z));
      text->setHeight(height);
      text->setRotation(normaliseAngle(planAngle(ocs, rotation)));
      // Values outside the handled range become 0 before the cast, so an odd number in the file
      // does not cost the whole text.
      if (horizontal < 0 || horizontal > 5) horizontal = 0;
      if (vertical < 0 || vertical > 3) vertical = 0;
      text->setHorizontalMode(static_cast<AcDb::TextHorzMode>(horizontal));
      text->setVerticalMode(static_cast<AcDb::TextVertMode>(vertical));
      const Tag* string = tags.find(1);
      // The converted string is a temporary whose characters last only until this statement ends.
      text->setTextString(string == nullptr ? "" : toDb(*context_.drawing, string->value).c_str());
      // Its record in the file, for a save of a changed text.
      text->loadedFrom = head.offset;
      // The record runs from the type tag to the end of its last tag, or to the end of the type
      // tag when it has none.
      text->loadedTo = tags.tags.empty() ? head.end : tags.tags.back().end;
      entity = std::move(text);
    }
  } else if (type == "INSERT") {
    const Vector3 p = f.point(10, false);
    if (f.ok()) {
      auto insert = std::make_unique<AcDbBlockReference>();
      const Vector3 w = toWorld(ocs, p);
      insert->setPosition(AcGePoint3d(w.x, w.y, w.z));
      // These numbers are read after the check above, so a bad one is caught only by the final
      // check, which discards the finished insert.
      insert->setScaleFactors(AcGeScale3d(f.real(41, 1.0), f.real(42, 1.0), f.real(43, 1.0)));
      // Left relative to the insert's own plane, unlike a text's rotation, because the normal is
      // stored beside it.
      insert->setRotation(f.real(50, 0.0) * kDegrees);
      insert->setNormal(AcGeVector3d(ocs.normal.x, ocs.normal.y, ocs.normal.z));
      const Tag* name = tags.find(2);
      insert->blockName = name == nullptr ? std::string() : toDb(*context_.drawing, name->value);
      entity = std::move(insert);
    }
  } else {
    // Everything else is kept as it is; a few kinds get a path for picking.
    std::vector<std::vector<AcGePoint2d>> paths;
    if (type == "LEADER" || type == "SPLINE" || type == "POINT") {
      // World points; a spline is followed along its fit points if it has
      // them, else its control points.
      const int code = (type == "SPLINE" && tags.find(11) != nullptr) ? 11 : 10;
      std::vector<AcGePoint2d> path;
      // Takes each x tag directly followed by its y, such as 10 then 20. Pairs that do not parse
      // are skipped without a warning. Writing i + 1 on the left avoids wrapping below zero when
      // there are no tags.
      for (std::size_t i = 0; i + 1 < tags.tags.size(); ++i) {
        if (tags.tags[i].code == code && tags.tags[i + 1].code == code + 10) {
          const std::optional<double> x = parseDouble(tags.tags[i].value);
          const std::optional<double> y = parseDouble(tags.tags[i + 1].value);
          if (x && y) path.push_back({*x, *y});
        }
      }
      if (type == "POINT" && path.size() > 1) path.resize(1);
      if (type == "SPLINE" && !path.empty()) {
        // A curve of its own, so that its ends can be told.
        auto spline = std::make_unique<AcDbSpline>();
        spline->path = std::move(path);
        entity = std::move(spline);
      } else if (!path.empty()) {
        paths.push_back(std::move(path));
      }
    } else if (type == "ELLIPSE") {
      // Separate from f, so a bad number here costs the ellipse only its path: it is still kept as
      // a generic entity and no warning is given.
      Fields e(tags, type, head.line);
      const Vector3 c = e.point(10, true);
      const Vector3 major = e.point(11, true);
      const double ratio = e.real(40, 1.0);
      const double start = normaliseAngle(e.real(41, 0.0));
      const double sweep = counterClockwiseSweep(start, e.real(42, 2 * kPi));
      if (e.ok()) {
        // The minor axis is normal x major, scaled by the ratio.
        const Vector3 n = ocs.normal;
        // With normal (0, 0, 1), major axis (4, 0, 0) and ratio 0.5 this gives (0, 2, 0).
        const Vector3 minor{(n.y * major.z - n.z * major.y) * ratio,
                            (n.z * major.x - n.x * major.z) * ratio,
                            (n.x * major.y - n.y * major.x) * ratio};
        std::vector<AcGePoint2d> path;
        // Gives 65 points, both ends included. For a full ellipse starting at 0, i = 16 is a
        // quarter turn and lands on the centre plus the minor axis. A sweep that is not a number
        // leaves the path empty.
        for (int i = 0; i <= 64 && !std::isnan(sweep); ++i) {
          const double t = start + sweep * i / 64;
          path.push_back({c.x + major.x * std::cos(t) + minor.x * std::sin(t),
                          c.y + major.y * std::cos(t) + minor.y * std::sin(t)});
        }
        if (!path.empty()) paths.push_back(std::move(path));
      }
    } else if (type == "SOLID" || type == "TRACE" || type == "3DFACE") {
      std::vector<AcGePoint2d> path;
      // Corner x, y and z are 10, 20, 30 up to 13, 23, 33. A corner lacking a readable x or y is
      // skipped; a missing or unreadable z counts as 0.
      for (int code = 10; code <= 13; ++code) {
        const Tag* x = tags.find(code);
        const Tag* y = tags.find(code + 10);
        if (x == nullptr || y == nullptr) continue;
        const std::optional<double> px = parseDouble(x->value);
        const std::optional<double> py = parseDouble(y->value);
        const std::optional<double> pz =
            tags.find(code + 20) ? parseDouble(tags.find(code + 20)->value) : 0.0;
        if (!px || !py) continue;
        // A 3DFACE has world coordinates already, while SOLID and TRACE corners lie in the
        // entity's plane.
        const Vector3 w = type == "3DFACE" ? Vector3{*px, *py, pz.value_or(0.0)}
                                           : toWorld(ocs, {*px, *py, pz.value_or(0.0)});
        path.push_back({w.x, w.y});
      }
      if (!path.empty()) {
        // The first corner is repeated to close the outline.
        path.push_back(path.front());
        paths.push_back(std::move(path));
      }
    }
    // A spline with points has its entity by now; everything else becomes generic, even without a
    // path, so unknown types are not lost.
    if (entity == nullptr) entity = generic(std::move(paths));
  }

  // In the branches above an entity is null only after f has noted a problem, so there is always a
  // reason to report.
  if (!f.ok() || entity == nullptr) {
    warn(f.line(), f.problem());
    return;
  }
  HostAccess access;
  // Layer and colour are set before add, which prepares an entity with a handle for the database
  // and then moves it into the events.
  entity->setInternedLayer(layer);
  entity->setColorIndex(color);
  add(target, std::move(entity), handle);
}

}  // namespace host::dxf

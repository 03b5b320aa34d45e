// Reading DXF into the database: geometry by the DXF rules (OCS, mirrored
// extrusions, bulges, closed flags), where entities belong, text encodings,
// and what bad input gets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "host/database/database.h"
#include "host/database/entities.h"
#include "host/dxf/dxf.h"
#include "host/dxf/dxf_test_support.h"
#include "host/dxf/plan.h"

namespace {

using dxftest::PlainTag;
constexpr double kPi = 3.14159265358979323846;

// Result of one read, with all that the entity pointers in a test depend on. The database is
// declared before the drawing, so it is destroyed after it. The entities belong to the database,
// so a Loaded has to outlive the pointers taken from it.
struct Loaded {
  std::unique_ptr<AcDbDatabase> database = std::make_unique<AcDbDatabase>();
  std::unique_ptr<host::dxf::Drawing> drawing;
  host::dxf::Diagnostics diagnostics;
};

// Reads the bytes into a fresh database. Failure is reported through the result: `drawing` is null
// and `diagnostics.error` says why, which is why callers assert on `drawing` first and stream the
// error. `name` is the file name that messages begin with. Returning by value moves the
// unique_ptrs at most, so the database keeps its address.
Loaded load(const std::string& bytes, const std::string& name = "test.dxf") {
  Loaded loaded;
  loaded.drawing = host::dxf::readDxf(bytes, name, *loaded.database, loaded.diagnostics);
  return loaded;
}

// Opens an object for reading and closes it again before handing back the pointer, so callers have
// nothing to close. The cast is unchecked: T must be a class the object is known to have, as with
// table records found through their own table. Use as() where the class is what is being tested.
// Tests create a HostAccess before the first call.
template <class T = AcDbObject>
T* object(AcDbObjectId id) {
  AcDbObject* o = nullptr;
  // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot stand
  // in a function that returns one.
  EXPECT_EQ(acdbOpenObject(o, id, AcDb::kForRead, true), Acad::eOk);
  o->close();
  return static_cast<T*>(o);
}

// Checked downcast: null for a null entity and for one of another class, while classes derived
// from T pass. A wrong class thus shows up as a failed ASSERT_NE instead of a bad cast, and it can
// serve as a condition where several classes are possible.
template <class T>
T* as(AcDbEntity* entity) {
  return entity != nullptr && entity->isKindOf(T::desc()) ? static_cast<T*>(entity) : nullptr;
}

// Opens each entity of a block table record, in the order entityIds() gives. The tests index the
// result by position, so they also check that this order is the order of the file.
std::vector<AcDbEntity*> entitiesOf(AcDbObjectId record) {
  std::vector<AcDbEntity*> entities;
  for (AcDbObjectId id : object<AcDbBlockTableRecord>(record)->entityIds()) {
    entities.push_back(object<AcDbEntity>(id));
  }
  return entities;
}

std::vector<AcDbEntity*> modelSpace(AcDbDatabase& database) {
  return entitiesOf(database.modelSpaceId());
}

// makeOcs for upright, mirrored and tilted extrusions, then one point taken to world coordinates.
// The lengths 0 and 2 among the normals show that the input need not be a unit vector.
TEST(DxfPlan, ArbitraryAxisAlgorithm) {
  using host::dxf::PlanKind;
  using host::dxf::Vector3;
  struct Case {
    Vector3 normal;
    PlanKind kind;
    Vector3 ax;
    Vector3 ay;
  };
  // Ay is N x Ax throughout. For (0, 1, 0), Z x N gives Ax = (-1, 0, 0) and N x Ax gives (0, 0,
  // 1). For (0.01, 0, 1) the length is about 1.00005, so N is (0.0099995, 0, 0.99995) and Y x N
  // gives (0.99995, 0, -0.0099995). That last row is still kTilted: a slight lean is enough to be
  // out of plan.
  const Case cases[] = {
      {{0, 0, 1}, PlanKind::kUpright, {1, 0, 0}, {0, 1, 0}},
      {{0, 0, 0}, PlanKind::kUpright, {1, 0, 0}, {0, 1, 0}},  // a zero extrusion counts as +Z
      {{0, 0, -2}, PlanKind::kMirrored, {-1, 0, 0}, {0, 1, 0}},
      {{1, 0, 0}, PlanKind::kTilted, {0, 1, 0}, {0, 0, 1}},  // |Nx| >= 1/64: Ax = Z x N
      {{0, 1, 0}, PlanKind::kTilted, {-1, 0, 0}, {0, 0, 1}},
      {{0.01, 0, 1},
       PlanKind::kTilted,
       {0.99995, 0, -0.0099995},
       {0, 1, 0}},  // below 1/64: Ax = Y x N
  };
  for (const Case& c : cases) {
    const host::dxf::Ocs ocs = host::dxf::makeOcs(c.normal);
    EXPECT_EQ(ocs.kind, c.kind);
    // A tolerance is needed because the expected axes of the slanted normal are written with few
    // digits and the computed ones come from a normalised vector.
    EXPECT_NEAR(ocs.ax.x, c.ax.x, 1e-6);
    EXPECT_NEAR(ocs.ax.y, c.ax.y, 1e-6);
    EXPECT_NEAR(ocs.ax.z, c.ax.z, 1e-6);
    EXPECT_NEAR(ocs.ay.x, c.ay.x, 1e-6);
    EXPECT_NEAR(ocs.ay.y, c.ay.y, 1e-6);
    EXPECT_NEAR(ocs.ay.z, c.ay.z, 1e-6);
  }
  // A point of a mirrored system: x and z change sign.
  const Vector3 w = host::dxf::toWorld(host::dxf::makeOcs({0, 0, -1}), {3, 4, 5});
  // 3 * (-1, 0, 0) + 4 * (0, 1, 0) + 5 * (0, 0, -1) = (-3, 4, -5). Compared exactly, since the
  // axes of a mirrored system are whole numbers and mirroring must not add rounding to
  // coordinates.
  EXPECT_EQ(w.x, -3);
  EXPECT_EQ(w.y, 4);
  EXPECT_EQ(w.z, -5);
}

// The same arc is read twice, once upright and once mirrored, so that the two results differ by
// the extrusion alone.
TEST(DxfRead, LinesArcsAndCirclesInPlanAndMirrored) {
  // An arc of 30..100 degrees drawn with extrusion (0, 0, -1) is, in plan,
  // the arc 80..150 degrees about the mirrored centre.
  Loaded l = load(dxftest::entitiesOnly({
      {0, "LINE"}, {8, "Road"}, {10, "1"},  {20, "2"},   {30, "0"},     {11, "4"},  {21, "6"},
      {31, "0"},   {0, "ARC"},  {10, "10"}, {20, "5"},   {30, "0"},     {40, "3"},  {50, "30"},
      {51, "100"}, {0, "ARC"},  {10, "10"}, {20, "5"},   {30, "0"},     {40, "3"},  {50, "30"},
      {51, "100"}, {210, "0"},  {220, "0"}, {230, "-1"}, {0, "CIRCLE"}, {10, "7"},  {20, "8"},
      {30, "0"},   {40, "2.5"}, {210, "0"}, {220, "0"},  {230, "-1"},   {0, "ARC"}, {10, "0"},
      {20, "0"},   {30, "0"},   {40, "1"},  {50, "350"}, {51, "10"},
  }));
  ASSERT_NE(l.drawing, nullptr) << l.diagnostics.error;
  HostAccess access;
  const auto entities = modelSpace(*l.database);
  // An assertion, not an expectation: the code below indexes the vector up to 4.
  ASSERT_EQ(entities.size(), 5u);

  auto* line = as<AcDbLine>(entities[0]);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->startPoint(), AcGePoint3d(1, 2, 0));
  EXPECT_EQ(line->endPoint(), AcGePoint3d(4, 6, 0));
  EXPECT_STREQ(line->layer(), "Road");

  struct ArcCase {
    std::size_t index;
    double cx, cy, start, end;
  };
  // For the mirrored arc each angle a becomes 180 - a, and the turning direction reverses, so the
  // ends swap as well: the start is 180 - 100 = 80 and the end 180 - 30 = 150. Without the swap
  // the arc would cover the other 290 degrees. The last arc passes through 0 and must keep its end
  // of 10, below its start of 350, and not come back as 370.
  const ArcCase arcs[] = {{1, 10, 5, 30, 100}, {2, -10, 5, 80, 150}, {4, 0, 0, 350, 10}};
  for (const ArcCase& c : arcs) {
    SCOPED_TRACE(c.index);
    auto* arc = as<AcDbArc>(entities[c.index]);
    ASSERT_NE(arc, nullptr);
    EXPECT_DOUBLE_EQ(arc->center().x, c.cx);
    EXPECT_DOUBLE_EQ(arc->center().y, c.cy);
    // The file has degrees and the database radians. The tolerance allows for a conversion that
    // rounds differently from the one written here.
    EXPECT_NEAR(arc->startAngle(), c.start * kPi / 180, 1e-12);
    EXPECT_NEAR(arc->endAngle(), c.end * kPi / 180, 1e-12);
  }
  auto* circle = as<AcDbCircle>(entities[3]);
  ASSERT_NE(circle, nullptr);
  // A mirrored circle has no angles to turn: only the centre moves, from x = 7 to x = -7, and the
  // radius stays positive.
  EXPECT_EQ(circle->center(), AcGePoint3d(-7, 8, 0));
  EXPECT_DOUBLE_EQ(circle->radius(), 2.5);
}

// Three polylines: closed and upright, open and mirrored, and one with a wrong vertex count. In a
// LWPOLYLINE each group 10 begins a new vertex, and a 42 belongs to the vertex before it.
TEST(DxfRead, LightweightPolylinesKeepBulgesClosedFlagAndElevation) {
  Loaded l = load(dxftest::entitiesOnly({
      {0, "LWPOLYLINE"},
      {90, "3"},
      {70, "1"},
      {38, "12.5"},
      {10, "0"},
      {20, "0"},
      {42, "0.5"},
      {10, "10"},
      {20, "0"},
      {10, "10"},
      {20, "10"},
      {42, "-1"},
      // Mirrored: x negated, bulges turn the other way, elevation below.
      {0, "LWPOLYLINE"},
      {90, "2"},
      {70, "0"},
      {38, "3"},
      {10, "1"},
      {20, "2"},
      {42, "0.25"},
      {10, "5"},
      {20, "2"},
      {210, "0"},
      {220, "0"},
      {230, "-1"},
      // The count of 90 is not trusted: the vertices present are.
      {0, "LWPOLYLINE"},
      {90, "7"},
      {10, "0"},
      {20, "0"},
      {10, "1"},
      {20, "1"},
  }));
  ASSERT_NE(l.drawing, nullptr) << l.diagnostics.error;
  HostAccess access;
  const auto entities = modelSpace(*l.database);
  ASSERT_EQ(entities.size(), 3u);
  struct Vertex {
    double x, y, bulge;
  };
  struct Case {
    bool closed;
    double elevation;
    std::vector<Vertex> vertices;
  };
  // A vertex without group 42 has bulge 0, like the middle one of the first row. In the mirrored
  // row x, bulge and elevation all change sign: (1, 2) with bulge 0.25 at height 3 becomes (-1, 2)
  // with -0.25 at -3. The last row has neither 70 nor 38 in its tags and so is open at elevation
  // 0.
  const Case cases[] = {
      {true, 12.5, {{0, 0, 0.5}, {10, 0, 0}, {10, 10, -1}}},
      {false, -3, {{-1, 2, -0.25}, {-5, 2, 0}}},
      {false, 0, {{0, 0, 0}, {1, 1, 0}}},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto* poly = as<AcDbPolyline>(entities[i]);
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->isClosed(), cases[i].closed);
    EXPECT_DOUBLE_EQ(poly->elevation(), cases[i].elevation);
    // The loop below runs to numVerts() and indexes the expected vertices with it, so a different
    // count has to stop the test here.
    ASSERT_EQ(poly->numVerts(), cases[i].vertices.size());
    for (unsigned v = 0; v < poly->numVerts(); ++v) {
      AcGePoint2d p;
      double bulge = 0;
      poly->getPointAt(v, p);
      poly->getBulgeAt(v, bulge);
      EXPECT_EQ(p, AcGePoint2d(cases[i].vertices[v].x, cases[i].vertices[v].y)) << v;
      EXPECT_DOUBLE_EQ(bulge, cases[i].vertices[v].bulge) << v;
    }
  }
}

// An old drawing's plain 2D POLYLINE is a lightweight polyline to the
// module (vertices, bulges, closed flag, widths, elevation), mirrored like
// one when its extrusion points down; widths of a LWPOLYLINE read alike.
TEST(DxfRead, PlainHeavyPolylinesAreLightweightPolylines) {
  Loaded l = load(dxftest::entitiesOnly({
      {0, "POLYLINE"},
      {8, "C"},
      {66, "1"},
      {10, "0"},
      {20, "0"},
      {30, "7"},
      {70, "1"},
      {40, "2"},
      {41, "2"},
      {0, "VERTEX"},
      {8, "C"},
      {10, "0"},
      {20, "0"},
      {30, "7"},
      {42, "0.5"},
      {0, "VERTEX"},
      {8, "C"},
      {10, "4"},
      {20, "0"},
      {30, "7"},
      {40, "1"},
      {41, "3"},
      {0, "VERTEX"},
      {8, "C"},
      {10, "4"},
      {20, "4"},
      {30, "7"},
      {0, "SEQEND"},
      {8, "C"},
      {0, "POLYLINE"},
      {66, "1"},
      {10, "0"},
      {20, "0"},
      {30, "3"},
      {210, "0"},
      {220, "0"},
      {230, "-1"},
      {0, "VERTEX"},
      {10, "1"},
      {20, "2"},
      {42, "0.25"},
      {0, "VERTEX"},
      {10, "5"},
      {20, "2"},
      {0, "SEQEND"},
      // No SEQEND: the next entity ends it.
      {0, "POLYLINE"},
      {66, "1"},
      {70, "0"},
      {0, "VERTEX"},
      {10, "0"},
      {20, "0"},
      {70, "0"},
      {0, "VERTEX"},
      {10, "1"},
      {20, "1"},
      {70, "0"},
      {0, "LWPOLYLINE"},
      {90, "2"},
      {43, "0.5"},
      {10, "0"},
      {20, "0"},
      {40, "1"},
      {41, "2"},
      {10, "1"},
      {20, "0"},
  }));
  ASSERT_NE(l.drawing, nullptr) << l.diagnostics.error;
  HostAccess access;
  const auto entities = modelSpace(*l.database);
  ASSERT_EQ(entities.size(), 4u);
  struct Vertex {
    double x, y, bulge, startWidth, endWidth;
  };
  struct Case {
    bool closed;
    double elevation;
    std::vector<Vertex> vertices;
  };
  // The 40 and 41 of a POLYLINE are defaults for its vertices: in the first row they give 2, 2 to
  // the first and third vertex, while the second has its own 1, 3. The elevation is the group 30
  // of the POLYLINE itself, 3 becoming -3 when mirrored. In the last row, a LWPOLYLINE, group 43
  // fills in 0.5 for the second vertex but does not override the first one's own 1, 2.
  const Case cases[] = {
      {true, 7, {{0, 0, 0.5, 2, 2}, {4, 0, 0, 1, 3}, {4, 4, 0, 2, 2}}},
      {false, -3, {{-1, 2, -0.25, 0, 0}, {-5, 2, 0, 0, 0}}},
      {false, 0, {{0, 0, 0, 0, 0}, {1, 1, 0, 0, 0}}},
      {false, 0, {{0, 0, 0, 1, 2}, {1, 0, 0, 0.5, 0.5}}},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    auto* poly = as<AcDbPolyline>(entities[i]);
    // On failure the message names the class the entity really got, which tells a polyline left
    // heavy from one read as a generic entity.
    ASSERT_NE(poly, nullptr) << entities[i]->isA()->name();
    EXPECT_EQ(poly->isClosed(), cases[i].closed);
    EXPECT_DOUBLE_EQ(poly->elevation(), cases[i].elevation);
    ASSERT_EQ(poly->numVerts(), cases[i].vertices.size());
    for (unsigned v = 0; v < poly->numVerts(); ++v) {
      AcGePoint2d p;
      // The widths start at -1, which no row expects, so a call that leaves them unset cannot pass
      // for a width of 0.
      double bulge = 0, startWidth = -1, endWidth = -1;
      poly->getPointAt(v, p);
      poly->getBulgeAt(v, bulge);
      poly->getWidthsAt(v, startWidth, endWidth);
      const Vertex& want = cases[i].vertices[v];
      EXPECT_EQ(p, AcGePoint2d(want.x, want.y)) << v;
      EXPECT_DOUBLE_EQ(bulge, want.bulge) << v;
      EXPECT_DOUBLE_EQ(startWidth, want.startWidth) << v;
      EXPECT_DOUBLE_EQ(endWidth, want.endWidth) << v;
    }
  }
  EXPECT_STREQ(entities[0]->layer(), "C");
  double width = 0;
  // The first polyline has widths 2, 2 and 1, 3, so there is no single width to report. The second
  // has 0 on all its vertices, and that counts as a constant width, not as a missing one.
  EXPECT_EQ(as<AcDbPolyline>(entities[0])->getConstantWidth(width), Acad::eNotApplicable);
  EXPECT_EQ(as<AcDbPolyline>(entities[1])->getConstantWidth(width), Acad::eOk);
  EXPECT_EQ(width, 0.0);
}

// What the host does not turn into a lightweight polyline: a fitted or
// splined 2D polyline (by its flags or by its vertices), one standing out of
// plan, a 3D polyline and a mesh.
TEST(DxfRead, FittedTiltedAnd3dPolylinesStayHeavy) {
  // Builds a three-vertex POLYLINE on the points (0, 0), (1, 1) and (2, 4). `flags` is the group
  // 70 of the POLYLINE, `vertexFlags` the group 70 of each VERTEX, and `tilted` adds the extrusion
  // (1, 0, 0). The two flags are separate because either alone can keep the polyline heavy.
  const auto polyline = [](const std::string& flags, const std::string& vertexFlags, bool tilted) {
    std::vector<PlainTag> tags = {{0, "POLYLINE"}, {66, "1"}, {70, flags}};
    if (tilted) tags.insert(tags.end(), {{210, "1"}, {220, "0"}, {230, "0"}});
    for (int i = 0; i < 3; ++i) {
      tags.insert(
          tags.end(),
          {{0, "VERTEX"}, {10, std::to_string(i)}, {20, std::to_string(i * i)}, {70, vertexFlags}});
    }
    tags.push_back({0, "SEQEND"});
    return tags;
  };
  struct Case {
    const char* what;
    std::vector<PlainTag> tags;
    const AcRxClass* cls;
    AcDb::Poly2dType type;
  };
  // The POLYLINE's own flag decides between the fit types: 4 gives the cubic spline, while spline
  // vertices (8) under a flag of 0 give the curve-fit type. Flag 8 on the POLYLINE means 3D and 64
  // a polyface mesh, so the same number 8 means different things on the two levels.
  const Case cases[] = {
      {"curve-fit flag", polyline("2", "0", false), AcDb2dPolyline::desc(), AcDb::k2dFitCurvePoly},
      {"curve-fit vertices", polyline("0", "1", false), AcDb2dPolyline::desc(),
       AcDb::k2dFitCurvePoly},
      {"spline-fit flag", polyline("4", "8", false), AcDb2dPolyline::desc(),
       AcDb::k2dCubicSplinePoly},
      {"spline vertices only", polyline("0", "8", false), AcDb2dPolyline::desc(),
       AcDb::k2dFitCurvePoly},
      {"out of plan", polyline("0", "0", true), AcDb2dPolyline::desc(), AcDb::k2dSimplePoly},
      {"3D", polyline("8", "32", false), AcDb3dPolyline::desc(), AcDb::k2dSimplePoly},
      {"polyface mesh", polyline("64", "192", false), AcDbGenericEntity::desc(),
       AcDb::k2dSimplePoly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded l = load(dxftest::entitiesOnly(c.tags));
    ASSERT_NE(l.drawing, nullptr) << l.diagnostics.error;
    HostAccess access;
    const auto entities = modelSpace(*l.database);
    ASSERT_EQ(entities.size(), 1u);
    EXPECT_TRUE(entities[0]->isKindOf(c.cls)) << entities[0]->isA()->name();
    EXPECT_FALSE(entities[0]->isKindOf(AcDbPolyline::desc()));
    // Only the 2D class has a polyType(). For the 3D and mesh rows the type in the table is a
    // placeholder and is not compared.
    if (auto* heavy = as<AcDb2dPolyline>(entities[0])) {
      EXPECT_EQ(heavy->polyType(), c.type);
    }
  }
}

// Three kinds that would be curves when in plan, each with a different tilted extrusion. (0, 0.6,
// 0.8) is a unit vector that leans without standing on edge, so it is not only edge-on entities
// that are kept apart.
TEST(DxfRead, EntitiesOutOfPlanAreNotOfferedAsCurves) {
  // Extrusion (1, 0, 0): the circle stands on edge; it stays pickable as a
  // path but is no circle, arc or polyline.
  Loaded l = load(dxftest::entitiesOnly({
      {0, "CIRCLE"},     {10, "0"},  {20, "0"},  {30, "0"},  {40, "5"},    {210, "1"},
      {220, "0"},        {230, "0"}, {0, "ARC"}, {10, "0"},  {20, "0"},    {30, "0"},
      {40, "5"},         {50, "0"},  {51, "90"}, {210, "0"}, {220, "0.6"}, {230, "0.8"},
      {0, "LWPOLYLINE"}, {10, "0"},  {20, "0"},  {10, "1"},  {20, "0"},    {210, "0"},
      {220, "1"},        {230, "0"},
  }));
  ASSERT_NE(l.drawing, nullptr) << l.diagnostics.error;
  HostAccess access;
  for (AcDbEntity* entity : modelSpace(*l.database)) {
    // The check is against the base class AcDbCurve, which covers circles, arcs and polylines at
    // once. A caller that takes any curve would otherwise read a radius or bulge that does not
    // hold in plan.
    EXPECT_FALSE(entity->isKindOf(AcDbCurve::desc())) << entity->isA()->name();
    auto* generic = as<AcDbGenericEntity>(entity);
    ASSERT_NE(generic, nullptr);
    // The sampled path in plan is what remains to pick such an entity by. If it were empty, the
    // entity would be in the drawing but could not be hit.
    EXPECT_FALSE(generic->planPaths.empty()) << generic->typeName;
  }
}

// One entity of each remaining kind in a single file. Several own the records that follow them up
// to SEQEND, so a record wrongly taken for an entity of its own would shift every index after it.
TEST(DxfRead, TextsHeavyPolylinesInsertsAndOtherKinds) {
  Loaded l = load(dxftest::entitiesOnly({
      {0, "TEXT"},   {8, "T"},        {10, "1"},     {20, "2"},       {30, "0"},     {40, "2.5"},
      {1, "Hello"},  {50, "30"},      {72, "1"},     {11, "5"},       {21, "6"},     {31, "0"},
      {73, "2"},     {0, "POLYLINE"}, {66, "1"},     {10, "0"},       {20, "0"},     {30, "0"},
      {70, "3"},     {0, "VERTEX"},   {10, "0"},     {20, "0"},       {30, "0"},     {42, "0.5"},
      {0, "VERTEX"}, {10, "4"},       {20, "0"},     {30, "0"},       {0, "VERTEX"}, {10, "4"},
      {20, "4"},     {30, "0"},       {0, "SEQEND"}, {0, "POLYLINE"}, {66, "1"},     {70, "8"},
      {0, "VERTEX"}, {10, "0"},       {20, "0"},     {30, "1"},       {70, "32"},    {0, "VERTEX"},
      {10, "1"},     {20, "1"},       {30, "2"},     {70, "32"},      {0, "SEQEND"}, {0, "INSERT"},
      {2, "MARK"},   {10, "3"},       {20, "4"},     {30, "0"},       {66, "1"},     {0, "ATTRIB"},
      {10, "3"},     {20, "4"},       {30, "0"},     {1, "A"},        {2, "TAG"},    {0, "SEQEND"},
      {0, "MTEXT"},  {10, "0"},       {20, "0"},     {1, "note"},
  }));
  ASSERT_NE(l.drawing, nullptr) << l.diagnostics.error;
  HostAccess access;
  const auto entities = modelSpace(*l.database);
  ASSERT_EQ(entities.size(), 5u);  // VERTEX, ATTRIB and SEQEND belong to their owners

  auto* text = as<AcDbText>(entities[0]);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text->textString(), "Hello");
  // A text has two points: 10/20 is the position and 11/21 the alignment point. Both must be kept
  // apart, since with 72 = 1 and 73 = 2 (centred, middle) the text is placed by the second.
  EXPECT_EQ(text->position(), AcGePoint3d(1, 2, 0));
  EXPECT_EQ(text->alignmentPoint(), AcGePoint3d(5, 6, 0));
  EXPECT_DOUBLE_EQ(text->height(), 2.5);
  EXPECT_NEAR(text->rotation(), kPi / 6, 1e-12);
  EXPECT_EQ(text->horizontalMode(), AcDb::kTextCenter);
  EXPECT_EQ(text->verticalMode(), AcDb::kTextVertMid);

  auto* heavy = as<AcDb2dPolyline>(entities[1]);
  ASSERT_NE(heavy, nullptr);
  EXPECT_FALSE(entities[1]->isKindOf(AcDbPolyline::desc()));
  // Group 70 is 3 here, which is 1 (closed) plus 2 (curve fit). The 2 keeps the polyline heavy,
  // and the 1 must still be read from the same number.
  EXPECT_TRUE(heavy->closed);
  ASSERT_EQ(heavy->vertices.size(), 3u);
  EXPECT_DOUBLE_EQ(heavy->vertices[0].bulge, 0.5);

  auto* spatial = as<AcDb3dPolyline>(entities[2]);
  ASSERT_NE(spatial, nullptr);
  ASSERT_EQ(spatial->vertices.size(), 2u);
  // Vertices of a 3D polyline keep a z of their own, here 1 and 2, where a 2D polyline has one
  // elevation for all.
  EXPECT_EQ(spatial->vertices[1], AcGePoint3d(1, 1, 2));

  auto* insert = as<AcDbBlockReference>(entities[3]);
  ASSERT_NE(insert, nullptr);
  // The name is kept as the INSERT gives it. The tags above define no block MARK, so the reference
  // has to be readable without its definition.
  EXPECT_EQ(insert->blockName, "MARK");
  EXPECT_EQ(insert->position(), AcGePoint3d(3, 4, 0));

  auto* other = as<AcDbGenericEntity>(entities[4]);
  ASSERT_NE(other, nullptr);
  // A kind without a class of its own still arrives as an entity and keeps its DXF name, so that
  // callers can tell what it was.
  EXPECT_EQ(other->typeName, "MTEXT");
}

// Where an entity goes is decided by its place in the file and by group 67: the circle inside
// BLOCK MARK belongs to that block, the LINE with 67 = 1 to paper space, and only the plain LINE
// to model space. The file uses the old name $MODEL_SPACE for its model space block.
TEST(DxfRead, PaperSpaceAndBlockContentsAreNotModelSpace) {
  const std::string bytes = dxftest::dxfText({
      {0, "SECTION"}, {2, "BLOCKS"},  {0, "BLOCK"},        {8, "0"},
      {2, "MARK"},    {70, "0"},      {10, "0"},           {20, "0"},
      {30, "0"},      {3, "MARK"},    {0, "CIRCLE"},       {10, "0"},
      {20, "0"},      {30, "0"},      {40, "1"},           {0, "ENDBLK"},
      {0, "BLOCK"},   {8, "0"},       {2, "$MODEL_SPACE"}, {70, "0"},
      {10, "0"},      {20, "0"},      {30, "0"},           {0, "ENDBLK"},
      {0, "ENDSEC"},  {0, "SECTION"}, {2, "ENTITIES"},     {0, "LINE"},
      {10, "0"},      {20, "0"},      {11, "1"},           {21, "1"},
      {0, "LINE"},    {67, "1"},      {10, "0"},           {20, "0"},
      {11, "2"},      {21, "2"},      {0, "ENDSEC"},       {0, "EOF"},
  });
  Loaded l = load(bytes);
  ASSERT_NE(l.drawing, nullptr) << l.diagnostics.error;
  HostAccess access;
  ASSERT_EQ(modelSpace(*l.database).size(), 1u);
  auto* blocks = object<AcDbBlockTable>(l.database->blockTableId());
  AcDbObjectId mark, paper;
  ASSERT_EQ(blocks->getAt("MARK", mark), Acad::eOk);
  // The file defines no paper space block, yet the record must be there and hold the line marked
  // with 67.
  ASSERT_EQ(blocks->getAt(ACDB_PAPER_SPACE, paper), Acad::eOk);
  EXPECT_EQ(entitiesOf(mark).size(), 1u);
  EXPECT_EQ(entitiesOf(paper).size(), 1u);
}

// Here group 330 names the owning block record by handle: 1F is model space and 1B paper space.
// The first line carries both, the 1B inside its reactor group. Taking the first 330 found would
// move that line to paper space and leave model space empty.
TEST(DxfRead, OwnersDecideTheSpaceInR2000Files) {
  const std::string bytes = dxftest::dxfText({
      {0, "SECTION"},
      {2, "HEADER"},
      {9, "$ACADVER"},
      {1, "AC1015"},
      {9, "$HANDSEED"},
      {5, "30"},
      {0, "ENDSEC"},
      {0, "SECTION"},
      {2, "TABLES"},
      {0, "TABLE"},
      {2, "BLOCK_RECORD"},
      {5, "1"},
      {330, "0"},
      {100, "AcDbSymbolTable"},
      {70, "2"},
      {0, "BLOCK_RECORD"},
      {5, "1F"},
      {330, "1"},
      {100, "AcDbSymbolTableRecord"},
      {100, "AcDbBlockTableRecord"},
      {2, "*Model_Space"},
      {0, "BLOCK_RECORD"},
      {5, "1B"},
      {330, "1"},
      {100, "AcDbSymbolTableRecord"},
      {100, "AcDbBlockTableRecord"},
      {2, "*Paper_Space"},
      {0, "ENDTAB"},
      {0, "ENDSEC"},
      {0, "SECTION"},
      {2, "ENTITIES"},
      // Owner first: a reactor's 330 inside a 102 group is not the owner.
      {0, "LINE"},
      {5, "20"},
      {102, "{ACAD_REACTORS"},
      {330, "1B"},
      {102, "}"},
      {330, "1F"},
      {100, "AcDbEntity"},
      {8, "0"},
      {100, "AcDbLine"},
      {10, "0"},
      {20, "0"},
      {30, "0"},
      {11, "1"},
      {21, "1"},
      {31, "0"},
      {0, "LINE"},
      {5, "21"},
      {330, "1B"},
      {100, "AcDbEntity"},
      {67, "1"},
      {8, "0"},
      {100, "AcDbLine"},
      {10, "0"},
      {20, "0"},
      {30, "0"},
      {11, "1"},
      {21, "1"},
      {31, "0"},
      {0, "ENDSEC"},
      {0, "EOF"},
  });
  Loaded l = load(bytes);
  ASSERT_NE(l.drawing, nullptr) << l.diagnostics.error;
  HostAccess access;
  const auto entities = modelSpace(*l.database);
  ASSERT_EQ(entities.size(), 1u);
  // The entity keeps the handle of the file, read as hexadecimal: "20" is 32. The same holds for
  // the model space record, which takes over 1F from the BLOCK_RECORD table instead of getting a
  // new handle.
  EXPECT_EQ(entities[0]->objectHandle().value(), 0x20u);
  EXPECT_EQ(l.database->modelSpaceId().handle().value(), 0x1Fu);
  EXPECT_EQ(l.drawing->modelSpaceRecordHandle, "1F");
  // New objects get handles above every handle of the file.
  EXPECT_GE(l.database->nextHandle(), 0x30u);
}

// A layer name and a text in each encoding the reader meets.
struct EncodingCase {
  const char* name;
  const char* version;
  const char* codePage;  // nullptr: no $DWGCODEPAGE
  std::string layerInFile;
  std::string textInFile;
  std::string layerUtf8;  // what the database holds, shown as UTF-8
  std::string textUtf8;
};

TEST(DxfRead, StringsBecomeCodePage932WhateverTheFileEncoding) {
  // AC1021 and later are read as UTF-8 whatever the code page says, which is why the "utf8" row
  // has ANSI_1252 and Japanese text. Older files are decoded by their code page. A character that
  // code page 932 lacks becomes an escape: byte E9 is U+00E9 in ANSI_1252 and ends as \U+00E9.
  // Both Hangul rows are the same character, U+AE38, reached from two encodings. In the "carets"
  // row "^ " stands for a caret and "^J" for a line feed.
  const EncodingCase cases[] = {
      {"cp932", "AC1015", "ANSI_932", "\x93\xb9\x98\x48", "\x91\xaa\x93\x5f\x95\x5c", "道路",
       "測点表"},
      {"dos932", "AC1012", "dos932", "\x93\xb9\x98\x48", "No.1", "道路", "No.1"},
      {"utf8", "AC1032", "ANSI_1252", "道路", "測点 é", "道路", "測点 \\U+00E9"},
      {"escapes", "AC1018", "ANSI_1252", "\\U+9053\\U+8DEF", "caf\xe9", "道路", "caf\\U+00E9"},
      // Hangul has no code page 932 form (Cyrillic has).
      {"hangul in UTF-8", "AC1021", "ANSI_949", "\xea\xb8\xb8", "", "\\U+AE38", ""},
      {"hangul in cp949", "AC1015", "ANSI_949", "\xb1\xe6", "", "\\U+AE38", ""},
      {"lower-case escape", "AC1032", "ANSI_1252", "\\u+9053", "x", "道", "x"},
      {"carets", "AC1009", nullptr, "A^ B", "line^Jbreak", "A^B", "line\nbreak"},
      {"cp1251", "AC1015", "ANSI_1251", "\xc4\xee\xf0\xee\xe3\xe0", "", "Дорога", ""},
  };
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The header is put together first, because version and code page settle how the strings after
    // it are decoded.
    std::vector<PlainTag> tags = {{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, c.version}};
    if (c.codePage != nullptr) {
      tags.push_back({9, "$DWGCODEPAGE"});
      tags.push_back({3, c.codePage});
    }
    // The layer name stands twice in the file, in the LAYER table and in group 8 of the TEXT. Both
    // must be converted alike, or the text would name a layer that the table does not have.
    const std::vector<PlainTag> rest = {
        {0, "ENDSEC"},     {0, "SECTION"},     {2, "TABLES"},      {0, "TABLE"},   {2, "LAYER"},
        {70, "1"},         {0, "LAYER"},       {2, c.layerInFile}, {70, "0"},      {62, "-5"},
        {6, "CONTINUOUS"}, {0, "ENDTAB"},      {0, "ENDSEC"},      {0, "SECTION"}, {2, "ENTITIES"},
        {0, "TEXT"},       {8, c.layerInFile}, {10, "0"},          {20, "0"},      {40, "1"},
        {1, c.textInFile}, {0, "ENDSEC"},      {0, "EOF"}};
    tags.insert(tags.end(), rest.begin(), rest.end());
    Loaded l = load(dxftest::dxfText(tags));
    ASSERT_NE(l.drawing, nullptr) << l.diagnostics.error;
    HostAccess access;
    auto* table = object<AcDbLayerTable>(l.database->layerTableId());
    AcDbObjectId layerId;
    ASSERT_EQ(table->getAt(dxftest::cp932(c.layerUtf8).c_str(), layerId), Acad::eOk);
    auto* layer = object<AcDbLayerTableRecord>(layerId);
    // A negative colour number in group 62 means the layer is off: -5 is colour 5, switched off.
    EXPECT_TRUE(layer->isOff());
    EXPECT_EQ(layer->colorIndex(), 5);
    auto* text = as<AcDbText>(modelSpace(*l.database).at(0));
    EXPECT_EQ(text->layer(), dxftest::cp932(c.layerUtf8));
    EXPECT_EQ(text->textString(), dxftest::cp932(c.textUtf8));
  }
}

TEST(DxfRead, UnknownCodePageIsAWarningNotAFailure) {
  Loaded l = load(dxftest::dxfText({{0, "SECTION"},
                                    {2, "HEADER"},
                                    {9, "$ACADVER"},
                                    {1, "AC1015"},
                                    {9, "$DWGCODEPAGE"},
                                    {3, "ANSI_4711"},
                                    {0, "ENDSEC"},
                                    {0, "EOF"}}),
                  "odd.dxf");
  ASSERT_NE(l.drawing, nullptr) << l.diagnostics.error;
  ASSERT_EQ(l.diagnostics.warnings.size(), 1u);
  // rfind(text, 0) == 0 means "starts with". What follows the expected beginning is left open, so
  // wording added at the end does not break the test.
  EXPECT_EQ(l.diagnostics.warnings[0].rfind("odd.dxf:12: unknown code page 'ANSI_4711'", 0), 0u)
      << l.diagnostics.warnings[0];
  // No converter name is set when the code page is not known.
  EXPECT_EQ(l.drawing->iconvName, nullptr);
}

// Input that cannot be read as a whole gives no drawing and a single error in the form file:line:
// reason.
TEST(DxfRead, BadInputGetsOneLineNamingFileAndLine) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  const std::string line = "  0\nLINE\n 10\n0\n 20\n0\n 11\n1\n 21\n1\n";
  // The line named is the one that helps to find the mistake: for an unclosed section or table it
  // is where that begins (1 and 5), not the end of the file where it is noticed. The binary and
  // DWG rows give std::string an explicit length, since their bytes contain zeros at which a plain
  // literal would end.
  const Case cases[] = {
      {"not a drawing", "\x89PNG\r\n\x1a\n",
       "bad.dxf:1: not a DXF file: group code is not a number"},
      {"text", "Hello, world\n",
       "bad.dxf:1: not a DXF file: group code is not a number: 'Hello, world'"},
      {"empty", "", "bad.dxf:1: not a DXF file: the file is empty"},
      {"binary", std::string("AutoCAD Binary DXF\r\n\x1a\0", 22) + "rest",
       "bad.dxf:1: binary DXF is not supported"},
      {"dwg", std::string("AC1015\0\0\0\0", 10), "bad.dxf:1: this is a DWG file, not a DXF file"},
      {"code not a number", "  0\nSECTION\n  2\nENTITIES\n x1\nLINE\n",
       "bad.dxf:5: group code is not a number: ' x1'"},
      {"value missing", "  0\nSECTION\n  2\nENTITIES\n  0\n",
       "bad.dxf:5: the file ends after group code 0 without its value"},
      {"section not closed", "  0\nSECTION\n  2\nENTITIES\n" + line,
       "bad.dxf:1: section ENTITIES has no ENDSEC"},
      {"table not closed",
       "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n  0\nENDSEC\n  0\nEOF\n",
       "bad.dxf:5: table LAYER has no ENDTAB"},
      {"stray tag", "  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  8\nlayer\n",
       "bad.dxf:7: expected '0 SECTION' or '0 EOF'"},
      {"no name", "  0\nSECTION\n 70\n1\n", "bad.dxf:3: SECTION without a name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded l = load(c.bytes, "bad.dxf");
    EXPECT_EQ(l.drawing, nullptr);
    EXPECT_EQ(l.diagnostics.error.rfind(c.error, 0), 0u) << l.diagnostics.error;
    // The message may quote bytes of the input, so a line break from there must not split it in
    // two.
    EXPECT_EQ(l.diagnostics.error.find('\n'), std::string::npos);
  }
}

// A single unusable entity is dropped, in contrast to the errors above that reject the whole file.
// Each file holds the bad entity followed by a good circle, which shows that reading goes on
// behind it.
TEST(DxfRead, UnusableEntitiesAreLeftOutWithAWarningAndTheRestLoads) {
  struct Case {
    const char* name;
    std::vector<PlainTag> entity;
    std::string warning;
  };
  const Case cases[] = {
      {"decimal comma",
       {{0, "LINE"}, {10, "0,5"}, {20, "0"}, {11, "1"}, {21, "1"}},
       "w.dxf:8: LINE left out: group 10 value '0,5' is not a number"},
      {"no end point",
       {{0, "LINE"}, {10, "0"}, {20, "0"}},
       "w.dxf:5: LINE left out: it has no group 11"},
      {"no radius",
       {{0, "CIRCLE"}, {10, "0"}, {20, "0"}},
       "w.dxf:5: CIRCLE left out: it has no group 40"},
      {"vertex without y",
       {{0, "LWPOLYLINE"}, {10, "0"}, {10, "1"}, {20, "1"}},
       "w.dxf:5: LWPOLYLINE left out: it has no group 20"},
      {"bad bulge",
       {{0, "LWPOLYLINE"}, {10, "0"}, {20, "0"}, {42, "x"}},
       "w.dxf:12: LWPOLYLINE left out: group 42 value 'x' is not a number"},
      {"bad angle",
       {{0, "ARC"}, {10, "0"}, {20, "0"}, {40, "1"}, {50, "east"}, {51, "0"}},
       "w.dxf:14: ARC left out: group 50 value 'east' is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PlainTag> tags = c.entity;
    const std::vector<PlainTag> good = {{0, "CIRCLE"}, {10, "5"}, {20, "5"}, {40, "1"}};
    tags.insert(tags.end(), good.begin(), good.end());
    const std::string bytes = dxftest::entitiesOnly(tags);
    Loaded l = load(bytes, "w.dxf");
    ASSERT_NE(l.drawing, nullptr) << l.diagnostics.error;
    ASSERT_EQ(l.diagnostics.warnings.size(), 1u);
    EXPECT_EQ(l.diagnostics.warnings[0].rfind(c.warning, 0), 0u) << l.diagnostics.warnings[0];
    HostAccess access;
    // Exactly one entity: the bad one must not be there half filled in.
    ASSERT_EQ(modelSpace(*l.database).size(), 1u);
    EXPECT_NE(as<AcDbCircle>(modelSpace(*l.database)[0]), nullptr);
    // Nothing is lost: the skipped entity's bytes are written back.
    EXPECT_EQ(host::dxf::writeDxf(*l.drawing, *l.database), bytes);
  }
}

TEST(DxfRead, FileDetailsTolerated) {
  // CRLF, a byte order mark, 999 comments, codes without padding, no final
  // line end, no EOF: all load, and all save back unchanged.
  struct Case {
    const char* name;
    std::string bytes;
    // How many warnings the file may cause. Only a missing EOF is worth one; the other variations
    // are accepted silently.
    std::size_t warnings;
  };
  const Case cases[] = {
      {"crlf",
       dxftest::dxfText({{0, "SECTION"},
                         {2, "ENTITIES"},
                         {0, "POINT"},
                         {10, "1"},
                         {20, "2"},
                         {0, "ENDSEC"},
                         {0, "EOF"}},
                        "\r\n"),
       0},
      {"bom", "\xEF\xBB\xBF" + dxftest::entitiesOnly({{0, "POINT"}, {10, "1"}, {20, "2"}}), 0},
      {"comments",
       "999\nmade by hand\n0\nSECTION\n2\nENTITIES\n999\nin a section\n0\nENDSEC\n0\nEOF\n", 0},
      {"no final line end", "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF", 0},
      {"no EOF", "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n", 1},
      {"after EOF", "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\ntrailing bytes\x1a", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded l = load(c.bytes);
    ASSERT_NE(l.drawing, nullptr) << l.diagnostics.error;
    EXPECT_EQ(l.diagnostics.warnings.size(), c.warnings);
    // Compared byte for byte, so line ends, byte order mark, comments and whatever follows EOF
    // have to survive a read and a write without edits.
    EXPECT_EQ(host::dxf::writeDxf(*l.drawing, *l.database), c.bytes);
  }
}

// Handles used twice are named as written, at the line of the second use's
// value, the first ten one by one and then the count; a handle that is not
// hexadecimal is named too. The reader finds those lines and values again
// from where it noted each handle, so the lines are checked here by
// construction: with CR LF and a byte order mark, on one thread and cut
// into many runs.
TEST(DxfRead, HandlesUsedTwiceAreNamedAtTheirLine) {
  for (const std::string lineEnd : {"\n", "\r\n"}) {
    // Both thread counts must give the same warnings in the same order, however the file is
    // divided.
    for (const unsigned threads : {1u, 3u}) {
      SCOPED_TRACE((lineEnd == "\n" ? "LF, " : "CR LF, ") + std::to_string(threads) + " threads");
      std::string bytes = "\xEF\xBB\xBF";
      std::size_t line = 0;  // lines written so far
      std::vector<std::string> want;
      // Appends one tag and keeps `line` in step: a tag is two lines, the code padded to three
      // columns and the value. The expected line numbers are computed from this counter, so all
      // but the byte order mark has to be written through it.
      const auto tag = [&](int code, const std::string& value) {
        bytes += (code < 10    ? "  "
                  : code < 100 ? " "
                               : "") +
                 std::to_string(code) + lineEnd + value + lineEnd;
        line += 2;
      };
      tag(0, "SECTION");
      tag(2, "HEADER");
      tag(9, "$ACADVER");
      tag(1, "AC1015");
      tag(0, "ENDSEC");
      tag(0, "SECTION");
      tag(2, "TABLES");
      tag(0, "TABLE");
      tag(2, "LAYER");
      tag(5, "2");
      tag(70, "1");
      tag(0, "LAYER");
      tag(5, "10");
      tag(2, "0");
      tag(70, "0");
      tag(62, "7");
      tag(6, "CONTINUOUS");
      tag(0, "ENDTAB");
      tag(0, "ENDSEC");
      tag(0, "SECTION");
      tag(2, "ENTITIES");
      int duplicates = 0;
      // Of the 48 circles, i = 1, 5, ... 45 reuse the layer's handle 10, which makes 12
      // duplicates: ten are named and two only counted. The other handles run from 100 to 12f and
      // cannot meet the handles 2 and 10 of the table.
      for (int i = 0; i < 48; ++i) {
        // Handles 100 + i, with every fourth entity taking the layer's
        // handle again, written in lower case or with leading zeros.
        std::string handle;
        if (i % 4 == 1) {
          handle = i % 8 == 1 ? " 010" : "10 ";
          ++duplicates;
          if (duplicates <= 10) {
            // `line` counts what is written before this entity. Its "0 CIRCLE" takes two lines and
            // the code 5 a third, so the handle itself is on line + 4. For i = 1 there are 42
            // lines of header and tables and 14 of the first circle, which gives 56 + 4 = 60. The
            // spaces around the handle are not part of the message, but the leading zero is.
            want.push_back("h.dxf:" + std::to_string(line + 2 + 2) + ": handle " +
                           std::string(i % 8 == 1 ? "010" : "10") + " is used twice");
          }
        } else if (i == 6) {
          handle = "ZZ";
          // Queued in file order with the duplicates: i = 6 comes after the second of them, so the
          // warning belongs between the second and the third.
          want.push_back("h.dxf:" + std::to_string(line + 2 + 2) +
                         ": handle 'ZZ' is not a hexadecimal number");
        } else {
          char hex[16];
          std::snprintf(hex, sizeof hex, "%x", 0x100 + i);
          handle = hex;
        }
        tag(0, "CIRCLE");
        tag(5, handle);
        tag(8, "0");
        tag(10, std::to_string(i));
        tag(20, "0");
        tag(40, "1");
        // A comment tag in every entity takes two lines without being data. A line count that
        // skipped comments would drift further with each circle.
        tag(999, "a comment");
      }
      tag(0, "ENDSEC");
      tag(0, "EOF");
      want.push_back("h.dxf:1: " + std::to_string(duplicates) + " handles are used twice in all");

      Loaded l;
      host::dxf::ReadOptions options;
      options.threads = threads;
      // With no minimum size even this small file is cut into runs, so the parallel path is really
      // taken with three threads. load() passes no options, which is why readDxf is called
      // directly here.
      options.parallelMinimum = 0;
      l.drawing = host::dxf::readDxf(bytes, "h.dxf", *l.database, l.diagnostics, options);
      ASSERT_NE(l.drawing, nullptr) << l.diagnostics.error;
      std::vector<std::string> got;
      for (const std::string& w : l.diagnostics.warnings) {
        // Only warnings about handles are compared; others that the file may cause are left aside.
        if (w.find("handle") != std::string::npos) got.push_back(w);
      }
      EXPECT_EQ(got, want);
      // Repeated and malformed handles are reported but not repaired: they are written back as
      // they stood, spaces and leading zeros included.
      EXPECT_EQ(host::dxf::writeDxf(*l.drawing, *l.database), bytes);
    }
  }
}

}  // namespace

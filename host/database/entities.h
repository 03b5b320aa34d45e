// The entity classes of the drawing: line, arc, circle, lightweight
// polyline, single-line text, heavy 2D/3D polyline, spline, block reference, and a
// generic entity for every other kind. Geometry is plan geometry in world
// coordinates (the loader has already mirrored entities drawn with a
// downward normal). Getters need the entity open for read, setters open for
// write, unless the entity is not yet in a database.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/database/database.h"

class AcDbEntity : public AcDbObject {
 public:
  ACRX_DECLARE_MEMBERS(AcDbEntity)
  AcDbEntity();  // on layer "0"
  // The layer name, code page 932 bytes; valid while the entity lives.
  const char* layer() const;
  Acad::ErrorStatus setLayer(const char* name, bool doSubents = false);
  int colorIndex() const;  // 256 = by layer
  void setColorIndex(int index);

  // Host use: distance from (x, y) to the entity's curve in plan, or none
  // when it has no pickable geometry.
  virtual std::optional<double> pickDistance(double x, double y) const;

  // Host use: sets the layer to a name that internedLayerName returned,
  // without copying it or asking the layer table.
  void setInternedLayer(const char* interned) { layer_ = interned; }

 private:
  // The colour first, so that it fills the object's tail; the layer is a
  // name kept once for the process (internedLayerName), not a string per
  // entity: a large drawing has hundreds of thousands of entities on a
  // handful of layers.
  int color_ = 256;
  const char* layer_;
};

// The one copy, kept for the rest of the process, of a layer name (code
// page 932 bytes): the same pointer for the same bytes. Safe on any thread.
const char* internedLayerName(std::string_view name);

class AcDbCurve : public AcDbEntity {
 public:
  ACRX_DECLARE_MEMBERS(AcDbCurve)
  // The curve's two ends in world coordinates; eNotApplicable for one with
  // no vertices (or a circle, which has none).
  virtual Acad::ErrorStatus getStartPoint(AcGePoint3d& point) const;
  virtual Acad::ErrorStatus getEndPoint(AcGePoint3d& point) const;
};

class AcDbLine : public AcDbCurve {
 public:
  ACRX_DECLARE_MEMBERS(AcDbLine)
  AcDbLine() = default;
  AcDbLine(const AcGePoint3d& start, const AcGePoint3d& end) : start_(start), end_(end) {}
  AcGePoint3d startPoint() const;
  AcGePoint3d endPoint() const;
  Acad::ErrorStatus setStartPoint(const AcGePoint3d& point);
  Acad::ErrorStatus setEndPoint(const AcGePoint3d& point);
  Acad::ErrorStatus getStartPoint(AcGePoint3d& point) const override;
  Acad::ErrorStatus getEndPoint(AcGePoint3d& point) const override;
  std::optional<double> pickDistance(double x, double y) const override;

 private:
  AcGePoint3d start_;
  AcGePoint3d end_;
};

class AcDbCircle : public AcDbCurve {
 public:
  ACRX_DECLARE_MEMBERS(AcDbCircle)
  AcDbCircle() = default;
  AcDbCircle(const AcGePoint3d& center, double radius) : center_(center), radius_(radius) {}
  AcGePoint3d center() const;
  double radius() const;
  Acad::ErrorStatus setCenter(const AcGePoint3d& center);
  Acad::ErrorStatus setRadius(double radius);
  std::optional<double> pickDistance(double x, double y) const override;

 private:
  AcGePoint3d center_;
  double radius_ = 0.0;
};

// An arc that runs counter-clockwise from startAngle to endAngle (radians).
class AcDbArc : public AcDbCurve {
 public:
  ACRX_DECLARE_MEMBERS(AcDbArc)
  AcDbArc() = default;
  AcDbArc(const AcGePoint3d& center, double radius, double startAngle, double endAngle)
      : center_(center), radius_(radius), startAngle_(startAngle), endAngle_(endAngle) {}
  AcGePoint3d center() const;
  double radius() const;
  double startAngle() const;
  double endAngle() const;
  Acad::ErrorStatus setCenter(const AcGePoint3d& center);
  Acad::ErrorStatus setRadius(double radius);
  Acad::ErrorStatus setStartAngle(double angle);
  Acad::ErrorStatus setEndAngle(double angle);
  Acad::ErrorStatus getStartPoint(AcGePoint3d& point) const override;
  Acad::ErrorStatus getEndPoint(AcGePoint3d& point) const override;
  std::optional<double> pickDistance(double x, double y) const override;

 private:
  AcGePoint3d center_;
  double radius_ = 0.0;
  double startAngle_ = 0.0;
  double endAngle_ = 0.0;
};

// A lightweight polyline: plan vertices with bulges, open or closed. Segment
// i runs from vertex i to vertex i + 1; on a closed polyline the last one
// runs from the last vertex back to vertex 0. The bulge of vertex i shapes
// segment i: tan(sweep / 4), positive counter-clockwise; its widths are the
// widths at the segment's two ends. The loader also presents a plain 2D
// POLYLINE of an old drawing (no fit or spline vertices, lying in plan) as
// one of these, as the host does when it opens such a drawing.
class AcDbPolyline : public AcDbCurve {
 public:
  ACRX_DECLARE_MEMBERS(AcDbPolyline)
  enum SegType { kLine = 0, kArc = 1, kCoincident = 2, kPoint = 3, kEmpty = 4 };

  AcDbPolyline() = default;
  unsigned int numVerts() const;
  bool isClosed() const;
  void setClosed(bool closed);
  double elevation() const;
  void setElevation(double elevation);
  // A negative width is taken as 0.
  Acad::ErrorStatus addVertexAt(unsigned int index, const AcGePoint2d& point, double bulge = 0.0,
                                double startWidth = -1.0, double endWidth = -1.0);
  // Host use: room for this many vertices in all, so that a loader adding
  // them one by one allocates once.
  void reserveVertices(unsigned int count);
  Acad::ErrorStatus getPointAt(unsigned int index, AcGePoint2d& point) const;
  Acad::ErrorStatus getBulgeAt(unsigned int index, double& bulge) const;
  Acad::ErrorStatus getWidthsAt(unsigned int index, double& startWidth, double& endWidth) const;
  Acad::ErrorStatus setWidthsAt(unsigned int index, double startWidth, double endWidth);
  // eOk with the width when every vertex has the same start and end width;
  // eNotApplicable otherwise (and with no vertices).
  Acad::ErrorStatus getConstantWidth(double& width) const;

  // kLine or kArc for a segment with two distinct ends; kCoincident when its
  // ends coincide; kPoint at the last vertex of an open polyline (no segment
  // starts there) and on a one-vertex polyline; kEmpty with no vertices or an
  // index out of range.
  SegType segType(unsigned int index) const;
  Acad::ErrorStatus getLineSegAt(unsigned int index, AcGeLineSeg2d& segment) const;
  Acad::ErrorStatus getArcSegAt(unsigned int index, AcGeCircArc2d& arc) const;
  Acad::ErrorStatus getStartPoint(AcGePoint3d& point) const override;
  Acad::ErrorStatus getEndPoint(AcGePoint3d& point) const override;
  std::optional<double> pickDistance(double x, double y) const override;

 private:
  struct Vertex {
    AcGePoint2d point;
    double bulge;
  };
  struct Widths {
    double start;
    double end;
  };
  bool segmentEnds(unsigned int index, AcGePoint2d& start, AcGePoint2d& end, double& bulge) const;
  std::vector<Vertex> vertices_;
  // One per vertex once any width is not zero; empty while all are (most
  // polylines of a plan have no width).
  std::vector<Widths> widths_;
  bool closed_ = false;
  double elevation_ = 0.0;
};

namespace AcDb {
enum TextHorzMode {
  kTextLeft = 0,
  kTextCenter = 1,
  kTextRight = 2,
  kTextAlign = 3,
  kTextMid = 4,
  kTextFit = 5
};
enum TextVertMode { kTextBase = 0, kTextBottom = 1, kTextVertMid = 2, kTextTop = 3 };
}  // namespace AcDb

// A single-line text. Its string is code page 932 bytes.
class AcDbText : public AcDbEntity {
 public:
  ACRX_DECLARE_MEMBERS(AcDbText)
  AcDbText() = default;
  AcGePoint3d position() const;
  AcGePoint3d alignmentPoint() const;
  double height() const;
  double rotation() const;  // radians
  const char* textString() const;
  AcDb::TextHorzMode horizontalMode() const;
  AcDb::TextVertMode verticalMode() const;
  Acad::ErrorStatus setPosition(const AcGePoint3d& point);
  Acad::ErrorStatus setAlignmentPoint(const AcGePoint3d& point);
  Acad::ErrorStatus setHeight(double height);
  Acad::ErrorStatus setRotation(double rotation);
  Acad::ErrorStatus setTextString(const char* text);
  Acad::ErrorStatus setHorizontalMode(AcDb::TextHorzMode mode);
  Acad::ErrorStatus setVerticalMode(AcDb::TextVertMode mode);
  std::optional<double> pickDistance(double x, double y) const override;

  // Host bookkeeping. Where a text read from a file lies in its bytes (the
  // record's first byte and the byte after its last tag; 0, 0 for one the
  // session added), so that a save writes a changed text in its place and
  // cuts a deleted one out.
  std::size_t loadedFrom = 0, loadedTo = 0;
  // How many changes a command made to the string, the points and the
  // rotation of a text in the database (undo and redo set it back with the
  // values): a loaded text with none is saved as it was read.
  int changes() const { return changes_; }
  void setChanges(int changes) { changes_ = changes; }

 private:
  // Before a command changes the text: tells the undo log, counts it.
  void noteChange();
  int changes_ = 0;
  AcGePoint3d position_;
  AcGePoint3d alignment_;
  double height_ = 0.0;
  double rotation_ = 0.0;
  std::string text_;
  AcDb::TextHorzMode horizontal_ = AcDb::kTextLeft;
  AcDb::TextVertMode vertical_ = AcDb::kTextBase;
};

namespace AcDb {
enum Poly2dType {
  k2dSimplePoly = 0,
  k2dFitCurvePoly = 1,
  k2dQuadSplinePoly = 2,
  k2dCubicSplinePoly = 3
};
}  // namespace AcDb

// A heavy polyline (2D or 3D) kept for picking and drawing; its vertices are
// in plan with the bulges of a 2D one. Not a lightweight polyline: the
// loader makes a 2D one only of a POLYLINE that is fitted or splined, or
// does not lie in plan (a plain one in plan is an AcDbPolyline).
class AcDb2dPolyline : public AcDbCurve {
 public:
  ACRX_DECLARE_MEMBERS(AcDb2dPolyline)
  struct Vertex {
    AcGePoint2d point;
    double bulge;
  };
  AcDb::Poly2dType polyType() const;
  std::vector<Vertex> vertices;                 // host use
  bool closed = false;                          // host use
  AcDb::Poly2dType type = AcDb::k2dSimplePoly;  // host use
  Acad::ErrorStatus getStartPoint(AcGePoint3d& point) const override;
  Acad::ErrorStatus getEndPoint(AcGePoint3d& point) const override;
  std::optional<double> pickDistance(double x, double y) const override;
};

class AcDb3dPolyline : public AcDbCurve {
 public:
  ACRX_DECLARE_MEMBERS(AcDb3dPolyline)
  std::vector<AcGePoint3d> vertices;  // host use
  bool closed = false;                // host use
  Acad::ErrorStatus getStartPoint(AcGePoint3d& point) const override;
  Acad::ErrorStatus getEndPoint(AcGePoint3d& point) const override;
  std::optional<double> pickDistance(double x, double y) const override;
};

// A block reference (INSERT): the block's contents placed by
// blockTransform(): moved from the block's origin to position(), scaled
// (a negative factor mirrors), rotated by rotation() about the normal, and
// set in the object coordinate system of normal(). Picked by its contents.
// A spline, kept for picking, drawing and its ends: the plan path along its
// fit points, else its control points (both end where the curve ends).
class AcDbSpline : public AcDbCurve {
 public:
  ACRX_DECLARE_MEMBERS(AcDbSpline)
  std::vector<AcGePoint2d> path;  // host use
  Acad::ErrorStatus getStartPoint(AcGePoint3d& point) const override;
  Acad::ErrorStatus getEndPoint(AcGePoint3d& point) const override;
  std::optional<double> pickDistance(double x, double y) const override;
};

class AcDbBlockReference : public AcDbEntity {
 public:
  ACRX_DECLARE_MEMBERS(AcDbBlockReference)
  AcGePoint3d position() const;  // world coordinates
  Acad::ErrorStatus setPosition(const AcGePoint3d& point);
  AcGeScale3d scaleFactors() const;
  Acad::ErrorStatus setScaleFactors(const AcGeScale3d& scale);
  double rotation() const;  // radians, in the object coordinate system
  Acad::ErrorStatus setRotation(double rotation);
  AcGeVector3d normal() const;
  Acad::ErrorStatus setNormal(const AcGeVector3d& normal);
  // The block table record named by the reference; null when the drawing
  // has no such block.
  AcDbObjectId blockTableRecord() const;
  // Block coordinates to world coordinates.
  AcGeMatrix3d blockTransform() const;
  std::string blockName;  // host use, code page 932
  std::optional<double> pickDistance(double x, double y) const override;

 private:
  AcGePoint3d position_;
  AcGeScale3d scale_;
  double rotation_ = 0.0;
  AcGeVector3d normal_{0, 0, 1};
};

// Any other entity of a file (MTEXT, DIMENSION, HATCH, ELLIPSE, ...): kept to be
// written back unchanged, pickable where the loader gave it plan geometry.
class AcDbGenericEntity : public AcDbEntity {
 public:
  static AcRxClass* desc();
  // A class of its own per type name (its dxfName()), derived from desc().
  AcRxClass* isA() const override;
  std::string typeName;  // host use: the DXF entity name; set before isA()
  std::vector<std::vector<AcGePoint2d>> planPaths;  // host use: polylines for picking
  std::optional<double> pickDistance(double x, double y) const override;

 private:
  mutable std::atomic<const AcRxClass*> class_{nullptr};
};

// Host use: the Model Space entity whose curve passes nearest (x, y) within
// radius, erased ones skipped; among equally near ones the last drawn (on
// top) wins. Null when nothing is that near.
AcDbObjectId pickNearestEntity(AcDbDatabase& database, double x, double y, double radius);

#include <gtest/gtest.h>

#include <cmath>

#include "host/database/entities.h"

namespace {

class Picking : public ::testing::Test {
 protected:
  AcDbObjectId add(AcDbEntity* entity) {
    HostAccess access;
    return db.addLoadedEntity(db.modelSpaceId(), std::unique_ptr<AcDbEntity>(entity), AcDbHandle());
  }
  AcDbDatabase db;
};

TEST_F(Picking, NearestCurveWithinTheRadiusWins) {
  const AcDbObjectId line = add(new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(100, 0, 0)));
  const AcDbObjectId circle = add(new AcDbCircle(AcGePoint3d(50, 20, 0), 5));
  const AcDbObjectId arc = add(new AcDbArc(AcGePoint3d(0, 100, 0), 10, 0, M_PI / 2));
  auto* polyline = new AcDbPolyline();
  polyline->addVertexAt(0, AcGePoint2d(200, 0), 1.0);
  polyline->addVertexAt(1, AcGePoint2d(210, 0));
  const AcDbObjectId pline = add(polyline);
  auto* text = new AcDbText();
  text->setPosition(AcGePoint3d(0, -50, 0));
  text->setHeight(10);
  text->setTextString("No.1");
  const AcDbObjectId label = add(text);

  struct Case {
    double x, y, radius;
    AcDbObjectId expected;
  };
  const Case cases[] = {
      {50, 1, 2, line},                   // 1 from the line, 14 from the circle
      {50, 14, 2, circle},                // on the circle's bottom
      {50, 10, 2, AcDbObjectId()},        // between them, beyond the radius of both
      {7.07, 107.07, 0.1, arc},           // on the arc at 45 degrees
      {-7.07, 92.93, 1, AcDbObjectId()},  // on the arc's circle but off the arc
      {205, -5, 0.01, pline},             // the bulge's lowest point (bulge 1 runs ccw: below)
      {205, 5, 1, AcDbObjectId()},
      {10, -45, 0.5, label},  // inside the text's box
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(pickNearestEntity(db, c.x, c.y, c.radius), c.expected);
  }
  EXPECT_TRUE(db.checkLedger());
}

TEST_F(Picking, ErasedEntitiesAreNotPickedAndTiesGoToTheLastDrawn) {
  const AcDbObjectId first = add(new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(10, 0, 0)));
  const AcDbObjectId second = add(new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(10, 0, 0)));
  EXPECT_EQ(pickNearestEntity(db, 5, 0, 1), second);
  AcDbEntity* entity = nullptr;
  ASSERT_EQ(acdbOpenAcDbEntity(entity, second, AcDb::kForWrite), Acad::eOk);
  entity->erase();
  entity->close();
  EXPECT_EQ(pickNearestEntity(db, 5, 0, 1), first);
  EXPECT_TRUE(db.checkLedger());
}

TEST_F(Picking, AtEqualDistanceACurveWinsOverATextsBox) {
  // Both at distance 0: the point lies on the line and inside the label's box.
  const auto text = [&](double x, double y) {
    auto* label = new AcDbText();
    label->setPosition(AcGePoint3d(x, y, 0));
    label->setHeight(10);
    label->setTextString("No.1+2.000");
    return add(label);
  };
  text(0, -5);
  const AcDbObjectId line = add(new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(100, 0, 0)));
  const AcDbObjectId after = text(0, -5);
  EXPECT_EQ(pickNearestEntity(db, 20, 0, 1), line) << "whether the text is drawn before or after";
  // A text still wins where it is nearer, and of two texts the last drawn.
  EXPECT_EQ(pickNearestEntity(db, 20, 3, 5), after);
}

}  // namespace

/*
 * Fills a database in memory by two routes: layers and entities handed over as loaded, with a
 * handle taken from one shared counter, and entities appended through an opened Model Space, which
 * get no handle from here. Names and texts come in as UTF-8 and are converted to code page 932
 * before they reach the database. drawEveryKind combines both routes in a fixed order that the
 * tests index by position.
 */
#include "host/picture/plan_view_test_support.h"

#include <memory>

#include "host/text/codepage.h"

namespace host::picture {

void LoadedDrawing::layer(const std::string& utf8Name, int colour, bool off) {
  auto record = std::make_unique<AcDbLayerTableRecord>();
  record->setName(host::text::utf8ToCp932(utf8Name).c_str());
  record->setColorIndex(colour);
  record->setIsOff(off);
  database.addLoadedRecord(database.layerTableId(), std::move(record), AcDbHandle(next_++));
}

// Takes ownership of the entity. The default colour 256 means by layer and 0 means by block.
AcDbObjectId LoadedDrawing::loaded(AcDbEntity* entity, const std::string& layer, int colour) {
  entity->setLayer(host::text::utf8ToCp932(layer).c_str());
  entity->setColorIndex(colour);
  return database.addLoadedEntity(database.modelSpaceId(), std::unique_ptr<AcDbEntity>(entity),
                                  AcDbHandle(next_++));
}

AcDbObjectId LoadedDrawing::added(AcDbEntity* entity, const std::string& layer) {
  entity->setLayer(host::text::utf8ToCp932(layer).c_str());
  AcDbBlockTable* blocks = nullptr;
  database.getBlockTable(blocks, AcDb::kForRead);
  AcDbBlockTableRecord* modelSpace = nullptr;
  blocks->getAt(ACDB_MODEL_SPACE, modelSpace, AcDb::kForWrite);
  blocks->close();
  AcDbObjectId id;
  modelSpace->appendAcDbEntity(id, entity);
  // Appending gives the entity to the database but leaves it open, so it is closed here and not
  // deleted.
  entity->close();
  modelSpace->close();
  return id;
}

AcDbText* text(double x, double y, const char* utf8, double height) {
  auto* t = new AcDbText;
  t->setPosition(AcGePoint3d(x, y, 0));
  t->setHeight(height);
  t->setTextString(host::text::utf8ToCp932(utf8).c_str());
  return t;
}

void drawEveryKind(LoadedDrawing& d) {
  constexpr double kPi = 3.14159265358979323846;
  d.layer("道路中心", 1);
  d.layer("Hidden", 5, true);
  d.loaded(new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(10, 0, 0)), "道路中心");
  d.loaded(new AcDbCircle(AcGePoint3d(5, 5, 0), 2), "道路中心", 3);
  d.loaded(new AcDbArc(AcGePoint3d(0, 0, 0), 4, 0, kPi / 2), "Undefined");
  auto* polyline = new AcDbPolyline;
  polyline->addVertexAt(0, AcGePoint2d(0, 0), 1.0);
  polyline->addVertexAt(1, AcGePoint2d(2, 0));
  // The closing segment uses the second vertex's bulge of 0: a half circle out, a straight line
  // back.
  polyline->setClosed(true);
  d.loaded(polyline, "Hidden");
  d.loaded(text(1, 2, "No.1"), "0", 0);  // by block
  auto* generic = new AcDbGenericEntity;
  generic->typeName = "HATCH";
  generic->planPaths = {{AcGePoint2d(0, 0), AcGePoint2d(1, 0)},
                        {AcGePoint2d(5, 5), AcGePoint2d(6, 6)}};
  d.loaded(generic);
  auto* reference = new AcDbBlockReference;
  reference->setPosition(AcGePoint3d(7, 8, 0));
  d.loaded(reference);
  auto* erased = new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(1, 1, 0));
  const AcDbObjectId erasedId = d.loaded(erased);
  {
    HostAccess access;
    static_cast<AcDbEntity*>(erasedId.hostObject())->erase();
  }
  // Stays last: the test takes a view from the entity count minus one and expects only this text.
  d.added(text(3, 4, "No.2+7.500"), "道路中心");
}

}  // namespace host::picture

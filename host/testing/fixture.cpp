/*
 * Puts entities straight into an in-memory database and runs one command on it with scripted input
 * and captured output. Each shape method makes an entity and hands it to add(), which sees that
 * the layer exists, converts its name and appends the entity to Model Space. runCommand then takes
 * that database, drives a Session over it and turns what the ledger reports into test failures.
 */
#include "host/testing/fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>

#include "host/input/input_source.h"
#include "host/input/paths.h"
#include "host/session/session.h"
#include "host/text/codepage.h"

#ifndef TAV_PROJECT_SOURCE_DIR
#define TAV_PROJECT_SOURCE_DIR "."
#endif

namespace host::testing {
namespace {

// TAV_SOURCE_DIR wins when it is set and not empty, else the path compiled in; with neither, "."
// makes the resources depend on the directory the test is started from.
std::string projectRoot() {
  const char* fromEnvironment = std::getenv("TAV_SOURCE_DIR");
  return fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment
                                                                : TAV_PROJECT_SOURCE_DIR;
}

}  // namespace

DrawingBuilder::DrawingBuilder() = default;

// A name already in the table gets its off flag overwritten rather than a second record, so
// layer("A", true) followed by layer("A") leaves the layer on.
AcDbObjectId DrawingBuilder::layer(const std::string& utf8Name, bool off) {
  HostAccess access;
  const std::string name = host::text::utf8ToCp932(utf8Name);
  auto* table = static_cast<AcDbLayerTable*>(database_.layerTableId().hostObject());
  AcDbObjectId id;
  if (table->getAt(name.c_str(), id) == Acad::eOk) {
    static_cast<AcDbLayerTableRecord*>(id.hostObject())->setIsOff(off);
    return id;
  }
  auto record = std::make_unique<AcDbLayerTableRecord>();
  record->setName(name.c_str());
  record->setIsOff(off);
  return database_.addLoadedRecord(database_.layerTableId(), std::move(record), AcDbHandle());
}

// Takes ownership at once, so the entity is freed if a later step throws; the caller must not
// delete it.
AcDbObjectId DrawingBuilder::add(AcDbEntity* entity, const std::string& layerName) {
  std::unique_ptr<AcDbEntity> owned(entity);
  {
    // An existing layer keeps its off flag.
    HostAccess access;
    auto* table = static_cast<AcDbLayerTable*>(database_.layerTableId().hostObject());
    // Calling layer() without this test would turn an off layer on, since its off argument
    // defaults to false.
    if (!table->has(host::text::utf8ToCp932(layerName).c_str())) layer(layerName);
  }
  owned->setLayer(host::text::utf8ToCp932(layerName).c_str());
  return database_.addLoadedEntity(database_.modelSpaceId(), std::move(owned), AcDbHandle());
}

AcDbObjectId DrawingBuilder::line(double x1, double y1, double x2, double y2,
                                  const std::string& layerName) {
  return add(new AcDbLine(AcGePoint3d(x1, y1, 0), AcGePoint3d(x2, y2, 0)), layerName);
}

AcDbObjectId DrawingBuilder::arc(double cx, double cy, double radius, double startAngle,
                                 double endAngle, const std::string& layerName) {
  return add(new AcDbArc(AcGePoint3d(cx, cy, 0), radius, startAngle, endAngle), layerName);
}

AcDbObjectId DrawingBuilder::circle(double cx, double cy, double radius,
                                    const std::string& layerName) {
  return add(new AcDbCircle(AcGePoint3d(cx, cy, 0), radius), layerName);
}

AcDbObjectId DrawingBuilder::polyline(const std::vector<PolylineVertex>& vertices, bool closed,
                                      const std::string& layerName) {
  auto* polyline = new AcDbPolyline();
  for (const PolylineVertex& vertex : vertices) {
    // numVerts() is the index past the last vertex, so vertices land at 0, 1, 2 in the order
    // given. A bulge of 0 makes a straight segment, 1 a half circle.
    polyline->addVertexAt(polyline->numVerts(), AcGePoint2d(vertex.x, vertex.y), vertex.bulge);
  }
  polyline->setClosed(closed);
  return add(polyline, layerName);
}

AcDbObjectId DrawingBuilder::text(double x, double y, const std::string& utf8Text,
                                  const std::string& layerName) {
  auto* entity = new AcDbText();
  entity->setPosition(AcGePoint3d(x, y, 0));
  // The height is fixed; a test that needs another builds its own AcDbText and passes it to add().
  entity->setHeight(2.5);
  entity->setTextString(host::text::utf8ToCp932(utf8Text).c_str());
  return add(entity, layerName);
}

CommandRun runCommand(AcDbDatabase& database, const std::string& command,
                      const std::string& scriptUtf8, const std::string& workDir,
                      double pickRadius) {
  // Both settings live outside the session and are not put back, so they still hold after the
  // return.
  setWorkDirectory(workDir);
  setSearchPath({projectRoot() + "/resources"});
  std::unique_ptr<InputSource> input = makeScriptSource(scriptUtf8, "script");
  std::ostringstream transcript;
  CommandRun run;
  {
    SessionOptions options;
    options.pickRadius = pickRadius;
    // The session ends with this block: its faults are copied out before that, and the transcript
    // is read after it, so output written while it closes down is included.
    Session session(database, *input, transcript, options);
    if (!session.runCommand(command))
      ADD_FAILURE() << "command \"" << command << "\" is not registered";
    run.faults = session.ledgerFaults();
  }
  run.transcript = transcript.str();
  for (const std::string& fault : run.faults) {
    // ADD_FAILURE does not stop the test, so the caller still gets the run and can check its
    // faults.
    ADD_FAILURE() << "open ledger fault after " << command << ": " << fault;
  }
  return run;
}

}  // namespace host::testing

// libFuzzer target for the DXF reader and writer. Any input either loads or
// is refused with one line naming the file and line; a loaded drawing saves
// back byte-identical when unchanged, and with a layer and a text added it
// saves to a drawing that loads again, with the open ledger clean.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/database/database.h"
#include "host/database/entities.h"
#include "host/dxf/dxf.h"

namespace {

[[noreturn]] void fault(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz_dxf_reader: %s: %s\n", what, detail.c_str());
  std::abort();
}

// What the module does for one label, through the database's interface.
void addLabel(AcDbDatabase& database) {
  static const char kLayer[] = "\x91\xaa\x93\x5f";  // 測点
  AcDbLayerTable* layers = nullptr;
  if (database.getLayerTable(layers, AcDb::kForWrite) != Acad::eOk) fault("layer table", "");
  if (!layers->has(kLayer)) {
    auto* layer = new AcDbLayerTableRecord();
    layer->setName(kLayer);
    layers->add(layer);
    layer->close();
  }
  layers->close();
  auto* text = new AcDbText();
  text->setPosition(AcGePoint3d(1.5, -2.25, 0));
  text->setAlignmentPoint(AcGePoint3d(3, 4, 0));
  text->setLayer(kLayer, true);
  text->setHeight(500);
  text->setRotation(0.5);
  text->setTextString("No.1+2.345");
  AcDbBlockTable* blocks = nullptr;
  database.getBlockTable(blocks, AcDb::kForRead);
  AcDbBlockTableRecord* modelSpace = nullptr;
  if (blocks->getAt(ACDB_MODEL_SPACE, modelSpace, AcDb::kForWrite) != Acad::eOk)
    fault("model space", "");
  modelSpace->appendAcDbEntity(text);
  text->close();
  modelSpace->close();
  blocks->close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  AcDbDatabase database;
  host::dxf::Diagnostics diagnostics;
  auto drawing = host::dxf::readDxf(bytes, "fuzz.dxf", database, diagnostics);
  if (drawing == nullptr) {
    if (diagnostics.error.rfind("fuzz.dxf:", 0) != 0 ||
        diagnostics.error.find('\n') != std::string::npos) {
      fault("error is not one line naming the file", diagnostics.error);
    }
    return 0;
  }
  if (host::dxf::writeDxf(*drawing, database) != bytes)
    fault("unchanged drawing saved differently", "");
  addLabel(database);
  if (!database.checkLedger()) fault("open ledger", "");
  const std::string labelled = host::dxf::writeDxf(*drawing, database);
  AcDbDatabase again;
  host::dxf::Diagnostics reread;
  if (host::dxf::readDxf(labelled, "fuzz.dxf", again, reread) == nullptr)
    fault("labelled drawing does not load", reread.error);
  return 0;
}

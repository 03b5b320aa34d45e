/*
 * Collects the texts of Model Space as plain values, converted from the database's code page 932
 * to UTF-8. writtenTexts does the walk and the filtering; the other two functions call it, one on
 * a drawing it first loads into a database of its own, the other to keep the strings alone.
 */
#include "tests/support/written_labels.h"

#include "host/database/entities.h"
#include "host/dxf/dxf.h"
#include "host/text/codepage.h"

namespace tav::testsupport {

std::vector<WrittenText> writtenTexts(AcDbDatabase& database, const std::string& layerUtf8) {
  std::vector<WrittenText> texts;
  // Layer names are compared as code page 932 bytes, so the wanted name is converted once, before
  // the loop; the match is exact, case included.
  const std::string layer = host::text::utf8ToCp932(layerUtf8);
  // Read as the host sees its own objects: a test's look opens nothing.
  HostAccess access;
  auto* modelSpace = static_cast<AcDbBlockTableRecord*>(database.modelSpaceId().hostObject());
  for (const AcDbObjectId& id : modelSpace->entityIds()) {
    const AcDbObject* object = id.hostObject();
    // The kind must be settled before the static_cast below, which checks nothing itself.
    if (object->isErased() || !object->isKindOf(AcDbText::desc())) continue;
    const auto* text = static_cast<const AcDbText*>(object);
    if (!layer.empty() && layer != text->layer()) continue;
    WrittenText written;
    written.id = id;
    written.text = host::text::cp932ToUtf8(text->textString());
    written.x = text->position().x;
    written.y = text->position().y;
    written.alignX = text->alignmentPoint().x;
    written.alignY = text->alignmentPoint().y;
    written.rotation = text->rotation();
    written.height = text->height();
    texts.push_back(std::move(written));
  }
  return texts;
}

std::vector<WrittenText> readWrittenTexts(const std::string& path, std::string& error,
                                          const std::string& layerUtf8) {
  AcDbDatabase database;
  host::dxf::Diagnostics diagnostics;
  auto drawing = host::dxf::loadDxfFile(path, database, diagnostics);
  if (drawing == nullptr) {
    // Success leaves `error` as it was, so clear it before the call to tell a failed load from a
    // drawing without matching texts.
    error = diagnostics.error;
    return {};
  }
  std::vector<WrittenText> texts = writtenTexts(database, layerUtf8);
  // The database dies on return, so ids into it are reset to null; the strings and numbers are
  // copies and stay valid.
  for (WrittenText& text : texts) text.id = AcDbObjectId();
  return texts;
}

std::vector<std::string> modelSpaceTexts(AcDbDatabase& database) {
  std::vector<std::string> strings;
  for (const WrittenText& text : writtenTexts(database, "")) strings.push_back(text.text);
  return strings;
}

}  // namespace tav::testsupport

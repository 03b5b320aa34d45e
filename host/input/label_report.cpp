/*
 * Writes a transcript line for texts appended to Model Space, by walking its entity list from the
 * mark in context.entitiesReported to the end and then moving the mark there.
 */
#include "host/input/label_report.h"

#include <cstdio>
#include <string>

#include "host/database/database.h"
#include "host/database/entities.h"
#include "host/input/transcript.h"
#include "host/text/codepage.h"

namespace host {

void reportNewLabels(EditorContext& context) {
  if (context.database == nullptr) return;
  HostAccess access;
  const AcDbObjectId modelSpace = context.database->modelSpaceId();
  if (modelSpace.isNull()) return;
  const auto& ids = static_cast<const AcDbBlockTableRecord*>(modelSpace.hostObject())->entityIds();
  // The list may have become shorter than the mark; the mark is pulled back to its end.
  if (context.entitiesReported > ids.size()) context.entitiesReported = ids.size();
  for (std::size_t i = context.entitiesReported; i < ids.size(); ++i) {
    const AcDbObject* object = ids[i].hostObject();
    // Texts loaded with the drawing are skipped here, which keeps the first call silent.
    if (context.transcript == nullptr || object->isErased() ||
        context.database->wasLoaded(ids[i]) || !object->isKindOf(AcDbText::desc())) {
      continue;
    }
    const auto* label = static_cast<const AcDbText*>(object);
    char point[96];
    std::snprintf(point, sizeof point, "%.3f,%.3f", label->position().x, label->position().y);
    context.transcript->line("Label " + text::cp932ToUtf8(label->textString()) + " at " + point);
  }
  // Moves on even without a transcript, so entities passed over are not reported later.
  context.entitiesReported = ids.size();
}

}  // namespace host

// The transcript's line for each label a command adds: after a command
// appends a text to Model Space, the next prompt (or the end of the
// command) is preceded by "Label No.12+3.456 at 1234.567,890.123": the text
// and its insertion point.
#pragma once

#include "host/input/context.h"

namespace host {

// Writes one line for every text appended to Model Space since the last
// call and not erased since. The first call only notes where the drawing
// stands.
void reportNewLabels(EditorContext& context);

}  // namespace host

// The module's one door to the host: the drawing database and entities, the
// editor's input functions and message boxes, dialogs, the application
// framework and the module's file locations. Module code includes this and
// nothing else of the host.
#pragma once

#include "host/database/database.h"
#include "host/database/entities.h"
#include "host/database/ge.h"
#include "host/database/undo.h"
#include "host/dialogs/dialog.h"
#include "host/input/editor.h"
#include "host/input/paths.h"
#include "host/runtime/runtime.h"

// Loading a drawing's bytes into a database, for reader.cpp's readDxf and
// loadDxfFile (dxf.h), which get the bytes into memory first. Only the
// reader's own files use it.
#pragma once

#include "host/database/database.h"
#include "host/dxf/dxf.h"

namespace host::dxf {

// Fills `database` (a new one, with only its skeleton of tables and spaces)
// from `drawing.bytes`, and `drawing` with what a save needs to know of the
// file. False with diagnostics.error on a file that cannot be read;
// warnings either way, in file order.
bool loadDrawing(Drawing& drawing, AcDbDatabase& database, Diagnostics& diagnostics,
                 const ReadOptions& options);

}  // namespace host::dxf

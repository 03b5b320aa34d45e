// Taking loaded entities out of a saved drawing. A save writes the file's
// bytes as they were read; a loaded entity deleted in this run is cut out
// of them, its whole entity (from its 0 tag to the next one) and nothing
// else. Where it lies is where the reader found it (AcDbText::loadedFrom,
// the record a save also rewrites in place when a command changed the
// text); the file is scanned only for what else in it carries its handle.
//
// An entity is only cut out where nothing else in the file would be left
// pointing at it: not when it has reactors or an extension dictionary (102
// groups), handles in its extended data (1005), or its handle is a pointer
// value anywhere else in the file (groups 320-369, 390-399, 1005); not when
// it sits in a block rather than in ENTITIES.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/database/database.h"
#include "host/dxf/dxf.h"

namespace host::dxf {

struct ByteRange {
  std::size_t offset = 0;
  std::size_t length = 0;
};

// "" when a save can cut the loaded text `id` out of the file, filling
// `range` (when given) with its bytes; else why not, in a few words
// ("it has reactors or an extension dictionary (group 102)").
std::string whyLoadedEntityStays(const Drawing& drawing, const AcDbDatabase& database,
                                 AcDbObjectId id, ByteRange* range = nullptr);

// The bytes of every loaded entity deleted now (undo.h's loadedDeleted(),
// those still out of the drawing), in file order. One that cannot be found
// again (never, when it was checked by whyLoadedEntityStays before the
// delete) stays in the file, named in `warnings`.
std::vector<ByteRange> deletedEntityRanges(const Drawing& drawing, const AcDbDatabase& database,
                                           std::vector<std::string>* warnings = nullptr);

// How many loaded entities are deleted now.
int deletedLoadedCount(const AcDbDatabase& database);

}  // namespace host::dxf

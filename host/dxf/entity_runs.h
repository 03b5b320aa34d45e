// The ENTITIES section in runs on several threads: planEntityRuns cuts the
// section's bytes at entity boundaries, readEntityRuns reads the runs on
// worker threads (each run with its own EntityBuilder, into its own
// EntityEvents) and hands them to the loader's thread in file order, so that
// the result is that of one thread. A run owns its events until they are
// handed over; the runs are the caller's.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/dxf/entity_builder.h"
#include "host/dxf/tags.h"

namespace host::dxf {

// One run of the ENTITIES section: from `start` (line `line`, a group code
// 0 in all runs but the first) to the group code 0 at `stop`, where the next
// run starts; the last run has no stop and goes on to the section's end.
struct EntityRun {
  static constexpr std::size_t kNoStop = static_cast<std::size_t>(-1);
  enum class End { kNextRun, kEndsec, kOtherSection, kEndOfInput, kMalformedTag, kNotRead };
  std::size_t start = 0;
  std::size_t line = 1;
  std::size_t stop = kNoStop;
  EntityEvents events;
  End end = End::kNotRead;
  Tag endTag;         // the ENDSEC
  std::string error;  // the tag reader's, for kMalformedTag
  std::size_t errorLine = 0;
};

// Reads one run as the section's loop does; touches nothing but the run.
void readEntityRun(const EntityContext& context, std::string_view bytes, EntityRun& run);

// Splits the bytes from `start` (a group code line, line `line`) into about
// `pieces` runs, counting their lines on up to `threads` threads. Each run
// but the first begins at a group code 0 where the entity before it cannot
// go on.
std::vector<EntityRun> planEntityRuns(std::string_view bytes, std::size_t start, std::size_t line,
                                      std::size_t pieces, unsigned threads);

// Reads `runs` on up to `threads` threads while this thread hands each run,
// once read, to `apply` in file order (and frees its events), up to the
// first run that does not end where the next one starts: it ends the
// section, or the input, or fails. Its index comes back. Runs after it are
// not read, or read and dropped: one read past the section's end has read
// whatever follows as entities.
std::size_t readEntityRuns(const EntityContext& context, std::string_view bytes,
                           std::vector<EntityRun>& runs, unsigned threads,
                           const std::function<void(EntityEvents&)>& apply);

}  // namespace host::dxf

#include "host/dxf/entity_runs.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "host/dxf/read_threads.h"

namespace host::dxf {
namespace {

// A run may start at a group code 0 only where the entity before it cannot
// continue: not at the VERTEX, SEQEND or ATTRIB that follow a POLYLINE or
// INSERT, and not at the section's end.
bool startsRun(std::string_view type) {
  return type != "VERTEX" && type != "SEQEND" && type != "ATTRIB" && type != "ENDSEC" &&
         type != "EOF" && type != "SECTION";
}

}  // namespace

void readEntityRun(const EntityContext& context, std::string_view bytes, EntityRun& run) {
  TagReader reader(bytes, run.start, run.line);
  EntityBuilder builder(context, run.events);
  EntityTags entity;
  Tag pending;
  bool havePending = false;
  const auto nextTag = [&](Tag& tag) {
    if (havePending) {
      havePending = false;
      tag = pending;
      return true;
    }
    while (reader.next(tag)) {
      if (tag.code != 999) return true;
    }
    return false;
  };
  const auto malformed = [&] {
    run.end = EntityRun::End::kMalformedTag;
    run.error = reader.error();
    run.errorLine = reader.errorLine();
  };
  Tag tag;
  while (nextTag(tag)) {
    if (run.stop != EntityRun::kNoStop && tag.offset >= run.stop) {
      // The next run's first entity is not a VERTEX or SEQEND: it would end
      // an open POLYLINE here.
      builder.finishHeavyPolyline();
      run.end = EntityRun::End::kNextRun;
      return;
    }
    if (tag.code != 0) {
      builder.warn(tag.line,
                   "unexpected group code " + std::to_string(tag.code) + " between entities");
      continue;
    }
    const std::string_view value = trimSpaces(tag.value);
    if (value == "ENDSEC") {
      builder.finishHeavyPolyline();
      run.end = EntityRun::End::kEndsec;
      run.endTag = tag;
      return;
    }
    if (value == "EOF" || value == "SECTION") {
      run.end = EntityRun::End::kOtherSection;
      return;
    }
    if (!collectTags(reader, pending, havePending, entity, false,
                     [&](const Tag& t) { builder.noteHandle(t); })) {
      malformed();
      return;
    }
    const bool belongsToPrevious = value == "VERTEX" || value == "SEQEND" || value == "ATTRIB";
    builder.readEntity(tag, entity,
                       belongsToPrevious ? AcDbObjectId::kNull : builder.ownerInEntities(entity));
  }
  if (!reader.error().empty()) {
    malformed();
    return;
  }
  run.end = EntityRun::End::kEndOfInput;
}

// Splits the bytes from `start` (a group code line, line `line`) into about
// `pieces` runs. Every tag is two lines, so a tag starts on every other line
// from `start`: the lines are counted per piece on the threads, and each
// piece's run begins at the first group code 0 on a group code line at or
// after the piece's start that startsRun. A piece without one joins the run
// before it.
std::vector<EntityRun> planEntityRuns(std::string_view bytes, std::size_t start, std::size_t line,
                                      std::size_t pieces, unsigned threads) {
  std::vector<EntityRun> runs(1);
  runs[0].start = start;
  runs[0].line = line;
  if (pieces <= 1 || bytes.size() <= start + pieces) return runs;
  const std::size_t length = bytes.size() - start;
  std::vector<std::size_t> from(pieces + 1);
  for (std::size_t i = 0; i <= pieces; ++i) from[i] = start + length / pieces * i;
  from[pieces] = bytes.size();
  std::vector<std::size_t> newlines(pieces);
  parallelFor(pieces, threads, [&](std::size_t i) {
    newlines[i] = static_cast<std::size_t>(
        std::count(bytes.begin() + static_cast<std::ptrdiff_t>(from[i]),
                   bytes.begin() + static_cast<std::ptrdiff_t>(from[i + 1]), '\n'));
  });
  std::size_t before = newlines[0];  // newlines in [start, from[i])
  for (std::size_t i = 1; i < pieces; before += newlines[i], ++i) {
    std::size_t at = from[i];
    std::size_t lines = before;
    const auto nextLine = [&] {
      const std::size_t found = bytes.find('\n', at);
      if (found == std::string_view::npos) return false;
      at = found + 1;
      ++lines;
      return true;
    };
    if (bytes[at - 1] != '\n' && !nextLine()) break;
    if (lines % 2 == 1 && !nextLine()) break;
    const std::size_t limit = from[i + 1];
    while (at < limit) {
      TagReader reader(bytes, at, line + lines);
      Tag tag;
      if (!reader.next(tag)) break;  // a malformed tag: the run before reports it
      if (tag.code == 0 && startsRun(trimSpaces(tag.value))) {
        runs.back().stop = at;
        EntityRun run;
        run.start = at;
        run.line = line + lines;
        runs.push_back(std::move(run));
        break;
      }
      at = tag.end;
      lines += 2;
    }
  }
  return runs;
}

std::size_t readEntityRuns(const EntityContext& context, std::string_view bytes,
                           std::vector<EntityRun>& runs, unsigned threads,
                           const std::function<void(EntityEvents&)>& apply) {
  // Worker threads read the runs while this one applies those finished, in
  // file order; a run past the first that ends the section is not read.
  std::atomic<std::size_t> firstEnd{runs.size()};
  std::atomic<std::size_t> nextRun{0};
  std::mutex mutex;
  std::condition_variable finished;
  std::vector<char> done(runs.size(), 0);  // guarded by mutex
  const auto readRuns = [&] {
    for (std::size_t i = nextRun++; i < runs.size(); i = nextRun++) {
      if (i <= firstEnd.load()) {
        readEntityRun(context, bytes, runs[i]);
        if (runs[i].end != EntityRun::End::kNextRun) {
          std::size_t known = firstEnd.load();
          while (i < known && !firstEnd.compare_exchange_weak(known, i)) {
          }
        }
      }
      {
        const std::lock_guard<std::mutex> lock(mutex);
        done[i] = 1;
      }
      finished.notify_all();
    }
  };
  std::vector<std::thread> workers;
  if (runs.size() > 1) {
    for (unsigned t = 0; t < std::min<std::size_t>(threads, runs.size()); ++t)
      workers.emplace_back(readRuns);
  } else {
    readRuns();
  }

  for (std::size_t i = 0; i < runs.size(); ++i) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      finished.wait(lock, [&] { return done[i] != 0; });
    }
    EntityRun& run = runs[i];
    apply(run.events);
    run.events = EntityEvents();  // its notes' memory back before later runs' peak
    if (run.end == EntityRun::End::kNextRun) continue;
    firstEnd = i;
    break;
  }
  for (std::thread& worker : workers) worker.join();
  return firstEnd.load();
}

}  // namespace host::dxf

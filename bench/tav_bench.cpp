// tav_bench: how fast drawings load and save, what the road-centre
// collection costs, and what one label costs as the road grows: the first
// label after a collection, later ones, and labels without remembered links,
// and the whole command TAVALL on roads of every size.
//
//   tav_bench [--data-dir DIR] [Google Benchmark flags]
//
// Load and save run on the generated files in DIR (tav_bench_generate
// --standard DIR writes them); without DIR only the road benchmarks run.
// The road benchmarks rebuild the same drawings in memory, so they know
// where the leader, the road element and the station circle are. Each road
// size prints its label's results once to stderr at full precision, so
// that a change meant to be fast only can be checked to change nothing.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/module_entry.h"
#include "bench/standard_drawings.h"
#include "command/station_label.h"
#include "host/database/database.h"
#include "host/dxf/dxf.h"
#include "host/input/input_source.h"
#include "host/input/paths.h"
#include "host/runtime/runtime.h"
#include "host/session/session.h"
#include "hostapi/host.h"
#include "roadcentre/road_centre.h"
#include "roadcentre/road_centre_state.h"
#include "roadcentre/road_element.h"
#include "roadcentre/road_links.h"
#include "station/chainage.h"
#include "station/leader_foot.h"
#include "station/station_circle.h"

namespace {

using tav::bench::LabelPicks;
using tav::bench::StandardDrawing;

constexpr double kTolerance = 0.005;  // the command's default EPS

bool fileSize(const std::string& path, std::size_t& size) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  size = static_cast<std::size_t>(info.st_size);
  return true;
}

// The benchmarks' road-centre state, as the module holds one for its
// commands.
tav::RoadCentre benchCentre;

// A drawing loaded into its own database.
struct LoadedDrawing {
  std::unique_ptr<AcDbDatabase> database = std::make_unique<AcDbDatabase>();
  std::unique_ptr<host::dxf::Drawing> drawing;
  std::string error;
};

void loadFile(const std::string& path, LoadedDrawing& loaded) {
  host::dxf::Diagnostics diagnostics;
  loaded.drawing = host::dxf::loadDxfFile(path, *loaded.database, diagnostics);
  if (!loaded.drawing) loaded.error = diagnostics.error;
}

void benchmarkLoad(benchmark::State& state, const std::string& path, std::size_t bytes) {
  for (auto _ : state) {
    state.PauseTiming();
    auto loaded = std::make_unique<LoadedDrawing>();
    state.ResumeTiming();
    loadFile(path, *loaded);
    state.PauseTiming();
    if (!loaded->drawing) {
      state.SkipWithError(loaded->error.c_str());
      break;
    }
    loaded.reset();  // freeing the drawing is not part of loading it
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

// Saves what one label adds (the layer and a text) to a file beside the
// input, over and over; the bytes counted are those written.
void benchmarkSave(benchmark::State& state, const std::string& path) {
  LoadedDrawing loaded;
  loadFile(path, loaded);
  if (!loaded.drawing) {
    state.SkipWithError(loaded.error.c_str());
    return;
  }
  acdbHostApplicationServices()->setWorkingDatabase(loaded.database.get());
  tav::ensureStationLayer();
  tav::writeStationLabel(10.0, 10.0, 0.0, 0.0, 5.0, 5.0, "12", 3456.0, 3, 1.0);
  acdbHostApplicationServices()->setWorkingDatabase(nullptr);
  const std::string target = path + ".saved.dxf";
  std::string error;
  for (auto _ : state) {
    if (!host::dxf::saveDxfFile(*loaded.drawing, *loaded.database, target, false, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  std::size_t written = 0;
  fileSize(target, written);
  std::remove(target.c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
  state.counters["MB"] = static_cast<double>(written) / 1e6;
}

// A standard drawing rebuilt in memory and loaded, with its picks; the
// road benchmarks share one per size, built on first use.
struct RoadFixture {
  LoadedDrawing loaded;
  LabelPicks picks;
  std::vector<tav::bench::LabelTruth> leaders;  // every leader with its truth
  std::size_t elements = 0;
  AcDbObjectId roadElementId;
};

RoadFixture& roadFixture(const StandardDrawing& standard) {
  static std::map<std::size_t, std::unique_ptr<RoadFixture>> fixtures;
  std::unique_ptr<RoadFixture>& slot = fixtures[standard.recipe.roadElements];
  if (slot) return *slot;
  slot = std::make_unique<RoadFixture>();
  tav::bench::RoadDrawing generated = tav::bench::generateRoadDrawing(standard.recipe);
  slot->picks = generated.picks;
  slot->leaders = generated.leaders;
  slot->elements = generated.roadElements;
  host::dxf::Diagnostics diagnostics;
  slot->loaded.drawing = host::dxf::readDxf(std::move(generated.dxf), standard.fileName,
                                            *slot->loaded.database, diagnostics);
  if (!slot->loaded.drawing) {
    slot->loaded.error = diagnostics.error;
  } else {
    slot->roadElementId =
        slot->loaded.database->findByHandle(AcDbHandle(slot->picks.roadElementHandle));
  }
  return *slot;
}

void benchmarkCollect(benchmark::State& state, const StandardDrawing& standard, bool again) {
  RoadFixture& fixture = roadFixture(standard);
  if (!fixture.loaded.drawing) {
    state.SkipWithError(fixture.loaded.error.c_str());
    return;
  }
  acdbHostApplicationServices()->setWorkingDatabase(fixture.loaded.database.get());
  tav::collectRoadCentre(benchCentre, tav::bench::kGeneratedRoadLayer);
  for (auto _ : state) {
    // A road centre not seen before, or the same one collected again.
    if (!again) {
      state.PauseTiming();
      tav::releaseRoadCentre(benchCentre);
      state.ResumeTiming();
    }
    tav::collectRoadCentre(benchCentre, tav::bench::kGeneratedRoadLayer);
  }
  state.counters["index_entries"] = tav::roadEndCount(benchCentre.index);
  state.SetComplexityN(static_cast<std::int64_t>(fixture.elements));
  tav::releaseRoadCentre(benchCentre);
  acdbHostApplicationServices()->setWorkingDatabase(nullptr);
}

struct LabelResult {
  int status = 1;  // 0 done; else the step that failed: 1 foot, 2 circle, 3 chainage
  double footX = 0.0, footY = 0.0;
  double plusDistance = 0.0;
  double circleChainage = 0.0;
  // Seconds spent in each step.
  double footSeconds = 0.0, circleSeconds = 0.0, chainageSeconds = 0.0;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One label as the command computes it once the three picks are made: the
// picked element converted, the foot, the circle check, the chainage, and
// every element dropped as the command drops it.
LabelResult computeLabel(AcDbObjectId roadElementId, const LabelPicks& picks) {
  LabelResult result;
  // Handed over at once: the label drops it as the command does.
  tav::RoadElement picked = tav::openRoadElement(roadElementId).release();
  if (picked.kind == tav::kNone) return result;
  int status = 0;
  auto started = std::chrono::steady_clock::now();
  tav::RoadElement footElement;
  tav::findLeaderFoot(benchCentre, picks.leaderMidX, picks.leaderMidY, picked, kTolerance,
                      result.footX, result.footY, footElement, status);
  if (status != 0) {
    tav::releaseRoadElement(picked);
    return result;
  }
  if (footElement.id != picked.id) tav::releaseRoadElement(picked);
  result.footSeconds = secondsSince(started);

  started = std::chrono::steady_clock::now();
  tav::RoadElement circleElement;
  int circleSide = 0;
  int circleEntry = 1;
  tav::checkStationCircle(benchCentre, picks.circleX, picks.circleY, footElement, kTolerance,
                          circleElement, circleSide, circleEntry, status);
  if (status != 0) {
    tav::releaseRoadElement(footElement);
    result.status = 2;
    return result;
  }
  result.circleSeconds = secondsSince(started);
  started = std::chrono::steady_clock::now();
  tav::ChainageEnd ended;
  tav::computeChainage(benchCentre, result.footX, result.footY, footElement, circleSide,
                       picks.circleX, picks.circleY, circleElement, circleEntry, kTolerance,
                       result.circleChainage, result.plusDistance, status, ended);
  if (circleElement.id != footElement.id) tav::releaseRoadElement(circleElement);
  tav::releaseRoadElement(footElement);
  result.chainageSeconds = secondsSince(started);
  result.status = status == 0 ? 0 : 3;
  return result;
}

// Which labels are timed: later labels, which step by the links earlier
// labels found (in the same run, or in runs before on the same road); the
// first label after the road centre changed, which finds them; or labels
// that search the road centre at every step, as before the links.
enum class LabelRun { kLater, kFirst, kSearching };

void benchmarkLabel(benchmark::State& state, const StandardDrawing& standard, LabelRun run) {
  RoadFixture& fixture = roadFixture(standard);
  if (!fixture.loaded.drawing) {
    state.SkipWithError(fixture.loaded.error.c_str());
    return;
  }
  AcDbDatabase& database = *fixture.loaded.database;
  acdbHostApplicationServices()->setWorkingDatabase(&database);
  tav::collectRoadCentre(benchCentre, tav::bench::kGeneratedRoadLayer);
  tav::setRoadLinksEnabled(benchCentre, run != LabelRun::kSearching);

  // The label must come out as the generated road says, and leave nothing
  // open; its figures are printed once so that runs can be compared.
  const LabelPicks& picks = fixture.picks;
  const LabelResult first = computeLabel(fixture.roadElementId, picks);
  static std::map<std::size_t, bool> printed;
  if (!printed[fixture.elements]) {
    printed[fixture.elements] = true;
    std::fprintf(stderr, "label n=%zu: status %d foot (%.17g, %.17g) plus %.17g chainage %.17g\n",
                 fixture.elements, first.status, first.footX, first.footY, first.plusDistance,
                 first.circleChainage);
  }
  // Lengths along arcs carry the module's ten-digit pi; a wrong walk is off
  // by whole elements (6 m at least).
  const double allowed = 1.0 + 1e-7 * picks.circleChainage;
  std::string problem;
  if (first.status != 0) {
    problem = "label failed at step " + std::to_string(first.status);
  } else if (std::fabs(first.plusDistance - picks.plusDistance) > allowed ||
             std::fabs(first.circleChainage - picks.circleChainage) > allowed) {
    problem = "label differs from the road: plus " + std::to_string(first.plusDistance) +
              " (expected " + std::to_string(picks.plusDistance) + "), chainage " +
              std::to_string(first.circleChainage) + " (expected " +
              std::to_string(picks.circleChainage) + ")";
  } else if (!database.openObjects().empty() || !database.ledgerFaults().empty()) {
    problem = "the label left the open ledger unclean";
  }
  if (!problem.empty()) {
    state.SkipWithError(problem.c_str());
  } else {
    double foot = 0.0, circle = 0.0, chainage = 0.0;
    for (auto _ : state) {
      if (run == LabelRun::kFirst) {
        // A collection that keeps nothing from before, as after a change.
        state.PauseTiming();
        tav::releaseRoadCentre(benchCentre);
        tav::collectRoadCentre(benchCentre, tav::bench::kGeneratedRoadLayer);
        state.ResumeTiming();
      }
      LabelResult result = computeLabel(fixture.roadElementId, picks);
      benchmark::DoNotOptimize(result);
      foot += result.footSeconds;
      circle += result.circleSeconds;
      chainage += result.chainageSeconds;
    }
    // Each step's share, in microseconds per label.
    const double labels = static_cast<double>(state.iterations());
    state.counters["foot_us"] = foot / labels * 1e6;
    state.counters["circle_us"] = circle / labels * 1e6;
    state.counters["chainage_us"] = chainage / labels * 1e6;
  }
  state.counters["elements"] = static_cast<double>(fixture.elements);
  state.counters["plus_mm"] = first.plusDistance;
  state.counters["chainage_mm"] = first.circleChainage;
  state.SetComplexityN(static_cast<std::int64_t>(fixture.elements));
  tav::setRoadLinksEnabled(benchCentre, true);
  tav::releaseRoadCentre(benchCentre);
  tav::releaseRoadLinks(benchCentre);
  acdbHostApplicationServices()->setWorkingDatabase(nullptr);
}

// A run of labels as a user makes them: `count` leaders spread evenly along
// the road, each with the station circle just before it, labelled one after
// another on a road centre collected afresh before the first (which finds
// the links) and kept for the rest. Every label is timed on its own and
// checked against the construction; the counters give the first, the
// median and the slowest of the later ones, and which label that was.
void benchmarkLabelRun(benchmark::State& state, const StandardDrawing& standard,
                       std::size_t count) {
  RoadFixture& fixture = roadFixture(standard);
  if (!fixture.loaded.drawing) {
    state.SkipWithError(fixture.loaded.error.c_str());
    return;
  }
  std::vector<const tav::bench::LabelTruth*> chosen;
  for (const tav::bench::LabelTruth& truth : fixture.leaders) {
    if (!truth.refused) chosen.push_back(&truth);
  }
  if (chosen.size() < count) {
    state.SkipWithError("too few leaders");
    return;
  }
  AcDbDatabase& database = *fixture.loaded.database;
  acdbHostApplicationServices()->setWorkingDatabase(&database);
  std::string problem;
  std::vector<double> later;
  double first = 0.0;
  std::size_t slowest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tav::releaseRoadCentre(benchCentre);
    tav::releaseRoadLinks(benchCentre);
    tav::collectRoadCentre(benchCentre, tav::bench::kGeneratedRoadLayer);
    later.clear();
    state.ResumeTiming();
    for (std::size_t i = 0; i < count && problem.empty(); ++i) {
      const tav::bench::LabelTruth& truth =
          *chosen[i * chosen.size() / count + chosen.size() / (2 * count)];
      LabelPicks picks;
      picks.roadElementHandle = truth.roadHandle;
      picks.leaderMidX = truth.leaderMidX;
      picks.leaderMidY = truth.leaderMidY;
      picks.circleX = truth.circleX;
      picks.circleY = truth.circleY;
      const AcDbObjectId road = database.findByHandle(AcDbHandle(truth.roadHandle));
      const auto started = std::chrono::steady_clock::now();
      const LabelResult result = computeLabel(road, picks);
      const double seconds = secondsSince(started);
      if (i == 0) {
        first = seconds;
      } else {
        if (later.empty() || seconds > later[slowest]) slowest = later.size();
        later.push_back(seconds);
      }
      const double allowed = 1.0 + 1e-7 * truth.circleChainage;
      if (result.status != 0) {
        problem = "label " + std::to_string(i) + " failed at step " + std::to_string(result.status);
      } else if (std::fabs(result.plusDistance - truth.plusDistance) > allowed ||
                 std::fabs(result.circleChainage - truth.circleChainage) > allowed) {
        problem = "label " + std::to_string(i) + " differs from the road";
      }
    }
    if (!problem.empty()) break;
  }
  if (!problem.empty()) {
    state.SkipWithError(problem.c_str());
  } else if (!later.empty()) {
    std::vector<double> sorted = later;
    std::sort(sorted.begin(), sorted.end());
    state.counters["first_ms"] = first * 1e3;
    state.counters["later_median_ms"] = sorted[sorted.size() / 2] * 1e3;
    state.counters["later_max_ms"] = sorted.back() * 1e3;
    state.counters["slowest_label"] = static_cast<double>(slowest + 1);
    std::size_t over = 0;
    for (const double seconds : later) over += seconds > 5e-3 ? 1 : 0;
    state.counters["later_over_5ms"] = static_cast<double>(over);
  }
  state.counters["labels"] = static_cast<double>(count);
  state.counters["elements"] = static_cast<double>(fixture.elements);
  tav::releaseRoadCentre(benchCentre);
  tav::releaseRoadLinks(benchCentre);
  acdbHostApplicationServices()->setWorkingDatabase(nullptr);
}

// The number of leaders that keeps every leader of the drawing.
constexpr std::size_t kEveryLeader = static_cast<std::size_t>(-1);

// With TAV_BENCH_LABEL_ALL_OUT set to a folder, a TAVALL run's transcript
// and report are kept there (label-all-N-L.txt and .csv), so that a change
// meant to be fast only can be checked to write the same labels.
void keepLabelAllOutput(const StandardDrawing& standard, std::size_t leaders,
                        const std::string& transcript, const std::string& work) {
  const char* folder = std::getenv("TAV_BENCH_LABEL_ALL_OUT");
  if (folder == nullptr || *folder == '\0') return;
  const std::string stem = std::string(folder) + "/label-all-" +
                           std::to_string(standard.recipe.roadElements) + "-" +
                           (leaders == kEveryLeader ? std::string("all") : std::to_string(leaders));
  std::ofstream(stem + ".txt", std::ios::binary) << transcript;
  std::error_code ignored;
  std::filesystem::copy_file(work + "/TAVALL.csv", stem + ".csv",
                             std::filesystem::copy_options::overwrite_existing, ignored);
}

// The whole command TAVALL on a fresh copy of the drawing with its first
// `leaders` leaders (in drawing order; the others erased): the layer list
// and settings read, the road collected, every leader labelled, the report
// written. Loading the copy is not timed.
// With `check`, TAVALL runs untimed and TAVCHECK is timed on its labels
// (every one must come out ok).
void runLabelAll(benchmark::State& state, const StandardDrawing& standard, std::size_t leaders,
                 bool check) {
  static bool loaded = false;
  if (!loaded) {
    std::string reason;
    if (!host::loadModule(acrxEntryPoint, DllMain, &reason)) {
      state.SkipWithError(reason.c_str());
      return;
    }
    loaded = true;
  }
  const tav::bench::RoadDrawing generated = tav::bench::generateRoadDrawing(standard.recipe);
  const std::string work =
      (std::filesystem::temp_directory_path() / ("tav-bench-all-" + std::to_string(::getpid())))
          .string();
  std::filesystem::create_directories(work);
  std::ofstream(work +
                "/\xe3\x83\xac\xe3\x82\xa4\xe3\x83\xa4\xe5\x90\x8d\xe4\xb8\x80\xe8\xa6\xa7.csv")
      << "CL,CL\nHIKIDASHI,LEADER\n";
  host::setWorkDirectory(work);

  std::size_t written = 0;
  std::size_t keptLeaders = 0;
  std::size_t pastLeaders = 0;
  std::string problem;
  for (auto _ : state) {
    state.PauseTiming();
    AcDbDatabase database;
    host::dxf::Diagnostics diagnostics;
    auto drawing = host::dxf::readDxf(generated.dxf, standard.fileName, database, diagnostics);
    if (!drawing) {
      problem = diagnostics.error;
      break;
    }
    // The picks: the benchmark's road element and its station circle.
    std::string circle;
    std::size_t kept = 0;
    std::vector<AcDbObjectId> erase;
    {
      HostAccess access;
      auto* modelSpace = static_cast<AcDbBlockTableRecord*>(database.modelSpaceId().hostObject());
      for (const AcDbObjectId& id : modelSpace->entityIds()) {
        const auto* entity = static_cast<const AcDbEntity*>(id.hostObject());
        if (entity->isKindOf(AcDbCircle::desc())) {
          const AcGePoint3d c = static_cast<const AcDbCircle*>(entity)->center();
          if (std::hypot(c.x - generated.picks.circleX, c.y - generated.picks.circleY) < 1.0) {
            circle = "handle:" + id.handle().toString();
          }
        } else if (entity->isKindOf(AcDbLine::desc()) &&
                   std::strcmp(entity->layer(), "LEADER") == 0) {
          if (leaders == kEveryLeader || kept < leaders) {
            ++kept;
          } else {
            erase.push_back(id);
          }
        }
      }
    }
    for (const AcDbObjectId& id : erase) {
      AcDbEntity* entity = nullptr;
      if (acdbOpenAcDbEntity(entity, id, AcDb::kForWrite) != Acad::eOk) continue;
      entity->erase();
      entity->close();
    }
    char road[40];
    std::snprintf(road, sizeof road, "handle:%llX\n",
                  static_cast<unsigned long long>(generated.picks.roadElementHandle));
    std::unique_ptr<host::InputSource> input =
        host::makeScriptSource(std::string(road) + circle + "\n", "bench");
    std::ostringstream transcript;
    host::Session session(database, *input, transcript);
    if (!check) state.ResumeTiming();
    session.runCommand("TAVALL");
    if (!check) state.PauseTiming();
    const std::string text = transcript.str();
    if (check) {
      std::unique_ptr<host::InputSource> checkInput =
          host::makeScriptSource(std::string(road) + circle + "\n", "bench");
      std::ostringstream checked;
      host::Session checking(database, *checkInput, checked);
      state.ResumeTiming();
      checking.runCommand("TAVCHECK");
      state.PauseTiming();
      const std::string lines = checked.str();
      std::size_t ok = 0;
      for (std::size_t at = lines.find("\nok "); at != std::string::npos;
           at = lines.find("\nok ", at + 1))
        ++ok;
      std::size_t labels = 0;
      for (std::size_t at = text.find("No."); at != std::string::npos;
           at = text.find("No.", at + 1))
        ++labels;
      if (ok != labels || !checking.ledgerFaults().empty()) {
        problem = "checked " + std::to_string(ok) + " ok of " + std::to_string(labels) + " labels";
      }
      state.counters["ok"] = static_cast<double>(ok);
    }
    keepLabelAllOutput(standard, leaders, text, work);
    written = 0;
    for (std::size_t at = text.find("No."); at != std::string::npos;
         at = text.find("No.", at + 1)) {
      ++written;
    }
    // Past station 9999 (these roads run to No.13434 and No.133084) a
    // leader is left out with its reason instead.
    const std::string pastLastStation =
        ": \xe6\xb8\xac\xe7\x82\xb9\xe7\x95\xaa\xe5\x8f\xb7\xe3\x81\x8c 0 ";
    std::size_t past = 0;
    for (std::size_t at = text.find(pastLastStation); at != std::string::npos;
         at = text.find(pastLastStation, at + 1)) {
      ++past;
    }
    keptLeaders = kept;
    pastLeaders = past;
    // Every leader of a road kept: those before the picked circle get no label.
    const bool fewLabels =
        leaders == kEveryLeader ? written == 0 : kept != leaders || written + past != leaders;
    if (fewLabels || !session.ledgerFaults().empty()) {
      problem = "kept " + std::to_string(kept) + " leaders, labelled " + std::to_string(written) +
                (session.ledgerFaults().empty() ? "" : ", ledger faults");
    }
    state.ResumeTiming();
    if (!problem.empty()) break;
  }
  if (!problem.empty()) state.SkipWithError(problem.c_str());
  state.counters["leaders"] = static_cast<double>(keptLeaders);
  state.counters["labels"] = static_cast<double>(written);
  state.counters["past_9999"] = static_cast<double>(pastLeaders);
  state.counters["elements"] = static_cast<double>(generated.roadElements);
  std::filesystem::remove_all(work);
}

void benchmarkLabelAll(benchmark::State& state, const StandardDrawing& standard,
                       std::size_t leaders) {
  runLabelAll(state, standard, leaders, false);
}

void benchmarkCheck(benchmark::State& state, const StandardDrawing& standard, std::size_t leaders) {
  runLabelAll(state, standard, leaders, true);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dataDir;
  std::vector<char*> arguments;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--data-dir") == 0 && i + 1 < argc) {
      dataDir = argv[++i];
    } else {
      arguments.push_back(argv[i]);
    }
  }

  const std::vector<StandardDrawing> standards = tav::bench::standardDrawings();
  if (!dataDir.empty()) {
    for (const StandardDrawing& standard : standards) {
      const std::string path = dataDir + "/" + standard.fileName;
      std::size_t bytes = 0;
      if (!fileSize(path, bytes)) {
        std::fprintf(stderr, "tav_bench: %s is missing (tav_bench_generate --standard %s)\n",
                     path.c_str(), dataDir.c_str());
        return 2;
      }
      benchmark::RegisterBenchmark(("load/" + standard.fileName).c_str(), benchmarkLoad, path,
                                   bytes)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("save/" + standard.fileName).c_str(), benchmarkSave, path)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  for (const StandardDrawing& standard : standards) {
    const std::string size = std::to_string(standard.recipe.roadElements);
    benchmark::RegisterBenchmark(("collect/" + size).c_str(), benchmarkCollect, standard, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("collect-again/" + size).c_str(), benchmarkCollect, standard,
                                 true)
        ->Unit(benchmark::kMillisecond);
  }
  for (const StandardDrawing& standard : standards) {
    const std::string size = std::to_string(standard.recipe.roadElements);
    benchmark::RegisterBenchmark(("label/" + size).c_str(), benchmarkLabel, standard,
                                 LabelRun::kLater)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("label-first/" + size).c_str(), benchmarkLabel, standard,
                                 LabelRun::kFirst)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("label-searching/" + size).c_str(), benchmarkLabel, standard,
                                 LabelRun::kSearching)
        ->Unit(benchmark::kMicrosecond);
  }

  for (const StandardDrawing& standard : standards) {
    if (standard.recipe.roadElements != 100000) continue;
    benchmark::RegisterBenchmark("label-run/100000/50-labels", benchmarkLabelRun, standard,
                                 std::size_t{50})
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
  }

  // TAVALL by road size: every leader of the two smaller roads, 1 000 of
  // the 10 000-element road and 10 000 of the 100 000-element one.
  for (const StandardDrawing& standard : standards) {
    if (standard.recipe.roadElements >= 10000) continue;
    const std::string name =
        "label-all/" + std::to_string(standard.recipe.roadElements) + "/all-leaders";
    benchmark::RegisterBenchmark(name.c_str(), benchmarkLabelAll, standard, kEveryLeader)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
  }

  for (const StandardDrawing& standard : standards) {
    if (standard.recipe.roadElements == 10000) {
      benchmark::RegisterBenchmark("label-all/10000/1000-leaders", benchmarkLabelAll, standard,
                                   std::size_t{1000})
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->UseRealTime();
      // TAVCHECK on the labels TAVALL wrote for the first 1 000 leaders
      // there (749: the others lie past No.9999), and for every leader.
      benchmark::RegisterBenchmark("check/10000/1000-leaders", benchmarkCheck, standard,
                                   std::size_t{1000})
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->UseRealTime();
      benchmark::RegisterBenchmark("check/10000/all-leaders", benchmarkCheck, standard,
                                   kEveryLeader)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->UseRealTime();
    } else if (standard.recipe.roadElements == 100000) {
      // Once: before TAVALL walked the road once, this took over a minute.
      benchmark::RegisterBenchmark("label-all/100000/10000-leaders", benchmarkLabelAll, standard,
                                   std::size_t{10000})
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->Repetitions(1)
          ->UseRealTime();
    }
  }

  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

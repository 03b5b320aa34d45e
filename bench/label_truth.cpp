// tav_bench_label_truth: labels every leader of generated drawings through
// the real `tav` program and prints how many labels are right against the
// construction, with the time the run took. Too slow for a unit test on the
// large drawings; run by hand. Usage:
//   tav_bench_label_truth [--tav PROGRAM] [--dir DIR] [--standard N]...
//       (DIR, the work folder of the runs, is a new folder in /tmp by default)
//       the standard drawing of N road elements (default 10000)
//   tav_bench_label_truth [--tav PROGRAM] [--dir DIR] --class NAME|all [--seeds N]
//       generated drawings of one class (or every class), seeds 1..N (default 20)
// Prints one line per drawing set and every wrong label; exit status 0 when
// the runs worked (whatever the count), 1 when tav could not run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/labelled_drawing.h"
#include "bench/standard_drawings.h"
#include "tests/support/road_drawing.h"

#ifndef TAV_PROGRAM
#define TAV_PROGRAM "tav"
#endif

namespace {

using namespace tav::bench;

struct Totals {
  LabelTally tally;
  std::size_t labels = 0;
  double seconds = 0.0;
};

bool labelDrawing(const std::string& program, const std::string& dir, const std::string& name,
                  const std::string& dxf, double eps, const std::vector<LabelTruth>& truths,
                  double farX, double farY, Totals& totals, std::string& context,
                  double scale = 1.0) {
  const std::string drawingPath = dir + "/" + name + ".dxf";
  const std::string outPath = dir + "/" + name + "-labelled.dxf";
  {
    std::ofstream out(drawingPath, std::ios::binary);
    out << dxf;
  }
  if (!writeWorkFolder(dir, eps, scale)) {
    std::fprintf(stderr, "cannot write the work folder in %s\n", dir.c_str());
    return false;
  }
  const auto start = std::chrono::steady_clock::now();
  const TavRun run = runTav(program, dir, drawingPath, labelScript(truths, farX, farY), outPath);
  totals.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (run.status != 0) {
    std::fprintf(stderr, "%s: tav ended with status %d: %s\n", name.c_str(), run.status,
                 run.errors.c_str());
    return false;
  }
  std::string error;
  const std::vector<WrittenLabel> written = readWrittenLabels(outPath, error);
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
    return false;
  }
  const LabelTally tally = tallyLabels(truths, written);
  totals.labels += truths.size();
  totals.tally.right += tally.right;
  totals.tally.wrongNumber += tally.wrongNumber;
  totals.tally.wrongPlus += tally.wrongPlus;
  totals.tally.missing += tally.missing;
  totals.tally.notRefused += tally.notRefused;
  totals.tally.refusedRight += tally.refusedRight;
  for (const std::string& fault : tally.faults) {
    std::printf("  wrong: %s %s\n", context.c_str(), fault.c_str());
  }
  return true;
}

void report(const std::string& what, const Totals& totals) {
  std::printf(
      "%s: %zu of %zu labels right (%zu wrong: %zu station number, %zu \"+\" only, "
      "%zu missing, %zu not refused), tav %.2f s\n",
      what.c_str(), totals.tally.right, totals.labels, totals.tally.wrong(),
      totals.tally.wrongNumber, totals.tally.wrongPlus, totals.tally.missing,
      totals.tally.notRefused, totals.seconds);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = TAV_PROGRAM;
  std::string dir;
  std::vector<std::size_t> standards;
  std::string className;
  unsigned seeds = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const char* value = argv[i + 1];
    if (option == "--tav")
      program = value;
    else if (option == "--dir")
      dir = value;
    else if (option == "--standard")
      standards.push_back(std::strtoul(value, nullptr, 10));
    else if (option == "--class")
      className = value;
    else if (option == "--seeds")
      seeds = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
    else {
      std::fprintf(stderr, "tav_bench_label_truth: unknown option %s\n", option.c_str());
      return 2;
    }
  }
  if (standards.empty() && className.empty()) standards.push_back(10000);
  if (dir.empty()) {
    char folder[] = "/tmp/tav-label-truth-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
      std::fprintf(stderr, "tav_bench_label_truth: cannot make a folder in /tmp\n");
      return 1;
    }
    dir = folder;
  }
  std::printf("drawings, scripts and labelled drawings in %s\n", dir.c_str());

  for (std::size_t elements : standards) {
    for (const StandardDrawing& standard : standardDrawings()) {
      if (standard.recipe.roadElements != elements) continue;
      const RoadDrawing drawing = generateRoadDrawing(standard.recipe);
      // A station past 9999 is no number the dialog takes: TAV says so and
      // keeps the dialog open, which a script of labels cannot answer.
      std::vector<LabelTruth> numbered;
      for (const LabelTruth& truth : drawing.leaders) {
        if (truth.stationNumber <= 9999) numbered.push_back(truth);
      }
      Totals totals;
      std::string context = standard.fileName;
      if (!labelDrawing(program, dir, "truth-" + std::to_string(elements), drawing.dxf, 0.005,
                        numbered, -1e9, -1e9, totals, context)) {
        return 1;
      }
      report(standard.fileName, totals);
      if (numbered.size() < drawing.leaders.size()) {
        std::printf("  (%zu leaders past station 9999 left out)\n",
                    drawing.leaders.size() - numbered.size());
      }
    }
  }
  for (RoadClass roadClass : allRoadClasses()) {
    if (className.empty() || (className != "all" && className != roadClassName(roadClass)))
      continue;
    Totals totals;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
      const RoadPlan plan = generateRoadPlan(roadClass, seed);
      std::string context =
          std::string(roadClassName(roadClass)) + " seed " + std::to_string(seed) + ":";
      if (!labelDrawing(program, dir, "truth-class", roadPlanDxf(plan), plan.eps, plan.labels,
                        plan.farX, plan.farY, totals, context, plan.scale)) {
        return 1;
      }
    }
    report(std::string(roadClassName(roadClass)) + " (" + std::to_string(seeds) + " drawings)",
           totals);
  }
  return 0;
}

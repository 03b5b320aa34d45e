// tav_bench_generate: writes generated road-plan drawings for the
// benchmarks. Usage:
//   tav_bench_generate --standard DIR
//       the four drawings every benchmark run uses (road-100.dxf ...), each
//       with a script that makes one label (road-100.one-label.scr) and the
//       work folder it runs with (road-100.work), for the fresh-process
//       open, label and save
//   tav_bench_generate --elements N [--size-mb M] [--seed S] -o FILE.dxf
//       one drawing of your own
// Prints one line for each file written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/labelled_drawing.h"
#include "bench/standard_drawings.h"
#include "tests/support/road_drawing.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: tav_bench_generate --standard DIR\n"
               "       tav_bench_generate --elements N [--size-mb M] [--seed S] -o FILE.dxf\n");
  return 2;
}

bool parseNumber(const char* text, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && *end == '\0' && value >= 0.0;
}

// A run that adds no label writes nothing, so the fresh-process figure
// needs one label: the first leader that has one, its text at its middle.
bool writeOneLabelRun(const tav::bench::RoadDrawing& drawing, const std::string& path) {
  const std::string stem = path.substr(0, path.size() - 4);
  for (const tav::bench::LabelTruth& truth : drawing.leaders) {
    if (truth.refused) continue;
    const std::string script = tav::bench::labelScript({truth}, truth.leaderMidX, truth.leaderMidY);
    std::FILE* file = std::fopen((stem + ".one-label.scr").c_str(), "wb");
    const bool written =
        file != nullptr && std::fwrite(script.data(), 1, script.size(), file) == script.size();
    if (file != nullptr && std::fclose(file) != 0) return false;
    std::error_code made;
    std::filesystem::create_directories(stem + ".work", made);
    return written && !made && tav::bench::writeWorkFolder(stem + ".work", 0.005);
  }
  return false;
}

bool writeDrawing(const tav::bench::RoadDrawingRecipe& recipe, const std::string& path,
                  bool withOneLabelRun = false) {
  const tav::bench::RoadDrawing drawing = tav::bench::generateRoadDrawing(recipe);
  if (withOneLabelRun && !writeOneLabelRun(drawing, path)) {
    std::fprintf(stderr, "tav_bench_generate: cannot write the one-label run beside %s\n",
                 path.c_str());
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "tav_bench_generate: cannot write %s\n", path.c_str());
    return false;
  }
  const bool written =
      std::fwrite(drawing.dxf.data(), 1, drawing.dxf.size(), file) == drawing.dxf.size();
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "tav_bench_generate: cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("%s: %.1f MB, %zu road elements (%.1f km), %zu station circles, %zu other\n",
              path.c_str(), static_cast<double>(drawing.dxf.size()) / 1e6, drawing.roadElements,
              drawing.roadLength / 1e6, drawing.stationCircles, drawing.otherEntities);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  tav::bench::RoadDrawingRecipe recipe;
  std::string output;
  std::string standardDir;
  for (int i = 1; i < argc; ++i) {
    const char* option = argv[i];
    if (i + 1 >= argc) return usage();
    const char* value = argv[++i];
    double number = 0.0;
    if (std::strcmp(option, "-o") == 0) {
      output = value;
    } else if (std::strcmp(option, "--standard") == 0) {
      standardDir = value;
    } else if (!parseNumber(value, number)) {
      std::fprintf(stderr, "tav_bench_generate: %s: not a number: %s\n", option, value);
      return 2;
    } else if (std::strcmp(option, "--elements") == 0) {
      recipe.roadElements = static_cast<std::size_t>(number);
    } else if (std::strcmp(option, "--size-mb") == 0) {
      recipe.targetBytes = static_cast<std::size_t>(number * 1e6);
    } else if (std::strcmp(option, "--seed") == 0) {
      recipe.seed = static_cast<std::uint32_t>(number);
    } else {
      return usage();
    }
  }
  if (!standardDir.empty()) {
    for (const tav::bench::StandardDrawing& standard : tav::bench::standardDrawings()) {
      if (!writeDrawing(standard.recipe, standardDir + "/" + standard.fileName, true)) return 1;
    }
    return 0;
  }
  if (output.empty() || recipe.roadElements == 0) return usage();
  return writeDrawing(recipe, output) ? 0 : 1;
}

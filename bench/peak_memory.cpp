// tav_bench_memory: loads one DXF file and prints, as one JSON line, its
// size, the time of the load in this fresh process (no memory of an earlier
// load to reuse) and the process's peak resident memory before and after it
// (VmHWM of /proc/self/status, which starts afresh at exec where
// getrusage's maximum would carry the parent's), so that the growth per MB
// of drawing can be read off. One file per process: the peak never goes
// down.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "host/database/database.h"
#include "host/dxf/dxf.h"

namespace {

long peakResidentKilobytes() {
  long kilobytes = -1;
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return kilobytes;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) {
      kilobytes = std::strtol(line + 6, nullptr, 10);
      break;
    }
  }
  std::fclose(status);
  return kilobytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: tav_bench_memory FILE.dxf [SAVED.dxf]\n");
    return 2;
  }
  const std::string path = argv[1];
  const long before = peakResidentKilobytes();
  auto database = std::make_unique<AcDbDatabase>();
  host::dxf::Diagnostics diagnostics;
  const auto started = std::chrono::steady_clock::now();
  std::unique_ptr<host::dxf::Drawing> drawing =
      host::dxf::loadDxfFile(path, *database, diagnostics);
  const double loadMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  if (!drawing) {
    std::fprintf(stderr, "tav_bench_memory: %s\n", diagnostics.error.c_str());
    return 1;
  }
  const long after = peakResidentKilobytes();
  // The same file saved unchanged (to a second name), as the program does.
  double saveMs = 0.0;
  if (argc == 3) {
    const auto saving = std::chrono::steady_clock::now();
    std::string error;
    if (!host::dxf::saveDxfFile(*drawing, *database, argv[2], false, error)) {
      std::fprintf(stderr, "tav_bench_memory: %s\n", error.c_str());
      return 1;
    }
    saveMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - saving)
                 .count();
  }
  const long saved = peakResidentKilobytes();
  const auto freeing = std::chrono::steady_clock::now();
  drawing.reset();
  database.reset();
  const double freeMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - freeing).count();
  std::printf(
      "{\"file\": \"%s\", \"bytes\": %zu, \"load_ms\": %.3f, \"save_ms\": %.3f, \"free_ms\": %.3f, "
      "\"peak_kb_before\": %ld, \"peak_kb_after\": %ld, \"peak_kb_saved\": %ld}\n",
      path.c_str(), static_cast<std::size_t>(std::filesystem::file_size(path)), loadMs, saveMs,
      freeMs, before, after, saved);
  return 0;
}

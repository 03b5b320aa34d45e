// libFuzzer target for the script reader: any bytes as the responses of a
// run of the station-labelling command on the example drawing. Every line
// is taken, refused with its line number or treated as Esc; the run ends,
// and the open ledger is clean after it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/module_entry.h"
#include "host/database/database.h"
#include "host/dxf/dxf.h"
#include "host/input/input_source.h"
#include "host/input/paths.h"
#include "host/runtime/runtime.h"
#include "host/session/session.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct Setup {
  std::string drawing;
  std::string workDir;
  Setup() {
    drawing = readFile(TAV_SOURCE_DIR "/examples/road/road.dxf");
    char folder[] = "/tmp/tav-fuzz-work-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    workDir = folder;
    std::ofstream(
        workDir + "/\xe3\x83\xac\xe3\x82\xa4\xe3\x83\xa4\xe5\x90\x8d\xe4\xb8\x80\xe8\xa6\xa7.csv",
        std::ios::binary)
        << readFile(
               TAV_SOURCE_DIR
               "/examples/road/work/\xe3\x83\xac\xe3\x82\xa4\xe3\x83\xa4\xe5\x90\x8d\xe4\xb8\x80\xe8\xa6\xa7.csv");
    host::setWorkDirectory(workDir);
    host::setSearchPath({TAV_SOURCE_DIR "/resources"});
    std::string reason;
    if (!host::loadModule(acrxEntryPoint, DllMain, &reason)) {
      std::fprintf(stderr, "fuzz_script_reader: cannot load the module: %s\n", reason.c_str());
      std::abort();
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  // The settings file as every run first finds it.
  std::ofstream(setup.workDir + "/TAV.env") << "HYOUJI_KETA,3\nEPS,0.005000\nSCALE,1.000000\n";
  AcDbDatabase database;
  host::dxf::Diagnostics diagnostics;
  auto drawing = host::dxf::readDxf(setup.drawing, "road.dxf", database, diagnostics);
  if (drawing == nullptr) std::abort();
  acdbHostApplicationServices()->setWorkingDatabase(&database);
  {
    auto input =
        host::makeScriptSource(std::string(reinterpret_cast<const char*>(data), size), "fuzz.scr");
    std::ostringstream transcript;
    host::Session session(database, *input, transcript);
    session.run();
    if (!session.ledgerFaults().empty()) {
      std::fprintf(stderr, "fuzz_script_reader: open ledger: %s\n",
                   session.ledgerFaults().front().c_str());
      std::abort();
    }
  }
  acdbHostApplicationServices()->setWorkingDatabase(nullptr);
  return 0;
}

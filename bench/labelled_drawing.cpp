#include "bench/labelled_drawing.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <sys/wait.h>

#include "host/database/database.h"
#include "host/database/entities.h"
#include "host/dxf/dxf.h"
#include "host/text/codepage.h"

namespace tav::bench {

namespace {

bool writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

std::string readFile(const std::string& path) {
  std::string text;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return text;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace

bool writeWorkFolder(const std::string& folder, double eps, double scale) {
  char settings[96];
  std::snprintf(settings, sizeof settings, "HYOUJI_KETA,3\nEPS,%f\nSCALE,%f\n", eps, scale);
  return writeFile(folder + "/レイヤ名一覧.csv", "CL,CL\n") &&
         writeFile(folder + "/TAV.env", settings);
}

TavRun runTav(const std::string& program, const std::string& folder, const std::string& drawing,
              const std::string& script, const std::string& output) {
  TavRun run;
  const std::string scriptPath = folder + "/labels.scr";
  const std::string outPath = folder + "/transcript.txt";
  const std::string errPath = folder + "/stderr.txt";
  if (!writeFile(scriptPath, script)) return run;
  const std::string command = quoted(program) + " " + quoted(drawing) + " --script " +
                              quoted(scriptPath) + " --work-dir " + quoted(folder) + " -o " +
                              quoted(output) + " >" + quoted(outPath) + " 2>" + quoted(errPath) +
                              " </dev/null";
  const int status = std::system(command.c_str());
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.transcript = readFile(outPath);
  run.errors = readFile(errPath);
  return run;
}

std::vector<WrittenLabel> readWrittenLabels(const std::string& path, std::string& error) {
  std::vector<WrittenLabel> labels;
  AcDbDatabase database;
  host::dxf::Diagnostics diagnostics;
  auto drawing = host::dxf::loadDxfFile(path, database, diagnostics);
  if (drawing == nullptr) {
    error = diagnostics.error;
    return labels;
  }
  const std::string layer = host::text::utf8ToCp932("測点");
  HostAccess access;
  auto* modelSpace = static_cast<AcDbBlockTableRecord*>(database.modelSpaceId().hostObject());
  for (AcDbObjectId id : modelSpace->entityIds()) {
    const AcDbObject* object = id.hostObject();
    if (object->isErased() || !object->isKindOf(AcDbText::desc())) continue;
    const auto* text = static_cast<const AcDbText*>(object);
    if (layer != text->layer()) continue;
    labels.push_back({host::text::cp932ToUtf8(text->textString()), text->alignmentPoint().x,
                      text->alignmentPoint().y});
  }
  return labels;
}

}  // namespace tav::bench

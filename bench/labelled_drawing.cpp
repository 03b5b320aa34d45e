/*
 * Runs the labelling program as a child process through the shell and reads its results back from
 * disk. The settings that writeWorkFolder puts in the folder must be there before runTav starts
 * the program, and readWrittenLabels takes the drawing that run saved. Runs sharing a folder
 * overwrite each other's script, transcript and error files.
 */
#include "bench/labelled_drawing.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <sys/wait.h>

#include "tests/support/whole_file.h"
#include "tests/support/written_labels.h"

namespace tav::bench {

namespace {

bool writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

// Within single quotes the shell takes spaces and special characters as they are; the path itself
// must hold no single quote.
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
  // Without a script nothing is run, and the status stays at -1.
  if (!writeFile(scriptPath, script)) return run;
  const std::string command = quoted(program) + " " + quoted(drawing) + " --script " +
                              quoted(scriptPath) + " --work-dir " + quoted(folder) + " -o " +
                              quoted(output) + " >" + quoted(outPath) + " 2>" + quoted(errPath) +
                              " </dev/null";
  const int status = std::system(command.c_str());
  // A program ended by a signal has no exit status and is reported as -1, so a zero status means a
  // normal end.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.transcript = testsupport::readBytes(outPath).value_or("");
  run.errors = testsupport::readBytes(errPath).value_or("");
  return run;
}

std::vector<WrittenLabel> readWrittenLabels(const std::string& path, std::string& error) {
  std::vector<WrittenLabel> labels;
  for (const testsupport::WrittenText& text : testsupport::readWrittenTexts(path, error))
    labels.push_back({text.text, text.alignX, text.alignY});
  return labels;
}

}  // namespace tav::bench

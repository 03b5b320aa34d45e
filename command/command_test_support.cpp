/*
 * Gives tests a throwaway folder on disk, writes exact bytes into files, and boils a transcript
 * down to short tokens. Paths are held as UTF-8 strings and go through u8path on their way to the
 * file calls. Failed setup throws, so no test runs on half-made input.
 */
#include "command/command_test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace tav::testing {
namespace {

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tav-cmd-XXXXXX").string();
  // mkdtemp fills in the six X characters in place, so it needs a writable buffer; the pattern is
  // the real path only after this call.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create " + pattern);
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // With an error code remove_all reports failure quietly; throwing out of a destructor would end
  // the test program.
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::u8path(path_), ignored);
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> moduleEvents(const std::string& transcript) {
  static const std::pair<const char*, const char*> kPrompts[] = {
      {"引き出し線を記入する線分を指定して下さい。終了する場合はEscキーを押してください。",
       "leader"},
      {"道路中心を選んで下さい", "road"},
      {"測点の円を指定してください", "circle"},
      {"道路中心の選択に戻るなら0、円の選択に戻るなら1、引き出し線記入線分の選択に戻るなら2を入力してください",
       "goback"},
      {"表示する点をクリックしてください。:", "point"},
  };
  std::vector<std::string> events;
  std::istringstream lines(transcript);
  std::string line;
  while (std::getline(lines, line)) {
    if (startsWith(line, "[注意] ")) {
      events.push_back("!" + line.substr(std::string("[注意] ").size()));
      continue;
    }
    if (line.find("Unable to initialize dialog box called\"hello\"") != std::string::npos) {
      events.push_back("fail:dialog");
      continue;
    }
    for (const auto& [prompt, token] : kPrompts) {
      // A prompt counts only at the start of a line, and the break gives a line one token at most.
      if (startsWith(line, prompt)) {
        events.push_back(token);
        break;
      }
    }
  }
  return events;
}

}  // namespace tav::testing

// Helpers of the command's tests, and of the tests that run the whole
// module: a temporary work folder standing in for C:\work\, byte-exact file
// access, and the module's lines picked out of a transcript.
#pragma once

#include <string>
#include <vector>

namespace tav::testing {

// A fresh folder under the system's temporary folder, removed with
// everything in it when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  // A file name inside the folder (UTF-8).
  std::string file(const std::string& utf8Name) const { return path_ + "/" + utf8Name; }

 private:
  std::string path_;
};

// Writes a whole file, bytes unchanged (tests/support/whole_file.h reads it).
void writeBytes(const std::string& path, const std::string& bytes);

// The on-disk names of the command's two files inside the work folder.
inline constexpr char kLayerListName[] = "レイヤ名一覧.csv";
inline constexpr char kSettingsName[] = "TAV.env";

// The command's prompts and message boxes in a transcript, in order, each
// as a short token: "leader", "road", "circle", "goback", "point" for the
// prompts and "!" + the message text for a message box captioned 注意
// (for example "!道路中心ではありません。"), "fail:dialog" for the dialog's
// failure report. Every other line (the host's own) is left out.
std::vector<std::string> moduleEvents(const std::string& transcript);

}  // namespace tav::testing

/*
 * Checks the layer name first, then makes the folder, then creates the list file, so a rejected
 * name leaves the disk untouched. Each failure fills `error` and returns false; `made` is set only
 * once the file is written and closed.
 */
#include "cli/init_work.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "host/text/codepage.h"

namespace tav::cli {

bool initWorkFolder(const std::string& folderUtf8, const std::string& roadLayerUtf8,
                    std::string& made, std::string& error) {
  if (roadLayerUtf8.empty()) {
    error = "--road-layer needs the name of the road-centre layer";
    return false;
  }
  // A line end would split the single "CL," record into two lines.
  if (roadLayerUtf8.find_first_of("\r\n") != std::string::npos) {
    error = "a layer name cannot hold a line end";
    return false;
  }
  const std::optional<std::string> nameCp932 = host::text::fromUtf8(roadLayerUtf8, "CP932");
  if (!nameCp932) {
    error = "the layer name '" + roadLayerUtf8 + "' has characters that code page 932 cannot hold";
    return false;
  }
  std::error_code failure;
  const std::filesystem::path folder = std::filesystem::u8path(folderUtf8);
  std::filesystem::create_directories(folder, failure);
  if (failure || !std::filesystem::is_directory(folder)) {
    error = "cannot make the folder " + folderUtf8 +
            (failure ? ": " + failure.message() : std::string());
    return false;
  }
  const std::string path = (folder / std::filesystem::u8path(kLayerListName)).u8string();
  // O_EXCL makes the existence test and the creation one step, so a list that appears in between
  // still fails with EEXIST instead of being overwritten.
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (file < 0) {
    error = errno == EEXIST
                ? path + " exists already; it is left as it is (edit it, or remove it first)"
                : "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  const std::string bytes = "CL," + *nameCp932 + "\r\n";
  const bool written =
      ::write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  const bool closed = ::close(file) == 0;
  // Close can report a write error that was delayed. The partial file is removed because O_EXCL
  // would otherwise refuse the next try.
  if (!written || !closed) {
    error = "cannot write " + path;
    ::unlink(path.c_str());
    return false;
  }
  made = path;
  return true;
}

}  // namespace tav::cli

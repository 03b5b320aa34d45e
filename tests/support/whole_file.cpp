/*
 * Reads files in binary mode, so line ends stay as stored; readFile turns the nullopt of readBytes
 * into an exception.
 */
#include "tests/support/whole_file.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tav::testsupport {

std::optional<std::string> readBytes(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  // An empty file sets failbit on `bytes`, not on `in`, so it still returns an empty string.
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(bytes).str();
}

std::string readFile(const std::string& path) {
  std::optional<std::string> bytes = readBytes(path);
  if (!bytes) throw std::runtime_error("cannot read " + path);
  return *std::move(bytes);
}

}  // namespace tav::testsupport

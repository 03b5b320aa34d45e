// The page's own files (web/ of the project, or where the install put it),
// read once when the server starts and served from memory: only plain
// relative names of known types, no symbolic links, 16 MiB at most, so that
// nothing else on the disk can be reached through the server.
#pragma once

#include <map>
#include <string>

namespace host::web {

struct PageFile {
  std::string bytes;
  std::string type;  // the Content-Type it is served with
};

// Reads the files under `root` (UTF-8) into `files`, keyed by their path
// relative to it ("index.html", "app.js"). False with a one-line reason
// when index.html is missing or a file cannot be read.
bool loadPage(const std::string& root, std::map<std::string, PageFile>& files, std::string& error);

}  // namespace host::web

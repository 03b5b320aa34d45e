// Where the module's fixed file names live on this machine. The module names
// its files "C:\work\..." in code page 932; the host maps that folder to the
// work directory and the name to UTF-8, and finds resource files (the dialog
// definitions) on its search path.
#pragma once

#include <string>
#include <vector>

namespace host {

// The work directory: --work-dir, else TAV_WORK_DIR, else ./work.
void setWorkDirectory(const std::string& utf8Path);
const std::string& workDirectory();

// A native UTF-8 path for a module path: "C:\work\" (any letter case) becomes
// the work directory, backslashes become slashes, code page 932 becomes UTF-8.
std::string nativePath(const char* cp932Path);

// Folders searched, in order, for a resource file given by a bare name.
void setSearchPath(const std::vector<std::string>& utf8Folders);
// The native path of the first folder holding the file, or empty.
std::string findOnSearchPath(const char* cp932Name);

}  // namespace host

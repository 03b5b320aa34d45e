// Opening the module's work files (the layer list, TAV.env) safely: only a
// regular file of at most kMaxWorkFileBytes is read, so that a link to a
// device or a FIFO in the work folder cannot hold the command for ever.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace tav {

inline constexpr std::size_t kMaxWorkFileBytes = 1 << 20;

enum class WorkFileOpen { kOpened, kMissing, kRefused };

// Opens the file at the native path for reading, without waiting on a FIFO.
// kMissing when it cannot be opened or is a folder; kRefused when it is not a regular file
// or is too large (nothing is read then).
WorkFileOpen openWorkFile(const std::string& nativePath, std::FILE*& file);

// Where a path leads after its symbolic links: a rewritten work file is
// written there, so that a link to an office-wide file stays a link.
std::string followWorkFileLinks(const std::string& nativePath);

}  // namespace tav

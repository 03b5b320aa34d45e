// The reader's entries (dxf.h): a drawing's file read into memory, in
// pieces on several threads when it is large, and handed to the loader
// (loader.h), which parses it into the database. The rest of the reading,
// one job to a file:
//   loader.cpp          the walk over the sections, tables and blocks
//   entity_builder.h    one entity's tags made into a database entity
//   entity_runs.h       the ENTITIES section in runs on several threads
//   entity_tags.h       one object's tags as collected, and values from them
//   handle_set.h        the handles met, for the ones used twice
//   read_threads.h      the threads a read uses
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/database/database.h"
#include "host/dxf/dxf.h"
#include "host/dxf/loader.h"
#include "host/dxf/read_threads.h"

namespace host::dxf {
namespace {

// The reader threads' working lists (handle notes, entities waiting for
// their turn) are freed by the end of a load, but into those threads' own
// heaps, which the rest of the run on this thread does not reuse: their
// whole free pages go back to the system, so that what the session builds
// next does not come on top of them.
void returnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

std::unique_ptr<Drawing> readBytes(FileBytes bytes, const std::string& name, AcDbDatabase& database,
                                   Diagnostics& diagnostics, const ReadOptions& options) {
  auto drawing = std::make_unique<Drawing>();
  drawing->name = name;
  drawing->bytes = std::move(bytes);
  diagnostics.error.clear();
  if (!loadDrawing(*drawing, database, diagnostics, options)) return nullptr;
  if (drawing->bytes.size() >= options.parallelMinimum) returnFreedMemory();
  return drawing;
}

// Reads `size` bytes from the start of the file into `into`, in pieces on
// up to `threads` threads for a large file. False on a read error or when
// the file turns out shorter.
bool readWhole(int descriptor, FileBytes& into, std::size_t size, unsigned threads,
               std::size_t parallelMinimum) {
  // Pieces of at least 4 MiB; a small file in one.
  const std::size_t pieceSize =
      std::max<std::size_t>(std::size_t{4} << 20, size / (4 * std::size_t{threads}) + 1);
  const std::size_t pieces =
      size < parallelMinimum || threads <= 1 ? 1 : (size + pieceSize - 1) / pieceSize;
  std::vector<char> failed(pieces, 0);
  parallelFor(pieces, threads, [&](std::size_t i) {
    std::size_t at = pieces == 1 ? 0 : i * pieceSize;
    const std::size_t stop = pieces == 1 ? size : std::min(size, at + pieceSize);
    while (at < stop) {
      const ssize_t got = ::pread(descriptor, into.data() + at, stop - at, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        failed[i] = 1;
        return;
      }
      at += static_cast<std::size_t>(got);
    }
  });
  return std::find(failed.begin(), failed.end(), 1) == failed.end();
}

}  // namespace

void FileBytesUnmap::operator()(char* pages) const { ::munmap(pages, mapped); }

FileBytes FileBytes::uninitialised(std::size_t size) {
  FileBytes bytes;
  // Whole huge pages, left as they are: the read fills them.
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  const std::size_t mapped =
      std::max<std::size_t>(1, (size + kHugePage - 1) / kHugePage * kHugePage);
  void* pages = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  if (size >= kHugePage) ::madvise(pages, mapped, MADV_HUGEPAGE);
  bytes.buffer_ =
      std::unique_ptr<char[], FileBytesUnmap>(static_cast<char*>(pages), FileBytesUnmap{mapped});
  bytes.bufferSize_ = size;
  return bytes;
}

std::unique_ptr<Drawing> readDxf(std::string bytes, const std::string& name, AcDbDatabase& database,
                                 Diagnostics& diagnostics, const ReadOptions& options) {
  return readBytes(FileBytes(std::move(bytes)), name, database, diagnostics, options);
}

std::unique_ptr<Drawing> loadDxfFile(const std::string& utf8Path, AcDbDatabase& database,
                                     Diagnostics& diagnostics, const ReadOptions& options) {
  const int descriptor = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    diagnostics.error = utf8Path + ": cannot open: " + std::strerror(errno);
    return nullptr;
  }
  // The file is read into memory (not mapped: the bytes must stay as read
  // even if the file changes while the session runs). A regular file of
  // known size is read straight into a buffer of that size; anything else
  // (a pipe, a file that changes size while it is read) to its end.
  struct stat info {};
  FileBytes bytes;
  bool whole = false;
  if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    const auto size = static_cast<std::size_t>(info.st_size);
    bytes = FileBytes::uninitialised(size);
    char probe = 0;
    whole = readWhole(descriptor, bytes, size, readThreads(options), options.parallelMinimum) &&
            ::pread(descriptor, &probe, 1, static_cast<off_t>(size)) == 0;
  }
  if (!whole) {
    std::string text;
    char buffer[1 << 16];
    bool failed = ::lseek(descriptor, 0, SEEK_SET) < 0 && errno != ESPIPE;
    while (!failed) {
      const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) failed = true;
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    if (failed) {
      ::close(descriptor);
      diagnostics.error = utf8Path + ": cannot read the file";
      return nullptr;
    }
    bytes = FileBytes(std::move(text));
  }
  ::close(descriptor);
  DiskFile file;
  if (whole) {
    file.known = true;
    file.size = bytes.size();
    file.modifiedSeconds = info.st_mtim.tv_sec;
    file.modifiedNanoseconds = info.st_mtim.tv_nsec;
  }
  std::unique_ptr<Drawing> drawing =
      readBytes(std::move(bytes), utf8Path, database, diagnostics, options);
  if (drawing != nullptr) drawing->file = file;
  return drawing;
}

}  // namespace host::dxf

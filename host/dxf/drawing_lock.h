// The lock of an open drawing, as CAD programs keep one: a file beside the
// drawing (DRAWING.lock: user, host, process, time) that the run holds an
// advisory lock (flock) on while it runs, so that a second run of the same
// drawing is told who has it and opens it read-only. A lock file whose
// process has ended (killed outright, the machine restarted) holds no
// advisory lock any more and is taken over, with a note saying so.
#pragma once

#include <string>

namespace host::dxf {

// "road.dxf" -> "road.dxf.lock", beside the file the path leads to after
// its links (two links to one drawing share its lock).
std::string lockPath(const std::string& utf8DrawingPath);

class DrawingLock {
 public:
  // Tries to take the lock; never waits.
  explicit DrawingLock(const std::string& utf8DrawingPath);
  // Removes the lock file when this run holds it.
  ~DrawingLock();
  DrawingLock(const DrawingLock&) = delete;
  DrawingLock& operator=(const DrawingLock&) = delete;

  bool held() const { return fd_ >= 0; }
  // When another run holds it: who, e.g. "alice on host1, process 4242,
  // since 2026-12-21 08:50:01"; "" otherwise.
  const std::string& holder() const { return holder_; }
  // A line for the start of the run, or "": the lock of an ended run taken
  // over, or why no lock could be made (a read-only folder).
  const std::string& note() const { return note_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  std::string holder_;
  std::string note_;
  void* removal_ = nullptr;
};

}  // namespace host::dxf

// An advisory lock on a file or directory, held for the lifetime of the
// object and shared by every process that locks the same path. Running
// instances of the program use it to share their work directory.
#pragma once

#include <memory>

#include "platform/Text.h"

namespace bootlume {

class FileLock {
 public:
  enum class Kind { kShared, kExclusive };

  // Opens `path` (a directory, or a file that is created when missing) and
  // waits for the lock. IsHeld() is false when the path cannot be opened.
  // With `heldByStartedPrograms` every program started while the lock is
  // held holds it too, until it ends, even when this process ends first.
  // (On Windows no such program outlives this process: RunCommandLine runs
  // it in a job that ends with it.)
  FileLock(const Text& path, Kind kind, bool heldByStartedPrograms = false);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool IsHeld() const { return held_; }

  // Turns the lock exclusive without waiting; false (and no lock held any
  // more) while another process holds it too.
  bool TryExclusive();

  // Whether the locked file still has a name (was not removed meanwhile).
  bool StillLinked() const;

 private:
  struct OpenFile;  // the host's handle of the open path, kept by the backend
  std::unique_ptr<OpenFile> file_;
  bool held_ = false;
};

}  // namespace bootlume

// Keeps the runs of the system's programs that edit one file in place from
// interleaving: each holds this lock from before it reads the file until
// after it has put the new content in its place, and the next one waits. The
// lock belongs to the file, not to its name: a run that waited while another
// replaced the file (a new file under the old name) finds the name leading to
// that new file once it has the lock, and locks that one instead, so it reads
// what the other run wrote.
#pragma once

#include <functional>
#include <memory>

#include "platform/Text.h"

namespace bootlume {

class FileEditLock {
 public:
  // Waits for the lock on the file `path` names (links followed); `waiting`
  // is called first when another run holds it. IsHeld() is false when the
  // file cannot be opened (the reason goes to FileFailureReason).
  FileEditLock(const Text& path, const std::function<void()>& waiting);
  ~FileEditLock();
  FileEditLock(const FileEditLock&) = delete;
  FileEditLock& operator=(const FileEditLock&) = delete;

  bool IsHeld() const { return held_ != nullptr; }

 private:
  struct Held;  // the host's hold on the file, kept by the backend
  std::unique_ptr<Held> held_;
};

}  // namespace bootlume

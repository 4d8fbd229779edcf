// A file written under a temporary name beside its target and renamed over
// it only when complete, so the target is never seen half-written.
#pragma once

#include <sys/types.h>

#include <optional>
#include <shared_mutex>
#include <string>

#include "platform/ByteBuffer.h"
#include "platform/SystemServices.h"
#include "platform/posix/Descriptor.h"

namespace bootlume {

class AtomicFile {
 public:
  // Removes the temporaries that cut-short writes left in the folder, then
  // creates this one, locked (see WriteWholeFile); IsOpen() tells whether
  // that worked. The result gets `mode`; without one it keeps the mode of an
  // existing target, and a new file gets what the umask leaves of 0666. It
  // keeps an existing target's owner and group where the system allows.
  // With `unchangedSince`, Commit replaces only that file (see Replacing).
  AtomicFile(const std::string& target, std::optional<mode_t> mode, std::optional<FileState> unchangedSince = {});
  // Removes the temporary file unless Commit() succeeded.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool IsOpen() const { return file_.IsOpen(); }
  // Appends bytes; false once any write has failed (a full disk, a size limit).
  bool Write(ByteView bytes);
  // Flushes to disk and renames over the target. False on any failure, and
  // then the target is as it was.
  bool Commit();

  // Permission bits for a new file: what the umask leaves of `requested`.
  static mode_t NewFileMode(mode_t requested);

 private:
  // Whether the target is still the file given as `unchangedSince`; records
  // why not.
  bool TargetUnchanged() const;

  // Held while the temporary file exists; StopFileWrites waits for it.
  std::shared_lock<std::shared_mutex> underWay_;
  std::string target_;
  std::string temporary_;
  std::optional<FileState> unchangedSince_;
  Descriptor file_;  // its lock shows that the temporary is in use
  bool failed_ = false;
  bool committed_ = false;
};

}  // namespace bootlume

// A file written under a temporary name beside its target and moved over it
// only when complete, so the target is never seen half-written.
#pragma once

#include <shared_mutex>

#include "platform/ByteBuffer.h"
#include "platform/SystemServices.h"
#include "platform/Text.h"
#include "platform/win32/Handle.h"
#include "platform/win32/Utf16.h"

namespace bootlume {

class AtomicFile {
 public:
  // Removes the temporaries that cut-short writes left in the target's
  // folder, then creates this one there (see WriteWholeFile for its name),
  // open to nobody else while it exists; IsOpen() tells whether that worked.
  // Every failure records its reason. `replacing` as for WriteWholeFile.
  explicit AtomicFile(const Text& target, const Replacing& replacing = {});
  // Removes the temporary file unless Commit() succeeded.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool IsOpen() const { return file_.IsOpen(); }
  // Appends bytes; false once any write has failed (a full disk).
  bool Write(ByteView bytes);
  // Flushes to disk and moves the file over the target. False on any
  // failure (among them a target that another process holds open, or that
  // is read-only), and then the target is as it was.
  bool Commit();

 private:
  // Whether the target is still the file given as `unchangedSince`; records
  // why not.
  bool TargetUnchanged() const;

  // Held while the temporary file exists; StopFileWrites waits for it.
  std::shared_lock<std::shared_mutex> underWay_;
  WideText target_;
  WideText temporary_;
  Replacing replacing_;
  Handle file_;  // shared with nobody: no other process can remove the file while it is open
  bool failed_ = false;
  bool committed_ = false;
};

}  // namespace bootlume

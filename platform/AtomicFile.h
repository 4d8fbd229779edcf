// Files written under a temporary name beside their target and put in its
// place only when complete, so that the target is never seen half-written:
// how every whole-file write of the system replaces a file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>

#include "platform/ByteBuffer.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace bootlume {

class AtomicFile {
 public:
  // Removes the temporaries that cut-short writes left in the target's
  // folder, then creates this one there, locked while it exists (see
  // WriteWholeFile); IsOpen() tells whether that worked, and every failure
  // records its reason. With `replacing.unchangedSince`, Commit replaces
  // only that file. The result gets the POSIX permission bits
  // `permissions` (hosts without them have nothing to set); without them it
  // keeps those of an existing target, and a new file gets what the umask
  // leaves of 0666. It keeps an existing target's owner and group where the
  // system allows.
  explicit AtomicFile(const Text& target, const Replacing& replacing = {},
                      std::optional<std::uint32_t> permissions = std::nullopt);
  // Removes the temporary file unless Commit() succeeded.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool IsOpen() const { return temporary_ != nullptr; }
  // Appends bytes; false once any write has failed (a full disk, a size limit).
  bool Write(ByteView bytes);
  // Flushes to disk and renames over the target. False on any failure
  // (among them, on Windows, a target that another program holds open), and
  // then the target is as it was.
  bool Commit();

 private:
  friend void StopFileWrites();

  // The open temporary file and the names of it and its target, in the
  // host's terms: the one part each backend defines.
  struct Temporary;

  // Whether the target is still the file given as `unchangedSince`; records
  // why not.
  bool TargetUnchanged() const;

  // What StopFileWrites waits for: every AtomicFile holds it shared while its
  // temporary file exists.
  static std::shared_mutex& WritesUnderWay();
  // Counts a file put in place, for CompletedFileWrites.
  static void CountCompletedWrite();

  std::shared_lock<std::shared_mutex> underWay_;
  Replacing replacing_;
  std::unique_ptr<Temporary> temporary_;
  bool failed_ = false;
  bool committed_ = false;
};

// Removes the temporary files in `folder` that whole-file writes of the
// system's programs left behind when they were cut short: known by their
// names and proven abandoned by their lock, which every write holds until
// its temporary is gone. Never touches another program's file or the
// temporary of a write that is under way, nor (on POSIX) another user's.
void RemoveAbandonedTemporaries(const Text& folder);

// Waits for the files this process is writing (under a temporary name) to be
// finished, and keeps new ones from starting, for good: for a process that is
// about to end itself, so that it leaves no temporary file behind. Calling it
// again does nothing more.
void StopFileWrites();

// How many files this process has written under a temporary name and put in
// place so far: a count that tells whether a write that StopFileWrites
// waited for was completed.
std::uint64_t CompletedFileWrites();

}  // namespace bootlume

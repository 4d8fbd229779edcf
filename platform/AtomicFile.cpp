/*
 * Process-wide state behind AtomicFile: the mutex that each write holds shared while its temporary
 * exists, and the count of writes put in place.
 */
#include "platform/AtomicFile.h"

#include <atomic>
#include <mutex>

namespace bootlume {
namespace {

std::atomic<std::uint64_t> completedWrites{0};

}  // namespace

std::shared_mutex& AtomicFile::WritesUnderWay() {
  static std::shared_mutex writes;
  return writes;
}

void AtomicFile::CountCompletedWrite() { ++completedWrites; }

void StopFileWrites() {
  // A second call returns at once rather than locking again.
  static std::once_flag stopped;
  std::call_once(stopped, [] { AtomicFile::WritesUnderWay().lock(); });  // never unlocked: the process is ending
}

std::uint64_t CompletedFileWrites() { return completedWrites; }

}  // namespace bootlume

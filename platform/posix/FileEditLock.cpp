// An edit lock on POSIX: flock() on the file itself, which every process
// that opens the same file shares, whatever name it used.
#include "platform/FileEditLock.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/posix/Descriptor.h"
#include "platform/posix/FileFailure.h"
#include "platform/posix/NativeFileStates.h"

namespace bootlume {

// Closing the descriptor gives the lock up.
struct FileEditLock::Held {
  Descriptor file;
};

FileEditLock::FileEditLock(const Text& path, const std::function<void()>& waiting) {
  bool told = false;
  for (;;) {
    Descriptor file(::open(path.CStr(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.IsOpen()) {
      RecordFileFailure(path.empty() ? ENOENT : errno);
      return;
    }
    if (!LockFile(file.Get(), LOCK_EX | LOCK_NB)) {
      // A file system without such locks: the check before the new content
      // takes the file's place is all there is.
      if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) {
        held_ = std::make_unique<Held>(Held{std::move(file)});
        return;
      }
      if (errno != EWOULDBLOCK) {
        RecordFileFailure(errno);
        return;
      }
      if (!told && waiting) waiting();
      told = true;
      if (!LockFile(file.Get(), LOCK_EX)) {
        RecordFileFailure(errno);
        return;
      }
    }
    // The run that held the lock may have put a new file in the old one's
    // place: then that one is locked.
    struct stat locked {};
    struct stat named {};
    if (::fstat(file.Get(), &locked) == 0 && ::stat(path.CStr(), &named) == 0 &&
        IdentityOf(locked) == IdentityOf(named)) {
      held_ = std::make_unique<Held>(Held{std::move(file)});
      return;
    }
  }
}

FileEditLock::~FileEditLock() = default;

}  // namespace bootlume

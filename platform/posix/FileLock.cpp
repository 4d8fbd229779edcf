#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "platform/posix/Descriptor.h"

namespace bootlume {
namespace {

// The path opened without following a link; a missing file is created.
// `closeOnExec` is O_CLOEXEC or 0.
Descriptor OpenForLocking(const Text& path, int closeOnExec) {
  Descriptor file(::open(path.CStr(), O_RDONLY | closeOnExec | O_NOFOLLOW | O_NONBLOCK));
  if (!file.IsOpen() && errno == ENOENT) {
    file = Descriptor(::open(path.CStr(), O_RDONLY | O_CREAT | O_EXCL | closeOnExec | O_NOFOLLOW, 0600));
    if (!file.IsOpen() && errno == EEXIST) file = Descriptor(::open(path.CStr(), O_RDONLY | closeOnExec | O_NOFOLLOW));
  }
  return file;
}

}  // namespace

// Closing the descriptor releases the lock.
struct FileLock::OpenFile {
  Descriptor descriptor;
};

FileLock::FileLock(const Text& path, Kind kind, bool heldByStartedPrograms) {
  if (path.empty()) return;
  // The lock belongs to the open file, which a started program inherits
  // unless it is closed on exec.
  Descriptor descriptor = OpenForLocking(path, heldByStartedPrograms ? 0 : O_CLOEXEC);
  if (!descriptor.IsOpen()) return;
  file_ = std::make_unique<OpenFile>(OpenFile{std::move(descriptor)});
  held_ = LockFile(file_->descriptor.Get(), kind == Kind::kShared ? LOCK_SH : LOCK_EX);
}

FileLock::~FileLock() = default;

bool FileLock::TryExclusive() {
  held_ = file_ != nullptr && LockFile(file_->descriptor.Get(), LOCK_EX | LOCK_NB);
  return held_;
}

bool FileLock::StillLinked() const {
  struct stat info {};
  return file_ != nullptr && ::fstat(file_->descriptor.Get(), &info) == 0 && info.st_nlink > 0;
}

}  // namespace bootlume

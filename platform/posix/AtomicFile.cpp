#include "platform/posix/AtomicFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/SystemServices.h"
#include "platform/posix/FileFailure.h"

namespace bootlume {
namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::shared_mutex& FileWrites() {
  static std::shared_mutex writes;
  return writes;
}

}  // namespace

void StopFileWrites() { FileWrites().lock(); }  // never unlocked: the process is ending

mode_t AtomicFile::NewFileMode(mode_t requested) {
  static std::once_flag once;
  static mode_t mask = 022;
  std::call_once(once, [] {
    mask = ::umask(022);
    ::umask(mask);
  });
  return requested & ~mask;
}

AtomicFile::AtomicFile(const std::string& target, std::optional<mode_t> mode)
    : underWay_(FileWrites()), target_(target) {
  const auto slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty()) return;
  temporary_ = target.substr(0, target.size() - name.size()) + "." + name + ".XXXXXX";
  file_ = Descriptor(::mkostemp(temporary_.data(), O_CLOEXEC));
  if (!file_.IsOpen()) {
    RecordFileFailure(errno);
    temporary_.clear();
    return;
  }
  struct stat existing {};
  if (!mode) {
    mode = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) ? existing.st_mode & 07777
                                                                               : NewFileMode(0666);
  }
  ::fchmod(file_.Get(), *mode);
}

AtomicFile::~AtomicFile() {
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

bool AtomicFile::Write(ByteView bytes) {
  if (failed_ || !IsOpen()) return false;
  if (!WriteFully(file_.Get(), bytes.data(), bytes.size())) {
    RecordFileFailure(errno);
    failed_ = true;
  }
  return !failed_;
}

bool AtomicFile::Commit() {
  if (!IsOpen() || failed_ || committed_) return false;
  if (::fsync(file_.Get()) != 0 || !file_.Close() || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
    RecordFileFailure(errno);
    return false;
  }
  committed_ = true;
  // Make the rename itself durable; the data is already in place either way.
  const Descriptor folder(::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.IsOpen()) ::fsync(folder.Get());
  return true;
}

}  // namespace bootlume

#include "platform/posix/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/TemporaryName.h"
#include "platform/posix/FileFailure.h"
#include "platform/posix/FileStates.h"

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

std::atomic<std::uint64_t> completedWrites{0};

// Removes the entry if it is an abandoned temporary of ours: a regular file
// of this user that nobody holds locked and that still has this name.
void RemoveIfAbandoned(int folder, const char* name) {
  const Descriptor file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat held {
  }, named{};
  if (!file.IsOpen() || ::fstat(file.Get(), &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid() ||
      !LockFile(file.Get(), LOCK_EX | LOCK_NB)) {
    return;
  }
  // Another sweep may have removed it, and a new write taken the name, since
  // it was opened.
  if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && IdentityOf(named) == IdentityOf(held)) {
    ::unlinkat(folder, name, 0);
  }
}

}  // namespace

void StopFileWrites() {
  static std::once_flag stopped;
  std::call_once(stopped, [] { FileWrites().lock(); });  // never unlocked: the process is ending
}

std::uint64_t CompletedFileWrites() { return completedWrites; }

void RemoveAbandonedTemporaries(const Text& folder) {
  const Descriptor directory(::open(folder.empty() ? "." : folder.CStr(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.IsOpen()) return;
  const int listing = ::dup(directory.Get());
  DIR* stream = listing < 0 ? nullptr : ::fdopendir(listing);
  if (stream == nullptr) {
    if (listing >= 0) ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(stream)) {
    if (IsTemporaryName(entry->d_name)) RemoveIfAbandoned(directory.Get(), entry->d_name);
  }
  ::closedir(stream);
}

mode_t AtomicFile::NewFileMode(mode_t requested) {
  static std::once_flag once;
  static mode_t mask = 022;
  std::call_once(once, [] {
    mask = ::umask(022);
    ::umask(mask);
  });
  return requested & ~mask;
}

AtomicFile::AtomicFile(const std::string& target, std::optional<mode_t> mode, std::optional<FileState> unchangedSince)
    : underWay_(FileWrites()), target_(target), unchangedSince_(unchangedSince) {
  const auto slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty()) {
    RecordFileFailure("names a folder, not a file");
    return;
  }
  const std::string folder = target.substr(0, target.size() - name.size());
  RemoveAbandonedTemporaries(Text(folder));
  // Locked at once; a sweep that came between the creation and the lock has
  // removed the file, and another name is tried.
  for (int attempt = 0; attempt < 16 && !file_.IsOpen(); ++attempt) {
    std::string candidate = folder + TemporaryNamePrefix(name) + std::string(kTemporarySuffixLength, 'X');
    Descriptor created(::mkostemp(candidate.data(), O_CLOEXEC));
    if (!created.IsOpen()) {
      RecordFileFailure(errno);
      return;
    }
    // Where the file system has no locks nothing can prove the file abandoned,
    // and it is left alone.
    const bool locked = LockFile(created.Get(), LOCK_EX);
    struct stat own {
    }, named{};
    if (!locked || (::fstat(created.Get(), &own) == 0 && ::lstat(candidate.c_str(), &named) == 0 &&
                    IdentityOf(own) == IdentityOf(named))) {
      file_ = std::move(created);
      temporary_ = std::move(candidate);
    }
  }
  if (!file_.IsOpen()) {
    RecordFileFailure("cannot keep a temporary file in its folder");
    return;
  }
  struct stat existing {};
  const bool replacing = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  if (replacing && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
      ::fchown(file_.Get(), existing.st_uid, existing.st_gid) != 0) {
    [[maybe_unused]] const int groupOnly = ::fchown(file_.Get(), static_cast<uid_t>(-1), existing.st_gid);
  }
  if (!mode) mode = replacing ? existing.st_mode & 07777 : NewFileMode(0666);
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

bool AtomicFile::TargetUnchanged() const {
  if (!unchangedSince_) return true;
  struct stat now {};
  const bool named = ::stat(target_.c_str(), &now) == 0;
  if (!named && errno != ENOENT) {
    RecordFileFailure(errno);
    return false;
  }
  if (!named || IdentityOf(now) != unchangedSince_->identity) {
    RecordFileFailure("was replaced or removed since it was read");
    return false;
  }
  if (StateOf(now) != *unchangedSince_) {
    RecordFileFailure("changed since it was read");
    return false;
  }
  return true;
}

bool AtomicFile::Commit() {
  if (!IsOpen() || failed_ || committed_) return false;
  if (::fsync(file_.Get()) != 0) {
    RecordFileFailure(errno);
    return false;
  }
  if (!TargetUnchanged()) return false;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    RecordFileFailure(errno);
    return false;
  }
  committed_ = true;
  ++completedWrites;
  file_.Close();  // the data is on disk already, and the name gone: the lock is not needed any more
  // Make the rename itself durable; the data is already in place either way.
  const Descriptor folder(::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.IsOpen()) ::fsync(folder.Get());
  return true;
}

}  // namespace bootlume

#include "platform/AtomicFile.h"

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
#include "platform/posix/Descriptor.h"
#include "platform/posix/FileFailure.h"
#include "platform/posix/FileModes.h"
#include "platform/posix/NativeFileStates.h"

namespace bootlume {
namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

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

struct AtomicFile::Temporary {
  std::string target;
  std::string name;
  Descriptor file;  // its lock shows that the temporary is in use
};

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

mode_t NewFileMode(mode_t requested) {
  static std::once_flag once;
  static mode_t mask = 022;
  std::call_once(once, [] {
    mask = ::umask(022);
    ::umask(mask);
  });
  return requested & ~mask;
}

AtomicFile::AtomicFile(const Text& targetName, const Replacing& replacing, std::optional<std::uint32_t> permissions)
    : underWay_(WritesUnderWay()), replacing_(replacing) {
  const std::string target = targetName.String();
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
  Descriptor file;
  std::string temporary;
  for (int attempt = 0; attempt < 16 && !file.IsOpen(); ++attempt) {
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
      file = std::move(created);
      temporary = std::move(candidate);
    }
  }
  if (!file.IsOpen()) {
    RecordFileFailure("cannot keep a temporary file in its folder");
    return;
  }
  struct stat existing {};
  const bool replacesFile = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  if (replacesFile && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
      ::fchown(file.Get(), existing.st_uid, existing.st_gid) != 0) {
    [[maybe_unused]] const int groupOnly = ::fchown(file.Get(), static_cast<uid_t>(-1), existing.st_gid);
  }
  ::fchmod(file.Get(), permissions    ? static_cast<mode_t>(*permissions)
                       : replacesFile ? existing.st_mode & 07777
                                      : NewFileMode(0666));
  temporary_ = std::make_unique<Temporary>(Temporary{target, std::move(temporary), std::move(file)});
}

AtomicFile::~AtomicFile() {
  if (temporary_ && !committed_) ::unlink(temporary_->name.c_str());
}

bool AtomicFile::Write(ByteView bytes) {
  if (failed_ || !IsOpen()) return false;
  if (!WriteFully(temporary_->file.Get(), bytes.data(), bytes.size())) {
    RecordFileFailure(errno);
    failed_ = true;
  }
  return !failed_;
}

bool AtomicFile::TargetUnchanged() const {
  if (!replacing_.unchangedSince) return true;
  struct stat now {};
  const bool named = ::stat(temporary_->target.c_str(), &now) == 0;
  if (!named && errno != ENOENT) {
    RecordFileFailure(errno);
    return false;
  }
  if (!named || IdentityOf(now) != replacing_.unchangedSince->identity) {
    RecordFileFailure("was replaced or removed since it was read");
    return false;
  }
  if (StateOf(now) != *replacing_.unchangedSince) {
    RecordFileFailure("changed since it was read");
    return false;
  }
  return true;
}

bool AtomicFile::Commit() {
  if (!IsOpen() || failed_ || committed_) return false;
  if (::fsync(temporary_->file.Get()) != 0) {
    RecordFileFailure(errno);
    return false;
  }
  if (!TargetUnchanged()) return false;
  if (::rename(temporary_->name.c_str(), temporary_->target.c_str()) != 0) {
    RecordFileFailure(errno);
    return false;
  }
  committed_ = true;
  CountCompletedWrite();
  temporary_->file.Close();  // the data is on disk already, and the name gone: the lock is not needed any more
  // Make the rename itself durable; the data is already in place either way.
  const Descriptor folder(::open(FolderOf(temporary_->target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.IsOpen()) ::fsync(folder.Get());
  return true;
}

}  // namespace bootlume

#include "platform/OutputFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "platform/posix/Descriptor.h"
#include "platform/posix/FileFailure.h"

namespace bootlume {
namespace {

// The file a link to a regular file leads to, through every link on the way.
std::optional<std::string> LinkTarget(const std::string& path) {
  const std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (resolved == nullptr) return std::nullopt;
  return std::string(resolved.get());
}

// Opens a pipe or character device for writing; a pipe must have a reader
// already, so that nothing waits for one.
Descriptor OpenWriteThrough(const std::string& path, bool pipe) {
  Descriptor file(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (pipe ? O_NONBLOCK : 0)));
  if (!file.IsOpen()) {
    if (pipe && errno == ENXIO) {
      RecordFileFailure("is a pipe that nobody reads");
    } else {
      RecordFileFailure(errno);
    }
    return file;
  }
  if (pipe) ::fcntl(file.Get(), F_SETFL, ::fcntl(file.Get(), F_GETFL) & ~O_NONBLOCK);
  return file;
}

}  // namespace

struct OutputFile::Device {
  Descriptor file;
};

OutputFile::OutputFile(const Text& name, const Replacing& replacing, std::optional<std::uint32_t> permissions) {
  const std::string path = name.String();
  struct stat own {};
  if (::lstat(path.c_str(), &own) != 0) {
    if (errno != ENOENT) {
      RecordFileFailure(errno);
      return;
    }
    atomic_.emplace(name, replacing, permissions);  // a new file
    return;
  }
  struct stat target = own;
  std::string written = path;
  if (S_ISLNK(own.st_mode)) {
    if (::stat(path.c_str(), &target) != 0) {
      if (errno == ENOENT) {
        RecordFileFailure("is a symbolic link to a missing file");
      } else {
        RecordFileFailure(errno);
      }
      return;
    }
    if (S_ISREG(target.st_mode)) {
      const std::optional<std::string> resolved = LinkTarget(path);
      if (!resolved) {
        RecordFileFailure(errno);
        return;
      }
      written = *resolved;
    }
  }
  if (S_ISREG(target.st_mode)) {
    if (target.st_nlink > 1) {
      RecordFileFailure("has other names (hard links) that would keep the old content");
      return;
    }
    // What the user may not write is not replaced behind their back, though
    // the folder would allow it. (Root may write anything.)
    if (!replacing.readOnlyToo && IsReadOnlyFile(Text(written))) {
      RecordFileFailure("is read-only");
      return;
    }
    atomic_.emplace(Text(written), replacing, permissions);
  } else if (S_ISFIFO(target.st_mode) || S_ISCHR(target.st_mode)) {
    Descriptor file = OpenWriteThrough(path, S_ISFIFO(target.st_mode));
    if (file.IsOpen()) through_ = std::make_unique<Device>(Device{std::move(file)});
  } else if (S_ISDIR(target.st_mode)) {
    RecordFileFailure(EISDIR);
  } else if (S_ISBLK(target.st_mode)) {
    RecordFileFailure("is a block device");
  } else {
    RecordFileFailure("is a socket");
  }
}

OutputFile::~OutputFile() = default;

bool OutputFile::Write(ByteView bytes) {
  if (atomic_) return atomic_->Write(bytes);
  if (failed_ || !through_) return false;
  if (!WriteFully(through_->file.Get(), bytes.data(), bytes.size())) {
    RecordFileFailure(errno);
    failed_ = true;
  }
  return !failed_;
}

bool OutputFile::Commit() {
  if (atomic_) return atomic_->Commit();
  if (failed_ || !through_) return false;
  if (!through_->file.Close()) {
    RecordFileFailure(errno);
    return false;
  }
  return true;
}

}  // namespace bootlume

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/SystemServices.h"
#include "platform/posix/AtomicFile.h"
#include "platform/posix/Descriptor.h"
#include "platform/posix/FileFailure.h"
#include "platform/posix/FileStates.h"
#include "platform/posix/OutputFile.h"

namespace bootlume {
namespace {

// A regular file opened for reading, with its size; not open otherwise, and
// the reason recorded. O_NONBLOCK keeps a named pipe from blocking the open.
Descriptor OpenRegularFile(const Text& path, struct stat& info) {
  if (path.empty()) {
    RecordFileFailure(ENOENT);
    return Descriptor();
  }
  Descriptor file(::open(path.CStr(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.IsOpen() || ::fstat(file.Get(), &info) != 0) {
    RecordFileFailure(errno);
    return Descriptor();
  }
  if (S_ISDIR(info.st_mode)) {
    RecordFileFailure(EISDIR);
    return Descriptor();
  }
  if (!S_ISREG(info.st_mode)) {
    RecordFileFailure("is not a regular file");
    return Descriptor();
  }
  return file;
}

bool WriteFile(const Text& path, std::initializer_list<ByteView> parts, std::optional<mode_t> mode,
               const Replacing& replacing) {
  if (path.empty()) {
    RecordFileFailure(ENOENT);
    return false;
  }
  OutputFile file(path.String(), mode, replacing);
  if (!file.IsOpen()) return false;
  for (ByteView part : parts) {
    if (!file.Write(part)) return false;
  }
  return file.Commit();
}

// The whole file; with `state`, also the file's state as read, and a file
// that changed while it was read is refused.
ByteBuffer ReadWhole(const Text& path, std::int64_t limit, FileState* state) {
  limit = std::clamp<std::int64_t>(limit, 1, kMaxBufferLength);
  struct stat info {};
  const Descriptor file = OpenRegularFile(path, info);
  if (!file.IsOpen()) return {};
  if (RefuseFileSize(info.st_size, limit)) return {};
  ByteBuffer content;
  content.Resize(info.st_size);
  const ssize_t got = ReadFully(file.Get(), content.data(), static_cast<std::size_t>(info.st_size));
  if (got <= 0) {
    if (got < 0) RecordFileFailure(errno);
    if (got == 0) RecordFileFailure("is empty");
    return {};
  }
  content.Resize(got);
  if (state != nullptr) {
    *state = StateOf(info);
    struct stat after {};
    if (got != info.st_size || ::fstat(file.Get(), &after) != 0 || StateOf(after) != *state) {
      RecordFileFailure("changed while it was read");
      return {};
    }
  }
  return content;
}

}  // namespace

ByteBuffer ReadWholeFile(const Text& path) { return ReadWhole(path, kMaxBufferLength, nullptr); }

ByteBuffer ReadWholeFile(const Text& path, std::int64_t limit) { return ReadWhole(path, limit, nullptr); }

ByteBuffer ReadWholeFile(const Text& path, std::int64_t limit, FileState& state) {
  return ReadWhole(path, limit, &state);
}

std::optional<FileState> FileStateOf(const Text& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.CStr(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return StateOf(info);
}

bool IsReadOnlyFile(const Text& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.CStr(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::faccessat(AT_FDCWD, path.CStr(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

bool WriteWholeFile(const Text& path, std::initializer_list<ByteView> parts, const Replacing& replacing) {
  return WriteFile(path, parts, std::nullopt, replacing);
}

bool WriteExecutableFile(const Text& path, ByteView data) {
  return WriteFile(path, {data}, AtomicFile::NewFileMode(0777) | S_IRUSR | S_IXUSR, {});
}

bool WriteStandardOutput(ByteView data) {
  std::fflush(stdout);
  if (!WriteFully(STDOUT_FILENO, data.data(), data.size())) {
    RecordFileFailure(errno);
    return false;
  }
  return true;
}

void IgnoreBrokenPipeSignal() { ::signal(SIGPIPE, SIG_IGN); }

void IgnoreFileSizeLimitSignal() { ::signal(SIGXFSZ, SIG_IGN); }

bool RemoveFile(const Text& path) { return !path.empty() && ::unlink(path.CStr()) == 0; }

bool CopyFileTo(const Text& source, const Text& target) {
  struct stat info {};
  const Descriptor input = OpenRegularFile(source, info);
  if (!input.IsOpen()) return false;
  if (target.empty()) {
    RecordFileFailure(ENOENT);
    return false;
  }
  OutputFile output(target.String(), info.st_mode & 0777);
  if (!output.IsOpen()) return false;
  Byte chunk[1 << 16];
  for (;;) {
    const ssize_t got = ReadFully(input.Get(), chunk, sizeof chunk);
    if (got < 0) {
      RecordFileFailure(errno);
      return false;
    }
    if (got == 0) break;
    if (!output.Write(ByteView(chunk, static_cast<std::size_t>(got)))) return false;
  }
  return output.Commit();
}

std::optional<FileIdentity> IdentifyFile(const Text& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.CStr(), &info) != 0) return std::nullopt;
  return IdentityOf(info);
}

std::optional<FileIdentity> IdentifyStandardOutput() {
  struct stat info {};
  if (::fstat(STDOUT_FILENO, &info) != 0) return std::nullopt;
  return IdentityOf(info);
}

}  // namespace bootlume

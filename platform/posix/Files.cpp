/*
 * Reads, writes, copies and removes whole files by path. Reads open only regular files and check
 * their size against a limit; one overload also returns the file's state and refuses a file whose
 * state changed during the read. Writes go through OutputFile, finished only by its Commit.
 * Failures record their reason with RecordFileFailure, except in RemoveFile.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/FileFailure.h"
#include "platform/FileStates.h"
#include "platform/OutputFile.h"
#include "platform/posix/Descriptor.h"
#include "platform/posix/FileFailure.h"
#include "platform/posix/FileModes.h"
#include "platform/posix/NativeFileStates.h"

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
  // The type is taken from the opened descriptor, not the path, so it describes the file actually
  // read even if the path is replaced meanwhile.
  if (!file.IsOpen() || ::fstat(file.Get(), &info) != 0) {
    RecordFileFailure(errno);
    return Descriptor();
  }
  // A directory gets the system's text for EISDIR; any other non-regular type gets a text of its
  // own.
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

bool WriteFile(const Text& path, std::initializer_list<ByteView> parts, std::optional<std::uint32_t> permissions,
               const Replacing& replacing) {
  if (path.empty()) {
    RecordFileFailure(ENOENT);
    return false;
  }
  OutputFile file(path, replacing, permissions);
  if (!file.IsOpen()) return false;
  // Commit is reached only after every part was written; the first failed write returns false at
  // once.
  for (ByteView part : parts) {
    if (!file.Write(part)) return false;
  }
  return file.Commit();
}

// The whole file; with `state`, also the file's state as read, and a file
// that changed while it was read is refused.
ByteBuffer ReadWhole(const Text& path, std::int64_t limit, FileState* state) {
  // A limit of 0 or below becomes 1, and one above kMaxBufferLength becomes that maximum.
  limit = std::clamp<std::int64_t>(limit, 1, kMaxBufferLength);
  struct stat info {};
  const Descriptor file = OpenRegularFile(path, info);
  if (!file.IsOpen()) return {};
  if (RefuseFileSize(info.st_size, limit)) return {};
  ByteBuffer content;
  content.Resize(info.st_size);
  // The read may return fewer bytes than the size reported by fstat, and the buffer is then shrunk
  // to what was read.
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
    // A short read counts as a change. The state after the read must match the one before in
    // identity, size and modification time in nanoseconds: a file that grew from 100 to 120 bytes
    // fails here. `*state` keeps the earlier state even then.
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

bool IsReadOnlyFile(const Text& path) {
  struct stat info {};
  // True only for an existing regular file that the effective user may not write (AT_EACCESS);
  // other errors, such as a read-only file system, give false.
  return !path.empty() && ::stat(path.CStr(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::faccessat(AT_FDCWD, path.CStr(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

bool WriteWholeFile(const Text& path, std::initializer_list<ByteView> parts, const Replacing& replacing) {
  return WriteFile(path, parts, std::nullopt, replacing);
}

bool WriteExecutableFile(const Text& path, ByteView data) {
  // The umask applies to 0777, and owner read and execute are then forced: umask 022 gives 0755,
  // and umask 0777 gives 0500.
  return WriteFile(path, {data}, NewFileMode(0777) | S_IRUSR | S_IXUSR, {});
}

bool WriteStandardOutput(ByteView data) {
  // Flushing first puts text already buffered by stdio ahead of these bytes.
  std::fflush(stdout);
  if (!WriteFully(STDOUT_FILENO, data.data(), data.size())) {
    RecordFileFailure(errno);
    return false;
  }
  return true;
}

bool RemoveFile(const Text& path) { return !path.empty() && ::unlink(path.CStr()) == 0; }

bool CopyFileTo(const Text& source, const Text& target) {
  struct stat info {};
  const Descriptor input = OpenRegularFile(source, info);
  if (!input.IsOpen()) return false;
  if (target.empty()) {
    RecordFileFailure(ENOENT);
    return false;
  }
  // Only the nine permission bits of the source are kept, so 04755 becomes 0755.
  OutputFile output(target, {}, info.st_mode & 0777);
  if (!output.IsOpen()) return false;
  Byte chunk[1 << 16];
  for (;;) {
    const ssize_t got = ReadFully(input.Get(), chunk, sizeof chunk);
    if (got < 0) {
      RecordFileFailure(errno);
      return false;
    }
    // A read of no bytes marks the end of the source.
    if (got == 0) break;
    if (!output.Write(ByteView(chunk, static_cast<std::size_t>(got)))) return false;
  }
  return output.Commit();
}

}  // namespace bootlume

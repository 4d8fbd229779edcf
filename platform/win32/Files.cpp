/*
 * Reads and writes whole files on Windows. Reads go through OpenDiskFile, which shares reads only
 * and refuses folders and devices; ReadWhole then sizes one buffer from the file's recorded size
 * and fills it with ReadFully. Writes go through OutputFile, calling Write for each part and then
 * Commit; copies feed the source to it in 64 KiB chunks. Every failure records its reason before
 * returning.
 */
#include "platform/Files.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "platform/FileFailure.h"
#include "platform/FileStates.h"
#include "platform/OutputFile.h"
#include "platform/win32/FileFailure.h"
#include "platform/win32/Handle.h"
#include "platform/win32/NativeFileStates.h"
#include "platform/win32/Utf16.h"
#include "platform/win32/WriteFully.h"

namespace bootlume {
namespace {

// A file on disk opened for reading, sharing reads only: a file that another
// process is writing is not read half-way. Not open for anything else
// (missing, a folder, a device such as "CON" or a pipe), and the reason
// recorded.
Handle OpenDiskFile(const Text& path) {
  const WideText wide = ToUtf16(path.View());
  if (wide.empty()) {
    // An empty path reads as missing; a non-empty path whose conversion comes out empty is
    // reported as an invalid name.
    RecordFileFailure(path.empty() ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_NAME);
    return Handle();
  }
  Handle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
  if (!file.IsOpen()) {
    const DWORD error = ::GetLastError();
    // The open error alone does not tell a folder apart, so the attributes are checked to give the
    // clearer reason.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      RecordFileFailure("is a directory");
    } else {
      RecordFileFailure(error);
    }
    return file;
  }
  // A device or pipe opens fine by name but has no size to read by, so only disk files pass.
  if (::GetFileType(file.Get()) != FILE_TYPE_DISK) {
    RecordFileFailure("is not a regular file");
    return Handle();
  }
  return file;
}

// Reads up to `length` bytes; -1 on a read error.
std::int64_t ReadFully(HANDLE file, Byte* into, std::size_t length) {
  std::size_t total = 0;
  while (total < length) {
    // ReadFile takes a DWORD count, so each call asks for at most 1 GiB. A zero-byte read means
    // end of file, and a file shorter than asked gives the count actually read.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length - total, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(file, into + total, chunk, &got, nullptr)) return -1;
    if (got == 0) break;
    total += got;
  }
  return static_cast<std::int64_t>(total);
}

// The whole file; with `state`, also the file's state as read. (Nobody can
// write it meanwhile: the file is open with reads shared only.)
ByteBuffer ReadWhole(const Text& path, std::int64_t limit, FileState* state) {
  // Keeps the limit between 1 and kMaxBufferLength, so a zero or negative limit still allows one
  // byte and a huge one cannot exceed what a buffer holds.
  limit = std::clamp<std::int64_t>(limit, 1, kMaxBufferLength);
  const Handle file = OpenDiskFile(path);
  if (!file.IsOpen()) return {};
  const std::optional<BY_HANDLE_FILE_INFORMATION> information = InformationOf(file.Get());
  if (!information) {
    RecordFileFailure(::GetLastError());
    return {};
  }
  const FileState read = StateOf(*information);
  if (RefuseFileSize(read.size, limit)) return {};
  ByteBuffer content;
  content.Resize(read.size);
  const std::int64_t got = ReadFully(file.Get(), content.data(), static_cast<std::size_t>(read.size));
  // Zero bytes counts as a failure too: an empty file would give an empty buffer, the same value
  // every error returns, so it gets its own reason.
  if (got <= 0) {
    got < 0 ? RecordFileFailure(::GetLastError()) : RecordFileFailure("is empty");
    return {};
  }
  // Shrinks the buffer to what was actually read, in case the file held fewer bytes than its
  // recorded size.
  content.Resize(got);
  if (state != nullptr) *state = read;
  return content;
}

}  // namespace

ByteBuffer ReadWholeFile(const Text& path) { return ReadWhole(path, kMaxBufferLength, nullptr); }

ByteBuffer ReadWholeFile(const Text& path, std::int64_t limit) { return ReadWhole(path, limit, nullptr); }

ByteBuffer ReadWholeFile(const Text& path, std::int64_t limit, FileState& state) {
  return ReadWhole(path, limit, &state);
}

bool IsReadOnlyFile(const Text& path) {
  const Handle file = OpenForAttributes(ToUtf16(path.View()));
  const std::optional<BY_HANDLE_FILE_INFORMATION> information = InformationOf(file.Get());
  return information && (information->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (information->dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool WriteWholeFile(const Text& path, std::initializer_list<ByteView> parts, const Replacing& replacing) {
  if (path.empty()) {
    RecordFileFailure(ERROR_FILE_NOT_FOUND);
    return false;
  }
  OutputFile file(path, replacing);
  if (!file.IsOpen()) return false;
  for (ByteView part : parts) {
    if (!file.Write(part)) return false;
  }
  return file.Commit();
}

// A program is a program by its name here: nothing to mark.
bool WriteExecutableFile(const Text& path, ByteView data) { return WriteWholeFile(path, {data}); }

bool WriteStandardOutput(ByteView data) {
  // Flushed first so that text buffered by stdio comes out before these bytes, which go straight
  // to the handle.
  std::fflush(stdout);
  if (!WriteFully(::GetStdHandle(STD_OUTPUT_HANDLE), data)) {
    RecordFileFailure(::GetLastError());
    return false;
  }
  return true;
}

bool RemoveFile(const Text& path) {
  const WideText wide = ToUtf16(path.View());
  return !wide.empty() && ::DeleteFileW(wide.c_str()) != 0;
}

bool CopyFileTo(const Text& source, const Text& target) {
  const Handle input = OpenDiskFile(source);
  if (!input.IsOpen()) return false;
  if (target.empty()) {
    RecordFileFailure(ERROR_FILE_NOT_FOUND);
    return false;
  }
  OutputFile output(target);
  if (!output.IsOpen()) return false;
  // A read error returns before Commit, so the output is never committed half-copied.
  Byte chunk[1 << 16];
  for (;;) {
    const std::int64_t got = ReadFully(input.Get(), chunk, sizeof chunk);
    if (got < 0) {
      RecordFileFailure(::GetLastError());
      return false;
    }
    if (got == 0) break;
    if (!output.Write(ByteView(chunk, static_cast<std::size_t>(got)))) return false;
  }
  return output.Commit();
}

}  // namespace bootlume

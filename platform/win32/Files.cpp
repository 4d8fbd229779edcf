#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "platform/SystemServices.h"
#include "platform/win32/FileFailure.h"
#include "platform/win32/Handle.h"
#include "platform/win32/OutputFile.h"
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
    RecordFileFailure(path.empty() ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_NAME);
    return Handle();
  }
  Handle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
  if (!file.IsOpen()) {
    const DWORD error = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      RecordFileFailure("is a directory");
    } else {
      RecordFileFailure(error);
    }
    return file;
  }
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
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length - total, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(file, into + total, chunk, &got, nullptr)) return -1;
    if (got == 0) break;
    total += got;
  }
  return static_cast<std::int64_t>(total);
}

std::optional<FileIdentity> Identify(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (file == nullptr || file == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(file, &information)) {
    return std::nullopt;
  }
  return FileIdentity{information.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

}  // namespace

ByteBuffer ReadWholeFile(const Text& path) { return ReadWholeFile(path, kMaxBufferLength); }

ByteBuffer ReadWholeFile(const Text& path, std::int64_t limit) {
  limit = std::clamp<std::int64_t>(limit, 1, kMaxBufferLength);
  const Handle file = OpenDiskFile(path);
  if (!file.IsOpen()) return {};
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.Get(), &size)) {
    RecordFileFailure(::GetLastError());
    return {};
  }
  if (RefuseFileSize(size.QuadPart, limit)) return {};
  ByteBuffer content;
  content.Resize(size.QuadPart);
  const std::int64_t got = ReadFully(file.Get(), content.data(), static_cast<std::size_t>(size.QuadPart));
  if (got <= 0) {
    got < 0 ? RecordFileFailure(::GetLastError()) : RecordFileFailure("is empty");
    return {};
  }
  content.Resize(got);
  return content;
}

bool WriteWholeFile(const Text& path, std::initializer_list<ByteView> parts) {
  if (path.empty()) {
    RecordFileFailure(ERROR_FILE_NOT_FOUND);
    return false;
  }
  OutputFile file(path);
  if (!file.IsOpen()) return false;
  for (ByteView part : parts) {
    if (!file.Write(part)) return false;
  }
  return file.Commit();
}

// A program is a program by its name here: nothing to mark.
bool WriteExecutableFile(const Text& path, ByteView data) { return WriteWholeFile(path, {data}); }

bool WriteStandardOutput(ByteView data) {
  std::fflush(stdout);
  if (!WriteFully(::GetStdHandle(STD_OUTPUT_HANDLE), data)) {
    RecordFileFailure(::GetLastError());
    return false;
  }
  return true;
}

// A write into a pipe whose reader has gone fails by itself here.
void IgnoreBrokenPipeSignal() {}

// A full disk makes a write fail; there is no signal to ignore.
void IgnoreFileSizeLimitSignal() {}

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

std::optional<FileIdentity> IdentifyFile(const Text& path) {
  const WideText wide = ToUtf16(path.View());
  if (wide.empty()) return std::nullopt;
  const Handle file(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return Identify(file.Get());
}

std::optional<FileIdentity> IdentifyStandardOutput() { return Identify(::GetStdHandle(STD_OUTPUT_HANDLE)); }

}  // namespace bootlume

#include <windows.h>

#include <algorithm>

#include "platform/SystemServices.h"
#include "platform/win32/AtomicFile.h"
#include "platform/win32/Handle.h"
#include "platform/win32/Utf16.h"

namespace bootlume {
namespace {

// A file on disk opened for reading, sharing reads only: a file that another
// process is writing is not read half-way. Not open for anything else
// (missing, a folder, a device such as "CON" or a pipe).
Handle OpenDiskFile(const Text& path) {
  const WideText wide = ToUtf16(path.View());
  if (wide.empty()) return Handle();
  Handle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
  if (!file.IsOpen() || ::GetFileType(file.Get()) != FILE_TYPE_DISK) return Handle();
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

}  // namespace

ByteBuffer ReadWholeFile(const Text& path) { return ReadWholeFile(path, kMaxBufferLength); }

ByteBuffer ReadWholeFile(const Text& path, std::int64_t limit) {
  limit = std::clamp<std::int64_t>(limit, 1, kMaxBufferLength);
  const Handle file = OpenDiskFile(path);
  LARGE_INTEGER size{};
  if (!file.IsOpen() || !::GetFileSizeEx(file.Get(), &size) || size.QuadPart <= 0 || size.QuadPart > limit) {
    return {};
  }
  ByteBuffer content;
  content.Resize(size.QuadPart);
  const std::int64_t got = ReadFully(file.Get(), content.data(), static_cast<std::size_t>(size.QuadPart));
  if (got <= 0) return {};
  content.Resize(got);
  return content;
}

bool WriteWholeFile(const Text& path, std::initializer_list<ByteView> parts) {
  if (path.empty()) return false;
  AtomicFile file(path);
  if (!file.IsOpen()) return false;
  for (ByteView part : parts) {
    if (!file.Write(part)) return false;
  }
  return file.Commit();
}

// A program is a program by its name here: nothing to mark.
bool WriteExecutableFile(const Text& path, ByteView data) { return WriteWholeFile(path, {data}); }

// A full disk makes a write fail; there is no signal to ignore.
void IgnoreFileSizeLimitSignal() {}

bool RemoveFile(const Text& path) {
  const WideText wide = ToUtf16(path.View());
  return !wide.empty() && ::DeleteFileW(wide.c_str()) != 0;
}

bool CopyFileTo(const Text& source, const Text& target) {
  const Handle input = OpenDiskFile(source);
  if (!input.IsOpen() || target.empty()) return false;
  AtomicFile output(target);
  if (!output.IsOpen()) return false;
  Byte chunk[1 << 16];
  for (;;) {
    const std::int64_t got = ReadFully(input.Get(), chunk, sizeof chunk);
    if (got < 0) return false;
    if (got == 0) break;
    if (!output.Write(ByteView(chunk, static_cast<std::size_t>(got)))) return false;
  }
  return output.Commit();
}

}  // namespace bootlume

// Locks on Windows: a byte-range lock (LockFileEx) on a file, shared or
// exclusive. Folders cannot carry byte-range locks, so a folder's lock is a
// named mutex derived from the folder's full, normalised path: exclusive,
// shared by every process of the session, and given up by the system when
// its holder ends.
#include "platform/FileLock.h"

#include <windows.h>

#include <cstdint>
#include <cwchar>

#include "platform/win32/Handle.h"
#include "platform/win32/Mutex.h"
#include "platform/win32/Utf16.h"

namespace bootlume {
namespace {

// Locks the first byte of the file; waits unless told not to.
bool LockFirstByte(HANDLE file, bool exclusive, bool wait) {
  OVERLAPPED at{};
  const DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  return ::LockFileEx(file, flags, 0, 1, 0, &at) != 0;
}

void UnlockFirstByte(HANDLE file) {
  OVERLAPPED at{};
  ::UnlockFileEx(file, 0, 1, 0, &at);
}

// The session-wide name of a folder's lock; empty when the folder cannot be
// opened. Case is folded: Windows names are compared without it.
WideText FolderLockName(const WideText& path) {
  const Handle folder(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder.IsOpen()) return {};
  const DWORD needed = ::GetFinalPathNameByHandleW(folder.Get(), nullptr, 0, FILE_NAME_NORMALIZED);
  if (needed == 0) return {};
  WideText full(needed, L'\0');
  const DWORD length = ::GetFinalPathNameByHandleW(folder.Get(), full.data(), needed, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= needed) return {};
  ::CharUpperBuffW(full.data(), length);
  std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a over the UTF-16 units
  for (DWORD i = 0; i < length; ++i) hash = (hash ^ full[i]) * 0x100000001b3ull;
  wchar_t name[64];
  std::swprintf(name, 64, L"Local\\bootlume-folder-lock-%016llx", static_cast<unsigned long long>(hash));
  return name;
}

}  // namespace

// A file's handle, or a folder's mutex.
struct FileLock::OpenFile {
  Handle handle;
  bool isFolder = false;
};

// Programs started while the lock is held need nothing more: a program that
// is waited for runs in a job that ends it together with this process.
FileLock::FileLock(const Text& path, Kind kind, bool /*heldByStartedPrograms*/) {
  const WideText wide = ToUtf16(path.View());
  if (wide.empty()) return;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    const WideText name = FolderLockName(wide);
    Handle mutex(name.empty() ? nullptr : ::CreateMutexW(nullptr, FALSE, name.c_str()));
    if (!mutex.IsOpen()) return;
    file_ = std::make_unique<OpenFile>(OpenFile{std::move(mutex), true});
    held_ = TakeMutex(file_->handle.Get(), INFINITE);
    return;
  }
  // Deletion stays shared, so that the file can be removed while others
  // hold it open; a link is opened as itself, never followed.
  Handle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.IsOpen()) return;
  file_ = std::make_unique<OpenFile>(OpenFile{std::move(file), false});
  held_ = LockFirstByte(file_->handle.Get(), kind == Kind::kExclusive, true);
}

FileLock::~FileLock() {
  if (!file_ || !held_) return;
  // Given up at once; closing the handle alone would leave it to the system
  // to do in its own time.
  if (file_->isFolder) {
    ::ReleaseMutex(file_->handle.Get());
  } else {
    UnlockFirstByte(file_->handle.Get());
  }
}

bool FileLock::TryExclusive() {
  if (!file_) return held_ = false;
  if (file_->isFolder) {  // a folder's lock is exclusive already
    held_ = held_ || TakeMutex(file_->handle.Get(), 0);
    return held_;
  }
  // A shared lock cannot be turned exclusive in place: it is given up, and
  // the exclusive one taken if nobody else holds the byte.
  if (held_) UnlockFirstByte(file_->handle.Get());
  held_ = LockFirstByte(file_->handle.Get(), true, false);
  return held_;
}

bool FileLock::StillLinked() const {
  if (!file_) return false;
  if (file_->isFolder) return true;
  FILE_STANDARD_INFO information{};
  return ::GetFileInformationByHandleEx(file_->handle.Get(), FileStandardInfo, &information, sizeof information) &&
         !information.DeletePending && information.NumberOfLinks > 0;
}

}  // namespace bootlume

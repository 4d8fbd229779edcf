#include "platform/OutputFile.h"

#include <windows.h>

#include "platform/win32/FileFailure.h"
#include "platform/win32/Handle.h"
#include "platform/win32/Utf16.h"
#include "platform/win32/WriteFully.h"

namespace bootlume {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What is there, opened for its attributes only: the name itself, or with
// `followLinks` what a link leads to.
Handle Look(const WideText& path, bool followLinks) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return Handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
}

// Whether the path names a device rather than a file on a drive: Windows
// makes the reserved names ("NUL", "CON", "COM1"...) and the device
// namespace full paths of the form "\\.\NAME".
bool IsDeviceName(const WideText& path) {
  const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return false;
  WideText full(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  // "\\.\d:\..." is a drive's file all the same.
  return length > 4 && length < needed && full.compare(0, 4, L"\\\\.\\") == 0 && !(length > 5 && full[5] == L':');
}

// The full path of what the handle opened, as "\\?\d:\...".
WideText FinalPath(HANDLE file) {
  const DWORD needed = ::GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED);
  if (needed == 0) return {};
  WideText path(needed, L'\0');
  const DWORD length = ::GetFinalPathNameByHandleW(file, path.data(), needed, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= needed) return {};
  path.resize(length);
  return path;
}

// Opens a pipe or device for writing; not open, and the reason recorded,
// when it cannot be.
Handle OpenWriteThrough(const WideText& path) {
  Handle device(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!device.IsOpen()) RecordFileFailure(::GetLastError());
  return device;
}

}  // namespace

struct OutputFile::Device {
  Handle file;
};

OutputFile::OutputFile(const Text& path, const Replacing& replacing, std::optional<std::uint32_t>) {
  const WideText wide = ToUtf16(path.View());
  if (wide.empty()) {
    RecordFileFailure(ERROR_INVALID_NAME);
    return;
  }
  // A device ("NUL", "CON", a pipe "\\.\pipe\..."): opened once, for the
  // write itself. Looking at it first would already be its one connection.
  if (IsDeviceName(wide)) {
    if (Handle device = OpenWriteThrough(wide); device.IsOpen()) through_ = std::make_unique<Device>(std::move(device));
    return;
  }
  const Handle own = Look(wide, false);
  if (!own.IsOpen()) {
    if (wide.back() == L'\\' || wide.back() == L'/') {
      RecordFileFailure("names a folder, not a file");
      return;
    }
    if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
      RecordFileFailure(::GetLastError());
      return;
    }
    atomic_.emplace(path, replacing);  // a new file
    return;
  }
  const DWORD type = ::GetFileType(own.Get());
  if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
    if (Handle device = OpenWriteThrough(wide); device.IsOpen()) through_ = std::make_unique<Device>(std::move(device));
    return;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(own.Get(), &information)) {
    RecordFileFailure(::GetLastError());
    return;
  }
  Text written = path;
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    const Handle target = Look(wide, true);
    if (!target.IsOpen()) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        RecordFileFailure("is a symbolic link to a missing file");
      } else {
        RecordFileFailure(error);
      }
      return;
    }
    const WideText final = FinalPath(target.Get());
    if (final.empty() || !::GetFileInformationByHandle(target.Get(), &information)) {
      RecordFileFailure(::GetLastError());
      return;
    }
    written = ToUtf8(final);
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    RecordFileFailure("is a directory");
  } else if (information.nNumberOfLinks > 1) {
    RecordFileFailure("has other names (hard links) that would keep the old content");
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 && !replacing.readOnlyToo) {
    RecordFileFailure("is read-only");
  } else {
    atomic_.emplace(written, replacing);
  }
}

OutputFile::~OutputFile() = default;

bool OutputFile::Write(ByteView bytes) {
  if (atomic_) return atomic_->Write(bytes);
  if (failed_ || !through_) return false;
  if (!WriteFully(through_->file.Get(), bytes)) {
    RecordFileFailure(::GetLastError());
    failed_ = true;
  }
  return !failed_;
}

bool OutputFile::Commit() {
  if (atomic_) return atomic_->Commit();
  if (failed_ || !through_) return false;
  if (!through_->file.Close()) {
    RecordFileFailure(::GetLastError());
    return false;
  }
  return true;
}

}  // namespace bootlume

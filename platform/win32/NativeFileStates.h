// The identity and state of a file as Windows tells them for an open handle.
#pragma once

#include <windows.h>

#include <optional>

#include "platform/FileStates.h"
#include "platform/win32/Handle.h"
#include "platform/win32/Utf16.h"

namespace bootlume {

// What `path` names, opened for its attributes alone (every sharing mode
// left open), links followed.
inline Handle OpenForAttributes(const WideText& path) {
  if (path.empty()) return Handle();
  return Handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

inline std::optional<BY_HANDLE_FILE_INFORMATION> InformationOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (file == nullptr || file == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(file, &information)) {
    return std::nullopt;
  }
  return information;
}

inline FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& information) {
  return {information.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

inline FileState StateOf(const BY_HANDLE_FILE_INFORMATION& information) {
  const auto join = [](DWORD high, DWORD low) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
  };
  return {IdentityOf(information), join(information.nFileSizeHigh, information.nFileSizeLow),
          join(information.ftLastWriteTime.dwHighDateTime, information.ftLastWriteTime.dwLowDateTime)};
}

}  // namespace bootlume

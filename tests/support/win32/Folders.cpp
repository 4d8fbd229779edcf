/*
 * Windows helpers for tests that need folder junctions and explicit access lists. MakeJunction
 * creates an empty folder and turns it into a mount-point reparse point by writing a hand-built
 * reparse buffer to it. SetSecurity and SecurityOf convert between SDDL text and the descriptors
 * that the Win32 security calls use, and free with LocalFree what those conversions allocate.
 */
#include "tests/support/win32/Folders.h"

// <windows.h> first: the others need what it declares.
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <winioctl.h>
// clang-format on

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/win32/Handle.h"

namespace bootlume::test {
namespace {

// The mount-point form of REPARSE_DATA_BUFFER, which MinGW's headers keep
// to the driver kit.
struct MountPointReparseBuffer {
  // An 8-byte header (tag, data length, reserved), then four WORD offsets and lengths, in bytes,
  // into `names`, which holds both strings end to end.
  DWORD tag;
  WORD dataLength;
  WORD reserved;
  WORD substituteOffset;
  WORD substituteLength;
  WORD printOffset;
  WORD printLength;
  // Declared with one element; the real size comes from the buffer allocated around the struct.
  wchar_t names[1];
};

}  // namespace

bool MakeJunction(const std::filesystem::path& link, const std::filesystem::path& target) {
  // CreateDirectoryW fails when `link` already exists, so an existing folder is never turned into
  // a junction.
  if (!::CreateDirectoryW(link.c_str(), nullptr)) return false;
  // FILE_FLAG_BACKUP_SEMANTICS is needed to open a directory, and FILE_FLAG_OPEN_REPARSE_POINT
  // opens the folder itself instead of following a reparse point.
  const Handle folder(::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  const std::wstring substitute = L"\\??\\" + std::filesystem::absolute(target).wstring();
  const std::wstring print = std::filesystem::absolute(target).wstring();
  const std::size_t namesBytes = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
  std::vector<char> buffer(offsetof(MountPointReparseBuffer, names) + namesBytes);
  auto* reparse = reinterpret_cast<MountPointReparseBuffer*>(buffer.data());
  reparse->tag = IO_REPARSE_TAG_MOUNT_POINT;
  // dataLength counts the bytes after the 8-byte header (the DWORD tag and two WORDs), that is,
  // the four offsets and the names.
  reparse->dataLength = static_cast<WORD>(buffer.size() - 8);
  reparse->substituteOffset = 0;
  // Lengths leave out the terminating NUL, while printOffset steps past the substitute's NUL, so
  // the print name starts right after it.
  reparse->substituteLength = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  reparse->printOffset = static_cast<WORD>((substitute.size() + 1) * sizeof(wchar_t));
  reparse->printLength = static_cast<WORD>(print.size() * sizeof(wchar_t));
  std::memcpy(reparse->names, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  // The pointer arithmetic is in wchar_t units, so this lands at byte printOffset within names.
  std::memcpy(reparse->names + substitute.size() + 1, print.c_str(), (print.size() + 1) * sizeof(wchar_t));
  DWORD returned = 0;
  if (folder.IsOpen() && ::DeviceIoControl(folder.Get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                                           static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr)) {
    return true;
  }
  ::RemoveDirectoryW(link.c_str());
  return false;
}

bool SetSecurity(const std::filesystem::path& object, const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The SDDL text becomes a descriptor that must be freed with LocalFree on every path after this
  // point.
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return false;
  }
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  std::wstring name = object.wstring();
  // Only the DACL is applied; PROTECTED_DACL_SECURITY_INFORMATION keeps entries inherited from the
  // parent out, so the object gets just the listed entries.
  const bool set = ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                           DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                           nullptr, dacl, nullptr) == ERROR_SUCCESS;
  ::LocalFree(descriptor);
  return set;
}

std::wstring SecurityOf(const std::filesystem::path& object) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // Only the owner and the DACL are read, so the text has just O: and D: parts.
  if (::GetNamedSecurityInfoW(object.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  LPWSTR text = nullptr;
  std::wstring result;
  if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr)) {
    result = text;
    ::LocalFree(text);
  }
  ::LocalFree(descriptor);
  return result;
}

}  // namespace bootlume::test

// <windows.h> first: the others need what it declares.
// clang-format off
#include <windows.h>
#include <shlwapi.h>
// clang-format on

#include <string_view>
#include <vector>

#include "platform/Directories.h"
#include "platform/win32/Handle.h"
#include "platform/win32/Security.h"
#include "platform/win32/Utf16.h"

namespace bootlume {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A folder opened as itself, never through a link or junction that the
// name may be, with the other sharing modes open but not deletion: while
// the handle is held, nobody can rename the folder, move it away or put a
// link in its place, so that its path keeps naming it.
Handle OpenFolderItself(const WideText& path, DWORD access) {
  Handle folder(::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!folder.IsOpen() || !::GetFileInformationByHandle(folder.Get(), &information)) return Handle();
  const DWORD attributes = information.dwFileAttributes;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return Handle();
  }
  return folder;
}

struct Entry {
  WideText name;
  DWORD attributes;
};

// Entries of the folder, without "." and "..".
std::vector<Entry> ListEntries(const WideText& folder) {
  std::vector<Entry> entries;
  WIN32_FIND_DATAW found{};
  const HANDLE search =
      ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::wstring_view name(found.cFileName);
    if (name != L"." && name != L"..") entries.push_back({WideText(name), found.dwFileAttributes});
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return entries;
}

// Removes what it can below the folder, which the caller holds open; a
// failed entry does not stop the walk. A link or junction is removed as
// itself: what it points to is never entered.
void EmptyFolder(const WideText& folder) {
  for (const Entry& entry : ListEntries(folder)) {
    if (entry.name.front() == L'.') continue;  // kept, with the folder that holds it
    const WideText child = folder + L"\\" + entry.name;
    const bool isFolder = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      isFolder ? ::RemoveDirectoryW(child.c_str()) : ::DeleteFileW(child.c_str());
    } else if (isFolder) {
      // Held while it is emptied; a link put in its place meanwhile does not
      // open as a folder and is removed as a link.
      Handle held = OpenFolderItself(child, FILE_LIST_DIRECTORY);
      if (held.IsOpen()) {
        EmptyFolder(child);
        held.Close();
      }
      ::RemoveDirectoryW(child.c_str());
    } else {
      ::DeleteFileW(child.c_str());
    }
  }
}

// Whether the full path names a root: of a drive, a share or a volume.
bool IsRoot(const WideText& fullPath) {
  WideText withSeparator = fullPath;
  if (!IsSeparator(withSeparator.back())) withSeparator.push_back(L'\\');
  if (::PathIsRootW(withSeparator.c_str())) return true;
  wchar_t volume[MAX_PATH + 1] = {};
  return ::GetVolumePathNameW(withSeparator.c_str(), volume, MAX_PATH) &&
         ::CompareStringOrdinal(volume, -1, withSeparator.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The path without leading blanks and trailing separators, or empty when it
// must not be removed: nothing left, a bare drive ("d:", "d:\"), a root, or
// a "." or ".." at its end (removing those would empty the folder and then
// fail).
WideText RemovablePath(std::string_view path) {
  while (!path.empty() && path.front() == ' ') path.remove_prefix(1);
  WideText trimmed = ToUtf16(path);
  while (!trimmed.empty() && IsSeparator(trimmed.back())) trimmed.pop_back();
  if (trimmed.empty() || (trimmed.size() == 2 && trimmed[1] == L':')) return {};
  const std::size_t nameStart = trimmed.find_last_of(L"\\/:") + 1;  // 0 when there is none
  const std::wstring_view last = std::wstring_view(trimmed).substr(nameStart);
  if (last.empty() || last == L"." || last == L"..") return {};  // empty: a drive or device ("\\?\d:")
  const DWORD needed = ::GetFullPathNameW(trimmed.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return {};
  WideText full(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(trimmed.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return {};
  full.resize(length);
  if (IsRoot(full)) return {};
  return trimmed;
}

// The path without trailing separators, but a root's own ("\\", "d:\\").
WideText WithoutTrailingSeparators(const Text& path) {
  WideText wide = ToUtf16(path.View());
  while (wide.size() > 1 && IsSeparator(wide.back()) && !(wide.size() == 3 && wide[1] == L':')) wide.pop_back();
  return wide;
}

}  // namespace

bool MakeDirectory(const Text& path) {
  const WideText wide = ToUtf16(path.View());
  PrivateFolderSecurity security;
  return !wide.empty() && ::CreateDirectoryW(wide.c_str(), security.Get()) != 0;
}

bool RemoveDirectoryTree(const Text& path) {
  const WideText target = RemovablePath(path.View());
  if (target.empty()) return false;
  {
    const Handle top = OpenFolderItself(target, FILE_LIST_DIRECTORY);
    if (!top.IsOpen()) return false;
    EmptyFolder(target);
  }
  return ::RemoveDirectoryW(target.c_str()) != 0;
}

bool RemoveEmptyDirectory(const Text& path) {
  const WideText wide = WithoutTrailingSeparators(path);
  if (wide.empty()) return false;
  // Not through a link: RemoveDirectoryW would take the link away instead.
  if (!OpenFolderItself(wide, FILE_READ_ATTRIBUTES).IsOpen()) return false;
  return ::RemoveDirectoryW(wide.c_str()) != 0;
}

std::vector<Text> ListDirectory(const Text& path) {
  std::vector<Text> names;
  const WideText wide = WithoutTrailingSeparators(path);
  if (wide.empty()) return names;
  for (const Entry& entry : ListEntries(wide)) names.push_back(ToUtf8(entry.name));
  return names;
}

bool IsPrivateDirectory(const Text& path) {
  const WideText wide = WithoutTrailingSeparators(path);
  if (wide.empty()) return false;
  const Handle folder = OpenFolderItself(wide, READ_CONTROL | FILE_READ_ATTRIBUTES);
  return folder.IsOpen() && IsPrivateToUser(folder.Get());
}

// The user's own temporary folder: Windows gives every user one, where a
// fixed folder on a fixed drive would be shared by all and missing on some.
Text HostWorkDirectory() {
  wchar_t folder[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return Text();
  return ConcatText({ToUtf8(std::wstring_view(folder, length)), "bootlume\\"});
}

}  // namespace bootlume

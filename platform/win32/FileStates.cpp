/*
 * Reads a file's identity and state through a handle opened for attributes only, for a path or for
 * standard output; a failed open or a failed query gives an empty result.
 */
#include "platform/FileStates.h"

#include <windows.h>

#include "platform/win32/NativeFileStates.h"
#include "platform/win32/Utf16.h"

namespace bootlume {
namespace {

std::optional<FileIdentity> Identify(HANDLE file) {
  const std::optional<BY_HANDLE_FILE_INFORMATION> information = InformationOf(file);
  if (!information) return std::nullopt;
  return IdentityOf(*information);
}

}  // namespace

std::optional<FileState> FileStateOf(const Text& path) {
  const Handle file = OpenForAttributes(ToUtf16(path.View()));
  const std::optional<BY_HANDLE_FILE_INFORMATION> information = InformationOf(file.Get());
  // A folder has no file state: it reads as absent, just like a missing path.
  if (!information || (information->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
  return StateOf(*information);
}

std::optional<FileIdentity> IdentifyFile(const Text& path) {
  return Identify(OpenForAttributes(ToUtf16(path.View())).Get());
}

std::optional<FileIdentity> IdentifyStandardOutput() { return Identify(::GetStdHandle(STD_OUTPUT_HANDLE)); }

}  // namespace bootlume

/*
 * Reads a file's identity or state through stat(); each function returns nothing when the path is
 * empty or the call fails, and FileStateOf also when the path is not a regular file.
 */
#include "platform/FileStates.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/NativeFileStates.h"

namespace bootlume {

std::optional<FileState> FileStateOf(const Text& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.CStr(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return StateOf(info);
}

std::optional<FileIdentity> IdentifyFile(const Text& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.CStr(), &info) != 0) return std::nullopt;
  return IdentityOf(info);
}

// Uses the open descriptor, so a pipe or terminal on standard output is identified as well.
std::optional<FileIdentity> IdentifyStandardOutput() {
  struct stat info {};
  if (::fstat(STDOUT_FILENO, &info) != 0) return std::nullopt;
  return IdentityOf(info);
}

}  // namespace bootlume

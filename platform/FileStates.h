// Which file a name leads to, and whether it changed: what tells a file
// that the system read from one that replaced it meanwhile.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/Text.h"

namespace bootlume {

// A file as the system knows it, whatever names lead to it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What tells whether a file changed: which file it is, its size and the time
// of its last change (in the host's units).
struct FileState {
  FileIdentity identity;
  std::int64_t size = 0;
  std::int64_t modified = 0;
  friend bool operator==(const FileState&, const FileState&) = default;
};

// The state of the file `path` names, links followed; none when it names no
// regular file.
std::optional<FileState> FileStateOf(const Text& path);

// The file `path` names, links followed; none when it names nothing.
std::optional<FileIdentity> IdentifyFile(const Text& path);

// The file, pipe or terminal that this process's standard output goes to.
std::optional<FileIdentity> IdentifyStandardOutput();

}  // namespace bootlume

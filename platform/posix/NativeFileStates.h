// The identity and state of a file as stat() tells them: FileStates.h in the
// host's own terms.
#pragma once

#include <sys/stat.h>

#include "platform/FileStates.h"

namespace bootlume {

inline FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

inline FileState StateOf(const struct stat& info) {
  return {IdentityOf(info), static_cast<std::int64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

}  // namespace bootlume

// The reason of the last failed file operation of this thread, which
// FileFailureReason reports; each backend adds the words for its system's
// error codes.
#pragma once

#include <cstdint>

namespace bootlume {

// A reason of our own, worded to follow the file's name ("is empty").
void RecordFileFailure(const char* reason);

// Whether a file of `size` bytes is refused by a whole-file read of at most
// `limit` bytes (empty, or larger); records why ("is empty", "is larger than
// 1 MiB", "is 2 GiB or larger").
bool RefuseFileSize(std::int64_t size, std::int64_t limit);

}  // namespace bootlume

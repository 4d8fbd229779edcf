// The reason of the last failed file operation of this thread: callers ask
// FileFailureReason, the operations record it, and each backend adds the
// words for its system's error codes.
#pragma once

#include <cstdint>

#include "platform/Text.h"

namespace bootlume {

// Why the last of this thread's ReadWholeFile, WriteWholeFile,
// WriteExecutableFile and CopyFileTo calls that failed did so, or the last
// RunCommandLine that could not start its program, in a few words that
// follow the file's name: "no such file or directory", "permission denied",
// "no space left on device", "is a directory", "is empty"...
Text FileFailureReason();

// A reason of our own, worded to follow the file's name ("is empty").
void RecordFileFailure(const char* reason);

// Whether a file of `size` bytes is refused by a whole-file read of at most
// `limit` bytes (empty, or larger); records why ("is empty", "is larger than
// 1 MiB", "is 2 GiB or larger").
bool RefuseFileSize(std::int64_t size, std::int64_t limit);

}  // namespace bootlume

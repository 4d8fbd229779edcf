/*
 * Keeps each thread's last file-failure reason as text, which RecordFileFailure or RefuseFileSize
 * set and FileFailureReason reads back.
 */
#include "platform/FileFailure.h"

#include <string>

#include "platform/ByteBuffer.h"

namespace bootlume {
namespace {

thread_local std::string lastFailure;

}  // namespace

void RecordFileFailure(const char* reason) { lastFailure = reason; }

bool RefuseFileSize(std::int64_t size, std::int64_t limit) {
  if (size <= 0) {
    lastFailure = "is empty";
  } else if (size > limit) {
    // For example, a limit of 1048576 (a whole number of MiB) gives "is larger than 1 MiB", and a
    // limit of 1000 gives "is larger than 1000 bytes".
    lastFailure = limit >= kMaxBufferLength ? std::string("is 2 GiB or larger")
                  : limit % (1 << 20) == 0  ? "is larger than " + std::to_string(limit >> 20) + " MiB"
                                            : "is larger than " + std::to_string(limit) + " bytes";
  } else {
    return false;
  }
  return true;
}

Text FileFailureReason() { return Text(lastFailure); }

}  // namespace bootlume

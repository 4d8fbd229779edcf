/*
 * Writes every byte by calling WriteFile in chunks of at most 1 GiB, moving past whatever each
 * call wrote.
 */
#include "platform/win32/WriteFully.h"

#include <algorithm>

namespace bootlume {

bool WriteFully(HANDLE file, ByteView bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
    // A write of zero bytes would never shrink the view and the loop would spin, so it is reported
    // as a failure.
    if (written == 0) {
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    bytes = bytes.subspan(written);
  }
  return true;
}

}  // namespace bootlume

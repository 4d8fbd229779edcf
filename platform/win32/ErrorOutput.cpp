/*
 * Writes text to the process's standard error in pieces of at most 64 KiB, stopping quietly when
 * there is no handle or a write fails.
 */
#include "platform/ErrorOutput.h"

#include <windows.h>

namespace bootlume {

void WriteToErrorOutput(std::string_view text) {
  const HANDLE output = ::GetStdHandle(STD_ERROR_HANDLE);
  while (!text.empty() && output != nullptr && output != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    const DWORD chunk = text.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(text.size());
    if (!::WriteFile(output, text.data(), chunk, &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

}  // namespace bootlume

// Writing all of a run of bytes to an open file, pipe or device.
#pragma once

#include <windows.h>

#include "platform/ByteBuffer.h"

namespace bootlume {

// Writes every byte, in as many calls as it takes; false (GetLastError then
// says why) when a write fails or writes nothing.
bool WriteFully(HANDLE file, ByteView bytes);

}  // namespace bootlume

// The reasons of failed file operations in the words the POSIX backend
// uses, so that messages read the same on both.
#pragma once

#include <windows.h>

#include "platform/FileFailure.h"

namespace bootlume {

// The words for a Windows error code (GetLastError), starting in lower case.
void RecordFileFailure(DWORD error);

}  // namespace bootlume

// How a Windows program's exit code reads as a ProgramExit.
#pragma once

#include <windows.h>

#include "platform/Processes.h"

namespace bootlume {

// An exit code is the program's own status, of which the low byte is kept
// as on POSIX (exit(-1) reads 255), unless it is an error status of the
// system (0xC0000000 and up: a crash, Ctrl+C, being ended): then the
// program did not end by itself, and that status is the "signal".
inline ProgramExit ExitOfCode(DWORD code) {
  if (code >= 0xC0000000u && code <= 0xCFFFFFFFu) return {false, static_cast<int>(code)};
  return {true, static_cast<int>(code & 0xFF)};
}

}  // namespace bootlume

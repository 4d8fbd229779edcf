// Named mutexes of the session, which the programs use as locks: the system
// gives one up when its holder ends, without its holder letting it go.
#pragma once

#include <windows.h>

namespace bootlume {

// Waits for the mutex, at most `timeout` ms; one whose holder ended without
// giving it up counts as taken.
inline bool TakeMutex(HANDLE mutex, DWORD timeout) {
  const DWORD result = ::WaitForSingleObject(mutex, timeout);
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

}  // namespace bootlume

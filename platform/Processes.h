// Programs started from the system: the conversion tools, run one at a time
// and waited for. Texts are UTF-8 on every host.
#pragma once

#include <cstdint>

#include "platform/Text.h"

namespace bootlume {

// How a started program's console is shown. Values outside 1..6 are clamped.
enum ShowMode : std::int32_t {
  kShowHidden = 1,
  kShowNormal = 2,
  kShowMinimized = 3,
  kShowMaximized = 4,
  kShowNoActivate = 5,
  kShowMinimizeNext = 6,
};

// How a program that was waited for ended.
struct ProgramExit {
  bool exited = false;  // it ended by itself; false when a signal (Windows: a crash, or being ended) ended it
  int status = -1;      // its exit status (0..255) when it exited; else the signal's number (Windows: the
                        // system's status code, such as 0xC0000005)
  bool Succeeded() const { return exited && status == 0; }
};

// Starts the command line (program and arguments split at blanks, double
// quotes grouping; never through a shell). Hidden mode shows nobody the
// program's output (POSIX: /dev/null on its standard streams; Windows: a
// console without a window); every other mode shows it (the parent's
// terminal or console; from a window program on Windows, a console window of
// its own in that show state). With `wait` it returns after the program
// ended, without a time limit, and `exit` tells how it ended; the program
// runs in a group of its own (a process group; on Windows a job), and
// whatever it left running in that group is ended with it. Such a program
// never outlives this process, even one killed outright: the system ends it
// then (Linux: the parent-death signal; Windows: the job ends with this
// process). True once the program was started, whatever its exit status;
// false when it could not be started, without waiting (FileFailureReason
// says why).
bool RunCommandLine(const Text& commandLine, bool wait, std::int32_t showMode, ProgramExit& exit);

// The same, for a caller that does not ask how the program ended.
inline bool RunCommandLine(const Text& commandLine, bool wait, std::int32_t showMode = kShowNormal) {
  ProgramExit ignored;
  return RunCommandLine(commandLine, wait, showMode, ignored);
}

// Kills every program that a RunCommandLine call is waiting for, together
// with whatever it started, and returns once they are gone. From then on no
// program is started any more: for a process that is ending on an interrupt.
void EndRunningPrograms();

}  // namespace bootlume

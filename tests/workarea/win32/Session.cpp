// bootlume-test-session: a program that holds the work area as the command-
// line tool does, for the test of what an interrupt does on Windows:
//   bootlume-test-session TEMP READY PROBE MARKER
// takes TEMP as the user's temporary folder, prepares the work area and runs
// a tool in it (the probe, which writes READY when it starts and MARKER 2 s
// later); then removes the work area and ends with 0.
#include <windows.h>

#include <cstdio>

#include "platform/CommandLine.h"
#include "platform/Processes.h"
#include "workarea/InterruptHandler.h"
#include "workarea/WorkArea.h"

int main(int argc, char** argv) {
  using namespace bootlume;
  if (argc != 5) {
    std::fputs("usage: bootlume-test-session TEMP READY PROBE MARKER\n", stderr);
    return 2;
  }
  ::SetEnvironmentVariableA("TMP", argv[1]);
  const InterruptHandler interrupts("bootlume-test-session");
  PrepareWorkArea();
  if (!WorkAreaIsUsable()) return 3;
  {
    const WorkAreaOperation operation;
    const Text tool =
        ConcatText({QuoteArgument(argv[3]), " linger ", QuoteArgument(argv[2]), " 2000 ", QuoteArgument(argv[4])});
    if (!RunCommandLine(tool, true, kShowHidden)) return 4;
  }
  InterruptHandler::FinishIfArrived();
  RemoveWorkArea();
  return 0;
}

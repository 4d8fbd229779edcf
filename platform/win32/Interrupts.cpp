// Interrupts on Windows are console events: Ctrl+C and Ctrl+Break, the
// console window being closed, the user logging off, the system shutting
// down. Each reaches the handler as the POSIX signal it stands for, on the
// thread that Windows starts for the event.
#include <windows.h>

#include <atomic>
#include <csignal>

#include "platform/Interrupts.h"

namespace bootlume {
namespace {

constexpr int kHangUp = 1;  // SIGHUP, which Windows does not define

std::function<void(int)>& InstalledHandler() {
  static std::function<void(int)> handler;
  return handler;
}

// Events that have arrived and whose handler has not returned yet.
std::atomic<int> pending{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  int signal = 0;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      signal = SIGINT;
      break;
    case CTRL_CLOSE_EVENT:
      signal = kHangUp;
      break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      signal = SIGTERM;
      break;
    default:
      return FALSE;
  }
  ++pending;
  InstalledHandler()(signal);
  --pending;
  // After these three Windows ends the process as soon as this returns: the
  // program is given the seconds that Windows allows to finish what the
  // handler left to it (an output being written), and ends itself.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    for (;;) ::Sleep(INFINITE);
  }
  return TRUE;
}

}  // namespace

void RouteInterrupts(std::function<void(int signal)> handler) {
  InstalledHandler() = std::move(handler);
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool InterruptPending() { return pending > 0; }

// A write into a pipe whose reader has gone fails by itself here.
void IgnoreBrokenPipeSignal() {}

// A full disk makes a write fail; there is no signal to ignore.
void IgnoreFileSizeLimitSignal() {}

}  // namespace bootlume

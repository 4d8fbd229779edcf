/*
 * Sends SIGINT, SIGTERM and SIGHUP to a handler called on one detached thread that waits for them
 * with sigwait, and lets callers check whether one is pending. SIGPIPE and SIGXFSZ can be ignored,
 * so that writes fail with an error instead of ending the process.
 */
#include <signal.h>

#include <thread>

#include "platform/Interrupts.h"

namespace bootlume {
namespace {

sigset_t InterruptSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  return signals;
}

}  // namespace

void RouteInterrupts(std::function<void(int signal)> handler) {
  // Blocked here, the signals stay blocked in every thread started later and
  // reach only the waiting thread.
  const sigset_t signals = InterruptSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals, handler = std::move(handler)] {
    for (;;) {
      int received = 0;
      // The handler runs as ordinary thread code, not in a signal handler; a failed sigwait ends
      // the thread.
      if (sigwait(&signals, &received) != 0) return;
      handler(received);
    }
  }).detach();
}

bool InterruptPending() {
  sigset_t pending;
  // A blocked signal stays pending until sigwait takes it.
  if (sigpending(&pending) != 0) return false;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    if (sigismember(&pending, signal)) return true;
  }
  return false;
}

void IgnoreBrokenPipeSignal() { ::signal(SIGPIPE, SIG_IGN); }

void IgnoreFileSizeLimitSignal() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace bootlume

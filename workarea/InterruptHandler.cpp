#include "workarea/InterruptHandler.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/AtomicFile.h"
#include "platform/Interrupts.h"
#include "platform/Processes.h"
#include "workarea/WorkArea.h"

namespace bootlume {
namespace {

struct State {
  std::mutex mutex;
  std::string program;
  int signal = 0;                     // the first interrupt; 0 before it
  bool writing = false;               // the output is being written
  bool written = false;               // the output has been written
  bool handlerEnds = false;           // the handler is ending the program
  std::uint64_t completedBefore = 0;  // CompletedFileWrites() when the output's write began
};

State& Shared() {
  static State state;
  return state;
}

// Ends the program after an interrupt; the running tools are already gone.
[[noreturn]] void EndProgram(int signal) {
  StopFileWrites();
  std::fprintf(stderr, "%s: interrupted\n", Shared().program.c_str());
  RemoveWorkArea();
  std::_Exit(128 + signal);
}

void OnInterrupt(int signal) {
  State& state = Shared();
  bool second = false;
  {
    const std::lock_guard lock(state.mutex);
    if (state.signal != 0) {
      // A second interrupt while the output is written: no more waiting for
      // a pipe or device, though a file under a temporary name is finished.
      if (!state.writing || state.handlerEnds) return;
      state.handlerEnds = second = true;
    } else {
      state.signal = signal;
    }
  }
  if (second) {
    // A file under a temporary name is finished first. Once it has taken its
    // place the run has succeeded: the program goes on and reports it.
    StopFileWrites();
    if (CompletedFileWrites() != state.completedBefore) return;
    EndProgram(signal);
  }
  EndRunningPrograms();
  std::unique_lock lock(state.mutex);
  // An output being written is finished by the program, which then reports
  // how it went; one already written is a success.
  if (state.writing || state.written) return;
  state.handlerEnds = true;
  lock.unlock();
  EndProgram(signal);
}

}  // namespace

InterruptHandler::InterruptHandler(std::string program) {
  Shared().program = std::move(program);
  RouteInterrupts(OnInterrupt);
}

bool InterruptHandler::Arrived() {
  State& state = Shared();
  const std::lock_guard lock(state.mutex);
  return state.signal != 0 || InterruptPending();
}

bool InterruptHandler::WriteOutput(const std::function<bool()>& write) {
  State& state = Shared();
  {
    const std::lock_guard lock(state.mutex);
    if (state.signal != 0 || InterruptPending()) return false;
    state.writing = true;
    state.completedBefore = CompletedFileWrites();
  }
  const bool written = write();
  const std::lock_guard lock(state.mutex);
  state.writing = false;
  state.written = written;
  return written;
}

void InterruptHandler::FinishIfArrived() {
  State& state = Shared();
  std::unique_lock lock(state.mutex);
  // An interrupt that has arrived is taken by the handler within moments.
  while (state.signal == 0 && InterruptPending()) {
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.lock();
  }
  if (state.signal == 0 || state.written) return;
  if (state.handlerEnds) {
    lock.unlock();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));  // the handler is ending the program
  }
  state.handlerEnds = true;
  const int signal = state.signal;
  lock.unlock();
  EndProgram(signal);
}

}  // namespace bootlume

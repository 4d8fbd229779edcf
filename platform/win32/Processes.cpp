#include <windows.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/CommandLine.h"
#include "platform/FileFailure.h"
#include "platform/Processes.h"
#include "platform/win32/ExitCode.h"
#include "platform/win32/FileFailure.h"
#include "platform/win32/Handle.h"
#include "platform/win32/Utf16.h"
#include "platform/win32/WindowsCommandLine.h"

namespace bootlume {
namespace {

// Show states of the show modes 1..6.
constexpr std::array<WORD, 6> kShowStates = {SW_HIDE,          SW_SHOWNORMAL,     SW_SHOWMINIMIZED,
                                             SW_SHOWMAXIMIZED, SW_SHOWNOACTIVATE, SW_MINIMIZE};

// The exit code of a program that EndRunningPrograms ended, as Ctrl+C does.
constexpr UINT kEndedCode = 0xC000013A;  // STATUS_CONTROL_C_EXIT

// A job that ends every process in it when its last handle is closed: a
// program that is waited for runs in one, so that it never outlives this
// process, and whatever it started goes with it.
Handle MakeJob() {
  Handle job(::CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job.IsOpen() &&
      !::SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    job.Close();
  }
  return job;
}

// A started program and its job; the job is empty when the program could
// not be put in one (inside a job that allows none below it, before
// Windows 8).
struct Started {
  Handle process;
  Handle job;
};

// The programs being waited for. A program stays listed, its handle open,
// until it has ended and what it left in its job has been ended too, so
// that EndAll always ends the right processes.
class RunningPrograms {
 public:
  static RunningPrograms& Instance() {
    static RunningPrograms programs;
    return programs;
  }

  // Starts the program and lists it; false when it cannot start or the
  // process is ending.
  bool Start(WideText& line, DWORD flags, STARTUPINFOW& startup, Started& started) {
    const std::lock_guard lock(mutex_);
    if (ending_) return false;
    started.job = MakeJob();
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, flags | CREATE_SUSPENDED, nullptr, nullptr,
                          &startup, &process)) {
      RecordFileFailure(::GetLastError());
      return false;
    }
    started.process = Handle(process.hProcess);
    const Handle thread(process.hThread);
    if (started.job.IsOpen() && !::AssignProcessToJobObject(started.job.Get(), started.process.Get())) {
      started.job.Close();
    }
    ::ResumeThread(thread.Get());
    running_.push_back(&started);
    return true;
  }

  // Waits for the program to end, then ends what it left in its job.
  ProgramExit Wait(Started& started) {
    ::WaitForSingleObject(started.process.Get(), INFINITE);
    const std::lock_guard lock(mutex_);
    if (started.job.IsOpen()) ::TerminateJobObject(started.job.Get(), kEndedCode);
    DWORD code = 0;
    ::GetExitCodeProcess(started.process.Get(), &code);
    running_.erase(std::find(running_.begin(), running_.end(), &started));
    ended_.notify_all();
    return ExitOfCode(code);
  }

  void EndAll() {
    std::unique_lock lock(mutex_);
    ending_ = true;
    for (const Started* started : running_) {
      if (started->job.IsOpen()) {
        ::TerminateJobObject(started->job.Get(), kEndedCode);
      } else {
        ::TerminateProcess(started->process.Get(), kEndedCode);
      }
    }
    ended_.wait(lock, [this] { return running_.empty(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::vector<const Started*> running_;
  bool ending_ = false;
};

}  // namespace

bool RunCommandLine(const Text& commandLine, bool wait, std::int32_t showMode, ProgramExit& exit) {
  exit = ProgramExit();
  const std::vector<std::string> arguments = SplitCommandLine(commandLine.View());
  if (arguments.empty() || arguments.front().empty()) return false;
  WideText line = JoinWindowsArguments(arguments);
  if (line.empty()) return false;

  const std::int32_t mode = std::clamp<std::int32_t>(showMode, kShowHidden, kShowMinimizeNext);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = kShowStates[static_cast<std::size_t>(mode - 1)];
  // A console tool started from a window program gets a console window of
  // its own, which takes the show state; from a console program it shares
  // that console. Hidden, it gets a console without a window, and its
  // output is seen by nobody.
  const DWORD flags = mode == kShowHidden ? CREATE_NO_WINDOW : 0;

  if (!wait) {
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup, &process)) {
      RecordFileFailure(::GetLastError());
      return false;
    }
    const Handle started(process.hProcess);
    const Handle thread(process.hThread);
    ::WaitForInputIdle(started.Get(), 1000);
    return true;
  }
  Started started;
  RunningPrograms& running = RunningPrograms::Instance();
  if (!running.Start(line, flags, startup, started)) return false;
  exit = running.Wait(started);
  return true;
}

void EndRunningPrograms() { RunningPrograms::Instance().EndAll(); }

}  // namespace bootlume

// <windows.h> first: the others need what it declares.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <algorithm>
#include <array>
#include <vector>

#include "platform/CommandLine.h"
#include "platform/SystemServices.h"
#include "platform/win32/Handle.h"
#include "platform/win32/Utf16.h"
#include "platform/win32/WindowsCommandLine.h"

namespace bootlume {
namespace {

// Show states of the show modes 1..6.
constexpr std::array<WORD, 6> kShowStates = {SW_HIDE,          SW_SHOWNORMAL,     SW_SHOWMINIMIZED,
                                             SW_SHOWMAXIMIZED, SW_SHOWNOACTIVATE, SW_MINIMIZE};

// A job that ends every process in it when it is closed: a tool that is
// waited for runs in one, so that it never outlives this program, and
// whatever it started goes with it.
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

}  // namespace

bool RunCommandLine(const Text& commandLine, bool wait, std::int32_t showMode) {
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
  // that console. Hidden, it gets none at all, and its output goes nowhere.
  DWORD flags = mode == kShowHidden ? CREATE_NO_WINDOW : 0;
  Handle job = wait ? MakeJob() : Handle();
  if (job.IsOpen()) flags |= CREATE_SUSPENDED;  // into the job before it runs

  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup, &started)) {
    return false;
  }
  const Handle process(started.hProcess);
  const Handle thread(started.hThread);
  if (job.IsOpen()) {
    // Fails only inside a job that allows none below it (before Windows 8):
    // then the tool runs outside one.
    ::AssignProcessToJobObject(job.Get(), process.Get());
    ::ResumeThread(thread.Get());
  }
  if (wait) {
    ::WaitForSingleObject(process.Get(), INFINITE);
    if (job.IsOpen()) ::TerminateJobObject(job.Get(), 1);  // what the tool left running
  } else {
    ::WaitForInputIdle(process.Get(), 1000);
  }
  return true;
}

std::vector<std::string> ProgramArguments(int, char**) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; wide != nullptr && i < count; ++i) arguments.push_back(ToUtf8(wide[i]).String());
  ::LocalFree(wide);
  return arguments;
}

}  // namespace bootlume

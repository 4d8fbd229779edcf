/*
 * Starts a helper program without a console window and polls for its ready file, keeping only the
 * process handle so the destructor can kill the program and wait for it. started_ stays false when
 * the program could not be started or exited before writing the file.
 */
#include "tests/support/win32/BackgroundProgram.h"

#include <filesystem>

#include "platform/win32/WindowsCommandLine.h"
#include "tests/support/TestSupport.h"

namespace bootlume::test {

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& arguments, const std::string& readyFile) {
  WideText line = JoinWindowsArguments(arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (line.empty() || !::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &startup, &process)) {
    return;
  }
  process_ = Handle(process.hProcess);
  ::CloseHandle(process.hThread);
  // Up to 3000 rounds of at most 10 ms each, about 30 s in all; the wait on the process also
  // serves as the pause between checks, and a process that ends first breaks the loop.
  for (int waited = 0; waited < 3000 && !started_; ++waited) {
    std::error_code error;
    started_ = std::filesystem::exists(FsPath(readyFile), error);
    if (!started_ && ::WaitForSingleObject(process_.Get(), 10) == WAIT_OBJECT_0) break;  // it gave up
  }
}

BackgroundProgram::~BackgroundProgram() {
  // A program that never started has no handle, so there is nothing to end.
  if (!process_.IsOpen()) return;
  ::TerminateProcess(process_.Get(), 1);
  ::WaitForSingleObject(process_.Get(), INFINITE);
}

std::string ProbePath() { return BinaryDir() + "/bootlume-test-probe.exe"; }

}  // namespace bootlume::test

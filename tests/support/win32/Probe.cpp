// bootlume-test-probe: a program for the Windows tests to run, which tells
// how it was started and does what a test needs another process to do.
//   report FILE [ARGUMENTS...] writes its show state, its console (its own,
//                              shared, or none) and its ARGUMENTS to FILE
//   sleep MS FILE [STATUS]     waits MS milliseconds, writes FILE, exits
//                              with STATUS
//   linger READY MS FILE       writes READY, then as sleep
//   family READY OWN CHILD FILE starts "sleep CHILD FILE" as a program of its
//                              own, writes READY, waits OWN ms and exits
//   crash                      ends by an access violation
//   hold FILE READY read|write opens FILE as an editor would (deletion not
//                              shared), writes READY, and waits to be ended
//   lock FILE READY            holds a shared FileLock on FILE, writes READY,
//                              and waits to be ended
// Copied into the work area as a tool ("eempge.exe", "ffmpge.exe"), it is a
// tool that gets killed, as BOOTLUME_PROBE_TOOL says:
//   half  writes the first 3000 bytes of "stream.m2v" beside it to its output
//         (after -o, or its last argument), then is killed
//   real  starts the real tool ("real-" + its name, beside it) with its
//         arguments and kills it as soon as it runs
// Either way "status" beside it receives the killed tool's exit status.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/FileLock.h"
#include "platform/ProgramArguments.h"
#include "platform/win32/Utf16.h"

namespace {

using bootlume::Text;
using bootlume::ToUtf16;

bool WriteText(const std::string& path, const std::string& text) {
  const HANDLE file =
      ::CreateFileW(ToUtf16(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
  return ::CloseHandle(file) != 0 && ok;
}

std::string Report(const std::vector<std::string>& arguments) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  ::GetStartupInfoW(&startup);
  std::string report = "show=";
  report += (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? std::to_string(startup.wShowWindow) : "none";
  // A console of its own (only this process on it), one shared with the
  // process that started it, or none.
  DWORD processes[8] = {};
  const DWORD attached = ::GetConsoleProcessList(processes, 8);
  report += attached == 0 ? "\nconsole=none\n" : attached == 1 ? "\nconsole=own\n" : "\nconsole=shared\n";
  for (std::size_t i = 3; i < arguments.size(); ++i) report += "arg=" + arguments[i] + "\n";
  return report;
}

// The exit status of a program that was killed (as 128 + SIGKILL).
constexpr UINT kKilledStatus = 137;

std::string ReadText(const std::string& path) {
  std::string text;
  const HANDLE file = ::CreateFileW(ToUtf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  char chunk[4096];
  for (DWORD got = 0; ::ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0;) text.append(chunk, got);
  ::CloseHandle(file);
  return text;
}

// The probe as a killed tool (see the top of the file); `folder` ends with a
// separator.
int ActAsKilledTool(const std::string& mode, const std::string& folder, const std::string& name,
                    const std::vector<std::string>& arguments) {
  if (mode == "half") {
    std::string output = arguments.back();
    for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
      if (arguments[i] == "-o") output = arguments[i + 1];
    }
    WriteText(output, ReadText(folder + "stream.m2v").substr(0, 3000));
    WriteText(folder + "status", std::to_string(kKilledStatus));
    ::TerminateProcess(::GetCurrentProcess(), kKilledStatus);
  }
  if (mode != "real") return 100;
  bootlume::WideText line = L"\"" + ToUtf16(folder + "real-" + name) + L"\"";
  for (std::size_t i = 1; i < arguments.size(); ++i) line += L" \"" + ToUtf16(arguments[i]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION tool{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &tool)) {
    return 100;
  }
  ::ResumeThread(tool.hThread);
  ::Sleep(50);
  ::TerminateProcess(tool.hProcess, kKilledStatus);
  ::WaitForSingleObject(tool.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(tool.hProcess, &status);
  ::CloseHandle(tool.hThread);
  ::CloseHandle(tool.hProcess);
  WriteText(folder + "status", std::to_string(status));
  return static_cast<int>(status);
}

[[noreturn]] void WaitToBeEnded() {
  for (;;) ::Sleep(INFINITE);
}

}  // namespace

int main(int argc, char** argv) {
  // Its own name first, as the commands below count from there.
  std::vector<std::string> arguments = bootlume::ProgramArguments(argc, argv);
  arguments.insert(arguments.begin(), argv[0]);
  const std::string command = arguments.size() > 1 ? arguments[1] : "";
  wchar_t self[MAX_PATH] = {};
  const std::string selfPath =
      bootlume::ToUtf8(std::wstring_view(self, ::GetModuleFileNameW(nullptr, self, MAX_PATH))).String();
  const std::size_t slash = selfPath.find_last_of("\\/") + 1;
  const std::string name = selfPath.substr(slash);
  if (name == "eempge.exe" || name == "ffmpge.exe") {
    char mode[16] = {};
    ::GetEnvironmentVariableA("BOOTLUME_PROBE_TOOL", mode, sizeof mode);
    return ActAsKilledTool(mode, selfPath.substr(0, slash), name, arguments);
  }
  if (command == "report" && arguments.size() >= 3) return WriteText(arguments[2], Report(arguments)) ? 0 : 100;
  if (command == "sleep" && arguments.size() >= 4) {
    ::Sleep(static_cast<DWORD>(std::atoi(arguments[2].c_str())));
    if (!WriteText(arguments[3], "done")) return 100;
    return arguments.size() >= 5 ? std::atoi(arguments[4].c_str()) : 0;
  }
  if (command == "linger" && arguments.size() == 5) {
    if (!WriteText(arguments[2], "ready")) return 100;
    ::Sleep(static_cast<DWORD>(std::atoi(arguments[3].c_str())));
    return WriteText(arguments[4], "done") ? 0 : 100;
  }
  if (command == "family" && arguments.size() == 6) {
    bootlume::WideText line =
        L"\"" + ToUtf16(arguments[0]) + L"\" sleep " + ToUtf16(arguments[4]) + L" \"" + ToUtf16(arguments[5]) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                          &child)) {
      return 100;
    }
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    if (!WriteText(arguments[2], "ready")) return 100;
    ::Sleep(static_cast<DWORD>(std::atoi(arguments[3].c_str())));
    return 0;
  }
  if (command == "crash") {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  if (command == "hold" && arguments.size() == 5) {
    const DWORD access = arguments[4] == "write" ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    const HANDLE file = ::CreateFileW(ToUtf16(arguments[2]).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE || !WriteText(arguments[3], "ready")) return 100;
    WaitToBeEnded();
  }
  if (command == "lock" && arguments.size() == 4) {
    const bootlume::FileLock lock(Text(arguments[2]), bootlume::FileLock::Kind::kShared);
    if (!lock.IsHeld() || !WriteText(arguments[3], "ready")) return 100;
    WaitToBeEnded();
  }
  std::fputs("usage: bootlume-test-probe report|sleep|linger|family|crash|hold|lock ...\n", stderr);
  return 2;
}

// The test helpers' needs of the host, on Windows.
#include "tests/support/TestPlatform.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <random>
#include <stdexcept>

#include "platform/win32/ExitCode.h"
#include "platform/win32/Handle.h"
#include "platform/win32/Utf16.h"
#include "platform/win32/WindowsCommandLine.h"

namespace bootlume::test {
namespace {

// An environment block: this process's entries with `extra` ("NAME=value")
// added or replacing those of the same name, sorted by name as Windows
// wants it.
std::wstring EnvironmentBlock(const std::vector<std::string>& extra) {
  // GetEnvironmentStringsW gives NUL-terminated entries that end at an empty one; each entry is
  // copied before the block is freed.
  std::vector<std::wstring> entries;
  wchar_t* strings = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) entries.emplace_back(entry);
  ::FreeEnvironmentStringsW(strings);
  const auto nameOf = [](const std::wstring& entry) {
    // The search for '=' starts at index 1, so a leading "=", as in "=C:=C:\dir", counts as part
    // of the name. Names are upper-cased because Windows treats environment names without regard
    // to case.
    std::wstring name = entry.substr(0, entry.find(L'=', 1));  // "=C:" entries start with "="
    for (wchar_t& c : name) c = static_cast<wchar_t>(std::towupper(c));
    return name;
  };
  for (const std::string& entry : extra) {
    const WideText wide = ToUtf16(entry);
    std::wstring added(wide.begin(), wide.end());
    // An extra entry replaces every entry of the same name, keeping its own spelling; for example,
    // "path=x" removes "Path=...".
    std::erase_if(entries, [&](const std::wstring& e) { return nameOf(e) == nameOf(added); });
    entries.push_back(std::move(added));
  }
  std::sort(entries.begin(), entries.end(),
            [&](const std::wstring& a, const std::wstring& b) { return nameOf(a) < nameOf(b); });
  std::wstring block;
  for (const std::wstring& entry : entries) block.append(entry).push_back(L'\0');
  // The block ends with one more NUL after the last entry's own; for example, {"A=1"} gives
  // "A=1\0\0".
  block.push_back(L'\0');
  return block;
}

Handle InheritableFile(const std::wstring& path, DWORD access, DWORD disposition) {
  // bInheritHandle is TRUE so the child can receive these handles as its standard streams, because
  // CreateProcessW below is called with inheritance on.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return Handle(::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The exit code as a POSIX exit status: -1 for a program that did not end
// by itself.
int ExitStatus(DWORD code) {
  const ProgramExit exit = ExitOfCode(code);
  // Codes that ExitOfCode does not treat as a normal exit, such as those of a crash, give -1.
  return exit.exited ? exit.status : -1;
}

}  // namespace

std::filesystem::path MakeUniqueFolder(const std::filesystem::path& parent, std::string_view prefix) {
  // One generator per process, seeded once; masking to 24 bits gives exactly six hex digits.
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%06llx", static_cast<unsigned long long>(random() & 0xFFFFFF));
    const std::filesystem::path folder = parent / (std::string(prefix) + suffix);
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return folder;
    // Only a name clash is retried, up to 100 times; any other error, such as a missing parent,
    // stops at once and throws.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot make a folder under " + parent.string());
}

std::optional<int> RunWithOutputFiles(const std::vector<std::string>& arguments,
                                      const std::vector<std::string>& environment, const std::string& outPath,
                                      const std::string& errPath) {
  // An empty command line cannot be started and gives nullopt below.
  WideText line = JoinWindowsArguments(arguments);
  const Handle input = InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
  const Handle out = InheritableFile(ToUtf16(outPath).c_str(), GENERIC_WRITE, CREATE_ALWAYS);
  const Handle err = InheritableFile(ToUtf16(errPath).c_str(), GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.Get();
  startup.hStdOutput = out.Get();
  startup.hStdError = err.Get();
  // CREATE_UNICODE_ENVIRONMENT tells CreateProcessW that this block is UTF-16.
  std::wstring block = EnvironmentBlock(environment);
  PROCESS_INFORMATION started{};
  if (line.empty() || !::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                        block.data(), nullptr, &startup, &started)) {
    return std::nullopt;
  }
  // Both handles are wrapped at once so they are closed on return; the thread handle has no other
  // use here.
  const Handle process(started.hProcess);
  const Handle thread(started.hThread);
  ::WaitForSingleObject(process.Get(), INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.Get(), &code);
  return ExitStatus(code);
}

// Here system()'s result is the command's exit code, mapped like a process exit code.
int ShellExitStatus(int systemResult) { return systemResult == -1 ? -1 : ExitStatus(static_cast<DWORD>(systemResult)); }

// Searched for as Windows would start it (Wine's "where" finds everything).
bool IsProgramOnPath(const std::string& name) {
  const WideText wide = ToUtf16(name);
  wchar_t found[MAX_PATH];
  // ".exe" is added when the name has no extension, so "python3" finds "python3.exe"; the search
  // order is the one SearchPathW uses.
  return !wide.empty() && ::SearchPathW(nullptr, wide.c_str(), L".exe", MAX_PATH, found, nullptr) > 0;
}

// The work directory is in the user's temporary folder, which TMP names.
void PlaceWorkDirectoryIn(const std::filesystem::path& parent) {
  ::SetEnvironmentVariableW(L"TMP", parent.wstring().c_str());
}

}  // namespace bootlume::test

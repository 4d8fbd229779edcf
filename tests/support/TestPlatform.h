// What the test helpers need of the host beyond the standard library: a new
// folder of their own, programs run with their output captured, the shell's
// answers, and the place of the work directory. The POSIX side is in
// tests/support/posix/, the Windows side in tests/support/win32/.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bootlume::test {

// Creates a new folder under `parent` whose name is `prefix` and a few
// characters no other folder there has; throws std::runtime_error on failure.
std::filesystem::path MakeUniqueFolder(const std::filesystem::path& parent, std::string_view prefix);

// Runs `arguments` (the program found on PATH, no shell) with nothing on its
// input, its output and error streams written to the two files, and this
// process's environment plus `environment` ("NAME=value"); waits for it.
// The exit status, -1 when it did not exit normally (killed by a signal, for
// one); nothing when it could not be started.
std::optional<int> RunWithOutputFiles(const std::vector<std::string>& arguments,
                                      const std::vector<std::string>& environment, const std::string& outPath,
                                      const std::string& errPath);

// The exit status that a std::system() result stands for; -1 when the
// command did not exit normally.
int ShellExitStatus(int systemResult);

// Whether `name` is a program on PATH.
bool IsProgramOnPath(const std::string& name);

// Makes the host's work directory (HostWorkDirectory) the folder "bootlume"
// in `parent`, for this process and the programs it starts.
void PlaceWorkDirectoryIn(const std::filesystem::path& parent);

}  // namespace bootlume::test

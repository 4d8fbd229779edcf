/*
 * Carries out, with POSIX calls, the host-specific steps the test helpers need: making a uniquely
 * named folder, starting a program with standard input from /dev/null and its output streams sent
 * to files, turning wait and system() results into exit statuses, looking programs up through the
 * shell, and choosing where the work directory goes. RunWithOutputFiles builds argv and envp as
 * pointer arrays over local copies of the strings, and those copies must outlive the spawn call.
 */
#include "tests/support/TestPlatform.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace bootlume::test {
namespace {

// A child ended by a signal, such as SIGKILL, fails WIFEXITED and gives -1 rather than a signal
// number.
int ExitStatus(int waitStatus) { return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1; }

// NULL-terminated pointers into `strings`, for argv and envp.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  // The pointers alias each string's buffer, so `strings` must stay unchanged and alive while they
  // are used; the trailing nullptr marks the end of the array for the spawn call.
  std::vector<char*> pointers;
  for (std::string& entry : strings) pointers.push_back(entry.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

std::filesystem::path MakeUniqueFolder(const std::filesystem::path& parent, std::string_view prefix) {
  // mkdtemp rewrites the six trailing X's in place, so the same buffer then holds the created
  // path; for example, "/tmp" with prefix "bl-" becomes "/tmp/bl-" plus six random characters.
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed under " + parent.string());
  return pattern;
}

std::optional<int> RunWithOutputFiles(const std::vector<std::string>& arguments,
                                      const std::vector<std::string>& environment, const std::string& outPath,
                                      const std::string& errPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input reads /dev/null, so a program that asks for input sees end of file at once;
  // both output files are created or truncated with owner-only permissions.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  // The extra entries are appended after the inherited ones and are not merged with them by name.
  std::vector<std::string> envStrings;
  for (char** entry = environ; *entry != nullptr; ++entry) envStrings.emplace_back(*entry);
  envStrings.insert(envStrings.end(), environment.begin(), environment.end());
  // Copied because Pointers needs mutable strings to take data() from.
  std::vector<std::string> argStrings = arguments;
  const std::vector<char*> envp = Pointers(envStrings);
  const std::vector<char*> argv = Pointers(argStrings);

  pid_t child = 0;
  const int rc = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // A nonzero result from posix_spawnp means no child was started, which gives nullopt instead of
  // an exit status.
  if (rc != 0) return std::nullopt;
  int status = 0;
  // waitpid is retried only when a signal interrupts it.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return ExitStatus(status);
}

// system() returns -1 when it could not run a shell; any other result is a wait status, decoded
// the same way as waitpid's.
int ShellExitStatus(int systemResult) { return systemResult == -1 ? -1 : ExitStatus(systemResult); }

bool IsProgramOnPath(const std::string& name) {
  // "command -v" succeeds only when the shell can resolve the name; its output is discarded, so
  // only the exit status matters.
  return ShellExitStatus(std::system(("command -v " + name + " >/dev/null 2>&1").c_str())) == 0;
}

// The third argument 1 overwrites any existing XDG_RUNTIME_DIR, for this process and for programs
// it starts afterwards.
void PlaceWorkDirectoryIn(const std::filesystem::path& parent) { ::setenv("XDG_RUNTIME_DIR", parent.c_str(), 1); }

}  // namespace bootlume::test

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/CommandLine.h"
#include "platform/SystemServices.h"

extern char** environ;

namespace bootlume {
namespace {

void WaitForExit(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

// The programs being waited for, each the leader of its own process group.
// A program stays listed, unreaped, until its group has been killed and it
// has been reaped under the lock, so its id can never name another process
// when EndRunningPrograms kills it.
class RunningPrograms {
 public:
  static RunningPrograms& Instance() {
    static RunningPrograms programs;
    return programs;
  }

  // Starts the program and lists it; false when it cannot start or the
  // process is ending.
  bool Start(pid_t& child, char* const argv[], const posix_spawn_file_actions_t* actions,
             const posix_spawnattr_t* attributes) {
    const std::lock_guard lock(mutex_);
    if (ending_) return false;
    if (::posix_spawnp(&child, argv[0], actions, attributes, argv, environ) != 0) return false;
    running_.push_back(child);
    return true;
  }

  // Waits for the program to end; then ends what it left in its group and
  // reaps it.
  ProgramExit Wait(pid_t child) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    const std::lock_guard lock(mutex_);
    ::kill(-child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    running_.erase(std::find(running_.begin(), running_.end(), child));
    ended_.notify_all();
    if (WIFEXITED(status)) return {true, WEXITSTATUS(status)};
    return {false, WIFSIGNALED(status) ? WTERMSIG(status) : -1};
  }

  void EndAll() {
    std::unique_lock lock(mutex_);
    ending_ = true;
    for (const pid_t child : running_) ::kill(-child, SIGKILL);
    ended_.wait(lock, [this] { return running_.empty(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::vector<pid_t> running_;
  bool ending_ = false;
};

// Spawn settings: default signal handling and an empty signal mask in the
// child, a process group of its own when it is waited for, and for a hidden
// run /dev/null on its standard streams.
class SpawnSettings {
 public:
  SpawnSettings(bool hidden, bool ownGroup) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes_, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes_, &signals);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownGroup) {
      posix_spawnattr_setpgroup(&attributes_, 0);
      flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes_, flags);
    if (hidden) {
      posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0);
    }
  }
  ~SpawnSettings() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  const posix_spawn_file_actions_t* Actions() const { return &actions_; }
  const posix_spawnattr_t* Attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

}  // namespace

bool RunCommandLine(const Text& commandLine, bool wait, std::int32_t showMode, ProgramExit& exit) {
  exit = ProgramExit();
  std::vector<std::string> arguments = SplitCommandLine(commandLine.View());
  if (arguments.empty() || arguments.front().empty()) return false;
  const bool hidden = std::clamp<std::int32_t>(showMode, kShowHidden, kShowMinimizeNext) == kShowHidden;

  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const SpawnSettings settings(hidden, wait);
  pid_t child = 0;
  // posix_spawnp reports a program that cannot be executed as an error here,
  // so a missing tool fails at once instead of after a wait.
  if (!wait) {
    if (::posix_spawnp(&child, argv[0], settings.Actions(), settings.Attributes(), argv.data(), environ) != 0) {
      return false;
    }
    std::thread(WaitForExit, child).detach();  // reap it when it ends
    return true;
  }
  RunningPrograms& running = RunningPrograms::Instance();
  if (!running.Start(child, argv.data(), settings.Actions(), settings.Attributes())) return false;
  exit = running.Wait(child);
  return true;
}

void EndRunningPrograms() { RunningPrograms::Instance().EndAll(); }

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

}  // namespace bootlume

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/CommandLine.h"
#include "platform/FileFailure.h"
#include "platform/Processes.h"
#include "platform/posix/FileFailure.h"

extern char** environ;

namespace bootlume {
namespace {

void WaitForExit(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

// Where execvp would find the program: `name` itself when it holds a "/",
// otherwise the first executable file of that name in $PATH; empty when
// there is none.
std::string ProgramPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    const auto colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    const std::string candidate = (folder.empty() ? std::string(".") : std::string(folder)) + "/" + name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return {};
    folders.remove_prefix(colon + 1);
  }
}

// Starts a program that is waited for: in a process group of its own, with
// default signal handling and an empty signal mask, /dev/null on its
// standard streams when hidden, and killed by the system when this process
// ends (Linux: the parent-death signal; a process that ends without a chance
// to kill its programs, by SIGKILL, takes them with it). Its id, or 0 when it
// could not be started. Between fork and exec the child makes only calls
// that are safe in a copy of a process with several threads.
pid_t StartDependentProgram(char* const argv[], bool hidden) {
  const std::string program = ProgramPath(argv[0]);
  if (program.empty()) {
    RecordFileFailure(ENOENT);
    return 0;
  }
  int report[2];  // the child's errno when exec fails; closed by a successful exec
  if (::pipe2(report, O_CLOEXEC) != 0) {
    RecordFileFailure(errno);
    return 0;
  }
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
#ifdef __linux__
    // The parent may have ended before the signal was asked for.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
#endif
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (hidden) {
      const int null = ::open("/dev/null", O_RDWR);
      for (int stream = 0; stream < 3; ++stream) ::dup2(null, stream);
      if (null > 2) ::close(null);
    }
    ::execve(program.c_str(), argv, environ);
    const int error = errno;
    [[maybe_unused]] const ssize_t told = ::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  const int forkError = errno;
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    RecordFileFailure(forkError);
    return 0;
  }
  // Both sides set the group, so that it is set whoever comes first.
  ::setpgid(child, child);
  int error = 0;
  ssize_t got = 0;
  while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got == 0) return child;
  WaitForExit(child);
  RecordFileFailure(error);
  return 0;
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
  bool Start(pid_t& child, char* const argv[], bool hidden) {
    const std::lock_guard lock(mutex_);
    if (ending_) return false;
    child = StartDependentProgram(argv, hidden);
    if (child <= 0) return false;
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

// Spawn settings for a program that is not waited for: default signal
// handling and an empty signal mask in the child, and for a hidden run
// /dev/null on its standard streams.
class SpawnSettings {
 public:
  explicit SpawnSettings(bool hidden) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes_, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes_, &signals);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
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

  pid_t child = 0;
  // A program that cannot be executed is reported as an error here, so a
  // missing tool fails at once instead of after a wait.
  if (!wait) {
    const SpawnSettings settings(hidden);
    if (const int error =
            ::posix_spawnp(&child, argv[0], settings.Actions(), settings.Attributes(), argv.data(), environ);
        error != 0) {
      RecordFileFailure(error);
      return false;
    }
    std::thread(WaitForExit, child).detach();  // reap it when it ends
    return true;
  }
  RunningPrograms& running = RunningPrograms::Instance();
  if (!running.Start(child, argv.data(), hidden)) return false;
  exit = running.Wait(child);
  return true;
}

void EndRunningPrograms() { RunningPrograms::Instance().EndAll(); }

}  // namespace bootlume

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ByteBuffer.h"
#include "platform/CommandLine.h"
#include "platform/FileFailure.h"
#include "platform/Files.h"
#include "platform/Processes.h"
#include "platform/web/InProcessPrograms.h"

namespace bootlume {
namespace {

std::map<std::string, InProcessEntry, std::less<>>& Programs() {
  static std::map<std::string, InProcessEntry, std::less<>> programs;
  return programs;
}

// Points the standard output and error at /dev/null while it lives, for a
// hidden run: nothing the program says reaches the page.
class SilencedOutput {
 public:
  SilencedOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0) return;
    savedOutput_ = ::dup(1);
    savedError_ = ::dup(2);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::close(null);
  }
  ~SilencedOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (savedOutput_ >= 0) ::dup2(savedOutput_, 1), ::close(savedOutput_);
    if (savedError_ >= 0) ::dup2(savedError_, 2), ::close(savedError_);
  }
  SilencedOutput(const SilencedOutput&) = delete;
  SilencedOutput& operator=(const SilencedOutput&) = delete;

 private:
  int savedOutput_ = -1;
  int savedError_ = -1;
};

// Emscripten starts its process with a file mode mask of 0777, which makes
// every new file unreadable; a POSIX process starts with 022.
const bool usualFileModeMask = [] {
  ::umask(022);
  return true;
}();

}  // namespace

void RegisterInProcessProgram(std::string_view programFile, InProcessEntry entry) {
  Programs().insert_or_assign(std::string(programFile), std::move(entry));
}

// The program runs to its end before this returns, with or without `wait`:
// there is no second process to leave running.
bool RunCommandLine(const Text& commandLine, bool, std::int32_t showMode, ProgramExit& exit) {
  exit = ProgramExit();
  const std::vector<std::string> arguments = SplitCommandLine(commandLine.View());
  if (arguments.empty() || arguments.front().empty()) return false;
  const ByteBuffer program = ReadWholeFile(Text(arguments.front()));
  if (program.empty()) return false;  // the reason is the read's
  const auto found = Programs().find(program.AsString());
  if (found == Programs().end()) {
    RecordFileFailure("is not a program that can run here");
    return false;
  }
  int status = 0;
  {
    const bool hidden = std::clamp<std::int32_t>(showMode, kShowHidden, kShowMinimizeNext) == kShowHidden;
    std::optional<SilencedOutput> silenced;
    if (hidden) silenced.emplace();
    status = found->second(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    std::fflush(stdout);
  }
  // As a process's exit status reads to its parent: its low eight bits.
  exit.exited = true;
  exit.status = status & 0xFF;
  return true;
}

// Nothing runs beside the caller.
void EndRunningPrograms() {}

}  // namespace bootlume

/*
 * Tests RunCommandLine, which starts a program from a command line, may wait for it, and reports
 * why it could not start through FileFailureReason, and EndRunningPrograms, which ends what is
 * still running. The tests that kill a process or end its programs do so in a forked child, so the
 * test runner itself is never touched; such a child folds every check into its exit status, or
 * leaves pids in files in a temporary folder. Shell children write those files under a ".new" name
 * and rename them, so a polling parent never reads half a pid. Gone reads /proc, so these checks
 * depend on it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/FileFailure.h"
#include "platform/Processes.h"
#include "tests/support/TestSupport.h"

namespace bootlume {
namespace {

namespace fs = std::filesystem;
using test::TempDirectory;

// What the children write on this process's stdout and stderr while `run`
// runs.
template <class Run>
std::string CaptureChildOutput(Run run) {
  TempDirectory dir;
  // Flushing before the descriptors move keeps text this process buffered earlier out of the sink,
  // where it would pass for children's output.
  std::fflush(stdout);
  std::fflush(stderr);
  const int sink = ::open((dir / "sink").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The duplicates keep the real stdout and stderr for restoring afterwards; both 1 and 2 point at
  // one sink, so lines from either stream land in the order they were written.
  const int savedOut = ::dup(1), savedErr = ::dup(2);
  ::dup2(sink, 1);
  ::dup2(sink, 2);
  run();
  ::dup2(savedOut, 1);
  ::dup2(savedErr, 2);
  ::close(savedOut);
  ::close(savedErr);
  ::close(sink);
  // Read only after 1 and 2 are restored and the sink is closed, so everything the children wrote
  // is already in the file.
  return std::string(test::ReadFileBytes(dir / "sink").AsString());
}

// Whether a process is gone: no such process, or a zombie nobody reaps.
bool Gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The name in parentheses may hold spaces or ')', so the state letter is found after the last
  // ')': "1234 (sh) Z 1 ..." matches ") Z ". A missing /proc entry leaves the text empty, npos,
  // and so counts as gone.
  const auto close = text.rfind(')');
  return close == std::string::npos || text.compare(close, 4, ") Z ") == 0;
}

TEST(RunCommandLine, ReportsAProgramThatCannotStartAtOnce) {
  TempDirectory dir;
  test::WriteFileBytes(dir / "not-a-program", ByteBuffer::FromString("plain data"));
  // The first word names a missing file, so the rest of the line never matters; the data file
  // written above has no execute bit, which gives "permission denied" instead.
  EXPECT_FALSE(RunCommandLine(Text(dir / "missing-tool -i x"), true));
  EXPECT_EQ(FileFailureReason(), Text("no such file or directory"));
  EXPECT_FALSE(RunCommandLine(Text(dir / "not-a-program"), true));
  EXPECT_EQ(FileFailureReason(), Text("permission denied"));
  EXPECT_FALSE(RunCommandLine("no-such-program-anywhere", true));
  EXPECT_EQ(FileFailureReason(), Text("no such file or directory"));
  // Empty and blank command lines fail whether or not the call would wait; their reason is not
  // checked.
  EXPECT_FALSE(RunCommandLine("", true));
  EXPECT_FALSE(RunCommandLine("   ", false));
}

TEST(RunCommandLine, WaitsForAFailingProgramAndStillReportsItStarted) {
  TempDirectory dir;
  const std::string marker = dir / "done";
  // Exit status 3 still gives true: the result says the program started, not that it succeeded.
  // The marker proves the call waited for the end.
  EXPECT_TRUE(RunCommandLine(Text("sh -c \"sleep 0.2; touch " + marker + "; exit 3\""), true, kShowHidden));
  EXPECT_TRUE(fs::exists(marker)) << "returned before the program ended";
}

TEST(RunCommandLine, WithoutWaitReturnsWhileTheProgramRuns) {
  TempDirectory dir;
  const std::string marker = dir / "done";
  EXPECT_TRUE(RunCommandLine(Text("sh -c \"sleep 0.5; touch " + marker + "\""), false, kShowHidden));
  // Checked at once: the program sleeps 0.5 s before touching the marker, so only a call that
  // waited would have left it.
  EXPECT_FALSE(fs::exists(marker));
  // Polls up to 100 × 50 ms, five seconds, for the program to finish by itself.
  for (int i = 0; i < 100 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(fs::exists(marker));
}

TEST(RunCommandLine, HiddenModesSilenceTheProgramAndOtherModesShowIt) {
  const Text talk = "sh -c \"echo to-out; echo to-err >&2\"";
  // Modes 1, 0 and -5 must silence both streams; 2, 4, 6, 7 and 100 must show them, and so must
  // the call with no mode given.
  for (std::int32_t hidden : {1, 0, -5}) {
    EXPECT_EQ(CaptureChildOutput([&] { EXPECT_TRUE(RunCommandLine(talk, true, hidden)); }), "") << hidden;
  }
  for (std::int32_t shown : {2, 4, 6, 7, 100}) {
    EXPECT_EQ(CaptureChildOutput([&] { EXPECT_TRUE(RunCommandLine(talk, true, shown)); }), "to-out\nto-err\n") << shown;
  }
  EXPECT_EQ(CaptureChildOutput([&] { EXPECT_TRUE(RunCommandLine(talk, true)); }), "to-out\nto-err\n");
}

TEST(RunCommandLine, PassesArgumentsWithoutAShell) {
  TempDirectory dir;
  const std::string tools = dir / "my tools";
  fs::create_directories(tools);
  const std::string record = tools + "/record";
  test::WriteFileBytes(record,
                       ByteBuffer::FromString("#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"$(dirname \"$0\")/args\"\n"));
  fs::permissions(record, fs::perms::owner_all);
  // The quotes keep the path with its space and "a b" whole; ;, ${IFS}, $(id), backticks and >
  // reach the script as plain text, so no shell ran. The script prints $# and then each argument,
  // each followed by '|': 5 arguments.
  EXPECT_TRUE(RunCommandLine(Text("\"" + record + "\" \"a b\" c;touch${IFS}x $(id) `id` >out"), true, kShowHidden));
  EXPECT_EQ(test::ReadFileBytes(tools + "/args").AsString(), "5|a b|c;touch${IFS}x|$(id)|`id`|>out|");
}

TEST(RunCommandLine, ReportsHowAWaitedForProgramEnded) {
  const struct {
    const char* line;
    bool exited;
    int status;
  } cases[] = {
      {"sh -c \"exit 0\"", true, 0},
      {"sh -c \"exit 3\"", true, 3},
      {"sh -c \"kill -TERM $$\"", false, SIGTERM},
  };
  for (const auto& c : cases) {
    ProgramExit exit;
    // For an exit, status is the exit code; for a signal, exited is false and status is the signal
    // number. Succeeded holds only for an exit with 0.
    EXPECT_TRUE(RunCommandLine(c.line, true, kShowHidden, exit)) << c.line;
    EXPECT_EQ(exit.exited, c.exited) << c.line;
    EXPECT_EQ(exit.status, c.status) << c.line;
    EXPECT_EQ(exit.Succeeded(), c.exited && c.status == 0) << c.line;
  }
  ProgramExit never;
  // A program that never starts leaves exited false.
  EXPECT_FALSE(RunCommandLine("/no/such/program", true, kShowHidden, never));
  EXPECT_FALSE(never.exited);
}

// A process killed outright (SIGKILL) has no chance to end its programs: the
// system ends the one it waited for.
TEST(RunCommandLine, AProgramWaitedForEndsWithAProcessKilledOutright) {
  TempDirectory dir;
  const std::string pid = dir / "pid";
  // The forked child is the process that gets SIGKILL; it ends with _exit so the copied test
  // runner's teardown never runs in it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // exec makes the sleeping program keep the shell's pid, so the pid written is the program
    // RunCommandLine waits for.
    RunCommandLine(Text("sh -c \"echo $$ > " + pid + ".new; mv " + pid + ".new " + pid + "; exec sleep 60\""), true,
                   kShowHidden);
    ::_exit(0);
  }
  // Waits up to 2000 × 5 ms, ten seconds, for the renamed pid file.
  for (int i = 0; i < 2000 && !fs::exists(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::ifstream in(pid);
  pid_t program = 0;
  in >> program;
  ASSERT_GT(program, 0);
  // Without this, a program already gone would pass the check below for the wrong reason.
  ASSERT_FALSE(Gone(program));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // Gives the system up to 400 × 5 ms, two seconds, to end the program after its waiter died.
  for (int i = 0; i < 400 && !Gone(program); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(Gone(program)) << "the program outlived the process that waited for it";
  ::kill(program, SIGKILL);
}

TEST(RunCommandLine, EndRunningProgramsEndsTheProgramAndWhatItStartedBeforeItReturns) {
  TempDirectory dir;
  const std::string pids = dir / "pids";
  // In a child process: once ended, this process starts no program any more.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ProgramExit exit;
    bool started = false;
    std::thread run([&] {
      // $$ is the shell and $! the background sleep; wait keeps the shell alive for as long as the
      // sleep lasts.
      started = RunCommandLine(
          Text("sh -c \"sleep 60 & echo $$ $! > " + pids + ".new; mv " + pids + ".new " + pids + "; wait\""), true,
          kShowHidden, exit);
    });
    while (!fs::exists(pids)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Called while the run thread is still blocked inside RunCommandLine waiting for the shell.
    EndRunningPrograms();
    std::ifstream in(pids);
    pid_t shell = 0, sleeper = 0;
    in >> shell >> sleeper;
    // The program itself was waited for; what it started was killed with it
    // and ends within moments.
    bool bothGone = Gone(shell);
    for (int i = 0; i < 200 && !Gone(sleeper); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bothGone = bothGone && Gone(sleeper);
    run.join();
    // After EndRunningPrograms, a new RunCommandLine must fail.
    const bool noMore = !RunCommandLine("sh -c \"exit 0\"", true, kShowHidden);
    ::_exit(started && !exit.exited && exit.status == SIGKILL && bothGone && noMore ? 0 : 1);
  }
  // The parent sees only the child's exit status: 0 only when every check in the child held.
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace bootlume

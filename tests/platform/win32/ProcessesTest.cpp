// Running programs on Windows, seen from the started program (the probe):
// its show state, its console, its arguments.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/CommandLine.h"
#include "platform/FileFailure.h"
#include "platform/Processes.h"
#include "tests/support/TestSupport.h"
#include "tests/support/win32/BackgroundProgram.h"

namespace bootlume {
namespace {

namespace fs = std::filesystem;
using test::TempDirectory;

// Quoted as one argument, so a probe path with spaces stays whole at the front of each command
// line.
std::string Probe() { return QuoteArgument(test::ProbePath()); }

TEST(RunCommandLine, ReportsAProgramThatCannotStartAtOnce) {
  TempDirectory dir;
  test::WriteFileBytes(dir / "not-a-program.exe", ByteBuffer::FromString("plain data"));
  // The reason is read from FileFailureReason right after the failing call, before another call
  // can replace it.
  EXPECT_FALSE(RunCommandLine(Text(QuoteArgument(dir / "missing-tool.exe") + " -i x"), true));
  EXPECT_EQ(FileFailureReason(), Text("no such file or directory"));
  // A file that exists but holds plain text is refused as well, and so are empty or blank command
  // lines, whether waited for or not.
  EXPECT_FALSE(RunCommandLine(Text(QuoteArgument(dir / "not-a-program.exe")), true));
  EXPECT_FALSE(RunCommandLine("", true));
  EXPECT_FALSE(RunCommandLine("   ", false));
}

TEST(RunCommandLine, WaitsForAFailingProgramAndStillReportsItStarted) {
  TempDirectory dir;
  const std::string marker = dir / "done";
  // The probe sleeps, writes the marker and exits with 3. The call still returns true because the
  // program started, and the marker shows it returned only after the program ended.
  EXPECT_TRUE(RunCommandLine(Text(Probe() + " sleep 300 " + QuoteArgument(marker) + " 3"), true, kShowHidden));
  EXPECT_TRUE(fs::exists(test::FsPath(marker))) << "returned before the program ended";
}

TEST(RunCommandLine, WithoutWaitReturnsWhileTheProgramRuns) {
  TempDirectory dir;
  const std::string marker = dir / "done";
  EXPECT_TRUE(RunCommandLine(Text(Probe() + " sleep 2000 " + QuoteArgument(marker)), false, kShowHidden));
  EXPECT_FALSE(fs::exists(test::FsPath(marker)));
  // Polls up to 200 times at 50 ms, 10 s in all, for the probe to finish on its own.
  for (int i = 0; i < 200 && !fs::exists(test::FsPath(marker)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(fs::exists(test::FsPath(marker)));
}

// What the probe reports about how it was started.
std::string Report(const TempDirectory& dir, const std::string& arguments, std::int32_t showMode) {
  const std::string report = dir / "report";
  // An earlier case's report is removed first, so a run that writes none cannot pass on stale
  // text; a program that fails to start yields an empty string.
  std::filesystem::remove(test::FsPath(report));
  if (!RunCommandLine(Text(Probe() + " report " + QuoteArgument(report) + arguments), true, showMode)) return "";
  return std::string(test::ReadFileBytes(report).AsString());
}

TEST(RunCommandLine, ShowModesBecomeTheProgramsShowStateAndHiddenGetsAConsoleOfItsOwn) {
  TempDirectory dir;
  const struct {
    std::int32_t mode;
    int showState;
  } cases[] = {
      {1, SW_HIDE},          {0, SW_HIDE},           {-5, SW_HIDE},    {2, SW_SHOWNORMAL}, {3, SW_SHOWMINIMIZED},
      {4, SW_SHOWMAXIMIZED}, {5, SW_SHOWNOACTIVATE}, {6, SW_MINIMIZE}, {7, SW_MINIMIZE},   {100, SW_MINIMIZE},
  };
  // Modes 0, 1 and negatives become SW_HIDE, 2 to 5 map one to one onto show states, and 6 and
  // above become SW_MINIMIZE.
  for (const auto& c : cases) {
    const std::string report = Report(dir, "", c.mode);
    EXPECT_EQ(report.substr(0, report.find('\n')), "show=" + std::to_string(c.showState)) << c.mode;
    // Hidden, a console without a window of its own; shown, from a console
    // program, the console of this program (none under Wine's test runs).
    EXPECT_EQ(report.find("console=own") != std::string::npos, c.showState == SW_HIDE) << c.mode << ": " << report;
  }
  // Omitted, the mode is normal and activated.
  const std::string report = dir / "report";
  // Without a show mode; SW_SHOWNORMAL is 1, so the first 7 characters must be exactly show=1 and
  // the newline.
  ASSERT_TRUE(RunCommandLine(Text(Probe() + " report " + QuoteArgument(report)), true));
  EXPECT_EQ(test::ReadFileBytes(report).AsString().substr(0, 7), "show=" + std::to_string(SW_SHOWNORMAL) + "\n");
}

TEST(RunCommandLine, PassesArgumentsWithoutAShellAsTheProgramReadsThem) {
  TempDirectory dir;
  // The characters ;, %, ^, &, |, < and > reach the probe untouched, %PATH% is not expanded,
  // non-ASCII text survives, and the final "" arrives as one empty argument.
  EXPECT_EQ(Report(dir, " \"a b\" c;x %PATH% ^&|<> 已修改.BIN \"C:\\dir\\\" \"\"", kShowHidden),
            "show=0\nconsole=own\narg=a b\narg=c;x\narg=%PATH%\narg=^&|<>\narg=已修改.BIN\narg=C:\\dir\\\narg=\n");
}

TEST(RunCommandLine, ReportsHowAWaitedForProgramEnded) {
  TempDirectory dir;
  const std::string marker = QuoteArgument(dir / "marker");
  const struct {
    std::string arguments;
    bool exited;
    int status;
  } cases[] = {
      {" sleep 0 " + marker + " 0", true, 0},
      {" sleep 0 " + marker + " 3", true, 3},
      {" sleep 0 " + marker + " -1", true, 255},  // as on POSIX: the low byte
      {" crash", false, static_cast<int>(0xC0000005)},
  };
  // An exit of -1 comes back as 255, and a crash leaves exited false with the raw status, so
  // Succeeded holds only for an exit with 0.
  for (const auto& c : cases) {
    ProgramExit exit;
    EXPECT_TRUE(RunCommandLine(Text(Probe() + c.arguments), true, kShowHidden, exit)) << c.arguments;
    EXPECT_EQ(exit.exited, c.exited) << c.arguments;
    EXPECT_EQ(exit.status, c.status) << c.arguments;
    EXPECT_EQ(exit.Succeeded(), c.exited && c.status == 0) << c.arguments;
  }
  ProgramExit never;
  // A program that never starts makes the call return false and leaves exited false.
  EXPECT_FALSE(RunCommandLine(Text(QuoteArgument(dir / "missing.exe")), true, kShowHidden, never));
  EXPECT_FALSE(never.exited);
}

TEST(RunCommandLine, WhatAWaitedForProgramLeftRunningIsEndedWithIt) {
  TempDirectory dir;
  const std::string marker = dir / "marker";
  // With family, the probe writes ready and starts a further program that would write the marker
  // later. If the marker is still missing 1500 ms after the call returned, that program ended
  // along with the probe.
  ASSERT_TRUE(
      RunCommandLine(Text(Probe() + " family " + QuoteArgument(dir / "ready") + " 0 1000 " + QuoteArgument(marker)),
                     true, kShowHidden));
  EXPECT_TRUE(fs::exists(test::FsPath(dir / "ready")));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(fs::exists(test::FsPath(marker))) << "a program it started outlived it";
}

// In a process of its own (a death test's): once ended, this process starts
// no program any more.
void EndWhileAProgramAndWhatItStartedRun(const std::string& dir) {
  const std::string ready = dir + "\\ready", marker = dir + "\\marker";
  ProgramExit exit;
  bool started = false;
  // RunCommandLine blocks on its own thread, so this thread can call EndRunningPrograms while the
  // probe and what it started still run.
  std::thread run([&] {
    started = RunCommandLine(Text(Probe() + " family " + QuoteArgument(ready) + " 3000 1000 " + QuoteArgument(marker)),
                             true, kShowHidden, exit);
  });
  // Up to 3000 polls of 5 ms, 15 s in all, for the probe to write ready.
  for (int i = 0; i < 3000 && !fs::exists(test::FsPath(ready)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EndRunningPrograms();
  run.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // After EndRunningPrograms this process must refuse to start anything, so this call returning
  // false counts as success.
  const bool noMore = !RunCommandLine(Text(Probe() + " sleep 0 " + QuoteArgument(marker)), true, kShowHidden);
  std::fprintf(stderr, "started %d exited %d status %x marker %d no more %d\n", started, exit.exited,
               static_cast<unsigned>(exit.status), static_cast<int>(fs::exists(test::FsPath(marker))), noMore);
  // _Exit skips destructors and atexit handlers. The code is 0 only when the first run started,
  // did not exit normally and left no marker, and the later run was refused.
  std::_Exit(started && !exit.exited && !fs::exists(test::FsPath(marker)) && noMore ? 0 : 1);
}

TEST(RunCommandLine, EndRunningProgramsEndsTheProgramAndWhatItStartedBeforeItReturns) {
  TempDirectory dir;
  // EXPECT_EXIT runs the function in a child process, so the state left by EndRunningPrograms
  // stays out of the other tests.
  EXPECT_EXIT(EndWhileAProgramAndWhatItStartedRun(test::Utf8(dir.Path())), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace bootlume

// Real faults, not stand-ins for them wherever the host allows: a file-size
// limit and a full disk while files are written, tools killed with SIGKILL
// or leaving something that is not a stream, the work directory removed or
// read-only between operations, and a firmware file that changes or goes
// after it was dropped. In every case nothing is lost: the earlier file stays
// whole, no temporary file is left, the loaded image is untouched unless the
// splice was done, and nothing is written that should not be.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <tuple>

#include "engine/PreviewPipeline.h"
#include "engine/ReplacementPipeline.h"
#include "platform/ByteOperations.h"
#include "tests/support/JpegFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/ScriptedChooser.h"
#include "ui/Handlers.h"
#include "workarea/WorkArea.h"

namespace bootlume {
namespace {

namespace fs = std::filesystem;

// The output name and the saved picture name hold non-ASCII characters, so each fault also carries
// such names through the code under test.
constexpr const char* kOutput = "已修改.BIN";
constexpr const char* kSavedPicture = "图片.jpg";
// A child report that begins with this prefix makes the parent skip the test instead of failing
// it.
constexpr const char* kSkip = "SKIP: ";
// The user id the root child switches to in the read-only test.
constexpr uid_t kNobody = 65534;

// Runs `body` in a child process; what it returns comes back (empty when all
// went well). A child that did not end normally gives a text that says so.
std::string InChild(const std::function<std::string()>& body) {
  int pipe[2];
  if (::pipe(pipe) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no fork";
  // The forked child writes its whole report into the pipe and leaves with _exit, so no
  // destructors or test framework teardown run a second time; whatever the body changes (limits,
  // mounts, user, environment, LoadedImage) stays in the child.
  if (child == 0) {
    ::close(pipe[0]);
    const std::string report = body();
    const ssize_t written = ::write(pipe[1], report.data(), report.size());
    ::_exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  ::close(pipe[1]);
  // The parent's write end is closed first, so read sees end of file once the child exits, and
  // reading before waitpid keeps a long report from filling the pipe and blocking the child.
  std::string report;
  char chunk[512];
  for (ssize_t got; (got = ::read(pipe[0], chunk, sizeof chunk)) > 0;)
    report.append(chunk, static_cast<std::size_t>(got));
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Only a death by signal is reported, with the text read so far kept after the notice.
  if (!WIFEXITED(status)) return "the child was killed by signal " + std::to_string(WTERMSIG(status)) + "; " + report;
  return report;
}

// A file-size limit as `ulimit -f` sets it. SIGXFSZ is ignored here (the test
// process must live to report); the programs started meanwhile get the
// signal's default, as from a shell.
void LimitFileSize(rlim_t bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  // The soft and hard limits are both set, and a hard limit cannot be raised again without
  // privilege, which is why callers set it only inside a child.
  const rlimit limit{bytes, bytes};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

// Runs a program under a file-size limit; its wait status.
int RunUnderFileSizeLimit(const std::vector<std::string>& arguments, rlim_t bytes) {
  // The limit is set in the forked child only; SIGXFSZ goes back to its default because an ignored
  // disposition survives execv, so a tool that overruns the limit is killed unless it handles the
  // signal itself.
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_DFL);
    // The tool's output and errors go to /dev/null so they do not mix into the test log.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The raw wait status, for WIFEXITED and WEXITSTATUS at the caller.
  return status;
}

// Empty when the condition holds, and otherwise the text followed by "; ", so checks join into one
// report that is empty only when every check passed.
std::string Check(bool ok, const std::string& what) { return ok ? std::string() : what + "; "; }

// A PictureView that keeps a copy of whatever picture it is given and hands it back, so tests can
// see or plant what the form shows.
class RecordingView : public PictureView {
 public:
  ByteBuffer held;
  void SetPicture(ByteView bytes) override { held = ByteBuffer(bytes); }
  ByteBuffer Picture() const override { return held; }
};

using test::NamesIn;
using test::ScriptedChooser;
using test::TemporariesOf;

class Faults : public testing::Test {
 protected:
  // XDG_RUNTIME_DIR is pointed at a temporary directory before PrepareWorkArea runs, and the
  // working directory then moves into cwd_, where the tests look for the replacement's output.
  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
    PrepareWorkArea();
    ASSERT_TRUE(WorkAreaIsUsable());
    previous_ = fs::current_path();
    fs::current_path(cwd_.Path());
    demo_ = test::ReadFileBytes(test::DemoFirmwarePath());
    ASSERT_TRUE(FindPictureSlot(demo_).IsValid());
    // A 64 by 48 JPEG whose channels follow x, y and x xor y, written under a name that contains a
    // space.
    picture_ = cwd_ / "small picture.jpg";
    test::WriteFileBytes(picture_, test::EncodeJpeg(test::MakePicture(64, 48,
                                                                      [](int x, int y) {
                                                                        return std::tuple{x * 4, y * 5, (x ^ y) * 4};
                                                                      }),
                                                    3, 85));
    // LoadedImage is state shared by the handlers; clearing it keeps one test's image out of the
    // next.
    LoadedImage = ByteBuffer();
  }
  void TearDown() override {
    // The working directory is restored first, before the temporary directories it may point into
    // are removed along with the fixture.
    fs::current_path(previous_);
    RemoveWorkArea();
    ReleaseWorkDirectory();
    LoadedImage = ByteBuffer();
  }

  std::string Work(const char* name) const { return WorkFile(name).String(); }

  // A 1 MiB firmware whose boot picture is a stream of at most `budget` bytes.
  ByteBuffer SmallSlotFirmware(int budget) { return test::SmallSlotFirmware(picture_, budget, cwd_ / "small.m2v"); }

  // Puts a shell script in place of a tool of the work area; the real tool
  // stays beside it as "real-<name>".
  void ReplaceTool(const char* name, const std::string& script) {
    // The saved copy is what scripts call and what cases copy back, so ReplaceTool must not be
    // called twice without restoring the tool in between, or the script would overwrite the saved
    // real tool.
    fs::copy_file(Work(name), Work(("real-" + std::string(name)).c_str()), fs::copy_options::overwrite_existing);
    test::WriteFileBytes(Work(name), ByteBuffer::FromString("#!/bin/sh\n" + script));
    // owner_all makes the script executable by its owner.
    fs::permissions(Work(name), fs::perms::owner_all);
  }

  test::TempDirectory runtime_, cwd_;
  fs::path previous_;
  ByteBuffer demo_;
  std::string picture_;
};

TEST_F(Faults, AFileSizeLimitKeepsTheEarlierFileWholeAndLeavesNoTemporary) {
  // A budget of 8000 bytes still leaves a 1 MiB firmware, far above the 64 KiB limit the cases
  // write under.
  const ByteBuffer firmware = SmallSlotFirmware(8000);
  ASSERT_TRUE(FindPictureSlot(firmware).IsValid());
  const ByteBuffer earlier = ByteBuffer::FromString("the earlier file");
  test::TempDirectory saves;
  RecordingView view;
  ScriptedChooser chooser;
  FileDialog dialog(chooser);
  // A drop target whose callback accepts every window; the form needs one, but no drop happens in
  // this test.
  WindowDropTarget dropTarget([](WindowHandle, WindowDropTarget&) { return true; }, nullptr);
  MainForm form{nullptr, view, dialog, dropTarget, nullptr};

  const struct {
    const char* what;
    std::string target;
    std::function<std::string()> write;  // in the limited child: what went wrong
  } cases[] = {
      {"已修改.BIN by the replacement", cwd_ / kOutput,
       [&] {
         // A 1 MiB image cannot be written under the limit, so the pipeline must stop at its write
         // rather than at an earlier step.
         ByteBuffer image = firmware;
         return Check(ReplaceSlotPicture(image, FindPictureSlot(image), Text(picture_), {}).error ==
                          ReplacementError::kCannotWrite,
                      "the replacement did not fail at its write");
       }},
      {"已修改.BIN by 保存文件", saves / kOutput,
       [&] {
         // The lambdas capture by reference but run in the forked child, so what they set in
         // LoadedImage, chooser or view never reaches the parent.
         LoadedImage = demo_;
         chooser.answers = {Text(saves / kOutput)};  // the dialog asked before replacing it
         OnSaveImageClicked(form);
         return std::string();
       }},
      {"图片.jpg by 保存图片", saves / kSavedPicture,
       [&] {
         view.held = demo_;  // whatever the view holds, byte for byte
         chooser.answers = {Text(saves / kSavedPicture)};
         OnSavePictureClicked(form);
         return std::string();
       }},
      {"a tool file", Work(kDecoderToolName),
       [&] {
         // Rewriting the work area's tools must likewise leave the earlier tool file whole.
         PrepareWorkArea();
         return std::string();
       }},
  };
  for (const auto& c : cases) {
    // Each case starts from a known earlier file at its target, which must come out byte for byte
    // the same, with no temporary named after it in its folder.
    test::WriteFileBytes(c.target, earlier);
    const std::string report = InChild([&] {
      // 64 << 10 is 65536 bytes.
      LimitFileSize(64 << 10);
      return c.write();
    });
    EXPECT_EQ(report, "") << c.what;
    EXPECT_EQ(test::ReadFileBytes(c.target), earlier) << c.what;
    const fs::path target(c.target);
    EXPECT_EQ(TemporariesOf(target.parent_path(), target.filename().string()), "") << c.what;
  }
}

TEST_F(Faults, AToolThatReachesAFileSizeLimitFailsWithoutLeavingATemporary) {
  // The demo's boot picture stream, used as the decoder's input.
  const std::string stream = cwd_ / "stream.m2v";
  test::WriteFileBytes(stream, ExtractPictureStream(demo_, FindPictureSlot(demo_)));
  const ByteBuffer earlier = ByteBuffer::FromString("earlier output");
  const struct {
    const char* what;
    std::vector<std::string> line;
    std::string output;
  } cases[] = {
      {"encoder",
       {test::BinaryDir() + "/bootlume-encode", "-p", "-f", picture_, "-o", cwd_ / "out.mpg", "-s", "60000"},
       cwd_ / "out.mpg"},
      {"decoder",
       {test::BinaryDir() + "/bootlume-decode", "-i", stream, "-y", "-f", "image2", "-t", "0.001", "-s", "720x480",
        cwd_ / "out.jpg"},
       cwd_ / "out.jpg"},
  };
  for (const auto& c : cases) {
    test::WriteFileBytes(c.output, earlier);
    // Both tools are expected to hit the 4096-byte limit, notice it, exit with status 1 instead of
    // dying from SIGXFSZ, and leave the earlier output as it was.
    const int status = RunUnderFileSizeLimit(c.line, 4096);
    EXPECT_TRUE(WIFEXITED(status)) << c.what << " was killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1) << c.what;
    EXPECT_EQ(test::ReadFileBytes(c.output), earlier) << c.what;
    EXPECT_EQ(TemporariesOf(cwd_.Path(), fs::path(c.output).filename().string()), "") << c.what;
  }

  // The same through the replacement: its encoder cannot write its stream.
  const std::string report = InChild([&] {
    // Set inside a child, since once set the limit would also bind the test process.
    LimitFileSize(4096);
    ByteBuffer image = demo_;
    const ReplacementError error = ReplaceSlotPicture(image, FindPictureSlot(image), Text(picture_), {}).error;
    // The failure must be laid on the encoder, and the image, the output path and the work
    // directory's stream name must all be left untouched.
    return Check(error == ReplacementError::kEncoderFailed,
                 "the replacement gave error " + std::to_string(static_cast<int>(error))) +
           Check(image == demo_, "the image changed") + Check(!fs::exists(cwd_ / kOutput), "an image was written") +
           Check(TemporariesOf(WorkDirectory().String(), kReplacementStreamName).empty(), "a temporary was left");
  });
  EXPECT_EQ(report, "");
}

TEST_F(Faults, AFullDiskKeepsTheEarlierImageWhole) {
  const ByteBuffer earlier = ByteBuffer::FromString("the earlier image");
  // unshare gives the child its own mount table, and making / private keeps the tmpfs from
  // propagating to the host's; both vanish with the child, so the parent's cwd_ is untouched.
  const std::string report = InChild([&]() -> std::string {
    // A small file system of our own, in a mount namespace of this child.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", cwd_.Path().c_str(), "tmpfs", 0, "size=256k") != 0) {
      return std::string(kSkip) + "no private mount namespace here (needs CAP_SYS_ADMIN)";
    }
    // The process's working directory still refers to the directory beneath the new mount, so it
    // is entered again to reach the tmpfs.
    const fs::path folder = cwd_.Path();
    fs::current_path(folder);
    test::WriteFileBytes(folder / kOutput, earlier);
    const std::string picture = folder / "picture.jpg";
    // A 32 by 32 picture keeps the input small enough to fit, so the write of the image is what
    // overflows the disk.
    test::WriteFileBytes(picture, test::EncodeJpeg(test::MakePicture(32, 32,
                                                                     [](int x, int y) {
                                                                       return std::tuple{x * 8, y * 8, 100};
                                                                     }),
                                                   3));
    ByteBuffer image = demo_;  // 4 MiB: more than the disk holds
    const ReplacementError error = ReplaceSlotPicture(image, FindPictureSlot(image), Text(picture), {}).error;
    // kCannotWrite shows that the disk filled at the image write; the earlier file and its folder
    // are then checked for damage and leftovers.
    return Check(error == ReplacementError::kCannotWrite, "the write did not fail") +
           Check(test::ReadFileBytes(folder / kOutput) == earlier, "the earlier image was damaged") +
           Check(TemporariesOf(folder, kOutput).empty(), "a temporary was left");
  });
  if (report.starts_with(kSkip)) GTEST_SKIP() << report;
  EXPECT_EQ(report, "");
}

TEST_F(Faults, AToolKilledMidRunChangesNothing) {
  const struct {
    const char* what;
    std::string encoder;
  } cases[] = {
      // A careless tool: half a stream written in place, then killed.
      {"half a stream, then SIGKILL",
       "while [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=$2; shift; done\n"
       "head -c 3000 \"$(dirname \"$0\")/stream.m2v\" >\"$out\"\necho 137 >\"$(dirname \"$0\")/status\"\nkill -KILL "
       "$$\n"},
      // Our encoder, stopped as soon as it started and killed.
      {"the real encoder, killed",
       "\"$(dirname \"$0\")/real-eempge.exe\" \"$@\" & pid=$!\nkill -STOP $pid\nsleep 0.2\nkill -KILL $pid\n"
       "wait $pid; echo $? >\"$(dirname \"$0\")/status\"\n"},
  };
  // The first script copies 3000 bytes of this real stream into its output before killing itself,
  // so the pipeline meets a partial stream that starts like a real one.
  test::WriteFileBytes(Work("stream.m2v"), ExtractPictureStream(demo_, FindPictureSlot(demo_)));
  for (const auto& c : cases) {
    // Each script writes 137, the shell's status for a process killed by SIGKILL (128 + 9), into
    // the status file, and the check below shows the kill really happened.
    ReplaceTool(kEncoderToolName, c.encoder);
    ByteBuffer image = demo_;
    const ReplacementError error = ReplaceSlotPicture(image, FindPictureSlot(image), Text(picture_), {}).error;
    // Any error will do, but the unchanged image and the missing output file must show that
    // nothing was spliced or written.
    EXPECT_NE(error, ReplacementError::kNone) << c.what;
    EXPECT_EQ(image, demo_) << c.what;
    EXPECT_FALSE(fs::exists(cwd_ / kOutput)) << c.what;
    EXPECT_EQ(test::ReadFileBytes(Work("status")), ByteBuffer::FromString("137\n")) << c.what << ": not killed";
    // The real encoder is copied back after each case, so the next ReplaceTool saves the real tool
    // and not a script.
    fs::copy_file(Work("real-eempge.exe"), Work(kEncoderToolName), fs::copy_options::overwrite_existing);
  }

  // The decoder is stopped and killed at once, with no sleep, and the preview must then report
  // that no picture came.
  ReplaceTool(kDecoderToolName,
              "\"$(dirname \"$0\")/real-ffmpge.exe\" \"$@\" & pid=$!\nkill -STOP $pid\nkill -KILL $pid\n"
              "wait $pid; echo $? >\"$(dirname \"$0\")/status\"\n");
  const Preview preview = PreviewSlotPicture(demo_, FindPictureSlot(demo_));
  EXPECT_EQ(preview.error, PreviewError::kDecoderGaveNoPicture);
  EXPECT_TRUE(preview.jpeg.empty());
  EXPECT_EQ(test::ReadFileBytes(Work("status")), ByteBuffer::FromString("137\n"));
}

TEST_F(Faults, AToolThatLeavesSomethingOtherThanAStreamIsRefused) {
  const PictureSlot slot = FindPictureSlot(demo_);
  // Takes the value after -o out of the arguments and leaves it in out for the case's command.
  const std::string findOutput = "while [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=$2; shift; done\n";
  const struct {
    const char* what;
    std::string script;
  } cases[] = {
      {"a folder", findOutput + "mkdir \"$out\"\n"},
      {"a named pipe", findOutput + "mkfifo \"$out\"\n"},
      {"a link to the firmware", findOutput + "ln -s \"" + test::DemoFirmwarePath() + "\" \"$out\"\n"},
      {"nothing, exit 0", "exit 0\n"},
  };
  for (const auto& c : cases) {
    // Removes whatever the previous case left at the stream path, be it file, folder, pipe or
    // link, so each case starts with nothing there.
    fs::remove_all(Work(kReplacementStreamName));
    ReplaceTool(kEncoderToolName, c.script);
    ByteBuffer image = demo_;
    // Opening the named pipe to read would block with no writer, so that case can finish only if
    // the pipeline refuses it before reading.
    EXPECT_NE(ReplaceSlotPicture(image, slot, Text(picture_), {}).error, ReplacementError::kNone) << c.what;
    EXPECT_EQ(image, demo_) << c.what;
    EXPECT_FALSE(fs::exists(cwd_ / kOutput)) << c.what;
  }
  // Leaves no odd entry at the stream path for later tests.
  fs::remove_all(Work(kReplacementStreamName));
}

TEST_F(Faults, AWorkDirectoryRemovedOrSwappedBetweenOperationsIsNotUsed) {
  const PictureSlot slot = FindPictureSlot(demo_);
  // A first preview creates the work directory, whose path is then kept for the faults.
  ASSERT_EQ(PreviewSlotPicture(demo_, slot).error, PreviewError::kNone);
  const std::string folder = WorkDirectory().String();
  test::TempDirectory elsewhere;
  const struct {
    const char* what;
    std::function<void()> fault;
  } cases[] = {
      {"removed", [&] { fs::remove_all(folder); }},
      {"a link to another folder",
       [&] { fs::create_directory_symlink(elsewhere.Path(), fs::path(folder).parent_path()); }},
      {"open to others",
       [&] {
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms::all);
       }},
  };
  // Each case first removes the work directory's parent and then applies its fault before any
  // pipeline call, so both calls meet the fault as it was just made.
  for (const auto& c : cases) {
    fs::remove_all(fs::path(folder).parent_path());
    c.fault();
    EXPECT_TRUE(PreviewBootPicture(demo_).empty()) << c.what;
    ByteBuffer image = demo_;
    EXPECT_EQ(ReplaceSlotPicture(image, slot, Text(picture_), {}).error, ReplacementError::kWorkAreaUnusable) << c.what;
    EXPECT_EQ(image, demo_) << c.what;
    EXPECT_FALSE(fs::exists(cwd_ / kOutput)) << c.what;
    // An empty elsewhere shows that nothing followed the link to write there.
    EXPECT_EQ(NamesIn(elsewhere.Path()), std::vector<std::string>()) << c.what;
  }
  // Removes the link or directory the last case left.
  fs::remove_all(fs::path(folder).parent_path());
}

TEST_F(Faults, AReadOnlyWorkDirectoryOrOutputFolderChangesNothing) {
  // Permissions bind only users other than root: as root, the child becomes
  // nobody, in folders of its own.
  test::TempDirectory home;
  // runtime holds the child's work area and pictures holds its input and output; both lie outside
  // the fixture's directories, so they can be handed to nobody.
  const fs::path runtime = home.Path() / "runtime", folder = home.Path() / "pictures";
  fs::create_directories(runtime);
  fs::create_directories(folder);
  // Others may pass through home but neither list it nor write to it, which is enough to reach the
  // two folders below it.
  fs::permissions(home.Path(), fs::perms::owner_all | fs::perms::others_exec);
  const ByteBuffer picture = test::ReadFileBytes(picture_);
  const std::string report = InChild([&]() -> std::string {
    if (::geteuid() == 0) {
      // Supplementary groups are dropped first and the user id is changed last, because after
      // setuid the process can no longer change its groups or group id.
      if (::chown(runtime.c_str(), kNobody, kNobody) != 0 || ::chown(folder.c_str(), kNobody, kNobody) != 0 ||
          ::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        return std::string(kSkip) + "cannot become the user nobody";
      }
    }
    // The child drops the work directory it inherited and prepares a new one in its own runtime
    // folder, owned by whichever user it now runs as.
    ReleaseWorkDirectory();
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    PrepareWorkArea();
    fs::current_path(folder);
    test::WriteFileBytes(folder / "picture.jpg", picture);
    const Text chosen((folder / "picture.jpg").string());
    const fs::path work = WorkDirectory().String();
    // The first preview must succeed, so the later failures come from the permissions and not from
    // the setup.
    std::string problems = Check(PreviewSlotPicture(demo_, FindPictureSlot(demo_)).error == PreviewError::kNone,
                                 "the first preview failed");

    // The work directory read-only: the preview must not return the picture
    // of the earlier one, which it cannot remove.
    fs::permissions(work, fs::perms::owner_read | fs::perms::owner_exec);
    ByteBuffer image = demo_;
    problems += Check(PreviewBootPicture(demo_).empty(), "a preview came from a read-only work directory");
    // The copy of the picture into the work directory is the replacement's first write, so that is
    // where it must stop.
    problems += Check(
        ReplaceSlotPicture(image, FindPictureSlot(image), chosen, {}).error == ReplacementError::kCannotCopyPicture,
        "the replacement did not fail at its copy");
    problems +=
        Check(image == demo_, "the image changed") + Check(!fs::exists(folder / kOutput), "an image was written");
    // Write access comes back before the next part.
    fs::permissions(work, fs::perms::owner_all);

    // The output folder read-only: the earlier image stays whole.
    test::WriteFileBytes(folder / kOutput, ByteBuffer::FromString("earlier"));
    // With only owner read and execute, files in the folder can be read, but none can be created,
    // removed or renamed.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    // Reuses image, which the failed replacement above left equal to demo_.
    problems +=
        Check(ReplaceSlotPicture(image, FindPictureSlot(image), chosen, {}).error == ReplacementError::kCannotWrite,
              "the replacement did not fail at its write");
    problems +=
        Check(test::ReadFileBytes(folder / kOutput) == ByteBuffer::FromString("earlier"), "the earlier image changed");
    fs::permissions(folder, fs::perms::owner_all);
    problems += Check(TemporariesOf(folder, kOutput).empty(), "a temporary was left");
    // RemoveWorkArea must manage the whole removal while running as the unprivileged user.
    RemoveWorkArea();
    problems += Check(!fs::exists(work), "the work area was not removed");
    return problems;
  });
  if (report.starts_with(kSkip)) GTEST_SKIP() << report;
  EXPECT_EQ(report, "");
}

TEST_F(Faults, TheLoadedImageIsWhatIsSavedAfterItsFileChangedOrWent) {
  RecordingView view;
  ScriptedChooser chooser;
  FileDialog dialog(chooser);
  WindowDropTarget dropTarget([](WindowHandle, WindowDropTarget&) { return true; }, nullptr);
  MainForm form{nullptr, view, dialog, dropTarget, nullptr};
  const PictureSlot slot = FindPictureSlot(demo_);
  test::TempDirectory drops, saves;
  const std::string firmware = drops / "fw.bin";
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"overwritten", [&] { test::WriteFileBytes(firmware, ByteBuffer::FromString("something else")); }},
      {"cut short", [&] { fs::resize_file(firmware, 1000); }},
      {"removed", [&] { fs::remove(firmware); }},
  };
  // Each case loads the firmware through OnGotFile, then changes or removes its file on disk
  // before saving and replacing, and both of those must use the bytes as loaded.
  for (const auto& c : cases) {
    test::WriteFileBytes(firmware, demo_);
    OnGotFile(form, Text(firmware));
    // A held picture shows that the drop loaded the image.
    ASSERT_FALSE(view.held.empty()) << c.what;
    c.change();

    fs::remove(saves / kOutput);  // the last case's, which a save would ask about
    chooser.answers = {Text(saves / "saved.bin")};
    OnSaveImageClicked(form);
    // The saved bytes are read from kOutput in the saves folder and must be the demo as loaded.
    EXPECT_EQ(test::ReadFileBytes(saves / kOutput), demo_) << c.what;

    // A replacement works on the image as loaded, too.
    chooser.answers = {Text(picture_)};
    // The replacement writes kOutput in the working directory, and only the slot's bytes may
    // differ from the demo.
    OnOpenPictureClicked(form);
    const ByteBuffer replaced = test::ReadFileBytes(cwd_ / kOutput);
    // The sizes must match, as must the bytes before slot.start and those from slot.end + 4 on.
    ASSERT_EQ(replaced.size(), demo_.size()) << c.what;
    EXPECT_EQ(MiddleBytes(replaced, 1, slot.start - 1), MiddleBytes(demo_, 1, slot.start - 1)) << c.what;
    EXPECT_EQ(MiddleBytes(replaced, slot.end + 4, demo_.size()), MiddleBytes(demo_, slot.end + 4, demo_.size()))
        << c.what;
    // Removing the output keeps the next case from finding it, and the working directory goes back
    // to cwd_, where the next output is looked for.
    fs::remove(cwd_ / kOutput);
    fs::current_path(cwd_.Path());
  }
}

}  // namespace
}  // namespace bootlume

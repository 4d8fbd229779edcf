// File operations on a POSIX host: named pipes, devices, symbolic links,
// the file-size limit, permission bits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/FileFailure.h"
#include "platform/FileStates.h"
#include "platform/Files.h"
#include "tests/support/TestSupport.h"

namespace bootlume {
namespace {

namespace fs = std::filesystem;
using test::NamesIn;
using test::TempDirectory;

TEST(ReadWholeFile, GivesEmptyForANamedPipeWithoutBlocking) {
  TempDirectory dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Opening a named pipe for reading waits for a writer; this returns empty at once, and the test
  // would hang otherwise.
  EXPECT_EQ(ReadWholeFile(Text(dir / "fifo")), ByteBuffer());
}

TEST(WriteWholeFile, KeepsTheOldFileWholeWhenTheDiskFillsUp) {
  TempDirectory dir;
  const std::string path = dir / "image.bin";
  const ByteBuffer old{1, 2, 3, 4};
  test::WriteFileBytes(path, old);
  // The forked child takes the file-size limit and the ignored signal, so neither reaches the test
  // runner.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A file-size limit makes the write fail for real, as a full disk does.
    ::signal(SIGXFSZ, SIG_IGN);
    // 4096 bytes, far below the 100000 bytes written.
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ByteBuffer large;
    large.AppendRepeated(0x55, 100000);
    ::_exit(WriteWholeFile(Text(path), large) ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write should have reported failure";
  // The old four bytes are intact because the new data went to a temporary that was never renamed
  // over the file.
  EXPECT_EQ(test::ReadFileBytes(path), old);
  EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"image.bin"});  // no temporary left
}

TEST(WriteWholeFile, KeepsAReplacedFilesModeAndMakesProgramsExecutable) {
  TempDirectory dir;
  const std::string path = dir / "keep";
  test::WriteFileBytes(path, ByteBuffer{1});
  // Mode 0640 is set on the file first, so the replacement must copy it rather than use a default.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(WriteWholeFile(Text(path), ByteBuffer{2}));
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(WriteExecutableFile(Text(dir / "tool"), ByteBuffer{'#', '!'}));
  // Only the owner's execute bit is checked.
  EXPECT_NE(fs::status(dir / "tool").permissions() & fs::perms::owner_exec, fs::perms::none);
}

constexpr uid_t kNobody = 65534;

// A file that the user may not write is not replaced unless asked, though
// its folder would allow it; when asked, the new file keeps its mode. Root
// may write anything: as root the child becomes nobody, in a folder of its
// own.
TEST(WriteWholeFile, ReplacesAReadOnlyFileOnlyWhenAsked) {
  TempDirectory dir;
  const std::string path = dir / "firmware.bin";
  test::WriteFileBytes(path, ByteBuffer{1});
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit code 2 means the child could not give up root, which the parent turns into a skip.
    if (::geteuid() == 0 &&
        (::chown(dir.Path().c_str(), kNobody, kNobody) != 0 || ::chown(path.c_str(), kNobody, kNobody) != 0 ||
         ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(2);
    }
    ::chmod(path.c_str(), 0444);
    // A missing file is not read-only; the refusal must also name its reason.
    const bool refused = !IsReadOnlyFile(Text(dir / "missing")) && IsReadOnlyFile(Text(path)) &&
                         !WriteWholeFile(Text(path), ByteBuffer{2}) && FileFailureReason() == Text("is read-only");
    Replacing replacing;
    replacing.readOnlyToo = true;
    // readOnlyToo replaces the file regardless; the parent then checks its mode is still 0444.
    const bool forced = WriteWholeFile(Text(path), ByteBuffer{3}, replacing);
    ::_exit(refused && forced ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot become the user nobody";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "refused as it should not be, or not refused";
  EXPECT_EQ(test::ReadFileBytes(path), ByteBuffer{3});
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"firmware.bin"});
}

TEST(WriteWholeFile, KeepsTheOwnerAndGroupOfAFileRootReplaces) {
  // Only root may hand a file to another owner, which is what keeping the owner takes.
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  TempDirectory dir;
  const std::string path = dir / "firmware.bin";
  test::WriteFileBytes(path, ByteBuffer{1});
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  // The replacement is made by root, so it keeps uid, gid and mode 0640 only if they are carried
  // over.
  ASSERT_TRUE(WriteWholeFile(Text(path), ByteBuffer{2}));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_gid, kNobody);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(test::ReadFileBytes(path), ByteBuffer{2});
}

// The temporary of a write under way is locked: a write beside it leaves it.
TEST(WriteWholeFile, LeavesTheTemporaryOfAWriteUnderWay) {
  TempDirectory dir;
  // Both names have the form of a write's temporaries; the unlocked one is left over and removed,
  // and the one under an exclusive flock is kept.
  const std::string live = dir / ".x.bin.bootlume-LiVe01";
  test::WriteFileBytes(live, ByteBuffer{7});
  const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  test::WriteFileBytes(dir / ".x.bin.bootlume-Gone01", ByteBuffer{7});
  EXPECT_TRUE(WriteWholeFile(Text(dir / "x.bin"), ByteBuffer{1}));
  EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{".x.bin.bootlume-LiVe01", "x.bin"}));
  ::close(held);
}

// Makes a device node, as root only; false where that is not allowed.
bool MakeDevice(const std::string& path, mode_t type, int major, int minor) {
  // The node type is OR'd with mode 0600.
  return ::mknod(path.c_str(), type | 0600, makedev(major, minor)) == 0;
}

TEST(WriteWholeFile, WritesThroughAPipeOrACharacterDeviceAndLeavesThemInPlace) {
  TempDirectory dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // The reader opens the pipe and reads to end of file, which comes only once the writer has
  // closed its end.
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);
    received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  });
  // The reader opens the pipe in its own time; a writer that finds none fails.
  bool written = false;
  // Retries for up to 400 × 5 ms, two seconds, until the reader has the pipe open.
  for (int i = 0; i < 400 && !written; ++i) {
    // The two buffers are written in order, so the reader gets "abc".
    written = WriteWholeFile(Text(fifo), {ByteBuffer{'a', 'b'}, ByteBuffer{'c'}});
    if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  reader.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(received, "abc");
  EXPECT_TRUE(fs::is_fifo(fifo));

  // With no reader, the write fails with a reason rather than blocking, and the pipe stays in
  // place.
  EXPECT_FALSE(WriteWholeFile(Text(fifo), ByteBuffer{1}));  // nobody reads it now
  EXPECT_EQ(FileFailureReason(), Text("is a pipe that nobody reads"));
  EXPECT_TRUE(fs::is_fifo(fifo));

  // Making device nodes needs privilege; without it the device half is skipped.
  if (!MakeDevice(dir / "null", S_IFCHR, 1, 3) || !MakeDevice(dir / "full", S_IFCHR, 1, 7)) {
    GTEST_SKIP() << "device nodes cannot be made here";
  }
  EXPECT_TRUE(WriteWholeFile(Text(dir / "null"), ByteBuffer{1, 2, 3}));
  EXPECT_TRUE(fs::is_character_file(dir / "null"));
  // Each write to the node named full fails with the reason checked next.
  EXPECT_FALSE(WriteWholeFile(Text(dir / "full"), ByteBuffer{1, 2, 3}));
  EXPECT_EQ(FileFailureReason(), Text("no space left on device"));
  EXPECT_TRUE(fs::is_character_file(dir / "full"));
  // Pipes and devices are written in place, so no temporary is ever made beside them.
  EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"fifo", "full", "null"}));  // no temporary left
}

TEST(WriteWholeFile, WritesTheFileALinkNamesAndRefusesWhatItCannotReplaceWhole) {
  TempDirectory dir;
  test::WriteFileBytes(dir / "target.bin", ByteBuffer{1});
  // A relative target, resolved against the link's own folder.
  fs::create_symlink("target.bin", dir / "link.bin");
  ASSERT_TRUE(WriteWholeFile(Text(dir / "link.bin"), ByteBuffer{2, 2}));
  // The link stays a link; only the file it names gets the new bytes.
  EXPECT_TRUE(fs::is_symlink(dir / "link.bin"));
  EXPECT_EQ(test::ReadFileBytes(dir / "target.bin"), (ByteBuffer{2, 2}));

  // Hard links, folders and missing folders: see the cases of every host.
  fs::create_symlink("missing.bin", dir / "dangling.bin");
  // The block device case is added only where the node could be made.
  const bool block = MakeDevice(dir / "block", S_IFBLK, 240, 0);
  std::vector<std::pair<std::string, const char*>> cases{
      {dir / "dangling.bin", "is a symbolic link to a missing file"}};
  if (block) cases.emplace_back(dir / "block", "is a block device");
  for (const auto& [path, reason] : cases) {
    EXPECT_FALSE(WriteWholeFile(Text(path), ByteBuffer{9})) << path;
    EXPECT_EQ(FileFailureReason(), Text(reason)) << path;
  }
  // The dangling link is not replaced, and the missing file it names is not created.
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.bin"));
  EXPECT_FALSE(fs::exists(dir / "missing.bin"));
  std::vector<std::string> expected{"dangling.bin", "link.bin", "target.bin"};
  if (block) expected.insert(expected.begin(), "block");
  EXPECT_EQ(NamesIn(dir.Path()), expected);
}

// Another program appending to the file all the while: what was read would
// be a snapshot of a file still being written.
TEST(ReadWholeFile, WithItsStateRefusesAFileThatChangesWhileItIsRead) {
  TempDirectory dir;
  const std::string path = dir / "growing.bin";
  // 64 MiB, so reading it lasts long enough for the writer to grow the file part way through.
  test::WriteFileBytes(path, ByteBuffer(std::vector<Byte>(64 << 20, 7)));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    const int file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    // Appends one byte at a time until told to stop or a write fails.
    while (file >= 0 && !stop && ::write(file, "x", 1) == 1) {
    }
    ::close(file);
  });
  // Gives the writer time to start appending before the read begins.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  FileState state;
  // With a FileState, a read during which the file changes comes back empty, with its reason set.
  const ByteBuffer read = ReadWholeFile(Text(path), kMaxBufferLength, state);
  stop = true;
  writer.join();
  EXPECT_TRUE(read.empty());
  EXPECT_EQ(FileFailureReason(), Text("changed while it was read"));
}

TEST(ReadWholeFile, SaysANamedPipeIsNotARegularFile) {
  TempDirectory dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // The same pipe as above, now with the reason checked.
  EXPECT_TRUE(ReadWholeFile(Text(dir / "fifo")).empty());
  EXPECT_EQ(FileFailureReason(), Text("is not a regular file"));
}

TEST(IdentifyFile, FollowsSymbolicLinksAndKnowsStandardOutput) {
  TempDirectory dir;
  test::WriteFileBytes(dir / "a", ByteBuffer{1});
  fs::create_symlink(dir / "a", dir / "soft");
  ASSERT_TRUE(IdentifyFile(Text(dir / "a")).has_value());
  // The link identifies as the file it points to.
  EXPECT_EQ(IdentifyFile(Text(dir / "soft")), IdentifyFile(Text(dir / "a")));
  // /proc/self/fd/1 opens whatever file descriptor 1 is.
  EXPECT_EQ(IdentifyStandardOutput(), IdentifyFile("/proc/self/fd/1"));
}

}  // namespace
}  // namespace bootlume

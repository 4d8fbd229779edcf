#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/SystemServices.h"
#include "tests/support/TestSupport.h"

namespace bootlume {
namespace {

namespace fs = std::filesystem;
using test::TempDirectory;

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReadWholeFile, GivesEmptyForAnythingButAReadableNonEmptyFile) {
  TempDirectory dir;
  test::WriteFileBytes(dir / "empty", {});
  test::WriteFileBytes(dir / "data", ByteBuffer{1, 2, 3});
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // must not block
  EXPECT_EQ(ReadWholeFile(Text(dir / "missing")), ByteBuffer());
  EXPECT_EQ(ReadWholeFile(Text(dir / "empty")), ByteBuffer());
  EXPECT_EQ(ReadWholeFile(Text(dir.Path().string())), ByteBuffer());
  EXPECT_EQ(ReadWholeFile(Text(dir / "fifo")), ByteBuffer());
  EXPECT_EQ(ReadWholeFile(Text()), ByteBuffer());
  EXPECT_EQ(ReadWholeFile(Text(dir / "data")), (ByteBuffer{1, 2, 3}));
}

TEST(WriteWholeFile, WritesExactlyTheConcatenation) {
  TempDirectory dir;
  const Text path(dir / "out.bin");
  test::WriteFileBytes(path.String(), ByteBuffer{9, 9, 9, 9, 9, 9});
  EXPECT_TRUE(WriteWholeFile(path, {ByteBuffer{1, 2}, ByteBuffer{}, ByteBuffer{3}}));
  EXPECT_EQ(test::ReadFileBytes(path.String()), (ByteBuffer{1, 2, 3}));  // old tail gone
  EXPECT_TRUE(WriteWholeFile(path, ByteBuffer{}));
  EXPECT_EQ(fs::file_size(path.String()), 0u);
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"out.bin"});
}

TEST(WriteWholeFile, RefusesAMissingFolderOrEmptyPathAndCreatesNothing) {
  TempDirectory dir;
  EXPECT_FALSE(WriteWholeFile(Text(dir / "no/such/out.bin"), ByteBuffer{1}));
  EXPECT_FALSE(WriteWholeFile(Text(), ByteBuffer{1}));
  EXPECT_FALSE(WriteWholeFile(Text(dir.Path().string()), ByteBuffer{1}));  // a folder
  EXPECT_TRUE(Names(dir.Path()).empty());
}

TEST(WriteWholeFile, KeepsTheOldFileWholeWhenTheDiskFillsUp) {
  TempDirectory dir;
  const std::string path = dir / "image.bin";
  const ByteBuffer old{1, 2, 3, 4};
  test::WriteFileBytes(path, old);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A file-size limit makes the write fail for real, as a full disk does.
    ::signal(SIGXFSZ, SIG_IGN);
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
  EXPECT_EQ(test::ReadFileBytes(path), old);
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"image.bin"});  // no temporary left
}

TEST(WriteWholeFile, KeepsAReplacedFilesModeAndMakesProgramsExecutable) {
  TempDirectory dir;
  const std::string path = dir / "keep";
  test::WriteFileBytes(path, ByteBuffer{1});
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(WriteWholeFile(Text(path), ByteBuffer{2}));
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(WriteExecutableFile(Text(dir / "tool"), ByteBuffer{'#', '!'}));
  EXPECT_NE(fs::status(dir / "tool").permissions() & fs::perms::owner_exec, fs::perms::none);
}

// Makes a device node, as root only; false where that is not allowed.
bool MakeDevice(const std::string& path, mode_t type, int major, int minor) {
  return ::mknod(path.c_str(), type | 0600, makedev(major, minor)) == 0;
}

TEST(WriteWholeFile, WritesThroughAPipeOrACharacterDeviceAndLeavesThemInPlace) {
  TempDirectory dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);
    received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  });
  // The reader opens the pipe in its own time; a writer that finds none fails.
  bool written = false;
  for (int i = 0; i < 400 && !written; ++i) {
    written = WriteWholeFile(Text(fifo), {ByteBuffer{'a', 'b'}, ByteBuffer{'c'}});
    if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  reader.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(received, "abc");
  EXPECT_TRUE(fs::is_fifo(fifo));

  EXPECT_FALSE(WriteWholeFile(Text(fifo), ByteBuffer{1}));  // nobody reads it now
  EXPECT_EQ(FileFailureReason(), Text("is a pipe that nobody reads"));
  EXPECT_TRUE(fs::is_fifo(fifo));

  if (!MakeDevice(dir / "null", S_IFCHR, 1, 3) || !MakeDevice(dir / "full", S_IFCHR, 1, 7)) {
    GTEST_SKIP() << "device nodes cannot be made here";
  }
  EXPECT_TRUE(WriteWholeFile(Text(dir / "null"), ByteBuffer{1, 2, 3}));
  EXPECT_TRUE(fs::is_character_file(dir / "null"));
  EXPECT_FALSE(WriteWholeFile(Text(dir / "full"), ByteBuffer{1, 2, 3}));
  EXPECT_EQ(FileFailureReason(), Text("no space left on device"));
  EXPECT_TRUE(fs::is_character_file(dir / "full"));
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"fifo", "full", "null"}));  // no temporary left
}

TEST(WriteWholeFile, WritesTheFileALinkNamesAndRefusesWhatItCannotReplaceWhole) {
  TempDirectory dir;
  test::WriteFileBytes(dir / "target.bin", ByteBuffer{1});
  fs::create_symlink("target.bin", dir / "link.bin");
  ASSERT_TRUE(WriteWholeFile(Text(dir / "link.bin"), ByteBuffer{2, 2}));
  EXPECT_TRUE(fs::is_symlink(dir / "link.bin"));
  EXPECT_EQ(test::ReadFileBytes(dir / "target.bin"), (ByteBuffer{2, 2}));

  test::WriteFileBytes(dir / "one name.bin", ByteBuffer{3});
  fs::create_hard_link(dir / "one name.bin", dir / "other name.bin");
  fs::create_symlink("missing.bin", dir / "dangling.bin");
  fs::create_directory(dir / "folder");
  const bool block = MakeDevice(dir / "block", S_IFBLK, 240, 0);
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir / "other name.bin", "has other names (hard links) that would keep the old content"},
      {dir / "dangling.bin", "is a symbolic link to a missing file"},
      {dir / "folder", "is a directory"},
      {dir / "no/such/out.bin", "no such file or directory"},
      {block ? dir / "block" : dir / "folder", block ? "is a block device" : "is a directory"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(WriteWholeFile(Text(c.path), ByteBuffer{9})) << c.path;
    EXPECT_EQ(FileFailureReason(), Text(c.reason)) << c.path;
  }
  EXPECT_EQ(test::ReadFileBytes(dir / "one name.bin"), ByteBuffer{3});
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.bin"));
  EXPECT_FALSE(fs::exists(dir / "missing.bin"));
  std::vector<std::string> expected{"dangling.bin", "folder", "link.bin", "one name.bin", "other name.bin",
                                    "target.bin"};
  if (block) expected.insert(expected.begin(), "block");
  EXPECT_EQ(Names(dir.Path()), expected);
}

TEST(ReadWholeFile, SaysWhyItGaveNothing) {
  TempDirectory dir;
  test::WriteFileBytes(dir / "empty", {});
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir / "missing", "no such file or directory"},
      {dir / "empty", "is empty"},
      {dir.Path().string(), "is a directory"},
      {dir / "fifo", "is not a regular file"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(ReadWholeFile(Text(c.path)).empty()) << c.path;
    EXPECT_EQ(FileFailureReason(), Text(c.reason)) << c.path;
  }
}

TEST(ReadWholeFile, WithALimitRefusesALargerFileAndSaysSo) {
  TempDirectory dir;
  test::WriteFileBytes(dir / "mebibyte", ByteBuffer(std::vector<Byte>((1 << 20) + 1, 7)));
  const struct {
    std::int64_t limit;
    std::int64_t size;  // 0: refused
    const char* reason;
  } cases[] = {
      {(1 << 20) + 1, (1 << 20) + 1, ""},
      {1 << 20, 0, "is larger than 1 MiB"},
      {1000, 0, "is larger than 1000 bytes"},
  };
  for (const auto& c : cases) {
    const ByteBuffer read = ReadWholeFile(Text(dir / "mebibyte"), c.limit);
    EXPECT_EQ(read.size(), c.size) << c.limit;
    if (c.size == 0) {
      EXPECT_EQ(FileFailureReason(), Text(c.reason)) << c.limit;
    }
  }
}

TEST(IdentifyFile, TellsTheSameFileUnderAnyNameAndNothingForAMissingOne) {
  TempDirectory dir;
  test::WriteFileBytes(dir / "a", ByteBuffer{1});
  test::WriteFileBytes(dir / "b", ByteBuffer{1});
  fs::create_hard_link(dir / "a", dir / "hard");
  fs::create_symlink(dir / "a", dir / "soft");
  ASSERT_TRUE(IdentifyFile(Text(dir / "a")).has_value());
  EXPECT_EQ(IdentifyFile(Text(dir / "hard")), IdentifyFile(Text(dir / "a")));
  EXPECT_EQ(IdentifyFile(Text(dir / "soft")), IdentifyFile(Text(dir / "a")));
  EXPECT_NE(IdentifyFile(Text(dir / "b")), IdentifyFile(Text(dir / "a")));
  EXPECT_FALSE(IdentifyFile(Text(dir / "missing")).has_value());
  EXPECT_EQ(IdentifyStandardOutput(), IdentifyFile("/proc/self/fd/1"));
}

TEST(CopyFileTo, ReplacesTheTargetAndFailsCleanlyWithoutASource) {
  TempDirectory dir;
  test::WriteFileBytes(dir / "source", ByteBuffer{7, 8});
  test::WriteFileBytes(dir / "target", ByteBuffer{1, 2, 3, 4, 5});
  EXPECT_TRUE(CopyFileTo(Text(dir / "source"), Text(dir / "target")));
  EXPECT_EQ(test::ReadFileBytes(dir / "target"), (ByteBuffer{7, 8}));
  EXPECT_FALSE(CopyFileTo(Text(dir / "missing"), Text(dir / "target")));
  EXPECT_FALSE(CopyFileTo(Text(dir / "source"), Text(dir / "no/such/target")));
  EXPECT_EQ(test::ReadFileBytes(dir / "target"), (ByteBuffer{7, 8}));
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"source", "target"}));
}

}  // namespace
}  // namespace bootlume

// File operations, on every host; the hosts' own cases are in posix/ and
// win32/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/SystemServices.h"
#include "tests/support/TestSupport.h"

namespace bootlume {
namespace {

namespace fs = std::filesystem;
using test::NamesIn;
using test::TempDirectory;

TEST(ReadWholeFile, GivesEmptyForAnythingButAReadableNonEmptyFile) {
  TempDirectory dir;
  test::WriteFileBytes(dir / "empty", {});
  test::WriteFileBytes(dir / "data", ByteBuffer{1, 2, 3});
  EXPECT_EQ(ReadWholeFile(Text(dir / "missing")), ByteBuffer());
  EXPECT_EQ(ReadWholeFile(Text(dir / "empty")), ByteBuffer());
  EXPECT_EQ(ReadWholeFile(Text(test::Utf8(dir.Path()))), ByteBuffer());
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
  EXPECT_EQ(fs::file_size(test::FsPath(path.View())), 0u);
  EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"out.bin"});
}

TEST(WriteWholeFile, RefusesAMissingFolderOrEmptyPathAndCreatesNothing) {
  TempDirectory dir;
  EXPECT_FALSE(WriteWholeFile(Text(dir / "no/such/out.bin"), ByteBuffer{1}));
  EXPECT_FALSE(WriteWholeFile(Text(), ByteBuffer{1}));
  EXPECT_FALSE(WriteWholeFile(Text(test::Utf8(dir.Path())), ByteBuffer{1}));  // a folder
  EXPECT_TRUE(NamesIn(dir.Path()).empty());
}

// Each output that cannot be replaced whole is refused with its reason, and
// nothing changes.
TEST(WriteWholeFile, RefusesWhatItCannotReplaceWholeAndSaysWhy) {
  TempDirectory dir;
  test::WriteFileBytes(dir / "one name.bin", ByteBuffer{3});
  fs::create_hard_link(test::FsPath(dir / "one name.bin"), test::FsPath(dir / "other name.bin"));
  fs::create_directory(test::FsPath(dir / "folder"));
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir / "other name.bin", "has other names (hard links) that would keep the old content"},
      {dir / "folder", "is a directory"},
      {dir / "no/such/out.bin", "no such file or directory"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(WriteWholeFile(Text(c.path), ByteBuffer{9})) << c.path;
    EXPECT_EQ(FileFailureReason(), Text(c.reason)) << c.path;
  }
  EXPECT_EQ(test::ReadFileBytes(dir / "one name.bin"), ByteBuffer{3});
  EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"folder", "one name.bin", "other name.bin"}));
}

TEST(ReadWholeFile, SaysWhyItGaveNothing) {
  TempDirectory dir;
  test::WriteFileBytes(dir / "empty", {});
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir / "missing", "no such file or directory"},
      {dir / "empty", "is empty"},
      {test::Utf8(dir.Path()), "is a directory"},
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
  fs::create_hard_link(test::FsPath(dir / "a"), test::FsPath(dir / "hard"));
  ASSERT_TRUE(IdentifyFile(Text(dir / "a")).has_value());
  EXPECT_EQ(IdentifyFile(Text(dir / "hard")), IdentifyFile(Text(dir / "a")));
  EXPECT_NE(IdentifyFile(Text(dir / "b")), IdentifyFile(Text(dir / "a")));
  EXPECT_FALSE(IdentifyFile(Text(dir / "missing")).has_value());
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
  EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"source", "target"}));
}

}  // namespace
}  // namespace bootlume

// File operations, on every host; the hosts' own cases are in posix/ and
// win32/.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/FileFailure.h"
#include "platform/FileStates.h"
#include "platform/Files.h"
#include "tests/support/TestSupport.h"

namespace bootlume {
namespace {

namespace fs = std::filesystem;
using test::NamesIn;
using test::TempDirectory;

// An empty buffer comes back alike for a missing file, an empty file, a folder and an empty path,
// so only FileFailureReason tells these apart.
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

// The buffers are written one after another, and the empty one adds nothing; the target starts
// longer than the result, so any leftover byte would show.
TEST(WriteWholeFile, WritesExactlyTheConcatenation) {
  TempDirectory dir;
  const Text path(dir / "out.bin");
  test::WriteFileBytes(path.String(), ByteBuffer{9, 9, 9, 9, 9, 9});
  EXPECT_TRUE(WriteWholeFile(path, {ByteBuffer{1, 2}, ByteBuffer{}, ByteBuffer{3}}));
  EXPECT_EQ(test::ReadFileBytes(path.String()), (ByteBuffer{1, 2, 3}));  // old tail gone
  // Writing an empty buffer truncates the file to zero bytes rather than being refused.
  EXPECT_TRUE(WriteWholeFile(path, ByteBuffer{}));
  EXPECT_EQ(fs::file_size(test::FsPath(path.View())), 0u);
  // Only the target remains in the folder, so no temporary is left behind.
  EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"out.bin"});
}

// Each refusal leaves the folder empty: neither a temporary nor a parent folder is created.
TEST(WriteWholeFile, RefusesAMissingFolderOrEmptyPathAndCreatesNothing) {
  TempDirectory dir;
  EXPECT_FALSE(WriteWholeFile(Text(dir / "no/such/out.bin"), ByteBuffer{1}));
  EXPECT_FALSE(WriteWholeFile(Text(), ByteBuffer{1}));
  EXPECT_FALSE(WriteWholeFile(Text(test::Utf8(dir.Path())), ByteBuffer{1}));  // a folder
  // A name that ends in a separator names a folder, which is never made.
  EXPECT_FALSE(WriteWholeFile(Text(dir / "new/"), ByteBuffer{1}));
  EXPECT_EQ(FileFailureReason(), Text("names a folder, not a file"));
  EXPECT_TRUE(NamesIn(dir.Path()).empty());
}

// Each output that cannot be replaced whole is refused with its reason, and
// nothing changes.
TEST(WriteWholeFile, RefusesWhatItCannotReplaceWholeAndSaysWhy) {
  // Three outputs that cannot be replaced whole: a file with a second hard-linked name, a folder,
  // and a path whose parent is missing.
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
  // After all three refusals the linked file keeps its byte and the listing is unchanged, with no
  // temporary left.
  EXPECT_EQ(test::ReadFileBytes(dir / "one name.bin"), ByteBuffer{3});
  EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"folder", "one name.bin", "other name.bin"}));
}

// The reason separates the three empty results: missing, empty and folder.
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

// The file is one byte over 1 MiB. A limit equal to its size reads it whole, so the limit is
// inclusive. The reason names the limit: 1 << 20 reads as "1 MiB", 1000 as "1000 bytes".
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

// IdentifyFile gives equal values for two names of one file, different values for two files with
// equal content, and no value for a missing file.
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

// A write that may replace only the file as it was read refuses one that
// another program changed, replaced or removed meanwhile, and leaves it so.
TEST(WriteWholeFile, ReplacesOnlyTheFileAsItWasRead) {
  // Each case rewrites firmware.bin and reads it, recording its FileState. It then applies one
  // change and writes with that state as the condition.
  TempDirectory dir;
  const std::string path = dir / "firmware.bin";
  // later moves the modification time 2 seconds on, so a same-length rewrite differs in time as
  // well as in content.
  const auto later = [&] {
    fs::last_write_time(test::FsPath(path), fs::last_write_time(test::FsPath(path)) + std::chrono::seconds(2));
  };
  const struct {
    const char* what;
    std::function<void()> change;
    const char* reason;  // empty: written
  } cases[] = {
      {"unchanged", [] {}, ""},
      {"grown", [&] { std::ofstream(test::FsPath(path), std::ios::binary | std::ios::app) << 'x'; },
       "changed since it was read"},
      {"rewritten in place, as long as before",
       [&] {
         // Opening for in and out does not truncate: the first byte becomes 'x' and the length
         // stays 3.
         std::fstream(test::FsPath(path), std::ios::binary | std::ios::in | std::ios::out) << 'x';
         later();
       },
       "changed since it was read"},
      {"replaced by another file",
       [&] {
         // Renaming another file over the name puts a different file there with the same bytes and
         // size as the one read, so its content alone would not reveal the change.
         test::WriteFileBytes(dir / "other", ByteBuffer{1, 2, 3});
         fs::rename(test::FsPath(dir / "other"), test::FsPath(path));
       },
       "was replaced or removed since it was read"},
      {"removed", [&] { fs::remove(test::FsPath(path)); }, "was replaced or removed since it was read"},
  };
  for (const auto& c : cases) {
    test::WriteFileBytes(path, ByteBuffer{1, 2, 3});
    FileState read;
    ASSERT_EQ(ReadWholeFile(Text(path), kMaxBufferLength, read), (ByteBuffer{1, 2, 3})) << c.what;
    // FileStateOf on the untouched file matches the state that ReadWholeFile filled in.
    EXPECT_EQ(FileStateOf(Text(path)), read) << c.what;
    c.change();
    const bool exists = fs::exists(test::FsPath(path));
    const ByteBuffer before = exists ? test::ReadFileBytes(path) : ByteBuffer();
    Replacing replacing;
    // Setting unchangedSince makes the write conditional on the file still matching that state.
    replacing.unchangedSince = read;
    const bool written = WriteWholeFile(Text(path), ByteBuffer{9, 9}, replacing);
    EXPECT_EQ(written, std::string(c.reason).empty()) << c.what;
    if (written) {
      EXPECT_EQ(test::ReadFileBytes(path), (ByteBuffer{9, 9})) << c.what;
    } else {
      EXPECT_EQ(FileFailureReason(), Text(c.reason)) << c.what;
      // A refused write neither recreates a removed file nor removes an existing one, and it
      // leaves the bytes as the change left them.
      EXPECT_EQ(fs::exists(test::FsPath(path)), exists) << c.what;
      if (exists) {
        EXPECT_EQ(test::ReadFileBytes(path), before) << c.what;
      }
    }
    // Whether the write succeeded or not, no temporary of firmware.bin is left in the folder.
    EXPECT_EQ(test::TemporariesOf(dir.Path(), "firmware.bin"), "") << c.what;
  }
}

// A write cut short (its program killed) leaves its temporary file; the
// next write into that folder removes it, and nothing that is not one.
TEST(WriteWholeFile, RemovesTheTemporariesThatWritesCutShortLeftInItsFolder) {
  TempDirectory dir;
  // An abandoned name is a dot, a file name, ".bootlume-" and six letters or digits. The second
  // belongs to another target, so leftovers for any name in the folder are removed, not only the
  // one being written.
  const std::vector<std::string> abandoned = {".已修改.BIN.bootlume-a1B2c3", ".other.bin.bootlume-ZZZZZZ"};
  // Each foreign name breaks the pattern once: no marker, no leading dot, a four-character suffix,
  // or text after the suffix.
  const std::vector<std::string> foreign = {".已修改.BIN.a1B2c3", "已修改.BIN.bootlume-a1B2c3", ".x.bootlume-a1B2",
                                            ".x.bootlume-a1B2c3.txt"};
  for (const std::string& name : abandoned) test::WriteFileBytes(dir / name, ByteBuffer{7});
  for (const std::string& name : foreign) test::WriteFileBytes(dir / name, ByteBuffer{7});
  // A folder with a matching name is kept, since only files are removed.
  fs::create_directory(test::FsPath(dir / ".folder.bootlume-a1B2c3"));
  ASSERT_TRUE(WriteWholeFile(Text(dir / "已修改.BIN"), ByteBuffer{1}));
  std::vector<std::string> expected = foreign;
  expected.push_back(".folder.bootlume-a1B2c3");
  expected.push_back("已修改.BIN");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(NamesIn(dir.Path()), expected);
}

TEST(CopyFileTo, ReplacesTheTargetAndFailsCleanlyWithoutASource) {
  TempDirectory dir;
  test::WriteFileBytes(dir / "source", ByteBuffer{7, 8});
  test::WriteFileBytes(dir / "target", ByteBuffer{1, 2, 3, 4, 5});
  // A shorter source replaces a longer target completely.
  EXPECT_TRUE(CopyFileTo(Text(dir / "source"), Text(dir / "target")));
  EXPECT_EQ(test::ReadFileBytes(dir / "target"), (ByteBuffer{7, 8}));
  // A missing source or a missing target folder fails; the target keeps its bytes and no other
  // file appears.
  EXPECT_FALSE(CopyFileTo(Text(dir / "missing"), Text(dir / "target")));
  EXPECT_FALSE(CopyFileTo(Text(dir / "source"), Text(dir / "no/such/target")));
  EXPECT_EQ(test::ReadFileBytes(dir / "target"), (ByteBuffer{7, 8}));
  EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"source", "target"}));
}

}  // namespace
}  // namespace bootlume

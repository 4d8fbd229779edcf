// Directory operations, on every host; the hosts' own cases (links,
// junctions, drives) are in posix/ and win32/.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Directories.h"
#include "tests/support/TestSupport.h"

namespace bootlume {
namespace {

namespace fs = std::filesystem;
using test::TempDirectory;
using test::Touch;

// MakeDirectory creates one folder only. It returns false when the folder already exists, leaving
// its contents alone, and when a parent is missing, which it does not create. An empty Text is
// refused too.
TEST(MakeDirectory, CreatesOnlyTheLastComponentAndOnlyOnce) {
  TempDirectory dir;
  const std::string made = dir / "made";
  EXPECT_TRUE(MakeDirectory(Text(made)));
  Touch(made + "/inside");
  EXPECT_FALSE(MakeDirectory(Text(made)));  // exists: untouched
  EXPECT_TRUE(fs::exists(made + "/inside"));
  EXPECT_FALSE(MakeDirectory(Text(dir / "missing/parent")));
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_FALSE(MakeDirectory(Text()));
}

TEST(RemoveDirectoryTree, RefusesPathsThatNameNoRemovableFolder) {
  TempDirectory dir;
  Touch(dir / "keep");
  // Empty, blank, root, repeated-separator, dot, dot-dot and nonexistent paths are each refused.
  for (const char* path : {"", "   ", "/", "///", ".", "..", "./.", "no-such-folder-here"}) {
    EXPECT_FALSE(RemoveDirectoryTree(path)) << '"' << path << '"';
  }
  // A trailing "." on a real folder is refused as well, so the folder and its file stay.
  EXPECT_FALSE(RemoveDirectoryTree(Text(dir / ".")));
  EXPECT_TRUE(fs::exists(dir / "keep"));
}

TEST(RemoveDirectoryTree, RemovesNestedFoldersDepthFirst) {
  TempDirectory dir;
  const fs::path top = dir.Path() / "top";
  fs::create_directories(top / "a/b/c");
  Touch(top / "a/b/c/deep");
  Touch(top / "a/file");
  Touch(top / "file");
  EXPECT_TRUE(RemoveDirectoryTree(Text("  " + test::Utf8(top) + "/")));  // leading blanks, trailing separator
  EXPECT_FALSE(fs::exists(top));
}

TEST(RemoveDirectoryTree, LeavesDotNamesAndTheirFolder) {
  TempDirectory dir;
  const fs::path top = dir.Path() / "top";
  fs::create_directories(top / "sub");
  Touch(top / ".hidden");
  Touch(top / "sub/file");
  Touch(top / "file");
  // The dot-named entry is left in place, so its folder stays and the call reports false, yet the
  // other files and subfolders are gone.
  EXPECT_FALSE(RemoveDirectoryTree(Text(test::Utf8(top))));
  EXPECT_TRUE(fs::exists(top / ".hidden"));
  EXPECT_FALSE(fs::exists(top / "sub"));
  EXPECT_FALSE(fs::exists(top / "file"));
}

}  // namespace
}  // namespace bootlume

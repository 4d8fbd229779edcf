// Directory operations on a POSIX host: symbolic links.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Directories.h"
#include "tests/support/TestSupport.h"

namespace bootlume {
namespace {

namespace fs = std::filesystem;
using test::TempDirectory;
using test::Touch;

TEST(RemoveDirectoryTree, RemovesLinksAsLinksAndNeverWhatTheyPointTo) {
  TempDirectory dir;
  const fs::path outside = dir.Path() / "outside";
  fs::create_directories(outside / "folder");
  Touch(outside / "precious");
  Touch(outside / "folder/precious");
  const fs::path top = dir.Path() / "top";
  fs::create_directories(top);
  // One link to a folder and one to a file inside the tree; following either would delete the
  // precious files outside it.
  fs::create_directory_symlink(outside, top / "link-to-folder");
  fs::create_symlink(outside / "precious", top / "link-to-file");
  EXPECT_TRUE(RemoveDirectoryTree(Text(top.string())));
  EXPECT_FALSE(fs::exists(top));
  EXPECT_TRUE(fs::exists(outside / "precious"));
  EXPECT_TRUE(fs::exists(outside / "folder/precious"));

  // A link given as the folder itself is not followed either.
  fs::create_directory_symlink(outside, dir.Path() / "top-link");
  // With a trailing slash, a path names the folder the link points to, so both spellings must be
  // refused and the folder left.
  EXPECT_FALSE(RemoveDirectoryTree(Text(dir / "top-link")));
  EXPECT_FALSE(RemoveDirectoryTree(Text(dir / "top-link/")));
  EXPECT_TRUE(fs::exists(outside / "precious"));
}

}  // namespace
}  // namespace bootlume

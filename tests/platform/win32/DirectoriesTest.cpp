// Directory operations on Windows: drives and roots, read-only files,
// junctions.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "platform/Directories.h"
#include "tests/support/TestSupport.h"
#include "tests/support/win32/Folders.h"

namespace bootlume {
namespace {

namespace fs = std::filesystem;
using test::TempDirectory;
using test::Touch;

// A drive letter that names no drive here, as "X:".
std::string UnusedDrive() {
  // Bit 0 of the mask stands for A, bit 1 for B, and so on.
  const DWORD drives = ::GetLogicalDrives();
  // Looks from Y down to E, leaving out A to D; with Y free it gives "Y:", and with every letter
  // taken it gives an empty string.
  for (char letter = 'Y'; letter > 'D'; --letter) {
    if ((drives & (1u << (letter - 'A'))) == 0) return std::string(1, letter) + ":";
  }
  return {};
}

TEST(MakeDirectory, FailsOnADriveThatDoesNotExist) {
  const std::string drive = UnusedDrive();
  ASSERT_FALSE(drive.empty());
  // The folder's parent is a drive that does not exist, so nothing can be made.
  EXPECT_FALSE(MakeDirectory(Text(drive + "\\temp")));
}

TEST(RemoveDirectoryTree, RefusesBareDrivesAndRoots) {
  TempDirectory dir;
  Touch(dir.Path() / "keep");
  // A drive of its own for the scratch folder: if a refusal failed, only the
  // scratch folder could go.
  const std::string drive = UnusedDrive();
  ASSERT_FALSE(drive.empty());
  // DefineDosDeviceW maps the unused drive onto the scratch folder; the "keep" file seen through
  // the drive shows the mapping works.
  const bool substituted = ::DefineDosDeviceW(0, test::FsPath(drive).c_str(), dir.Path().c_str()) != 0 &&
                           fs::exists(test::FsPath(drive + "\\keep"));  // Wine says yes and does nothing
  // The bare drive, its root written with a backslash, after leading spaces, with a slash, a
  // doubled backslash or "\\.", and the root of a network share: every one must be refused.
  for (const std::string& path : {drive, drive + "\\", "   " + drive + "\\", drive + "/", drive + "\\\\", drive + "\\.",
                                  std::string("\\\\server\\share"), std::string("\\\\server\\share\\")}) {
    EXPECT_FALSE(RemoveDirectoryTree(Text(path))) << '"' << path << '"';
  }
  ::DefineDosDeviceW(DDD_REMOVE_DEFINITION, test::FsPath(drive).c_str(), nullptr);
  if (!substituted) {
    std::printf("Drive %s could not stand for the scratch folder: its cases ran on no drive\n", drive.c_str());
  }
  // The file inside the scratch folder is still there, so no refusal let the drive's root go.
  EXPECT_TRUE(fs::exists(dir.Path() / "keep"));
}

TEST(RemoveDirectoryTree, LeavesAReadOnlyFileAndItsFolder) {
  TempDirectory dir;
  const fs::path top = dir.Path() / "top";
  fs::create_directories(top / "sub");
  Touch(top / "locked");
  Touch(top / "sub" / "file");
  Touch(top / "file");
  // The read-only attribute makes deleting that one file fail.
  ASSERT_TRUE(::SetFileAttributesW((top / "locked").c_str(), FILE_ATTRIBUTE_READONLY));
  // The call reports failure but still removes all it can: the subfolder and the plain file go,
  // and the read-only file and its folder stay.
  EXPECT_FALSE(RemoveDirectoryTree(Text(test::Utf8(top))));
  EXPECT_TRUE(fs::exists(top / "locked"));
  EXPECT_FALSE(fs::exists(top / "sub"));
  EXPECT_FALSE(fs::exists(top / "file"));
  ::SetFileAttributesW((top / "locked").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(RemoveDirectoryTree, RemovesJunctionsAsLinksAndNeverWhatTheyPointTo) {
  TempDirectory dir;
  const fs::path outside = dir.Path() / "outside";
  fs::create_directories(outside / "folder");
  Touch(outside / "precious");
  Touch(outside / "folder" / "precious");
  const fs::path top = dir.Path() / "top";
  fs::create_directories(top);
  // The test is skipped where junctions cannot be made.
  if (!test::MakeJunction(top / "junction", outside)) GTEST_SKIP() << "this system cannot make junctions";
  EXPECT_TRUE(RemoveDirectoryTree(Text(test::Utf8(top))));
  EXPECT_FALSE(fs::exists(top));
  EXPECT_TRUE(fs::exists(outside / "precious"));
  EXPECT_TRUE(fs::exists(outside / "folder" / "precious"));

  // A junction given as the folder itself is not followed either.
  ASSERT_TRUE(test::MakeJunction(dir.Path() / "top-junction", outside));
  // The junction itself is the folder passed, and it must be refused.
  EXPECT_FALSE(RemoveDirectoryTree(Text(dir / "top-junction")));
  EXPECT_TRUE(fs::exists(outside / "precious"));
}

}  // namespace
}  // namespace bootlume

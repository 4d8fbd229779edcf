// The work area, on every host; the hosts' own cases (what makes a folder
// unsafe, another instance, where the folder is) are in posix/ and win32/.
#include <filesystem>

#include "tests/workarea/WorkAreaFixture.h"
#include "workarea/EmbeddedTools.h"

namespace bootlume {
namespace {

namespace fs = std::filesystem;
using test::WorkAreaTest;

TEST_F(WorkAreaTest, PreparedFromNothingHoldsBothToolsByteForByte) {
  EXPECT_EQ(WorkDirectory(), Text());
  PrepareWorkArea();
  EXPECT_EQ(WorkDirectory(), FolderText());
  EXPECT_TRUE(WorkAreaIsUsable());
  EXPECT_EQ(test::ReadFileBytes(test::Utf8(Folder() / "ffmpge.exe")), ByteBuffer(DecoderToolImage()));
  EXPECT_EQ(test::ReadFileBytes(test::Utf8(Folder() / "eempge.exe")), ByteBuffer(EncoderToolImage()));
  // The embedded images are the programs the build carries.
  EXPECT_EQ(ByteBuffer(DecoderToolImage()), test::ReadFileBytes(BOOTLUME_EMBEDDED_DECODER));
  EXPECT_EQ(ByteBuffer(EncoderToolImage()), test::ReadFileBytes(BOOTLUME_EMBEDDED_ENCODER));
  EXPECT_GT(DecoderToolImage().size(), 0u);
}

TEST_F(WorkAreaTest, AnExistingFolderKeepsForeignFilesAndGetsFreshTools) {
  fs::create_directory(Folder());
  fs::permissions(Folder(), fs::perms::owner_all);
  test::WriteFileBytes(test::Utf8(Folder() / "ffmpge.exe"), ByteBuffer{1, 2, 3});
  test::WriteFileBytes(test::Utf8(Folder() / "notes.txt"), ByteBuffer{4});
  PrepareWorkArea();
  EXPECT_EQ(test::ReadFileBytes(test::Utf8(Folder() / "ffmpge.exe")), ByteBuffer(DecoderToolImage()));
  for (const char* name : {"1.mpg", "1.jpg", "2.JPG", "2.mpg", ".2.mpg.bootlume-a1B2c3"}) {
    test::WriteFileBytes(test::Utf8(Folder() / name), ByteBuffer{9});
  }
  RemoveWorkArea();
  EXPECT_EQ(Names(), std::vector<std::string>{"notes.txt"});  // the folder stays for it
  fs::remove(Folder() / "notes.txt");
  RemoveWorkArea();
  EXPECT_FALSE(fs::exists(Folder()));
}

TEST_F(WorkAreaTest, RemovalTakesTheSystemsFilesAndTheFolder) {
  PrepareWorkArea();
  for (const char* name : {"1.mpg", "1.jpg", "2.JPG", "2.mpg"}) {
    test::WriteFileBytes(test::Utf8(Folder() / name), ByteBuffer{9});
  }
  RemoveWorkArea();
  EXPECT_FALSE(fs::exists(Folder()));
}

TEST_F(WorkAreaTest, AFolderThatCannotBeMadeBehavesLikeAMissingDrive) {
  test::WriteFileBytes(test::Utf8(Folder()), ByteBuffer{1});  // a file where the folder would go
  PrepareWorkArea();
  EXPECT_EQ(WorkDirectory(), FolderText());
  EXPECT_FALSE(WorkAreaIsUsable());
  RemoveWorkArea();  // nothing to do, nothing reported
  EXPECT_EQ(test::ReadFileBytes(test::Utf8(Folder())), ByteBuffer{1});
}

}  // namespace
}  // namespace bootlume

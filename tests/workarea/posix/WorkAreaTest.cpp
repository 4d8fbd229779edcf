// The work area on a POSIX host: permission bits, symbolic links, owners,
// another instance as a forked process, and $XDG_RUNTIME_DIR.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/Directories.h"
#include "platform/FileLock.h"
#include "tests/workarea/WorkAreaFixture.h"

namespace bootlume {
namespace {

namespace fs = std::filesystem;
using test::WorkAreaTest;

TEST_F(WorkAreaTest, PreparedFolderIsTheOwnersAloneAndItsToolsRun) {
  PrepareWorkArea();
  EXPECT_EQ(fs::status(Folder()).permissions(), fs::perms::owner_all);
  EXPECT_EQ(::access((Folder() / "ffmpge.exe").c_str(), X_OK), 0);
  EXPECT_EQ(::access((Folder() / "eempge.exe").c_str(), X_OK), 0);
}

TEST_F(WorkAreaTest, AnUnsafeExistingFolderIsLeftAloneAndNotUsed) {
  const fs::path elsewhere = runtime_.Path() / "elsewhere";
  fs::create_directory(elsewhere);
  test::WriteFileBytes(elsewhere / "1.mpg", ByteBuffer{7});
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a link to another folder", [&] { fs::create_directory_symlink(elsewhere, Folder()); }},
      {"a folder others may write to",
       [&] {
         fs::create_directory(Folder());
         fs::permissions(Folder(), fs::perms::all);
         test::WriteFileBytes(Folder() / "1.mpg", ByteBuffer{7});
       }},
  };
  for (const auto& c : cases) {
    c.make();
    PrepareWorkArea();
    EXPECT_FALSE(WorkAreaIsUsable()) << c.what;
    EXPECT_FALSE(fs::exists(Folder() / "ffmpge.exe")) << c.what;
    RemoveWorkArea();
    EXPECT_TRUE(fs::exists(Folder())) << c.what;
    EXPECT_EQ(test::ReadFileBytes(elsewhere / "1.mpg"), ByteBuffer{7});
    fs::remove_all(Folder());
  }
}

TEST_F(WorkAreaTest, AFolderOwnedBySomeoneElseIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the folder to another user";
  fs::create_directory(Folder());
  fs::permissions(Folder(), fs::perms::owner_all);
  ASSERT_EQ(::chown(Folder().c_str(), 65534, 65534), 0);
  PrepareWorkArea();
  EXPECT_FALSE(WorkAreaIsUsable());
  EXPECT_FALSE(fs::exists(Folder() / "eempge.exe"));
}

TEST_F(WorkAreaTest, IsLeftToAnotherInstanceThatStillUsesIt) {
  PrepareWorkArea();
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {  // another instance: present until told to go
    ::close(release[1]);
    const FileLock presence(Text((Folder() / ".bootlume.lock").string()), FileLock::Kind::kShared);
    char byte = presence.IsHeld() ? 1 : 0;
    [[maybe_unused]] auto wrote = ::write(ready[1], &byte, 1);
    [[maybe_unused]] auto read = ::read(release[0], &byte, 1);
    ::_exit(0);
  }
  ::close(release[0]);
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 1);
  RemoveWorkArea();
  EXPECT_TRUE(fs::exists(Folder() / "eempge.exe"));
  ::close(release[1]);
  ::waitpid(other, nullptr, 0);
  ReleaseWorkDirectory();
  PrepareWorkArea();  // now the only one
  RemoveWorkArea();
  EXPECT_FALSE(fs::exists(Folder()));
}

TEST(HostWorkDirectory, IsInTheRuntimeFolderWhenThatIsUsableAndInTmpOtherwise) {
  const Text tmp("/tmp/bootlume-" + std::to_string(::geteuid()) + "/");
  test::TempDirectory runtime;  // this user's, closed to others, as the runtime folder must be
  test::WriteFileBytes(runtime / "file", ByteBuffer{1});
  fs::create_directory(runtime / "open");
  fs::permissions(runtime / "open", fs::perms::all);
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(HostWorkDirectory(), tmp);
  ::setenv("XDG_RUNTIME_DIR", (runtime.Path().string() + "//").c_str(), 1);
  EXPECT_EQ(HostWorkDirectory(), Text(runtime.Path().string() + "/bootlume/"));
  for (const std::string& unusable :
       {std::string("relative"), runtime / "missing", runtime / "file", runtime / "open"}) {
    ::setenv("XDG_RUNTIME_DIR", unusable.c_str(), 1);
    EXPECT_EQ(HostWorkDirectory(), tmp) << unusable;
  }
  ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace bootlume

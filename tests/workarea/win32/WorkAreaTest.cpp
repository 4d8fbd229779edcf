// The work area on Windows: the user's temporary folder, access lists,
// junctions, and another instance as another process.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Directories.h"
#include "tests/support/win32/BackgroundProgram.h"
#include "tests/support/win32/Folders.h"
#include "tests/workarea/WorkAreaFixture.h"

namespace bootlume {
namespace {

namespace fs = std::filesystem;
using test::WorkAreaTest;

TEST(HostWorkDirectory, IsAFolderInTheUsersTemporaryFolder) {
  wchar_t saved[MAX_PATH + 1] = {};
  const DWORD savedLength = ::GetEnvironmentVariableW(L"TMP", saved, MAX_PATH + 1);
  ::SetEnvironmentVariableW(L"TMP", L"C:\\用户\\临时");
  EXPECT_EQ(HostWorkDirectory(), Text("C:\\用户\\临时\\bootlume\\"));
  ::SetEnvironmentVariableW(L"TMP", savedLength > 0 ? saved : nullptr);
}

// The trustees of the access list's entries ("(A;OICI;FA;;;SY)" gives "SY"),
// each with "+inherited" when it came from the parent.
std::vector<std::string> Trustees(const std::wstring& sddl) {
  std::vector<std::string> trustees;
  const std::string text = test::Utf8(fs::path(sddl));
  for (std::size_t open = text.find('(', text.find("D:")); open != std::string::npos; open = text.find('(', open + 1)) {
    const std::string entry = text.substr(open + 1, text.find(')', open) - open - 1);
    const std::string flags =
        entry.substr(entry.find(';') + 1, entry.find(';', entry.find(';') + 1) - entry.find(';') - 1);
    trustees.push_back(entry.substr(entry.rfind(';') + 1) +
                       (flags.find("ID") != std::string::npos ? "+inherited" : ""));
  }
  return trustees;
}

TEST_F(WorkAreaTest, AMissingTemporaryFolderBehavesLikeAMissingDrive) {
  const fs::path parent = runtime_.Path() / "no" / "such" / "parent";
  test::PlaceWorkDirectoryIn(parent);
  PrepareWorkArea();
  EXPECT_EQ(WorkDirectory(), Text(test::Utf8(parent / "bootlume" / "")));
  EXPECT_FALSE(WorkAreaIsUsable());
  RemoveWorkArea();  // nothing to do, nothing reported
  EXPECT_FALSE(fs::exists(runtime_.Path() / "no"));
}

TEST_F(WorkAreaTest, PreparedFolderIsTheUsersAndTheSystemsAlone) {
  PrepareWorkArea();
  ASSERT_TRUE(WorkAreaIsUsable());
  const std::wstring security = test::SecurityOf(Folder());
  const std::string owner = test::Utf8(fs::path(security.substr(2, security.find(L"D:") - 2)));
  std::vector<std::string> trustees = Trustees(security);
  std::sort(trustees.begin(), trustees.end());
  EXPECT_EQ(trustees, (std::vector<std::string>{owner, "SY"})) << test::Utf8(fs::path(security));
}

TEST_F(WorkAreaTest, AnUnsafeExistingFolderIsLeftAloneAndNotUsed) {
  const fs::path elsewhere = runtime_.Path() / "elsewhere";
  fs::create_directory(elsewhere);
  test::WriteFileBytes(test::Utf8(elsewhere / "1.mpg"), ByteBuffer{7});
  const struct {
    const char* what;
    std::function<bool()> make;  // false: this system cannot make the case
  } cases[] = {
      {"a folder everyone may write to",
       [&] {
         fs::create_directory(Folder());
         test::WriteFileBytes(test::Utf8(Folder() / "1.mpg"), ByteBuffer{7});
         return test::SetSecurity(Folder(), L"D:P(A;OICI;FA;;;WD)");
       }},
      {"a junction to another folder", [&] { return test::MakeJunction(Folder(), elsewhere); }},
  };
  for (const auto& c : cases) {
    if (!c.make()) {
      std::printf("Skipped: %s (this system cannot make one)\n", c.what);
      continue;
    }
    PrepareWorkArea();
    EXPECT_FALSE(WorkAreaIsUsable()) << c.what;
    EXPECT_FALSE(fs::exists(Folder() / "ffmpge.exe")) << c.what;
    RemoveWorkArea();
    EXPECT_TRUE(fs::exists(Folder())) << c.what;
    EXPECT_EQ(test::ReadFileBytes(test::Utf8(elsewhere / "1.mpg")), ByteBuffer{7});
    ::RemoveDirectoryW(Folder().c_str());  // a junction: only the link
    fs::remove_all(Folder());
  }
}

TEST_F(WorkAreaTest, IsLeftToAnotherInstanceThatStillUsesIt) {
  PrepareWorkArea();
  {
    const std::string ready = runtime_ / "ready";
    const test::BackgroundProgram other({test::ProbePath(), "lock", test::Utf8(Folder() / ".bootlume.lock"), ready},
                                        ready);
    ASSERT_TRUE(other.Started());
    RemoveWorkArea();
    EXPECT_TRUE(fs::exists(Folder() / "eempge.exe"));
  }
  ReleaseWorkDirectory();
  PrepareWorkArea();  // now the only one
  RemoveWorkArea();
  EXPECT_FALSE(fs::exists(Folder()));
}

}  // namespace
}  // namespace bootlume

// File operations on Windows: Chinese names on any code page, devices and
// pipes, files that another process holds open, read-only targets.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "platform/Directories.h"
#include "platform/FileFailure.h"
#include "platform/Files.h"
#include "platform/win32/Handle.h"
#include "tests/support/TestSupport.h"
#include "tests/support/win32/BackgroundProgram.h"

namespace bootlume {
namespace {

namespace fs = std::filesystem;
using test::NamesIn;
using test::TempDirectory;

// Known contents, so a refused replacement can be shown to have left the file unchanged.
const ByteBuffer kEarlier = ByteBuffer::FromString("the earlier image, whole");

TEST(Files, ChineseNamesWorkWhateverTheCodePage) {
  // Prints the ANSI code page, so the log shows which one the UTF-8 names were tried under.
  std::printf("ANSI code page %u\n", ::GetACP());
  TempDirectory dir;
  const std::string folder = dir / "图片";
  ASSERT_TRUE(MakeDirectory(Text(folder)));
  const Text image(folder + "\\已修改.BIN");
  ASSERT_TRUE(WriteWholeFile(image, ByteBuffer{1, 2, 3}));
  EXPECT_EQ(ReadWholeFile(image), (ByteBuffer{1, 2, 3}));
  ASSERT_TRUE(CopyFileTo(image, Text(folder + "\\图片.jpg")));
  EXPECT_EQ(ReadWholeFile(Text(folder + "\\图片.jpg")), (ByteBuffer{1, 2, 3}));
  // The names on disk are those characters, as Windows' own calls see them.
  EXPECT_TRUE(fs::exists(dir.Path() / L"图片" / L"已修改.BIN"));
  // The names compared are in sorted order.
  EXPECT_EQ(NamesIn(dir.Path() / L"图片"), (std::vector<std::string>{"图片.jpg", "已修改.BIN"}));
  std::vector<Text> listed = ListDirectory(Text(folder));
  // Sorted because the listing's order is not fixed.
  std::sort(listed.begin(), listed.end(), [](const Text& a, const Text& b) { return a.View() < b.View(); });
  EXPECT_EQ(listed, (std::vector<Text>{"图片.jpg", "已修改.BIN"}));
  EXPECT_TRUE(RemoveDirectoryTree(Text(folder)));
  EXPECT_FALSE(fs::exists(dir.Path() / L"图片"));
}

TEST(Files, ANameThatIsNotUtf8NamesNoFile) {
  TempDirectory dir;
  const std::string bad = test::Utf8(dir.Path()) + "\\\xB8\xC4.bin";  // GBK bytes, not UTF-8
  // A name that is not UTF-8 makes every call fail; the empty folder checked next shows none
  // created a file under some other name.
  EXPECT_FALSE(WriteWholeFile(Text(bad), ByteBuffer{1}));
  EXPECT_EQ(ReadWholeFile(Text(bad)), ByteBuffer());
  EXPECT_FALSE(MakeDirectory(Text(bad)));
  EXPECT_TRUE(NamesIn(dir.Path()).empty());
}

TEST(ReadWholeFile, GivesEmptyForDevicesAndPipesWithoutBlocking) {
  // NUL is a device and gives empty without waiting.
  EXPECT_EQ(ReadWholeFile("NUL"), ByteBuffer());
  const std::wstring name = L"\\\\.\\pipe\\bootlume-test-" + std::to_wstring(::GetCurrentProcessId());
  // An outbound server pipe that nobody writes: a plain read would wait forever.
  const HANDLE pipe = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadWholeFile(Text(test::Utf8(fs::path(name)))), ByteBuffer());
  ::CloseHandle(pipe);
}

TEST(ReadWholeFile, GivesEmptyForAFileThatAnotherProcessIsWriting) {
  TempDirectory dir;
  const std::string path = dir / "busy.bin";
  test::WriteFileBytes(path, kEarlier);
  // The probe holds the file open for writing and makes the ready file; BackgroundProgram waits
  // for that file before Started can be checked.
  const test::BackgroundProgram writer({test::ProbePath(), "hold", path, dir / "ready", "write"}, dir / "ready");
  ASSERT_TRUE(writer.Started());
  EXPECT_EQ(ReadWholeFile(Text(path)), ByteBuffer());
}

// Each way an output cannot be replaced: the write fails, the earlier file
// stays whole, and no temporary file is left beside it.
TEST(WriteWholeFile, AnOutputThatCannotBeReplacedStaysWholeAndNothingIsLeft) {
  const struct {
    const char* what;
    // make returns a process that keeps the case's obstacle in place until the holder is
    // destroyed, or null when a file attribute is enough.
    std::function<std::unique_ptr<test::BackgroundProgram>(const TempDirectory&, const std::string&)> make;
    const char* reason;
  } cases[] = {
      {"held open by another process",
       [](const TempDirectory& dir, const std::string& path) {
         return std::make_unique<test::BackgroundProgram>(
             std::vector<std::string>{test::ProbePath(), "hold", path, dir / "ready", "read"}, dir / "ready");
       },
       "is in use by another program"},
      {"read-only",
       [](const TempDirectory&, const std::string& path) {
         ::SetFileAttributesW(test::FsPath(path).c_str(), FILE_ATTRIBUTE_READONLY);
         return nullptr;
       },
       "is read-only"},
  };
  for (const auto& c : cases) {
    TempDirectory dir;
    const std::string path = dir / "已修改.BIN";
    test::WriteFileBytes(path, kEarlier);
    test::WriteFileBytes(dir / "source", ByteBuffer{5});
    // The holder lives to the end of the iteration, so the obstacle lasts through every check.
    const auto holder = c.make(dir, path);
    if (holder) {
      ASSERT_TRUE(holder->Started()) << c.what;
    }
    EXPECT_FALSE(WriteWholeFile(Text(path), ByteBuffer{1, 2, 3})) << c.what;
    EXPECT_EQ(FileFailureReason(), Text(c.reason)) << c.what;
    // Copying over the file meets the same refusal and gives the same reason.
    EXPECT_FALSE(CopyFileTo(Text(dir / "source"), Text(path))) << c.what;
    EXPECT_EQ(FileFailureReason(), Text(c.reason)) << c.what;
    EXPECT_EQ(test::ReadFileBytes(path), kEarlier) << c.what;
    // An empty string means no temporary of that name is left in the folder.
    EXPECT_EQ(test::TemporariesOf(dir.Path(), "已修改.BIN"), "") << c.what;
    ::SetFileAttributesW(test::FsPath(path).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

TEST(WriteWholeFile, ReplacesAReadOnlyFileWhenAskedAndKeepsItReadOnly) {
  TempDirectory dir;
  const std::string path = dir / "已修改.BIN";
  test::WriteFileBytes(path, kEarlier);
  ASSERT_TRUE(::SetFileAttributesW(test::FsPath(path).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(IsReadOnlyFile(Text(path)));
  Replacing replacing;
  replacing.readOnlyToo = true;
  EXPECT_TRUE(WriteWholeFile(Text(path), ByteBuffer{1, 2, 3}, replacing));
  EXPECT_EQ(test::ReadFileBytes(path), (ByteBuffer{1, 2, 3}));
  // After the forced replacement the file is read-only again.
  EXPECT_TRUE(IsReadOnlyFile(Text(path)));
  EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"已修改.BIN"});
  ::SetFileAttributesW(test::FsPath(path).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The temporary of a write under way is open to nobody else: a write beside
// it leaves it.
TEST(WriteWholeFile, LeavesTheTemporaryOfAWriteUnderWay) {
  TempDirectory dir;
  const std::string live = dir / ".x.bin.bootlume-LiVe01";
  // Share mode 0 keeps this temporary open to no one else; the write must remove the stale Gone01
  // one and leave this one.
  const Handle held(::CreateFileW(test::FsPath(live).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held.IsOpen());
  test::WriteFileBytes(dir / ".x.bin.bootlume-Gone01", ByteBuffer{7});
  EXPECT_TRUE(WriteWholeFile(Text(dir / "x.bin"), ByteBuffer{1}));
  EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{".x.bin.bootlume-LiVe01", "x.bin"}));
}

TEST(WriteWholeFile, AReadOnlyOutputFolderKeepsTheEarlierFileAndGetsNoTemporary) {
  // The folder is named by the test run's environment; running the test by hand leaves it unset,
  // and the test is skipped.
  const char* folder = std::getenv("BOOTLUME_READ_ONLY_FOLDER");
  if (folder == nullptr) GTEST_SKIP() << "needs the read-only folder that the test run makes (ctest)";
  const fs::path trial = test::FsPath(folder) / "trial";
  // If a file can be made in the folder, it is not read-only for this user, and the test is
  // skipped after removing the trial file.
  const HANDLE made =
      ::CreateFileW(trial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (made != INVALID_HANDLE_VALUE) {
    ::CloseHandle(made);
    ::DeleteFileW(trial.c_str());
    GTEST_SKIP() << folder << " could not be made read-only here";
  }
  const std::string path = std::string(folder) + "\\已修改.BIN";
  TempDirectory dir;
  test::WriteFileBytes(dir / "source", ByteBuffer{5});
  EXPECT_FALSE(WriteWholeFile(Text(path), ByteBuffer{1, 2, 3}));
  // The reason is "permission denied", not "is read-only": the file itself has no read-only
  // attribute.
  EXPECT_EQ(FileFailureReason(), Text("permission denied"));
  EXPECT_FALSE(CopyFileTo(Text(dir / "source"), Text(path)));
  EXPECT_EQ(test::ReadFileBytes(path), kEarlier);
  // The folder still holds only the earlier file, so no temporary was made.
  EXPECT_EQ(NamesIn(test::FsPath(folder)), std::vector<std::string>{"已修改.BIN"});
}

TEST(WriteWholeFile, WritesThroughAPipeOrADeviceAndSaysWhyItCannot) {
  // NUL takes the bytes and reports success.
  EXPECT_TRUE(WriteWholeFile("NUL", ByteBuffer{1, 2, 3}));
  const std::wstring name = L"\\\\.\\pipe\\bootlume-output-" + std::to_wstring(::GetCurrentProcessId());
  // An inbound server pipe: this process reads what the write sends.
  const HANDLE pipe = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  std::string received;
  std::thread reader([&] {
    ::ConnectNamedPipe(pipe, nullptr);
    char chunk[16];
    DWORD got = 0;
    while (::ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) received.append(chunk, got);
  });
  // The server waits for its writer; one that comes too early finds it busy.
  bool written = false;
  // Retries for up to 400 × 5 ms, two seconds, while the pipe is busy or not yet listening.
  for (int i = 0; i < 400 && !written; ++i) {
    written = WriteWholeFile(Text(test::Utf8(fs::path(name))), {ByteBuffer{'a', 'b'}, ByteBuffer{'c'}});
    if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  reader.join();
  ::CloseHandle(pipe);
  EXPECT_TRUE(written);
  EXPECT_EQ(received, "abc");
  // Once the server handle is closed, the pipe name no longer exists, hence this reason.
  EXPECT_FALSE(WriteWholeFile(Text(test::Utf8(fs::path(name))), ByteBuffer{1}));  // nobody serves it now
  EXPECT_EQ(FileFailureReason(), Text("no such file or directory"));
}

TEST(WriteWholeFile, RelativePathsLandInTheCurrentFolder) {
  TempDirectory dir;
  const fs::path previous = fs::current_path();
  // The current folder belongs to the whole process, so it is restored before any check can fail.
  fs::current_path(dir.Path());
  const bool written = WriteWholeFile("已修改.BIN", ByteBuffer{4});
  // The second write replaces the first through the same relative name; only the one file is left.
  const bool replaced = WriteWholeFile("已修改.BIN", ByteBuffer{5, 6});
  fs::current_path(previous);
  EXPECT_TRUE(written && replaced);
  EXPECT_EQ(test::ReadFileBytes(dir / "已修改.BIN"), (ByteBuffer{5, 6}));
  EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"已修改.BIN"});
}

}  // namespace
}  // namespace bootlume

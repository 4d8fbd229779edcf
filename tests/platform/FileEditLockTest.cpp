// The lock of in-place edits, on every host: the next edit waits, and once
// the file it waited for has been replaced it locks the file that took the
// name, so that a third waits for it in turn.
#include "platform/FileEditLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/FileFailure.h"
#include "tests/support/TestSupport.h"

namespace bootlume {
namespace {

namespace fs = std::filesystem;
using test::TempDirectory;

// Whether `done` turns true within the time.
bool Within(std::chrono::milliseconds time, const std::atomic<bool>& done) {
  const auto until = std::chrono::steady_clock::now() + time;
  while (!done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done;
}

// An edit on a thread of its own, which holds the lock until told to let go.
class Edit {
 public:
  explicit Edit(const std::string& path)
      : thread_([this, path] {
          const FileEditLock lock(Text(path), [this] { waited = true; });
          held = lock.IsHeld();
          while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }) {}
  ~Edit() {
    release_ = true;
    thread_.join();
  }
  Edit(const Edit&) = delete;
  Edit& operator=(const Edit&) = delete;

  std::atomic<bool> waited{false};  // found the lock held by another
  std::atomic<bool> held{false};

 private:
  std::atomic<bool> release_{false};
  std::thread thread_;
};

TEST(FileEditLock, TheNextEditWaitsAndThenLocksTheFileThatTookTheName) {
  TempDirectory dir;
  const std::string path = dir / "固件 firmware.bin";
  test::WriteFileBytes(path, ByteBuffer{1});
  std::optional<FileEditLock> first;
  first.emplace(Text(path), [] { ADD_FAILURE() << "nobody held the lock"; });
  ASSERT_TRUE(first->IsHeld());

  std::optional<Edit> second;
  second.emplace(path);
  EXPECT_TRUE(Within(std::chrono::seconds(10), second->waited));
  EXPECT_FALSE(Within(std::chrono::milliseconds(200), second->held)) << "taken while another held it";
  // The first edit puts its new file in place, then lets go.
  test::WriteFileBytes(dir / "new", ByteBuffer{2});
  fs::rename(test::FsPath(dir / "new"), test::FsPath(path));
  first.reset();
  EXPECT_TRUE(Within(std::chrono::seconds(10), second->held));

  // The second holds the new file: a third edit waits for it.
  std::optional<Edit> third;
  third.emplace(path);
  EXPECT_TRUE(Within(std::chrono::seconds(10), third->waited)) << "the second edit locked the replaced file";
  second.reset();
  EXPECT_TRUE(Within(std::chrono::seconds(10), third->held));
}

TEST(FileEditLock, IsNotHeldOnAMissingFileAndSaysWhy) {
  TempDirectory dir;
  const FileEditLock lock(Text(dir / "missing.bin"), [] {});
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_EQ(FileFailureReason(), Text("no such file or directory"));
  EXPECT_FALSE(fs::exists(test::FsPath(dir / "missing.bin")));
}

}  // namespace
}  // namespace bootlume

// Locks across processes on Windows: a file's byte-range lock and a
// folder's named lock, each held by another process (the probe) and given
// up by the system when that process ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/FileLock.h"
#include "tests/support/TestSupport.h"
#include "tests/support/win32/BackgroundProgram.h"

namespace bootlume {
namespace {

using test::TempDirectory;

// Whether `done` turns true within the time.
bool Within(std::chrono::milliseconds time, const std::atomic<bool>& done) {
  const auto until = std::chrono::steady_clock::now() + time;
  while (!done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done;
}

TEST(FileLock, AnotherProcessHoldsItUntilItEnds) {
  TempDirectory dir;
  const struct {
    const char* what;
    std::string path;
  } cases[] = {{"a file", dir / "presence.lock"}, {"a folder", test::Utf8(dir.Path())}};
  for (const auto& c : cases) {
    std::filesystem::remove(dir.Path() / "ready");
    std::optional<test::BackgroundProgram> other;
    other.emplace(std::vector<std::string>{test::ProbePath(), "lock", c.path, dir / "ready"}, dir / "ready");
    ASSERT_TRUE(other->Started()) << c.what;
    if (std::string(c.what) == "a file") {  // a folder's lock is exclusive only
      FileLock shared(Text(c.path), FileLock::Kind::kShared);
      EXPECT_TRUE(shared.IsHeld());
      EXPECT_FALSE(shared.TryExclusive());
    }

    std::atomic<bool> taken{false};
    std::thread waiter([&] {
      const FileLock exclusive(Text(c.path), FileLock::Kind::kExclusive);
      taken = exclusive.IsHeld();
    });
    EXPECT_FALSE(Within(std::chrono::milliseconds(300), taken)) << c.what << ": taken while another held it";
    other.reset();  // ends the other process
    EXPECT_TRUE(Within(std::chrono::seconds(10), taken)) << c.what << ": not given up when its holder ended";
    waiter.join();
  }
}

}  // namespace
}  // namespace bootlume

// The worker pool: every index of every loop once, the same helper threads
// for every loop, failures passed to the caller, loops within loops. The
// same cases run against the serial backend, where a pool has one part.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/WorkerPool.h"

namespace bootlume {
namespace {

// Counts the parts run on each thread across loops: a part that stays on one thread grows by one
// per loop, so any other difference shows a change of thread.
thread_local int loopsOnThisThread = 0;

TEST(WorkerPool, RunsEveryIndexOfEveryLoopOnce) {
  WorkerPool pool(4);
  // Counts below, at and above the four parts, including 0.
  for (const std::size_t count : {0, 1, 2, 3, 4, 5, 17, 1000}) {
    std::vector<std::atomic<int>> runs(count);
    std::atomic<int> ranges{0};
    pool.For(count, [&](std::size_t first, std::size_t last) {
      ASSERT_LE(first, last);
      ASSERT_LE(last, count);
      ++ranges;
      for (std::size_t i = first; i < last; ++i) ++runs[i];
    });
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i], 1) << "index " << i << " of " << count;
    // Each part gets at most one range call per loop, so a loop makes no more calls than Parts().
    EXPECT_LE(ranges, static_cast<int>(pool.Parts())) << count;
  }
}

TEST(WorkerPool, RunsEachPartOnTheSameThreadInEveryLoop) {
  WorkerPool pool(4);
  if (pool.Parts() < 2) GTEST_SKIP() << "a serial build: every loop runs on the calling thread";
  constexpr int kLoops = 3;
  std::vector<int> firstLoop(4), lastLoop(4);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  for (int loop = 0; loop < kLoops; ++loop) {
    pool.For(4, [&](std::size_t first, std::size_t last) {
      // With four indexes and four parts, each part is expected to get exactly one index, so first
      // names the part.
      ASSERT_EQ(last, first + 1);
      // The counter may not start at zero on the calling thread, so only the difference between
      // the first and last loops is checked.
      const int seen = ++loopsOnThisThread;
      (loop == 0 ? firstLoop : lastLoop)[first] = seen;
      std::lock_guard<std::mutex> lock(mutex);
      threads.insert(std::this_thread::get_id());
    });
  }
  EXPECT_EQ(threads.size(), 4u) << "each part on a thread of its own";
  for (std::size_t part = 0; part < 4; ++part) {
    // With kLoops 3, a part seen as 5 in the first loop must be seen as 7 in the last.
    EXPECT_EQ(lastLoop[part], firstLoop[part] + kLoops - 1) << "part " << part << " ran on a new thread";
  }
}

TEST(WorkerPool, RethrowsAFailureOnceEveryPartIsDone) {
  for (const std::size_t failing : {0, 3}) {  // the calling thread's part, a helper's
    WorkerPool pool(4);
    std::vector<std::atomic<int>> done(4);
    try {
      pool.For(4, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) ++done[i];
        if (first <= failing && failing < last) throw std::runtime_error("part failed");
      });
      ADD_FAILURE() << "no exception, failing part " << failing;
    } catch (const std::runtime_error& failure) {
      EXPECT_STREQ(failure.what(), "part failed");
    }
    // Every index ran once even though one part threw, so the failure waits for all parts.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(done[i], 1) << "index " << i << ", failing part " << failing;
    std::atomic<int> after{0};
    // One more loop after the exception shows the helpers are free again.
    pool.For(4, [&](std::size_t first, std::size_t last) { after += static_cast<int>(last - first); });
    EXPECT_EQ(after, 4) << "the pool serves loops after a failure";
  }
}

TEST(WorkerPool, RunsALoopStartedInsideALoop) {
  WorkerPool pool(4);
  std::vector<std::atomic<int>> runs(4 * 10);
  pool.For(4, [&](std::size_t first, std::size_t last) {
    for (std::size_t outer = first; outer < last; ++outer) {
      // Each outer part starts a whole loop of its own, including parts on helper threads, and
      // that loop must finish while the outer loop still holds the pool.
      pool.For(10, [&](std::size_t innerFirst, std::size_t innerLast) {
        for (std::size_t inner = innerFirst; inner < innerLast; ++inner) ++runs[outer * 10 + inner];
      });
    }
  });
  for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i], 1) << "index " << i;
}

}  // namespace
}  // namespace bootlume

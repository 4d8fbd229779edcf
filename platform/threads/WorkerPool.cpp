// The pool in plain C++ threads. Helper t runs part t of every loop; the
// calling thread runs part 0, and the part of any helper that could not be
// started.
#include "platform/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace bootlume {

struct WorkerPool::Workers {
  std::mutex mutex;
  std::condition_variable start;     // a new loop, or the end of the pool
  std::condition_variable finished;  // the last helper is done with its part
  std::vector<std::thread> helpers;
  bool started = false;
  std::atomic<bool> busy{false};  // a loop runs: another one runs on its own thread
  // The loop that runs, under `mutex`.
  std::uint64_t loop = 0;  // loops so far: each helper runs its part of each once
  std::size_t count = 0;
  const void* work = nullptr;
  Call call = nullptr;
  std::size_t running = 0;  // helpers not done with their part
  std::exception_ptr failure;
  bool stopping = false;
};

namespace {

std::size_t PartBegin(std::size_t count, std::size_t part, std::size_t parts) { return count * part / parts; }

}  // namespace

WorkerPool::WorkerPool(std::size_t parts)
    : parts_(parts > 0 ? parts : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4)) {
  if (parts_ > 1) workers_ = std::make_unique<Workers>();
}

WorkerPool::~WorkerPool() {
  if (!workers_) return;
  {
    std::lock_guard<std::mutex> lock(workers_->mutex);
    workers_->stopping = true;
  }
  workers_->start.notify_all();
  for (std::thread& helper : workers_->helpers) helper.join();
}

void WorkerPool::Run(std::size_t count, const void* work, Call call) {
  Workers& workers = *workers_;
  if (workers.busy.exchange(true)) {
    call(work, 0, count);
    return;
  }
  struct Done {
    std::atomic<bool>& busy;
    ~Done() { busy = false; }
  } done{workers.busy};

  const std::size_t parts = parts_;
  if (!workers.started) {
    workers.started = true;
    auto serve = [&workers, parts](std::size_t part, std::uint64_t seen) {
      std::unique_lock<std::mutex> lock(workers.mutex);
      for (;;) {
        workers.start.wait(lock, [&] { return workers.stopping || workers.loop != seen; });
        if (workers.stopping) return;
        seen = workers.loop;
        const std::size_t first = PartBegin(workers.count, part, parts);
        const std::size_t last = PartBegin(workers.count, part + 1, parts);
        const void* job = workers.work;
        const Call run = workers.call;
        lock.unlock();
        std::exception_ptr failure;
        try {
          run(job, first, last);
        } catch (...) {
          failure = std::current_exception();
        }
        lock.lock();
        if (failure && !workers.failure) workers.failure = failure;
        if (--workers.running == 0) workers.finished.notify_one();
      }
    };
    for (std::size_t part = 1; part < parts; ++part) {
      try {
        workers.helpers.emplace_back(serve, part, workers.loop);
      } catch (const std::system_error&) {  // no thread to be had: its part and the rest run here
        break;
      }
    }
  }

  {
    std::lock_guard<std::mutex> lock(workers.mutex);
    ++workers.loop;
    workers.count = count;
    workers.work = work;
    workers.call = call;
    workers.running = workers.helpers.size();
    workers.failure = nullptr;
  }
  workers.start.notify_all();
  std::exception_ptr failure;
  for (std::size_t part = 0; part < parts; part = part == 0 ? workers.helpers.size() + 1 : part + 1) {
    try {
      call(work, PartBegin(count, part, parts), PartBegin(count, part + 1, parts));
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  std::unique_lock<std::mutex> lock(workers.mutex);
  workers.finished.wait(lock, [&] { return workers.running == 0; });
  if (!failure) failure = workers.failure;
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace bootlume

// Loops split over a few worker threads that start once and serve every loop
// of one job (an encode, a decode), instead of threads started per loop.
// The build chooses the backend (BOOTLUME_THREADS): threads/, or serial/,
// where every loop runs on the calling thread and nothing needs threads.
#pragma once

#include <cstddef>
#include <memory>

namespace bootlume {

class WorkerPool {
 public:
  // Loops split into `parts` (0: one per core, up to four). The threads
  // start with the first loop that is split, so a pool that only ever runs
  // small loops starts none.
  explicit WorkerPool(std::size_t parts = 0);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // How many parts a loop is split into; 1: it runs on the calling thread.
  std::size_t Parts() const { return parts_; }

  // Runs work(first, last) over 0..count split into Parts() ranges that run
  // at the same time, and returns when all are done. An exception of any
  // part (running out of memory) is rethrown here once all are done. A loop
  // started while another runs (inside it, or from another thread) runs on
  // its own calling thread.
  template <typename Work>
  void For(std::size_t count, const Work& work) {
    if (parts_ < 2 || count < 2) {
      work(0, count);
      return;
    }
    Run(count, &work, [](const void* context, std::size_t first, std::size_t last) {
      (*static_cast<const Work*>(context))(first, last);
    });
  }

 private:
  using Call = void (*)(const void* work, std::size_t first, std::size_t last);
  void Run(std::size_t count, const void* work, Call call);

  struct Workers;  // the backend's threads and what they share
  std::size_t parts_ = 1;
  std::unique_ptr<Workers> workers_;
};

}  // namespace bootlume

#include "platform/LargeBuffers.h"

#include <sys/mman.h>

#include <cstdint>

#include "platform/FatalAllocator.h"

namespace bootlume {
namespace {

// Buffers from this size on get large pages (2 MiB on x86-64), mapped at a
// large-page boundary and marked for transparent huge pages; smaller ones
// come from the heap.
constexpr std::size_t kLargePage = std::size_t{2} << 20;
constexpr std::size_t kLargeBuffer = std::size_t{256} << 10;

std::size_t Rounded(std::size_t bytes) { return (bytes + kLargePage - 1) / kLargePage * kLargePage; }

class LargePageMemory final : public BufferMemory {
 public:
  void* Allocate(std::size_t bytes) override {
    if (bytes < kLargeBuffer) return HeapMemory().Allocate(bytes);
    const std::size_t size = Rounded(bytes);
    // Map one page more than needed and give back what lies before the
    // first boundary and after the buffer.
    void* mapped = ::mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) FatalOutOfMemory(bytes);
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kLargePage - 1) & ~(kLargePage - 1);
    if (aligned > start) ::munmap(mapped, aligned - start);
    if (aligned + size < start + size + kLargePage) {
      ::munmap(reinterpret_cast<void*>(aligned + size), start + size + kLargePage - (aligned + size));
    }
    void* buffer = reinterpret_cast<void*>(aligned);
    ::madvise(buffer, size, MADV_HUGEPAGE);  // a hint: without it the pages are merely small
    return buffer;
  }

  void Free(void* buffer, std::size_t bytes) noexcept override {
    if (bytes < kLargeBuffer) return HeapMemory().Free(buffer, bytes);
    ::munmap(buffer, Rounded(bytes));
  }
};

}  // namespace

BufferMemory& LargeBufferMemory() {
  static LargePageMemory resource;
  return resource;
}

}  // namespace bootlume

#include "platform/LargeBuffers.h"

#include <windows.h>

#include <cstdint>

#include "platform/FatalAllocator.h"

namespace bootlume {
namespace {

// Windows gives large pages only to accounts with the right to lock memory,
// which users do not have: buffers from this size on come straight from the
// system, as whole pages (zeroed, no heap bookkeeping) at a 2 MiB boundary,
// where a large page would start; smaller ones come from the heap.
constexpr std::size_t kLargePage = std::size_t{2} << 20;
constexpr std::size_t kLargeBuffer = std::size_t{256} << 10;

class SystemPageResource final : public std::pmr::memory_resource {
 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    if (bytes < kLargeBuffer) return std::pmr::new_delete_resource()->allocate(bytes, alignment);
    // A reservation can only be given back whole: find a boundary in a
    // larger one, give that back and take the buffer there, again if another
    // thread took the place meanwhile.
    for (int attempt = 0; attempt < 16; ++attempt) {
      void* probe = ::VirtualAlloc(nullptr, bytes + kLargePage, MEM_RESERVE, PAGE_NOACCESS);
      if (probe == nullptr) break;
      const std::uintptr_t aligned = (reinterpret_cast<std::uintptr_t>(probe) + kLargePage - 1) & ~(kLargePage - 1);
      ::VirtualFree(probe, 0, MEM_RELEASE);
      void* buffer = ::VirtualAlloc(reinterpret_cast<void*>(aligned), bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
      if (buffer != nullptr) return buffer;
    }
    FatalOutOfMemory(bytes);
  }

  void do_deallocate(void* buffer, std::size_t bytes, std::size_t alignment) override {
    if (bytes < kLargeBuffer) return std::pmr::new_delete_resource()->deallocate(buffer, bytes, alignment);
    ::VirtualFree(buffer, 0, MEM_RELEASE);
  }

  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

}  // namespace

std::pmr::memory_resource& LargeBufferMemory() {
  static SystemPageResource resource;
  return resource;
}

}  // namespace bootlume

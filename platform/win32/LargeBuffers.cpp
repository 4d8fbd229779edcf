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

class SystemPageMemory final : public BufferMemory {
 public:
  void* Allocate(std::size_t bytes) override {
    if (bytes < kLargeBuffer) return HeapMemory().Allocate(bytes);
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

  void Free(void* buffer, std::size_t bytes) noexcept override {
    if (bytes < kLargeBuffer) return HeapMemory().Free(buffer, bytes);
    ::VirtualFree(buffer, 0, MEM_RELEASE);
  }
};

}  // namespace

BufferMemory& LargeBufferMemory() {
  static SystemPageMemory resource;
  return resource;
}

}  // namespace bootlume

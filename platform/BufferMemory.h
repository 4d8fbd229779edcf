// Where a buffer's memory comes from, chosen by whoever makes the buffer:
// the heap, or a source of the caller's (the decoder tool's large pages,
// LargeBuffers.h). A buffer goes back to the memory it came from, with the
// size it was taken with.
#pragma once

#include <cstddef>
#include <new>

namespace bootlume {

class BufferMemory {
 public:
  virtual void* Allocate(std::size_t bytes) = 0;
  virtual void Free(void* buffer, std::size_t bytes) noexcept = 0;

 protected:
  ~BufferMemory() = default;
};

// The heap through operator new: running out of memory throws
// std::bad_alloc.
inline BufferMemory& HeapMemory() {
  class Heap final : public BufferMemory {
   public:
    void* Allocate(std::size_t bytes) override { return ::operator new(bytes); }
    void Free(void* buffer, std::size_t) noexcept override { ::operator delete(buffer); }
  };
  static Heap heap;
  return heap;
}

// A standard allocator over a BufferMemory, the heap unless told otherwise.
// A copy of a container takes the heap: a copy lives on, where the source's
// memory was chosen for something short-lived. Moving keeps the memory.
template <typename T>
class BufferAllocator {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "the heap aligns no further");

 public:
  using value_type = T;

  BufferAllocator() noexcept = default;
  // Implicit, as a container takes its memory: Pixels(size, LargeBufferMemory()).
  BufferAllocator(BufferMemory& memory) noexcept : memory_(&memory) {}
  template <typename U>
  BufferAllocator(const BufferAllocator<U>& other) noexcept : memory_(&other.Memory()) {}

  T* allocate(std::size_t count) { return static_cast<T*>(memory_->Allocate(count * sizeof(T))); }
  void deallocate(T* buffer, std::size_t count) noexcept { memory_->Free(buffer, count * sizeof(T)); }
  BufferAllocator select_on_container_copy_construction() const noexcept { return {}; }

  BufferMemory& Memory() const noexcept { return *memory_; }
  friend bool operator==(const BufferAllocator& a, const BufferAllocator& b) noexcept { return a.memory_ == b.memory_; }

 private:
  BufferMemory* memory_ = &HeapMemory();
};

}  // namespace bootlume

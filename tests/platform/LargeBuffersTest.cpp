// Memory for large buffers: every byte usable, large ones on large-page
// boundaries, and everything given back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/LargeBuffers.h"

namespace bootlume {
namespace {

TEST(LargeBufferMemory, SmallAndLargeBuffersHoldTheirBytes) {
  BufferMemory& memory = LargeBufferMemory();
  for (const std::size_t bytes :
       {std::size_t{1}, std::size_t{4096}, std::size_t{300} << 10, std::size_t{2} << 20, (std::size_t{3} << 20) + 7}) {
    auto* buffer = static_cast<std::uint8_t*>(memory.Allocate(bytes));
    ASSERT_NE(buffer, nullptr);
    std::memset(buffer, 0xA5, bytes);
    EXPECT_EQ(buffer[0], 0xA5);
    EXPECT_EQ(buffer[bytes - 1], 0xA5);
    if (bytes >= (std::size_t{300} << 10)) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer) % (std::size_t{2} << 20), 0u) << bytes;
    }
    memory.Free(buffer, bytes);
  }
  EXPECT_EQ(&memory, &LargeBufferMemory());
  EXPECT_NE(&memory, &HeapMemory());
}

// A buffer of large pages stays there when moved; a copy, which lives on,
// takes the heap.
TEST(LargeBufferMemory, CopiesTakeTheHeapAndMovesKeepTheirMemory) {
  using Buffer = std::vector<std::uint8_t, BufferAllocator<std::uint8_t>>;
  Buffer large(std::size_t{3} << 20, 0x5A, LargeBufferMemory());
  EXPECT_EQ(&large.get_allocator().Memory(), &LargeBufferMemory());
  const Buffer copy = large;
  EXPECT_EQ(&copy.get_allocator().Memory(), &HeapMemory());
  EXPECT_EQ(copy, large);
  const Buffer moved = std::move(large);
  EXPECT_EQ(&moved.get_allocator().Memory(), &LargeBufferMemory());
  EXPECT_EQ(moved, copy);
  EXPECT_EQ(&Buffer().get_allocator().Memory(), &HeapMemory());
}

}  // namespace
}  // namespace bootlume

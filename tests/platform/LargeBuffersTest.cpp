// Memory for large buffers: every byte usable, large ones on large-page
// boundaries, and everything given back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/LargeBuffers.h"

namespace bootlume {
namespace {

TEST(LargeBufferMemory, SmallAndLargeBuffersHoldTheirBytes) {
  std::pmr::memory_resource& memory = LargeBufferMemory();
  for (const std::size_t bytes :
       {std::size_t{1}, std::size_t{4096}, std::size_t{300} << 10, std::size_t{2} << 20, (std::size_t{3} << 20) + 7}) {
    auto* buffer = static_cast<std::uint8_t*>(memory.allocate(bytes));
    ASSERT_NE(buffer, nullptr);
    std::memset(buffer, 0xA5, bytes);
    EXPECT_EQ(buffer[0], 0xA5);
    EXPECT_EQ(buffer[bytes - 1], 0xA5);
    if (bytes >= (std::size_t{300} << 10)) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer) % (std::size_t{2} << 20), 0u) << bytes;
    }
    memory.deallocate(buffer, bytes);
  }
  EXPECT_TRUE(memory.is_equal(LargeBufferMemory()));
  EXPECT_FALSE(memory.is_equal(*std::pmr::new_delete_resource()));
}

}  // namespace
}  // namespace bootlume

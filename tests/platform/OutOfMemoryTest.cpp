#include <gtest/gtest.h>

#include "platform/ByteOperations.h"

namespace bootlume {
namespace {

// How the process's -1 shows to its parent: POSIX keeps the low byte.
#if defined(_WIN32)
constexpr int kFatalExitStatus = -1;
#else
constexpr int kFatalExitStatus = 255;
#endif

TEST(OutOfMemory, ABufferBeyondTheLengthLimitEndsTheProcessWithMinusOne) {
  EXPECT_EXIT(
      {
        ByteBuffer buffer;
        buffer.Resize(kMaxBufferLength + 1);
      },
      testing::ExitedWithCode(kFatalExitStatus), "Out of memory: could not allocate 2147483648 bytes");
}

}  // namespace
}  // namespace bootlume

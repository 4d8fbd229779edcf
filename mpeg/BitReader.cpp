/*
 * Skips any number of bits in steps that Skip can take, 32 at most.
 */
#include "mpeg/BitReader.h"

namespace bootlume::mpeg {

void BitReader::SkipMany(std::size_t count) {
  while (count > 32) {
    Skip(32);
    count -= 32;
  }
  Skip(static_cast<int>(count));
}

}  // namespace bootlume::mpeg

/*
 * Computes the table-driven CRC-32, building its 256-entry table once, on first use.
 */
#include "platform/Crc32.h"

#include <array>

namespace bootlume {

std::uint32_t Crc32(ByteView bytes, std::uint32_t previous) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> entries{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entries[n] = c;
    }
    return entries;
  }();
  // Inverting previous undoes the previous call's final inversion, so calls over split input chain
  // into one CRC.
  std::uint32_t crc = ~previous;
  for (const Byte byte : bytes) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace bootlume

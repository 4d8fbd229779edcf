// CRC-32 as zlib, gzip, PNG and U-Boot compute it (IEEE 802.3 polynomial,
// reflected, register preset to all ones and inverted at the end).
#pragma once

#include <cstdint>

#include "platform/ByteBuffer.h"

namespace bootlume {

// The CRC of `bytes`; `previous` continues the CRC of the bytes before them
// (as zlib's crc32(previous, ...)), 0 to start afresh.
std::uint32_t Crc32(ByteView bytes, std::uint32_t previous = 0);

}  // namespace bootlume

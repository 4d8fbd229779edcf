// Numbers stored in files, read and written in either byte order. The caller
// makes sure the bytes are there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ByteBuffer.h"

namespace bootlume {

inline std::uint16_t Big16(ByteView bytes, std::size_t at) {
  // The bytes promote to int before the shift, and the cast keeps the low 16 bits; bytes 0x12 0x34
  // give 0x1234.
  return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

inline std::uint32_t Big32(ByteView bytes, std::size_t at) {
  // Each byte is widened to uint32_t before shifting, so a top byte of 0x80 or more cannot
  // overflow a signed int; bytes 12 34 56 78 give 0x12345678.
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
         bytes[at + 3];
}

inline std::uint16_t Little16(ByteView bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

inline std::uint32_t Little32(ByteView bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
         std::uint32_t{bytes[at + 3]} << 24;
}

inline std::uint64_t Little64(ByteView bytes, std::size_t at) {
  // The first four bytes form the low half.
  return std::uint64_t{Little32(bytes, at)} | std::uint64_t{Little32(bytes, at + 4)} << 32;
}

inline void PutBig32(std::span<Byte> bytes, std::size_t at, std::uint32_t value) {
  // Writes the most significant byte first: 0x12345678 becomes 12 34 56 78 from `at` on.
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<Byte>(value >> (24 - 8 * i));
}

}  // namespace bootlume

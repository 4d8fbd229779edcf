// Synthetic MPEG still syntax for the slot tests: start codes, code-like
// filler and a still's headers and slices, without an end code.
#pragma once

#include <initializer_list>

#include "platform/ByteBuffer.h"

namespace bootlume::test {

inline ByteBuffer Code(Byte value) { return ByteBuffer{0x00, 0x00, 0x01, value}; }

// Bytes as slice data or code may hold them: no zero bytes, no runs.
inline ByteBuffer Filler(std::int32_t length, int seed) {
  ByteBuffer bytes;
  for (std::int32_t i = 0; i < length; ++i) bytes.AppendRepeated(static_cast<Byte>((i * 37 + seed) % 251 + 3), 1);
  return bytes;
}

inline ByteBuffer Join(std::initializer_list<ByteView> parts) {
  ByteBuffer joined;
  for (ByteView part : parts) joined.Append(part);
  return joined;
}

// A still's syntax without its end code: sequence header, extension, group
// of pictures, one picture with `slices` slices of 700 bytes each.
inline ByteBuffer Still(int slices) {
  ByteBuffer still = Code(0xB3);
  still.Append(ByteBuffer{0x2D, 0x02, 0x40, 0x23, 0xFF, 0xFF, 0xE0, 0x18});
  still.Append(Code(0xB5));
  still.Append(ByteBuffer{0x14, 0x8A, 0x00, 0x01, 0x00, 0x00});
  still.Append(Code(0xB8));
  still.Append(ByteBuffer{0x00, 0x08, 0x00, 0x40});
  still.Append(Code(0x00));
  still.Append(ByteBuffer{0x00, 0x0F, 0xFF, 0xF8});
  for (int s = 1; s <= slices; ++s) {
    still.Append(Code(static_cast<Byte>(s)));
    still.Append(Filler(700, s));
  }
  return still;
}

}  // namespace bootlume::test

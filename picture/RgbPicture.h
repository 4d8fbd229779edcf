// RgbPicture: a picture in memory, the one form in which the system holds
// pixels (the picture view, the encoder's picture input, the sample pictures).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/BufferMemory.h"

namespace bootlume {

// 8-bit R'G'B' samples, interleaved, rows top to bottom without padding.
// The pixels may come from memory of the caller's (the decoder tool's large
// pages); a copy takes the heap.
struct RgbPicture {
  using Pixels = std::vector<std::uint8_t, BufferAllocator<std::uint8_t>>;

  int width = 0;
  int height = 0;
  Pixels pixels;  // width * height * 3

  // A black picture of that size, its pixels from `memory`; empty when a side
  // is 0 or less.
  static RgbPicture Black(int width, int height, BufferMemory& memory = HeapMemory()) {
    if (width <= 0 || height <= 0) return {};
    return {width, height, Pixels(static_cast<std::size_t>(width) * height * 3, memory)};
  }

  bool empty() const { return width <= 0 || height <= 0; }
  std::size_t RowBytes() const { return static_cast<std::size_t>(width) * 3; }
  const std::uint8_t* Pixel(int x, int y) const { return pixels.data() + Offset(x, y); }
  std::uint8_t* Pixel(int x, int y) { return pixels.data() + Offset(x, y); }

  friend bool operator==(const RgbPicture&, const RgbPicture&) = default;

 private:
  std::size_t Offset(int x, int y) const { return (static_cast<std::size_t>(y) * width + x) * 3; }
};

// The largest picture the system decodes. Larger ones are refused from their
// headers, before their pixels are allocated: a few bytes may claim a huge
// picture. 2^27 pixels (384 MiB as RGB) is far above any camera a user will
// hold and far below what breaks the machine.
inline constexpr std::int64_t kMaxPictureSide = 65535;
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t{1} << 27;

// Whether a picture of that size may be decoded: each side 1 .. kMaxPictureSide
// and at most kMaxPicturePixels in all.
constexpr bool IsAcceptablePictureSize(std::int64_t width, std::int64_t height) {
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= kMaxPicturePixels;
}

}  // namespace bootlume

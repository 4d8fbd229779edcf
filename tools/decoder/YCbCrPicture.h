// A decoded picture: planar 8-bit Y'CbCr with studio ranges, each plane
// allocated in whole macroblocks and read up to its visible size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/BufferMemory.h"

namespace bootlume::decoder {

// The samples are not cleared when allocated: decoding writes every
// macroblock, decoded or concealed. They come from memory the caller may
// choose (a tool may give large pages).
// Gives a plane's samples back to the memory they came from.
struct PlaneRelease {
  BufferMemory* memory = nullptr;
  std::size_t bytes = 0;
  void operator()(std::uint8_t* samples) const { memory->Free(samples, bytes); }
};

struct Plane {
  int width = 0;  // visible samples
  int height = 0;
  int stride = 0;  // allocated samples per row
  int rows = 0;    // allocated rows
  std::unique_ptr<std::uint8_t[], PlaneRelease> samples;

  Plane() = default;
  Plane(int visibleWidth, int visibleHeight, int allocatedWidth, int allocatedRows, BufferMemory& memory = HeapMemory())
      : width(visibleWidth), height(visibleHeight), stride(allocatedWidth), rows(allocatedRows) {
    const std::size_t bytes = static_cast<std::size_t>(allocatedWidth) * static_cast<std::size_t>(allocatedRows);
    samples = std::unique_ptr<std::uint8_t[], PlaneRelease>(static_cast<std::uint8_t*>(memory.Allocate(bytes)),
                                                            PlaneRelease{&memory, bytes});
  }
  std::uint8_t* Row(int y) { return samples.get() + static_cast<std::ptrdiff_t>(y) * stride; }
  const std::uint8_t* Row(int y) const { return samples.get() + static_cast<std::ptrdiff_t>(y) * stride; }
};

// chroma_format: 1 = 4:2:0, 2 = 4:2:2, 3 = 4:4:4.
inline constexpr int kChroma420 = 1;
inline constexpr int kChroma422 = 2;
inline constexpr int kChroma444 = 3;

struct YCbCrPicture {
  int chromaFormat = kChroma420;
  Plane y;
  Plane cb;
  Plane cr;
  // Where chroma sample (0, 0) lies, in luma samples: MPEG-1 centres 4:2:0
  // chroma between the luma samples, MPEG-2 sites it with the left one.
  double chromaX = 0;
  double chromaY = 0;
  // matrix_coefficients of the sequence display extension (0: none given).
  int matrixCoefficients = 0;
};

}  // namespace bootlume::decoder

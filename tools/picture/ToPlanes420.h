// A picture as one MPEG-2 frame's Y'CbCr 4:2:0 planes.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/RgbPicture.h"

namespace bootlume::picture {

struct Planes420 {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> y;   // width * height
  std::vector<std::uint8_t> cb;  // (width / 2) * (height / 2)
  std::vector<std::uint8_t> cr;
};

// The Y'CbCr matrix: BT.601 for standard definition (and MPEG-1), BT.709
// for high definition.
enum class ColourMatrix { kBt601, kBt709 };

// Y'CbCr by `matrix` with studio ranges (each value correctly rounded),
// chroma low-pass filtered onto MPEG-2's 4:2:0 positions: horizontally on the
// even luma columns, vertically midway between luma rows 2j and 2j+1.
// Width and height are even.
Planes420 ToPlanes420(const RgbPicture& frame, ColourMatrix matrix = ColourMatrix::kBt601);

}  // namespace bootlume::picture

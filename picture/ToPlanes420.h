// A picture as one MPEG-2 frame's Y'CbCr 4:2:0 planes.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/ColourMatrix.h"
#include "picture/RgbPicture.h"

namespace bootlume::picture {

struct Planes420 {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> y;   // width * height
  std::vector<std::uint8_t> cb;  // (width / 2) * (height / 2)
  std::vector<std::uint8_t> cr;
};

// Where 4:2:0 chroma samples lie: MPEG-2's, on the even luma columns and
// midway between luma rows 2j and 2j+1; or MPEG-1's, midway both ways.
enum class ChromaSiting { kMpeg2, kCentred };

// Y'CbCr by `matrix` with studio ranges (each value correctly rounded),
// chroma low-pass filtered onto the positions of `siting`. Width and height
// are even.
Planes420 ToPlanes420(const RgbPicture& frame, ColourMatrix matrix = ColourMatrix::kBt601,
                      ChromaSiting siting = ChromaSiting::kMpeg2);

}  // namespace bootlume::picture

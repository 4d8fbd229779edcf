// Pictures the project draws itself for its demo firmware: a test card and a
// second picture to put in its place, written as 24-bit BMP files.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/RgbPicture.h"

namespace bootlume::samples {

// Colour bars, a grey ramp, a fine checkerboard, a circle and the word
// BOOTLUME: details a viewer checks a boot picture by.
RgbPicture DrawTestCard(int width, int height);

// A dusk sky with a sun and a skyline, the demo's replacement picture.
RgbPicture DrawSkyline(int width, int height);

// The picture as an uncompressed bottom-up 24-bit BMP file.
std::vector<std::uint8_t> EncodeBmp(const RgbPicture& picture);

}  // namespace bootlume::samples

// Small JPEG fixtures made with libjpeg's encoder, the pictures they are made
// of, and libjpeg's own decoding as a reference.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "picture/RgbPicture.h"
#include "platform/ByteBuffer.h"

namespace bootlume::test {

// Whether the build reads and writes pictures with stb_image and
// stb_image_write (BOOTLUME_PICTURE_LIBRARIES=stb) instead of libjpeg,
// libpng and giflib.
inline constexpr bool kStbPictures = BOOTLUME_STB_PICTURES;

// Encodes an RGB picture (components 3) or its first channel (components 1,
// greyscale) as a baseline or progressive JPEG; `commentBytes` adds a COM
// marker of that size right after the header; `restartInterval` puts an RSTn
// marker after every so many MCUs.
ByteBuffer EncodeJpeg(const RgbPicture& picture, int components, int quality = 90, bool progressive = false,
                      int commentBytes = 0, int restartInterval = 0);

// Decodes with libjpeg's own memory source in one piece: the reference
// that chunked decoding must match.
RgbPicture DecodeJpegReference(ByteView jpeg);

// A picture filled with `pixel(x, y)` colours.
template <typename PixelFunction>
RgbPicture MakePicture(int width, int height, PixelFunction pixel) {
  RgbPicture picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.reserve(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto [r, g, b] = pixel(x, y);
      picture.pixels.push_back(static_cast<std::uint8_t>(r));
      picture.pixels.push_back(static_cast<std::uint8_t>(g));
      picture.pixels.push_back(static_cast<std::uint8_t>(b));
    }
  }
  return picture;
}

// Smooth colour ramps with a few hard edges: varied enough that a wrong
// decode shows, compressible enough to stay small.
RgbPicture Ramps(int width, int height);

// Deterministic noise: JPEG cannot squeeze it, so the file spans many chunks.
RgbPicture Noise(int width, int height);

// PSNR over all RGB samples in dB; +infinity when equal, 0 when the sizes differ.
double Psnr(const RgbPicture& a, const RgbPicture& b);

// Whether `ours`, a decoding by the JPEG codec, is what libjpeg decodes from
// the same file (`reference`, by libjpeg itself or ImageMagick): the same
// pixels with the libjpeg backend; with stb, whose inverse DCT, upsampling
// and colour conversion round differently here and there, the same size
// within 45 dB.
testing::AssertionResult DecodesAsLibjpegDoes(const RgbPicture& ours, const RgbPicture& reference);

// Mean absolute difference of two equally sized pictures over rows [top, bottom).
double MeanDifference(const RgbPicture& a, const RgbPicture& b, int top, int bottom);

}  // namespace bootlume::test

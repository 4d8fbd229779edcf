// Test pictures made and decoded by ImageMagick, the independent oracle, and
// by libjpeg/libpng where ImageMagick cannot write a variant; picture
// comparison by PSNR.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "picture/RgbPicture.h"
#include "platform/ByteBuffer.h"
#include "tests/support/JpegFixtures.h"

namespace bootlume::picture::test {

// Runs ImageMagick's `convert` with these arguments; true when it succeeded.
bool Convert(const std::vector<std::string>& arguments);

// A binary PPM file (P6, maxval 255) as a picture; nullopt when it is none.
std::optional<RgbPicture> ReadPpm(const std::string& path);

// ImageMagick's decoding of the file's first frame as 8-bit RGB, after the
// given operators (e.g. "-auto-orient"), transparency over black.
std::optional<RgbPicture> DecodeWithImageMagick(const std::string& path,
                                                const std::vector<std::string>& operators = {});

using bootlume::test::Psnr;

RgbPicture MakeImage(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b);
const std::uint8_t* PixelAt(const RgbPicture& image, int x, int y);

// What a JPEG file holds, read from its markers up to the first scan.
struct JpegLayout {
  int frameMarker = 0;  // 0xC0 baseline, 0xC2 progressive, ...
  int components = 0;
  int adobeTransform = -1;    // -1: no Adobe APP14 marker
  std::vector<int> sampling;  // each component's sampling factors as 0xHV
  bool hasExif = false;
};
std::optional<JpegLayout> ReadJpegLayout(ByteView file);

// The file with an APP1 EXIF block holding only the orientation tag, in
// little- or big-endian TIFF order, placed right after SOI.
ByteBuffer WithExifOrientation(ByteView jpeg, int orientation, bool littleEndian);

// Writes CMYK as libjpeg does when asked: `adobeMarker` stores it inverted
// with Adobe's marker (transform 0), otherwise plain without the marker.
// The ink comes from the RGB picture (C = 255 - R, ..., K = 0 .. 255 ramp).
bool WriteCmykJpeg(const std::string& path, const RgbPicture& picture, bool adobeMarker);

// Writes an indexed PNG with libpng; libpng picks the smallest bit depth
// for the palette size, and entries with alpha < 255 go into tRNS.
bool WritePalettePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& indices,
                     const std::vector<std::uint8_t>& rgbaPalette);
// An RGBA palette of `entries` (2..256) colours: entry 0 fully transparent,
// entry 1 half transparent, the rest opaque.
std::vector<std::uint8_t> TestPalette(int entries);

// Files that lie about themselves, made from true ones: numbers written into
// a header, a JPEG frame or a PNG header claiming another size (its CRC made
// right), a PNG chunk's CRC made right after its data was changed.
void PutBigEndian(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, int length);
void PutLittleEndian(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, int length);
std::vector<std::uint8_t> JpegClaiming(std::vector<std::uint8_t> jpeg, std::uint32_t width, std::uint32_t height);
std::vector<std::uint8_t> PngClaiming(std::vector<std::uint8_t> png, std::uint32_t width, std::uint32_t height);
void FixPngChunkCrc(std::vector<std::uint8_t>& png, std::size_t chunk);

}  // namespace bootlume::picture::test

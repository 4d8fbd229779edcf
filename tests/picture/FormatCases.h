// The formats and variants a user may pick, each made by ImageMagick from its
// built-in photo: the cases ReadPicture is held to, by ImageMagick's own
// decoding and by the other set of picture libraries.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ByteBuffer.h"
#include "tests/support/TestSupport.h"

namespace bootlume::picture::test {

// The test picture: ImageMagick's built-in photo at odd sides (row padding,
// partial JPEG blocks), optionally with an alpha ramp from left to right.
extern const std::vector<std::string> kPhoto;
extern const std::vector<std::string> kAlphaRamp;

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts);
std::uint32_t LittleEndian(ByteView bytes, std::size_t at, int length);

// Whether a file is the variant a case is about, from its header.
using Check = std::function<bool(ByteView)>;
Check PngIs(int bitDepth, int colourType, bool interlaced = false, bool transparencyChunk = false);
Check BmpIs(int bitsPerPixel, int compression, int headerSize);
Check JpegIs(int frameMarker, int components, int adobeTransform = -1);
Check GifIs(bool interlaced, bool transparent);

struct FormatCase {
  std::string name;
  std::vector<std::string> convert;  // ImageMagick arguments; the output file is appended
  std::string output;                // e.g. "PNG8:picture.png"
  Check isVariant;
  double minimumPsnr;  // against ImageMagick's decoding
};

std::ostream& operator<<(std::ostream& out, const FormatCase& c);

// Lossless formats must match ImageMagick up to a rounding step here and
// there (16-bit scaling, alpha blending at 16 bits there); JPEG decoders may
// differ in their inverse DCT and upsampling.
inline constexpr double kLossless = 50.0;
inline constexpr double kJpeg = 40.0;

std::vector<FormatCase> FormatCases();

// Has ImageMagick write the picture `arguments` make into `folder` as
// `output`, a file name with or without a format prefix ("PNG8:p.png"); the
// file's path, empty when ImageMagick failed.
std::string MakeWithImageMagick(const bootlume::test::TempDirectory& folder, std::vector<std::string> arguments,
                                const std::string& output);

}  // namespace bootlume::picture::test

/*
 * Runs two outside decoders on a stream file and reads the first picture back into planes laid out
 * by PictureOfSize. FfmpegPlanes has ffmpeg write raw planar samples in the pixel format that
 * matches the chroma format, then reads Y, Cb and Cr in that order. Mpeg2decPlanes adds a sequence
 * end code, runs mpeg2dec in its own work folder and cuts the three planes out of the single PGM
 * it writes. Both return empty when the program is absent, exits nonzero, or leaves output that is
 * short or has the wrong shape.
 */
#include "tests/decoder/Oracles.h"

#include <filesystem>
#include <fstream>

#include "platform/ByteBuffer.h"
#include "tests/support/TestSupport.h"

namespace bootlume::decoder::test {
namespace {

// Single quotes let the shell take a path with spaces as one word.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

// Chroma format 3 gives 4:4:4 and 2 gives 4:2:2; any other value, 1 included, gives 4:2:0.
const char* PixelFormat(int chromaFormat) {
  return chromaFormat == 3 ? "yuv444p" : chromaFormat == 2 ? "yuv422p" : "yuv420p";
}

}  // namespace

YCbCrPicture PictureOfSize(int width, int height, int chromaFormat) {
  YCbCrPicture picture;
  picture.chromaFormat = chromaFormat;
  const int shiftX = chromaFormat == kChroma444 ? 0 : 1;
  const int shiftY = chromaFormat == kChroma420 ? 1 : 0;
  // Chroma sizes round up, so a 721x575 picture in 4:2:0 has 361x288 chroma planes.
  const int chromaWidth = (width + shiftX) >> shiftX;
  const int chromaHeight = (height + shiftY) >> shiftY;
  picture.y = Plane(width, height, width, height);
  picture.cb = Plane(chromaWidth, chromaHeight, chromaWidth, chromaHeight);
  picture.cr = Plane(chromaWidth, chromaHeight, chromaWidth, chromaHeight);
  return picture;
}

std::optional<YCbCrPicture> FfmpegPlanes(const std::string& stream, const std::string& folder, int width, int height,
                                         int chromaFormat) {
  if (!bootlume::test::HaveProgram("ffmpeg")) return std::nullopt;
  const std::string output = folder + "/ffmpeg-planes.yuv";
  // -f mpegvideo reads the file as a raw elementary stream, and -frames:v 1 stops after the first
  // picture.
  if (bootlume::test::RunShell("ffmpeg -nostdin -v error -y -f mpegvideo -i " + Quote(stream) +
                               " -frames:v 1 -f rawvideo -pix_fmt " + PixelFormat(chromaFormat) + " " + Quote(output) +
                               " </dev/null") != 0) {
    return std::nullopt;
  }
  YCbCrPicture picture = PictureOfSize(width, height, chromaFormat);
  std::ifstream file(output, std::ios::binary);
  // The raw file packs whole planes one after another with no row padding, so each plane is read
  // straight into its first row; a short file gives empty.
  for (Plane* plane : {&picture.y, &picture.cb, &picture.cr}) {
    const auto size = static_cast<std::streamsize>(plane->width) * plane->height;
    if (!file.read(reinterpret_cast<char*>(plane->Row(0)), size)) return std::nullopt;
  }
  return picture;
}

std::optional<YCbCrPicture> Mpeg2decPlanes(const std::string& stream, const std::string& folder, int width, int height,
                                           int chromaFormat) {
  if (!bootlume::test::HaveProgram("mpeg2dec")) return std::nullopt;
  const std::string work = folder + "/mpeg2dec";
  std::filesystem::create_directories(work);
  ByteBuffer ended = bootlume::test::ReadFileBytes(stream);
  ended.Append(ByteBuffer{0x00, 0x00, 0x01, 0xB7});
  bootlume::test::WriteFileBytes(work + "/stream.mpg", ended);
  // A PGM left from an earlier run is removed so that it cannot be read in place of this one.
  std::filesystem::remove(work + "/0.pgm");
  // Its plain C code (-c): the SIMD inverse DCT wraps round on the extreme
  // coefficients a damaged stream may carry, where the C one saturates.
  if (bootlume::test::RunShell("cd " + Quote(work) + " && mpeg2dec -c -o pgm stream.mpg >/dev/null 2>&1") != 0) {
    return std::nullopt;
  }
  // The PGM is twice the coded chroma width wide: the coded luma plane at
  // its left, then the chroma rows with a row of Cb and a row of Cr side by
  // side.
  std::ifstream file(work + "/0.pgm", std::ios::binary);
  std::string magic;
  int columns = 0;
  int rows = 0;
  int maximum = 0;
  if (!(file >> magic >> columns >> rows >> maximum) || magic != "P5" || columns < width) return std::nullopt;
  // Skips the single whitespace byte between the maximum value and the samples.
  file.get();
  std::vector<std::uint8_t> pgm(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
  if (!file.read(reinterpret_cast<char*>(pgm.data()), static_cast<std::streamsize>(pgm.size()))) return std::nullopt;
  YCbCrPicture picture = PictureOfSize(width, height, chromaFormat);
  // The PGM holds the coded luma rows and then the chroma rows: half as many again in 4:2:0 (576
  // luma rows make 864 in all), as many again otherwise.
  const int codedHeight = chromaFormat == kChroma420 ? rows * 2 / 3 : rows / 2;
  const int chromaColumns = columns / 2;
  // 4:4:4 chroma is as wide as luma and cannot fit half the PGM width (720 > 360), so it ends
  // here.
  if (codedHeight < height || picture.cb.width > chromaColumns) return std::nullopt;
  Plane* planes[3] = {&picture.y, &picture.cb, &picture.cr};
  for (std::size_t p = 0; p < 3; ++p) {
    for (int y = 0; y < planes[p]->height; ++y) {
      const std::size_t row = p == 0 ? static_cast<std::size_t>(y) : static_cast<std::size_t>(codedHeight + y);
      // Cr sits in the right half of each chroma row, and Cb and luma start at column 0.
      const std::size_t column = p == 2 ? static_cast<std::size_t>(chromaColumns) : 0;
      const std::uint8_t* from = pgm.data() + row * static_cast<std::size_t>(columns) + column;
      // Only the visible width is copied, which drops the coded padding at the right.
      std::copy(from, from + planes[p]->width, planes[p]->Row(y));
    }
  }
  return picture;
}

}  // namespace bootlume::decoder::test

#include "tools/decoder/PictureScaler.h"

#include <algorithm>
#include <cmath>

#include "picture/ColourMatrix.h"
#include "picture/Resampler.h"

namespace bootlume::decoder {
namespace {

using picture::kResampleIntermediateBits;

// One plane's way to the output size: its two kernels. `subsampling` is how
// many luma samples one of its samples spans in each direction, `siting`
// where its first sample lies in luma samples.
struct PlaneResampling {
  picture::ResampleKernel vertical;
  picture::ResampleKernel horizontal;
};

PlaneResampling ResamplingOf(const Plane& plane, const Plane& luma, int subsamplingX, int subsamplingY, double sitingX,
                             double sitingY, int width, int height) {
  // Output i sits at luma coordinate (i + 0.5) * lumaSize / size - 0.5,
  // which is (that - siting) / subsampling in the plane's samples.
  const auto kernel = [](int source, int lumaSize, int target, int subsampling, double siting) {
    const double scale = static_cast<double>(lumaSize) / target / subsampling;
    const double shift = (0.5 + siting) / subsampling - 0.5;
    return picture::MakeResampleKernel(source, target, scale, shift);
  };
  return {kernel(plane.height, luma.height, height, subsamplingY, sitingY),
          kernel(plane.width, luma.width, width, subsamplingX, sitingX)};
}

// Output rows `first` .. `first + count - 1` of `plane`, 16-bit with the
// resampler's fractional bits; `columns` holds their vertical pass.
void ResampleBand(const Plane& plane, const PlaneResampling& resampling, int first, int count,
                  std::vector<std::int16_t>& columns, std::int16_t* out) {
  picture::ResampleColumns(plane.Row(0), plane.stride, static_cast<std::size_t>(plane.width), resampling.vertical,
                           first, count, columns.data());
  picture::ResamplePlaneRows(columns.data(), count, plane.width, resampling.horizontal, out);
}

// Output rows are made this many at a time: the planes' share of them stays
// in the cache, and nothing is ever held at the output size but the result.
constexpr int kBandRows = 16;

}  // namespace

std::optional<RgbPicture> ScaleToRgb(const YCbCrPicture& picture, int width, int height, BufferMemory& memory) {
  if (width < 1 || height < 1 || picture.y.width < 1 || picture.y.height < 1) return std::nullopt;
  const int subsamplingX = picture.chromaFormat == kChroma444 ? 1 : 2;
  const int subsamplingY = picture.chromaFormat == kChroma420 ? 2 : 1;
  const PlaneResampling luma = ResamplingOf(picture.y, picture.y, 1, 1, 0, 0, width, height);
  // Cb and Cr share their sample positions.
  const PlaneResampling chroma =
      ResamplingOf(picture.cb, picture.y, subsamplingX, subsamplingY, picture.chromaX, picture.chromaY, width, height);

  // Studio range (Y' 16..235, Cb and Cr 16..240 around 128) to full range.
  const picture::LumaWeights weights = picture::LumaWeightsOf(picture.matrixCoefficients);
  const double red = weights.Red(), blue = weights.Blue();
  const double green = 1.0 - red - blue;
  const float unit = 1.0f / (1 << kResampleIntermediateBits);
  const float lumaGain = static_cast<float>(255.0 / 219.0) * unit;
  const float chromaGain = static_cast<float>(255.0 / 224.0) * unit;
  const float redFromCr = static_cast<float>(2.0 * (1.0 - red)) * chromaGain;
  const float blueFromCb = static_cast<float>(2.0 * (1.0 - blue)) * chromaGain;
  const float greenFromCb = static_cast<float>(-2.0 * blue * (1.0 - blue) / green) * chromaGain;
  const float greenFromCr = static_cast<float>(-2.0 * red * (1.0 - red) / green) * chromaGain;
  const float black = 16 << kResampleIntermediateBits;
  const float zero = 128 << kResampleIntermediateBits;
  const auto toByte = [](float value) { return static_cast<std::uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f)); };

  RgbPicture rgb = RgbPicture::Black(width, height, memory);
  const std::size_t band = static_cast<std::size_t>(width) * kBandRows;
  std::vector<std::int16_t> columns(static_cast<std::size_t>(std::max(picture.y.width, picture.cb.width)) * kBandRows);
  std::vector<std::int16_t> y(band), cb(band), cr(band);
  for (int first = 0; first < height; first += kBandRows) {
    const int count = std::min(kBandRows, height - first);
    ResampleBand(picture.y, luma, first, count, columns, y.data());
    ResampleBand(picture.cb, chroma, first, count, columns, cb.data());
    ResampleBand(picture.cr, chroma, first, count, columns, cr.data());
    for (int row = 0; row < count; ++row) {
      std::uint8_t* out = rgb.Pixel(0, first + row);
      const std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
      for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
        const float l = (y[at + x] - black) * lumaGain;
        const float b = cb[at + x] - zero;
        const float r = cr[at + x] - zero;
        out[3 * x] = toByte(l + redFromCr * r);
        out[3 * x + 1] = toByte(l + greenFromCb * b + greenFromCr * r);
        out[3 * x + 2] = toByte(l + blueFromCb * b);
      }
    }
  }
  return rgb;
}

}  // namespace bootlume::decoder

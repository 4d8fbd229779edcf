// Stretching an R'G'B' picture: the resampler's vertical pass from the 8-bit
// source into 16-bit rows of the target height, then its horizontal pass
// into 8-bit pixels.
#include "tools/picture/ResizeRgb.h"

#include <cstdint>
#include <vector>

#include "tools/picture/Resampler.h"

namespace bootlume::picture {

RgbPicture ResizeRgb(const RgbPicture& source, int width, int height) {
  if (source.width == width && source.height == height) return source;
  RgbPicture target;
  if (width <= 0 || height <= 0 || source.width <= 0 || source.height <= 0) return target;
  target.width = width;
  target.height = height;
  target.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  const std::size_t rowLength = source.RowBytes();
  std::vector<std::int16_t> rows(rowLength * static_cast<std::size_t>(height));
  ResampleColumns(source.pixels.data(), static_cast<std::ptrdiff_t>(rowLength), rowLength,
                  MakeResampleKernel(source.height, height), 0, height, rows.data());
  ResampleRgbRows(rows.data(), height, source.width, MakeResampleKernel(source.width, width), target.pixels.data());
  return target;
}

}  // namespace bootlume::picture

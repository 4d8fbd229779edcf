// Resizing an R'G'B' picture: the resampler's vertical pass from the 8-bit
// source into 16-bit rows of the target height, then its horizontal pass
// into 8-bit pixels.
#include "picture/ResizeRgb.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace bootlume::picture {
namespace {

// The source's region from (left, top), spanX x spanY source pixels (both
// may be fractional), resampled to width x height. Filter taps beyond the
// region read the source around it, as far as it goes.
RgbPicture ResampleRegion(const RgbPicture& source, double left, double top, double spanX, double spanY, int width,
                          int height, ResampleFilter filter = ResampleFilter::kSharp) {
  RgbPicture target;
  if (width <= 0 || height <= 0 || source.width <= 0 || source.height <= 0) return target;
  target.width = width;
  target.height = height;
  target.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  const std::size_t rowLength = source.RowBytes();
  std::vector<std::int16_t> rows(rowLength * static_cast<std::size_t>(height));
  ResampleColumns(source.pixels.data(), static_cast<std::ptrdiff_t>(rowLength), rowLength,
                  MakeResampleKernel(source.height, height, spanY / height, -top, filter), 0, height, rows.data());
  ResampleRgbRows(rows.data(), height, source.width,
                  MakeResampleKernel(source.width, width, spanX / width, -left, filter), target.pixels.data());
  return target;
}

}  // namespace

RgbPicture ResizeRgb(const RgbPicture& source, int width, int height, ResampleFilter filter) {
  if (source.width == width && source.height == height) return source;
  return ResampleRegion(source, 0, 0, source.width, source.height, width, height, filter);
}

RgbPicture FitRgb(const RgbPicture& source, int width, int height, Fit fit, double pixelAspect) {
  if (fit == Fit::kStretch || source.empty() || width <= 0 || height <= 0 || !(pixelAspect > 0) ||
      !std::isfinite(pixelAspect)) {
    return ResizeRgb(source, width, height);
  }
  const double frameShape = pixelAspect * width / height;  // as shown
  const double shape = static_cast<double>(source.width) / source.height;
  const bool wider = shape > frameShape;
  if (fit == Fit::kCrop) {
    // The centred part of the source that has the frame's shape.
    const double spanX = wider ? source.height * frameShape : source.width;
    const double spanY = wider ? source.height : source.width / frameShape;
    return ResampleRegion(source, (source.width - spanX) / 2, (source.height - spanY) / 2, spanX, spanY, width, height);
  }
  // The largest size at the source's shape that the frame holds.
  const int fittedWidth =
      wider ? width : std::clamp(static_cast<int>(std::lround(height * shape / pixelAspect)), 1, width);
  const int fittedHeight =
      wider ? std::clamp(static_cast<int>(std::lround(width * pixelAspect / shape)), 1, height) : height;
  if (fittedWidth == width && fittedHeight == height) return ResizeRgb(source, width, height);
  const RgbPicture fitted = ResizeRgb(source, fittedWidth, fittedHeight);
  RgbPicture frame = RgbPicture::Black(width, height);
  const int left = (width - fittedWidth) / 2, top = (height - fittedHeight) / 2;
  for (int y = 0; y < fittedHeight; ++y) {
    std::copy_n(fitted.Pixel(0, y), fitted.RowBytes(), frame.Pixel(left, top + y));
  }
  return frame;
}

}  // namespace bootlume::picture

// Bringing a picture to the frame's size: stretched, or at its own shape
// between black bars or cut to fill the frame.
#pragma once

#include "picture/Resampler.h"
#include "picture/RgbPicture.h"

namespace bootlume::picture {

// Stretches to width x height without keeping the aspect ratio, by the
// resampler with `filter` (by default its sharp one, Lanczos3 scaled to the
// reduction when reducing, Catmull-Rom when enlarging); the same size gives
// the same pixels, an empty source or a size below 1x1 an empty picture.
RgbPicture ResizeRgb(const RgbPicture& source, int width, int height, ResampleFilter filter = ResampleFilter::kSharp);

// How a picture meets a frame of another shape.
enum class Fit {
  kStretch,  // fills the frame, its shape lost (ResizeRgb)
  kPad,      // whole and at its shape, centred, black bars beside or above and below it
  kCrop,     // fills the frame at its shape, centred, what sticks out cut off
};

// The picture brought to width x height by `fit`. Its pixels count as
// square; a display shows each of the frame's pixels `pixelAspect` times as
// wide as high, so that the frame shows as (width * pixelAspect) : height.
// Bars and cut are shared alike between the two sides (the odd pixel goes
// right or down).
RgbPicture FitRgb(const RgbPicture& source, int width, int height, Fit fit, double pixelAspect);

}  // namespace bootlume::picture

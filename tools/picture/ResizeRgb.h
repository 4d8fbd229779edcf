// Stretching a picture to the frame's size.
#pragma once

#include "platform/RgbPicture.h"

namespace bootlume::picture {

// Stretches to width x height without keeping the aspect ratio, with a
// quality filter (Lanczos3 scaled to the reduction when reducing, Catmull-Rom
// when enlarging); the same size gives the same pixels.
RgbPicture ResizeRgb(const RgbPicture& source, int width, int height);

}  // namespace bootlume::picture

// Turns a decoded Y'CbCr picture into full-range R'G'B' at any size: each
// plane resampled to the output size from its own sample positions (the
// stream's chroma siting), then converted with the stream's colour matrix.
#pragma once

#include <optional>

#include "picture/RgbPicture.h"
#include "platform/BufferMemory.h"
#include "tools/decoder/YCbCrPicture.h"

namespace bootlume::decoder {

// Stretches to width x height without keeping the aspect ratio (the
// project's resampler, full chroma resolution). Studio-range input becomes
// full-range output; the matrix is the stream's own, BT.601 when it names
// none or one this decoder does not know. Empty for a size below 1x1. The
// pixels come from `memory`.
std::optional<RgbPicture> ScaleToRgb(const YCbCrPicture& picture, int width, int height,
                                     BufferMemory& memory = HeapMemory());

}  // namespace bootlume::decoder

// The two independent decoders the tests compare with, run as programs on a
// stream file: libavcodec (Debian's ffmpeg, the first picture as raw planes)
// and libmpeg2 (mpeg2dec, its PGM of the first picture). Both give the
// picture's planes at its own size, before any scaling.
#pragma once

#include <optional>
#include <string>

#include "tools/decoder/YCbCrPicture.h"

namespace bootlume::decoder::test {

// A picture of width x height in chroma format 1..3, its planes without padding.
YCbCrPicture PictureOfSize(int width, int height, int chromaFormat);

// libavcodec's first picture of `stream`; empty without ffmpeg or when it
// fails. `folder` holds its output.
std::optional<YCbCrPicture> FfmpegPlanes(const std::string& stream, const std::string& folder, int width, int height,
                                         int chromaFormat);

// libmpeg2's first picture (an end code is added, which it needs to finish
// a lone picture), decoded by its C code; empty without mpeg2dec or when it
// fails or its PGM cannot hold the chroma format.
std::optional<YCbCrPicture> Mpeg2decPlanes(const std::string& stream, const std::string& folder, int width, int height,
                                           int chromaFormat);

}  // namespace bootlume::decoder::test

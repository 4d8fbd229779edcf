// What an MPEG-1 or MPEG-2 video still is, read from its sequence header and
// the sequence extensions after it.
#pragma once

#include <optional>
#include <string>

#include "mpeg/SequenceHeaders.h"
#include "platform/ByteBuffer.h"

namespace bootlume {

struct StreamInfo {
  bool valid = false;  // a whole sequence header was found at the start
  std::string format;  // "MPEG-1" or "MPEG-2"
  int width = 0;
  int height = 0;
  double frameRate = 0;      // pictures per second; 0 for a forbidden or reserved code
  std::string aspectRatio;   // "4:3", "16:9", "1:1", "2.21:1"; MPEG-1: the pixel aspect, e.g. "pixel 0.9157";
                             // empty for a forbidden or reserved code
  std::string profileLevel;  // e.g. "Main@Main"; empty for MPEG-1
  std::string chroma;        // "4:2:0", "4:2:2" or "4:4:4"
  // The codes behind the facts above, for making a picture in the same format.
  int frameRateCode = 0;                         // the header's frame_rate_code, 0..15
  bool frameRateExtended = false;                // MPEG-2's frame_rate_extension_n or _d is not 0
  int aspectRatioCode = 0;                       // aspect_ratio_information, 0..15; MPEG-1: the pel aspect ratio code
  bool progressive = true;                       // MPEG-2's progressive_sequence; MPEG-1 is always progressive
  std::optional<mpeg::QuantMatrix> intraMatrix;  // a loaded intra quantiser matrix, raster order
  // MPEG-2's sequence display extension, when the stream has one.
  std::optional<mpeg::SequenceDisplayExtension> display;
};

// Reads the sequence header at the start of `stream` and the sequence
// extension and sequence display extension after it, if any.
StreamInfo ReadStreamInfo(ByteView stream);

// The aspect ratio of aspect_ratio_information `code` as StreamInfo gives it
// ("16:9"; MPEG-1: "pixel 1.0000"); empty for forbidden and reserved codes.
std::string AspectRatioText(bool mpeg1, int code);

// Pictures per second with at most three decimals: "25", "29.97".
std::string FrameRateText(double rate);

// The shape (width / height) the header says the picture is shown at: the
// display aspect of MPEG-2's aspect code, or the size with MPEG-1's pel
// aspect. 0 for a forbidden or reserved code.
double DisplayAspect(const StreamInfo& info);

// Whether the aspect code contradicts the size: an HD picture (more than 576
// lines) of a 16:9 size has square pels, so it is shown at 16:9; receiver
// distributions ship 1280x720 stills flagged 4:3, which receivers squeeze.
bool AspectContradictsSize(const StreamInfo& info);

}  // namespace bootlume

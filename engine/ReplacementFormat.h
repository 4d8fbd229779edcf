// The format a replacement picture is made in: the window's PAL, NTSC, or
// that of the picture it replaces, and how the encoder tool is told so.
#pragma once

#include <string>
#include <vector>

#include "engine/StreamInfo.h"

namespace bootlume {

enum class FormatChoice { kPal, kNtsc, kLikeOriginal };

struct ReplacementFormat {
  bool ntsc = false;                        // "-n" instead of "-p"
  std::vector<std::string> encoderOptions;  // format options behind the window's command line
  std::string description;                  // e.g. "MPEG-2 1920x1080, 25 frames/s, 16:9, interlaced"
  std::string problem;                      // why the format cannot be made; empty when it can
};

// The still the encoder makes of an original's facts: its standard, size,
// frame rate, aspect code, progressive or interlaced, loaded intra matrix
// and colour description. Those the original leaves open (no display
// extension, forbidden codes) the encoder's own defaults fill. A format the
// encoder cannot make (not 4:2:0, beyond 16x16..1920x1088, an extended frame
// rate, a damaged header) has a problem.
ReplacementFormat LikeOriginal(const StreamInfo& original);

// The format for `choice`; `original` is read only for kLikeOriginal.
ReplacementFormat ChooseReplacementFormat(FormatChoice choice, const StreamInfo& original);

}  // namespace bootlume

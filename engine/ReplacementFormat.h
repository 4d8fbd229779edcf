// The format a replacement picture is made in: the window's PAL, NTSC, or
// that of the picture it replaces; or that of a new still. And how the
// encoder tool is told so.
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

// What a new still is asked to be.
struct NewStillRequest {
  int width = 1280;
  int height = 720;
  bool mpeg1 = false;
  bool interlaced = false;
  int frameRateCode = 0;  // 0: 25 frames/s, or the window's NTSC rate (30) at 480 and 240 lines
};

// The new still of `request`: MPEG-2 Main profile (or MPEG-1), 16:9 above
// 576 lines and 4:3 up to them (MPEG-1: CCIR 601's pel aspect at 576, 288,
// 480 and 240 lines, square pels elsewhere), NTSC's colour at 480 and 240
// lines. It has a problem when the encoder cannot make it: a size beyond
// 16x16..1920x1088, an interlaced MPEG-1 still, or an MPEG-2 one beyond the
// High level's samples per second.
ReplacementFormat NewStillFormat(const NewStillRequest& request);

// The format for `choice`; `original` is read only for kLikeOriginal.
ReplacementFormat ChooseReplacementFormat(FormatChoice choice, const StreamInfo& original);

}  // namespace bootlume

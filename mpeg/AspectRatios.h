// The shape of the picture that aspect_ratio_information gives: MPEG-2's
// display aspect ratio, or MPEG-1's pel aspect ratio.
#pragma once

namespace bootlume::mpeg {

// MPEG-1's pel aspect ratio of code 1..14: a pel's height over its width;
// 0 for the forbidden code 0 and the reserved code 15.
double PelAspectRatioOf(int code);

// The width over the height of the picture as a display shows a
// `width` x `height` frame: MPEG-2's 4:3, 16:9 and 2.21:1, or the frame's own
// shape for square samples (code 1); MPEG-1's frame with its pels' shape.
// 0 for forbidden and reserved codes.
double DisplayAspectRatioOf(bool mpeg1, int code, int width, int height);

}  // namespace bootlume::mpeg

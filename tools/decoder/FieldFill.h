// Completing a frame of which only one field was coded.
#pragma once

#include "tools/decoder/YCbCrPicture.h"

namespace bootlume::decoder {

// Fills the rows of the field that is missing (the other one than
// `presentField`, mpeg::kTopField or mpeg::kBottomField) in every plane by
// interpolating between the rows of the present field around them.
void InterpolateMissingField(YCbCrPicture& frame, int presentField);

}  // namespace bootlume::decoder

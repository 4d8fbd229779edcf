#include "tools/decoder/FieldFill.h"

#include "mpeg/PictureHeaders.h"

namespace bootlume::decoder {

void InterpolateMissingField(YCbCrPicture& frame, int presentField) {
  // In an interlaced frame the top field holds the even rows of every plane.
  const int missingParity = presentField == mpeg::kTopField ? 1 : 0;
  for (Plane* plane : {&frame.y, &frame.cb, &frame.cr}) {
    const int height = plane->rows;
    if (height < 2) continue;
    for (int y = missingParity; y < height; y += 2) {
      const std::uint8_t* above = plane->Row(y > 0 ? y - 1 : y + 1);
      const std::uint8_t* below = y + 1 < height ? plane->Row(y + 1) : above;
      std::uint8_t* row = plane->Row(y);
      for (int x = 0; x < plane->stride; ++x) row[x] = static_cast<std::uint8_t>((above[x] + below[x] + 1) >> 1);
    }
  }
}

}  // namespace bootlume::decoder

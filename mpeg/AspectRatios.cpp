/*
 * Maps aspect_ratio_information codes to numbers: a table of MPEG-1 pel ratios, and fixed display
 * ratios for MPEG-2, with 0 wherever the code gives none.
 */
#include "mpeg/AspectRatios.h"

#include <array>
#include <cstddef>

namespace bootlume::mpeg {

double PelAspectRatioOf(int code) {
  static constexpr std::array<double, 15> kPelAspects{0,      1.0,    0.6735, 0.7031, 0.7615, 0.8055, 0.8437, 0.8935,
                                                      0.9157, 0.9815, 1.0255, 1.0695, 1.0950, 1.1575, 1.2015};
  return code >= 1 && code <= 14 ? kPelAspects[static_cast<std::size_t>(code)] : 0;
}

double DisplayAspectRatioOf(bool mpeg1, int code, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  const double frame = static_cast<double>(width) / height;
  if (mpeg1) {
    const double pel = PelAspectRatioOf(code);
    // The frame's shape divided by the pel ratio: 352x288 with code 8 gives 1.2222 / 0.9157, about
    // 1.335.
    return pel > 0 ? frame / pel : 0;
  }
  switch (code) {
    case 1:
      return frame;
    case 2:
      return 4.0 / 3;
    case 3:
      return 16.0 / 9;
    case 4:
      return 2.21;
    default:
      return 0;
  }
}

}  // namespace bootlume::mpeg

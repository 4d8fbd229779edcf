/*
 * Matches a coded frame's size and frame rate against the Main profile levels, trying them in
 * table order and settling on the last one when none holds.
 */
#include "mpeg/Levels.h"

namespace bootlume::mpeg {

double FrameRateOf(int frameRateCode) {
  static constexpr std::array<double, 9> kRates{0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
  return frameRateCode >= 1 && frameRateCode <= 8 ? kRates[static_cast<std::size_t>(frameRateCode)] : 0;
}

bool LevelHolds(const MainProfileLevel& level, int codedWidth, int codedHeight, int frameRateCode) {
  // Computed in double because rates such as 30000/1001 are fractional. For example, 720x576 at
  // code 3 gives 720*576*25 = 10368000, exactly Main's limit, so the frame passes.
  const double lumaRate = static_cast<double>(codedWidth) * codedHeight * FrameRateOf(frameRateCode);
  return codedWidth <= level.maxWidth && codedHeight <= level.maxHeight && frameRateCode >= 1 &&
         frameRateCode <= level.maxFrameRateCode && lumaRate <= static_cast<double>(level.maxLumaRate);
}

const MainProfileLevel& LevelFor(int codedWidth, int codedHeight, int frameRateCode) {
  for (const MainProfileLevel& level : kMainProfileLevels) {
    if (LevelHolds(level, codedWidth, codedHeight, frameRateCode)) return level;
  }
  return kMainProfileLevels.back();
}

}  // namespace bootlume::mpeg

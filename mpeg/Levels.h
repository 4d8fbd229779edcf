// The levels of MPEG-2's Main profile that a still may need, with their
// limits (ISO/IEC 13818-2, 8.2), and the frame rates of frame_rate_code.
#pragma once

#include <array>
#include <cstdint>

namespace bootlume::mpeg {

struct MainProfileLevel {
  const char* name;          // "Main", "High-1440", "High"
  int profileAndLevel;       // profile_and_level_indication
  int maxWidth;              // samples per line
  int maxHeight;             // lines per frame
  int maxFrameRateCode;      // 5: 30 Hz, 8: 60 Hz
  std::int64_t maxLumaRate;  // luminance samples per second, of the coded frame
  int maxBitRateValue;       // bit_rate in units of 400 bit/s
  int vbvBufferSizeValue;    // vbv_buffer_size in units of 16384 bits
};

inline constexpr std::array<MainProfileLevel, 3> kMainProfileLevels{{
    {"Main", 0x48, 720, 576, 5, 10368000, 37500, 112},
    {"High-1440", 0x46, 1440, 1152, 8, 47001600, 150000, 448},
    {"High", 0x44, 1920, 1152, 8, 62668800, 200000, 597},
}};

// Pictures per second of frame_rate_code 1..8; 0 for the forbidden and
// reserved codes.
double FrameRateOf(int frameRateCode);

// Whether a frame coded as `codedWidth` x `codedHeight` at `frameRateCode`
// keeps within `level`'s limits.
bool LevelHolds(const MainProfileLevel& level, int codedWidth, int codedHeight, int frameRateCode);

// The lowest level whose limits hold; High when none does (a picture beyond
// its sample rate, such as 1920x1088 at 50 Hz).
const MainProfileLevel& LevelFor(int codedWidth, int codedHeight, int frameRateCode);

}  // namespace bootlume::mpeg

// The inverse quantisation of intra blocks, as every decoder performs it.
#pragma once

#include <cstdint>

namespace bootlume::mpeg {

inline constexpr std::int32_t kMinCoefficient = -2048;
inline constexpr std::int32_t kMaxCoefficient = 2047;

inline std::int32_t Saturate(std::int32_t value) {
  return value > kMaxCoefficient ? kMaxCoefficient : (value < kMinCoefficient ? kMinCoefficient : value);
}

// The DC coefficient is the DC level times this, for intra_dc_precision 0..3
// (MPEG-1: 0).
inline int DcMultiplier(int precision) { return 8 >> precision; }

// An AC level of weight `weight` (the matrix entry) at `quantiserScale`
// (MPEG-1: twice quantizer_scale), truncated towards zero and saturated.
inline std::int32_t DequantiseIntraAc(int level, int weight, int quantiserScale) {
  const std::int32_t magnitude = (2 * (level < 0 ? -level : level) * weight * quantiserScale) / 32;
  return Saturate(level < 0 ? -magnitude : magnitude);
}

// MPEG-1 makes every reconstructed AC value odd, towards zero, instead of
// the mismatch control of MPEG-2.
inline std::int32_t DequantiseIntraAcMpeg1(int level, int weight, int quantiserScale) {
  std::int32_t magnitude = (2 * (level < 0 ? -level : level) * weight * quantiserScale) / 32;
  if (magnitude != 0 && (magnitude & 1) == 0) --magnitude;
  return Saturate(level < 0 ? -magnitude : magnitude);
}

// MPEG-2's mismatch control: when the sum of a block's coefficients is even,
// the last one's lowest bit is toggled.
inline void ControlMismatch(std::int32_t sum, std::int32_t& last) {
  if ((sum & 1) == 0) last ^= 1;
}

}  // namespace bootlume::mpeg

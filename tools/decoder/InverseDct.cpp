#include "tools/decoder/InverseDct.h"

#include <algorithm>
#include <cmath>

#include "platform/VectorClones.h"

namespace bootlume::decoder {
namespace {

// c(k) / 2 * cos(k pi / 16) scaled by 2^13: A for k = 4, B and C for the
// other even frequencies, D..G for the odd ones.
constexpr int kConstantBits = 13;
constexpr std::int32_t kA = 2896;  // cos(4 pi / 16) / 2
constexpr std::int32_t kB = 3784;  // cos(2 pi / 16) / 2
constexpr std::int32_t kC = 1567;  // cos(6 pi / 16) / 2
constexpr std::int32_t kD = 4017;  // cos(1 pi / 16) / 2
constexpr std::int32_t kE = 3406;  // cos(3 pi / 16) / 2
constexpr std::int32_t kF = 2276;  // cos(5 pi / 16) / 2
constexpr std::int32_t kG = 799;   // cos(7 pi / 16) / 2

constexpr int kGuardBits = 4;
constexpr int kRowShift = kConstantBits - kGuardBits;
constexpr int kColumnShift = kConstantBits + kGuardBits;

// One 8-point transform of x[0], x[step], ... into y[0], y[step], ...,
// rounded and shifted right by `shift`. Worst case (every input 2048 in
// magnitude) the sums stay within 31 bits in both passes.
template <typename In, typename Out>
inline void Transform8(const In* x, std::ptrdiff_t step, Out* y, int shift) {
  const std::int32_t x0 = x[0], x1 = x[step], x2 = x[2 * step], x3 = x[3 * step];
  const std::int32_t x4 = x[4 * step], x5 = x[5 * step], x6 = x[6 * step], x7 = x[7 * step];
  const std::int32_t round = 1 << (shift - 1);
  const std::int32_t sum04 = kA * (x0 + x4) + round;
  const std::int32_t difference04 = kA * (x0 - x4) + round;
  const std::int32_t rotation26 = kB * x2 + kC * x6;
  const std::int32_t counter26 = kC * x2 - kB * x6;
  const std::int32_t even0 = sum04 + rotation26;
  const std::int32_t even3 = sum04 - rotation26;
  const std::int32_t even1 = difference04 + counter26;
  const std::int32_t even2 = difference04 - counter26;
  const std::int32_t odd0 = kD * x1 + kE * x3 + kF * x5 + kG * x7;
  const std::int32_t odd1 = kE * x1 - kG * x3 - kD * x5 - kF * x7;
  const std::int32_t odd2 = kF * x1 - kD * x3 + kG * x5 + kE * x7;
  const std::int32_t odd3 = kG * x1 - kF * x3 + kE * x5 - kD * x7;
  y[0] = static_cast<Out>((even0 + odd0) >> shift);
  y[7 * step] = static_cast<Out>((even0 - odd0) >> shift);
  y[step] = static_cast<Out>((even1 + odd1) >> shift);
  y[6 * step] = static_cast<Out>((even1 - odd1) >> shift);
  y[2 * step] = static_cast<Out>((even2 + odd2) >> shift);
  y[5 * step] = static_cast<Out>((even2 - odd2) >> shift);
  y[3 * step] = static_cast<Out>((even3 + odd3) >> shift);
  y[4 * step] = static_cast<Out>((even3 - odd3) >> shift);
}

// The row pass into `rows` (3 guard bits), skipping rows without
// coefficients and shortcutting rows with only their first one.
[[gnu::always_inline]] inline void RowPass(const CoefficientBlock& block, std::int32_t rows[64]) {
  for (int r = 0; r < 8; ++r) {
    const std::int16_t* in = block.at + 8 * r;
    std::int32_t* out = rows + 8 * r;
    if ((block.nonZeroRows & (1u << r)) == 0) {
      std::fill_n(out, 8, 0);
    } else if ((in[1] | in[2] | in[3] | in[4] | in[5] | in[6] | in[7]) == 0) {
      std::fill_n(out, 8, (kA * in[0] + (1 << (kRowShift - 1))) >> kRowShift);
    } else {
      Transform8(in, 1, out, kRowShift);
    }
  }
}

// A block of only the DC and the last coefficient, the usual result of
// MPEG-2's mismatch control on a flat block: every sample is exactly
// round(DC / 8 + last * b(x) b(y)), b(n) = cos(7 pi (2n + 1) / 16) / 2,
// computed with 16 fractional bits (no such sum comes within 2^-10 of a
// half, so the rounding is the exact one).
bool IsDcAndLast(const CoefficientBlock& block) {
  if ((block.nonZeroRows & 0x7E) != 0) return false;
  std::int16_t others = 0;
  for (int i = 1; i < 8; ++i) others |= block.at[i] | block.at[56 + i - 1];
  return others == 0;
}

struct LastBasis {
  std::int32_t at[64];
  LastBasis() {
    constexpr double kPi = 3.14159265358979323846;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const double product = 0.25 * std::cos(7 * kPi * (2 * x + 1) / 16) * std::cos(7 * kPi * (2 * y + 1) / 16);
        at[8 * y + x] = static_cast<std::int32_t>(std::lround(product * 65536));
      }
    }
  }
};

template <typename Out>
[[gnu::always_inline]] inline void DcAndLast(const CoefficientBlock& block, std::int32_t low, std::int32_t high,
                                             Out* out, std::ptrdiff_t stride) {
  static const LastBasis basis;
  const std::int32_t dc = block.at[0] * 8192 + 32768;  // DC / 8, 16 fractional bits, rounding
  const std::int32_t last = block.at[63];
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      out[r * stride + c] = static_cast<Out>(std::clamp((dc + last * basis.at[8 * r + c]) >> 16, low, high));
    }
  }
}

// The column pass of all eight columns, each sample clipped to low..high
// into 8 rows `stride` apart: plain loops over the columns, which the
// compiler turns into vector code.
template <typename Out>
[[gnu::always_inline]] inline void ColumnPass(const std::int32_t rows[64], std::int32_t low, std::int32_t high,
                                              Out* out, std::ptrdiff_t stride) {
  std::int32_t samples[64];
  for (int c = 0; c < 8; ++c) Transform8(rows + c, 8, samples + c, kColumnShift);
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) out[r * stride + c] = static_cast<Out>(std::clamp(samples[8 * r + c], low, high));
  }
}

}  // namespace

BOOTLUME_VECTOR_CLONES void InverseDct(const CoefficientBlock& block, std::int16_t out[64]) {
  if (IsDcAndLast(block)) return DcAndLast(block, -256, 255, out, 8);
  std::int32_t rows[64];
  RowPass(block, rows);
  ColumnPass(rows, -256, 255, out, 8);
}

BOOTLUME_VECTOR_CLONES void InverseDctPut(const CoefficientBlock& block, std::uint8_t* out, std::ptrdiff_t stride) {
  if (IsDcAndLast(block)) return DcAndLast(block, 0, 255, out, stride);
  std::int32_t rows[64];
  RowPass(block, rows);
  ColumnPass(rows, 0, 255, out, stride);
}

}  // namespace bootlume::decoder

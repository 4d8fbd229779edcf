// The inverse DCT against IEEE 1180: random pixel blocks in three ranges
// (and negated) are transformed forward in double precision, rounded and
// clipped; the integer inverse of those coefficients must stay close to the
// double-precision inverse by every one of the standard's measures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "tools/decoder/InverseDct.h"

namespace bootlume::decoder {
namespace {

using Doubles = std::array<double, 64>;

double Basis(int k, int n) {
  return (k == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * n + 1) * k * std::numbers::pi / 16.0);
}

// Coefficients of `samples` (forward) or samples of `coefficients`
// (inverse), rows then columns, in double precision.
Doubles Transform(const Doubles& in, bool forward) {
  const auto weight = [&](int a, int b) { return forward ? Basis(a, b) : Basis(b, a); };
  Doubles rows{};
  Doubles out{};
  for (int y = 0; y < 8; ++y)
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 8; ++x)
        rows[static_cast<std::size_t>(y * 8 + u)] += in[static_cast<std::size_t>(y * 8 + x)] * weight(u, x);
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u)
      for (int y = 0; y < 8; ++y)
        out[static_cast<std::size_t>(v * 8 + u)] += rows[static_cast<std::size_t>(y * 8 + u)] * weight(v, y);
  return out;
}

// The generator of the IEEE 1180 procedure: a linear congruential one, each
// value scaled to -low..high.
class Random {
 public:
  int Next(int low, int high) {
    state_ = state_ * 1103515245 + 12345;
    const double x = static_cast<double>(state_ & 0x7ffffffe) / static_cast<double>(0x7fffffff);
    return static_cast<int>(x * (low + high + 1)) - low;
  }

 private:
  std::uint32_t state_ = 1;
};

struct Range {
  int low;
  int high;
  int sign;
};

void PrintTo(const Range& range, std::ostream* out) {
  *out << "-" << range.low << ".." << range.high << (range.sign < 0 ? " negated" : "");
}

class Ieee1180 : public testing::TestWithParam<Range> {};

TEST_P(Ieee1180, MeetsEveryAccuracyMeasure) {
  constexpr int kBlocks = 10000;
  const Range range = GetParam();
  Random random;
  std::array<double, 64> errorSum{}, squareSum{};
  int peak = 0;
  for (int n = 0; n < kBlocks; ++n) {
    Doubles samples{};
    for (double& sample : samples) sample = range.sign * random.Next(range.low, range.high);
    const Doubles forward = Transform(samples, true);
    CoefficientBlock block{};
    Doubles coefficients{};
    for (int i = 0; i < 64; ++i) {
      const double value = std::clamp(std::round(forward[static_cast<std::size_t>(i)]), -2048.0, 2047.0);
      coefficients[static_cast<std::size_t>(i)] = value;
      block.at[i] = static_cast<std::int16_t>(value);
      if (value != 0) block.nonZeroRows |= 1u << (i / 8);
    }
    const Doubles reference = Transform(coefficients, false);
    std::int16_t ours[64];
    InverseDct(block, ours);
    for (std::size_t i = 0; i < 64; ++i) {
      const double exact = std::clamp(std::round(reference[i]), -256.0, 255.0);
      const int error = ours[i] - static_cast<int>(exact);
      peak = std::max(peak, std::abs(error));
      errorSum[i] += error;
      squareSum[i] += error * error;
    }
  }
  EXPECT_LE(peak, 1);
  double totalError = 0, totalSquare = 0, worstMean = 0, worstSquare = 0;
  for (std::size_t i = 0; i < 64; ++i) {
    totalError += errorSum[i];
    totalSquare += squareSum[i];
    worstMean = std::max(worstMean, std::fabs(errorSum[i]) / kBlocks);
    worstSquare = std::max(worstSquare, squareSum[i] / kBlocks);
  }
  EXPECT_LE(worstSquare, 0.06);
  EXPECT_LE(totalSquare / (64.0 * kBlocks), 0.02);
  EXPECT_LE(worstMean, 0.015);
  EXPECT_LE(std::fabs(totalError) / (64.0 * kBlocks), 0.0015);
}

INSTANTIATE_TEST_SUITE_P(Ranges, Ieee1180,
                         testing::Values(Range{256, 255, 1}, Range{256, 255, -1}, Range{5, 5, 1}, Range{5, 5, -1},
                                         Range{300, 300, 1}, Range{300, 300, -1}),
                         [](const testing::TestParamInfo<Range>& info) {
                           return "From" + std::to_string(info.param.low) + "To" + std::to_string(info.param.high) +
                                  (info.param.sign < 0 ? "Negated" : "");
                         });

// Saturated coefficients of any signs, far outside what IEEE 1180 measures:
// no sum may overflow (which would flip samples from one end of the range
// to the other), so the saturated samples stay near the exact ones.
TEST(InverseDct, ExtremeCoefficientsDoNotOverflow) {
  Random random;
  for (int n = 0; n < 2000; ++n) {
    CoefficientBlock block{};
    Doubles coefficients{};
    for (int i = 0; i < 64; ++i) {
      const int value = random.Next(0, 1) ? 2047 : -2048;
      block.at[i] = static_cast<std::int16_t>(value);
      coefficients[static_cast<std::size_t>(i)] = value;
    }
    block.nonZeroRows = 0xFF;
    const Doubles reference = Transform(coefficients, false);
    std::int16_t ours[64];
    InverseDct(block, ours);
    for (std::size_t i = 0; i < 64; ++i) {
      ASSERT_LE(std::abs(ours[i] - std::clamp(std::round(reference[i]), -256.0, 255.0)), 3) << n;
    }
  }
}

// A flat block after mismatch control: the DC and a last coefficient of -1,
// 0 or 1. Its samples are the exactly rounded ones (halves upwards, as the
// whole transform rounds), at every DC.
TEST(InverseDct, DcAndLastCoefficientAreExact) {
  for (int dc = -2048; dc <= 2047; ++dc) {
    for (int last = -1; last <= 1; ++last) {
      CoefficientBlock block{};
      block.at[0] = static_cast<std::int16_t>(dc);
      block.at[63] = static_cast<std::int16_t>(last);
      block.nonZeroRows = 1u | (last != 0 ? 1u << 7 : 0u);
      std::int16_t ours[64];
      InverseDct(block, ours);
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          // dc / 8 is exact in binary, so a half is seen as one.
          const double exact = dc / 8.0 + last * Basis(7, y) * Basis(7, x);
          ASSERT_EQ(ours[8 * y + x], std::clamp(std::floor(exact + 0.5), -256.0, 255.0))
              << dc << " " << last << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(InverseDct, ZeroGivesZeroAndPutClipsToSamples) {
  CoefficientBlock block{};
  std::int16_t out[64];
  InverseDct(block, out);
  EXPECT_TRUE(std::all_of(out, out + 64, [](std::int16_t v) { return v == 0; }));
  // A DC of 8 x 300 is a flat 300, clipped to 255 as a sample; -8 x 20 to 0.
  block.at[0] = 2400;
  block.nonZeroRows = 1;
  std::uint8_t samples[8 * 10];
  InverseDctPut(block, samples, 10);
  EXPECT_EQ(samples[0], 255);
  EXPECT_EQ(samples[7 * 10 + 7], 255);
  block.at[0] = -160;
  InverseDctPut(block, samples, 10);
  EXPECT_EQ(samples[3 * 10 + 4], 0);
  // Mismatch control's lone last coefficient of 1 moves no sample of a DC of 8 x 100.
  block.at[0] = 800;
  block.at[63] = 1;
  block.nonZeroRows = 1u | 1u << 7;
  InverseDctPut(block, samples, 10);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(samples[y * 10 + x], 100);
}

}  // namespace
}  // namespace bootlume::decoder

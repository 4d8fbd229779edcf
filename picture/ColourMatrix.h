// The Y'CbCr colour matrices, each told by its luma weights Kr and Kb (Kg
// being the rest), written once as exact ratios: the encoder's conversion
// computes with the integers, the decoder's with their quotients.
#pragma once

namespace bootlume::picture {

// Kr = red / denominator, Kb = blue / denominator.
struct LumaWeights {
  int red;
  int blue;
  int denominator;

  constexpr double Red() const { return static_cast<double>(red) / denominator; }
  constexpr double Blue() const { return static_cast<double>(blue) / denominator; }
};

inline constexpr LumaWeights kBt601Weights{299, 114, 1000};  // also BT.470 B/G and SMPTE 170M
inline constexpr LumaWeights kBt709Weights{2126, 722, 10000};
inline constexpr LumaWeights kFccWeights{30, 11, 100};
inline constexpr LumaWeights kSmpte240mWeights{212, 87, 1000};

// The matrix of a stream's matrix_coefficients code (ITU-T H.273); BT.601
// for a stream that names none (and for a code this system does not know).
constexpr LumaWeights LumaWeightsOf(int matrixCoefficients) {
  switch (matrixCoefficients) {
    case 1:
      return kBt709Weights;
    case 4:
      return kFccWeights;
    case 7:
      return kSmpte240mWeights;
    default:
      return kBt601Weights;
  }
}

// The matrices the encoder writes: BT.601 for standard definition (and
// MPEG-1), BT.709 for high definition.
enum class ColourMatrix { kBt601, kBt709 };

constexpr LumaWeights LumaWeightsOf(ColourMatrix matrix) {
  return matrix == ColourMatrix::kBt709 ? kBt709Weights : kBt601Weights;
}

}  // namespace bootlume::picture

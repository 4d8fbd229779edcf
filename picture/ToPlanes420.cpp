// R'G'B' to Y'CbCr by ITU-R BT.601 or BT.709 with studio ranges, in exact
// integer arithmetic: with Kr and Kb as integers over D (ColourMatrix.h) and
// Kg = D - Kr - Kb,
//   Y'  = 16  + 219 (Kr R + Kg G + Kb B) / (D * 255)
//   Cb  = 128 + 224 (-Kr R - Kg G + (D - Kb) B) / (2 (D - Kb) * 255)
//   Cr  = 128 + 224 ((D - Kr) R - Kg G - Kb B) / (2 (D - Kr) * 255)
// Each value is rounded once, at the end, so flat colours come out exactly.
//
// Chroma is low-pass filtered onto MPEG-2's 4:2:0 positions before that
// rounding, with Lanczos3 at half rate in both directions: horizontally
// centred on the even luma columns (columns 2i-5 .. 2i+5), vertically midway
// between luma rows 2j and 2j+1 (rows 2j-5 .. 2j+6); MPEG-1's positions lie
// midway horizontally as well (columns 2i-5 .. 2i+6). A decoder interpolates
// chroma back from these positions; a sharper filter than a short average
// keeps the detail that interpolation can restore. Edges repeat; the filters'
// negative lobes may overshoot, so results are clamped to 16..240.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "picture/ToPlanes420.h"

namespace bootlume::picture {
namespace {

// Lanczos3 at half rate, scaled to sum 256 each.
constexpr std::array<std::int64_t, 11> kCoSitedTaps = {3,  0, -17, 0, 78, 128,
                                                       78, 0, -17, 0, 3};  // columns 2i-5 .. 2i+5
constexpr std::array<std::int64_t, 12> kVerticalTaps = {1,   4,  -9,  -17, 35, 114,
                                                        114, 35, -17, -9,  4,  1};  // rows 2j-5 .. 2j+6
constexpr int kVerticalFirst = -5;
constexpr int kHorizontalFirst = -5;  // both horizontal filters
constexpr std::int64_t kFilterGain = 256 * 256;

// Per-channel tables of the numerators above, and their divisors.
struct ConversionTables {
  std::array<std::int32_t, 256> yR, yG, yB, cbR, cbG, cbB, crR, crG, crB;
  std::int32_t lumaDivisor;
  std::int64_t cbDivisor, crDivisor;
  explicit ConversionTables(LumaWeights weights) {
    const std::int32_t kr = weights.red, kb = weights.blue, d = weights.denominator;
    const std::int32_t kg = d - kr - kb;
    lumaDivisor = d * 255;
    cbDivisor = std::int64_t{2} * (d - kb) * 255;
    crDivisor = std::int64_t{2} * (d - kr) * 255;
    for (std::int32_t v = 0; v < 256; ++v) {
      const auto i = static_cast<std::size_t>(v);
      yR[i] = 219 * kr * v;
      yG[i] = 219 * kg * v;
      yB[i] = 219 * kb * v;
      cbR[i] = -224 * kr * v;
      cbG[i] = -224 * kg * v;
      cbB[i] = 224 * (d - kb) * v;
      crR[i] = 224 * (d - kr) * v;
      crG[i] = -224 * kg * v;
      crB[i] = -224 * kb * v;
    }
  }
};

const ConversionTables& TablesOf(ColourMatrix matrix) {
  static const ConversionTables kBt601(LumaWeightsOf(ColourMatrix::kBt601));
  static const ConversionTables kBt709(LumaWeightsOf(ColourMatrix::kBt709));
  return matrix == ColourMatrix::kBt709 ? kBt709 : kBt601;
}

// The horizontally filtered chroma rows that the vertical filter still
// needs: the last kRingRows luma rows, row y in slot y % kRingRows.
constexpr int kRingRows = 16;
static_assert(kRingRows >= static_cast<int>(kVerticalTaps.size()));

// Filters the ring's rows down to chroma row `j` and rounds each
// sum / (divisor * kFilterGain) to nearest, halves upward. The sums are
// integers below 2^53, so doubles hold them exactly; the quotient lands far
// closer to its true value than that lies to the next integer, so floor()
// gives the exactly rounded value, and the loops vectorise.
void FilterDown(const std::vector<double>& ring, int j, int height, std::size_t halfRow, std::int64_t divisor,
                std::vector<double>& sum, std::uint8_t* out) {
  const double scaledDivisor = static_cast<double>(divisor * kFilterGain);
  std::fill(sum.begin(), sum.end(), 0.0);
  for (std::size_t t = 0; t < kVerticalTaps.size(); ++t) {
    const int y = std::clamp(2 * j + kVerticalFirst + static_cast<int>(t), 0, height - 1);
    const double* in = &ring[static_cast<std::size_t>(y % kRingRows) * halfRow];
    const double tap = static_cast<double>(kVerticalTaps[t]);
    for (std::size_t i = 0; i < halfRow; ++i) sum[i] += tap * in[i];
  }
  for (std::size_t i = 0; i < halfRow; ++i) {
    const double offset = std::floor((2.0 * sum[i] + scaledDivisor) / (2.0 * scaledDivisor));
    out[i] = static_cast<std::uint8_t>(std::clamp(128.0 + offset, 16.0, 240.0));
  }
}

}  // namespace

Planes420 ToPlanes420(const RgbPicture& frame, ColourMatrix matrix, ChromaSiting siting) {
  // Midway between two columns is the same filter as midway between two rows.
  const std::span<const std::int64_t> horizontalTaps = siting == ChromaSiting::kCentred
                                                           ? std::span<const std::int64_t>(kVerticalTaps)
                                                           : std::span<const std::int64_t>(kCoSitedTaps);
  const ConversionTables& tables = TablesOf(matrix);
  const std::int32_t lumaDivisor = tables.lumaDivisor;
  const int width = frame.width;
  const int height = frame.height;
  const int chromaWidth = width / 2;
  const int chromaHeight = height / 2;
  Planes420 planes;
  planes.width = width;
  planes.height = height;
  planes.y.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  planes.cb.resize(static_cast<std::size_t>(chromaWidth) * static_cast<std::size_t>(chromaHeight));
  planes.cr.resize(planes.cb.size());
  if (chromaWidth == 0 || chromaHeight == 0) return planes;

  // Per luma row: Y', and Cb/Cr numerators filtered horizontally onto the
  // even columns into the ring. The numerators are kept with the edge
  // columns repeated beyond both ends, so that filter needs no bounds
  // checks. Each chroma row is filtered down as soon as its last luma row
  // (or the picture's last) is in.
  const std::size_t halfRow = static_cast<std::size_t>(chromaWidth);
  std::vector<double> cbRing(halfRow * kRingRows);
  std::vector<double> crRing(cbRing.size());
  std::vector<double> sum(halfRow);
  // The longer, centred filter reaches column 2i+6 <= width+4: the margin
  // behind the last column (width-1) covers it too.
  constexpr int kMargin = -kHorizontalFirst;
  static_assert(kHorizontalFirst + static_cast<int>(kVerticalTaps.size()) - 1 <= kMargin + 1);
  constexpr int kVerticalLast = kVerticalFirst + static_cast<int>(kVerticalTaps.size()) - 1;
  std::vector<std::int32_t> cbLine(static_cast<std::size_t>(width + 2 * kMargin));
  std::vector<std::int32_t> crLine(cbLine.size());
  int nextChromaRow = 0;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* rgb = &frame.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3];
    std::uint8_t* luma = &planes.y[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)];
    std::int32_t* cb = cbLine.data() + kMargin;
    std::int32_t* cr = crLine.data() + kMargin;
    for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
      const auto r = rgb[3 * x];
      const auto g = rgb[3 * x + 1];
      const auto b = rgb[3 * x + 2];
      luma[x] =
          static_cast<std::uint8_t>(16 + (tables.yR[r] + tables.yG[g] + tables.yB[b] + lumaDivisor / 2) / lumaDivisor);
      cb[x] = tables.cbR[r] + tables.cbG[g] + tables.cbB[b];
      cr[x] = tables.crR[r] + tables.crG[g] + tables.crB[b];
    }
    for (int k = 1; k <= kMargin; ++k) {
      cb[-k] = cb[0];
      cr[-k] = cr[0];
      cb[width - 1 + k] = cb[width - 1];
      cr[width - 1 + k] = cr[width - 1];
    }
    double* cbRow = &cbRing[static_cast<std::size_t>(y % kRingRows) * halfRow];
    double* crRow = &crRing[static_cast<std::size_t>(y % kRingRows) * halfRow];
    std::fill(cbRow, cbRow + halfRow, 0.0);
    std::fill(crRow, crRow + halfRow, 0.0);
    for (std::size_t t = 0; t < horizontalTaps.size(); ++t) {
      if (horizontalTaps[t] == 0) continue;
      const double tap = static_cast<double>(horizontalTaps[t]);
      const std::int32_t* cbIn = cb + static_cast<std::ptrdiff_t>(t) + kHorizontalFirst;
      const std::int32_t* crIn = cr + static_cast<std::ptrdiff_t>(t) + kHorizontalFirst;
      for (std::size_t i = 0; i < halfRow; ++i) {
        cbRow[i] += tap * cbIn[2 * i];
        crRow[i] += tap * crIn[2 * i];
      }
    }
    for (; nextChromaRow < chromaHeight && (2 * nextChromaRow + kVerticalLast <= y || y == height - 1);
         ++nextChromaRow) {
      const std::size_t offset = static_cast<std::size_t>(nextChromaRow) * halfRow;
      FilterDown(cbRing, nextChromaRow, height, halfRow, tables.cbDivisor, sum, &planes.cb[offset]);
      FilterDown(crRing, nextChromaRow, height, halfRow, tables.crDivisor, sum, &planes.cr[offset]);
    }
  }
  return planes;
}

}  // namespace bootlume::picture

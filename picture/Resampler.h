// Separable resampling in fixed point, the project's one resampler: the
// encoder's picture input stretches R'G'B' pictures with it, the decoder
// Y'CbCr planes, the picture view what it shows. Each use takes the filter
// it needs (ResampleFilter). Weights are precomputed per output position and
// sum exactly to one, so a flat picture stays exactly flat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bootlume::picture {

inline constexpr int kResampleWeightBits = 14;
// Fractional bits of the 16-bit samples between (and after) the passes.
inline constexpr int kResampleIntermediateBits = 6;

// How output samples are made of source samples. Either filter is widened
// by the reduction factor when reducing, so that every source sample
// contributes (no aliasing).
enum class ResampleFilter {
  // Lanczos3 reducing, the Catmull-Rom cubic enlarging: sharp, for pictures
  // that are coded or decoded.
  kSharp,
  // A tent over each output sample's footprint: shrinking averages the
  // source, enlarging interpolates linearly, nothing overshoots; the
  // picture view's smooth display.
  kTent,
};

// For every output position along one direction: the first source index and
// `taps` weights (zero-padded) that sum to 1 << kResampleWeightBits.
struct ResampleKernel {
  int taps = 0;
  std::vector<int> first;
  std::vector<std::int16_t> weights;  // output positions x taps

  int Outputs() const { return static_cast<int>(first.size()); }
};

// `target` outputs from `source` samples: output i is centred on source
// coordinate (i + 0.5) * scale - 0.5 - shift (sample centres at integers),
// and the filter is widened by `scale` where that is above one.
ResampleKernel MakeResampleKernel(int source, int target, double scale, double shift,
                                  ResampleFilter filter = ResampleFilter::kSharp);
// The usual case: both spans cover each other exactly.
ResampleKernel MakeResampleKernel(int source, int target, ResampleFilter filter = ResampleFilter::kSharp);

// The vertical pass: output rows `first` .. `first + count - 1` of `kernel`,
// `length` 16-bit values each, from 8-bit rows `stride` bytes apart.
void ResampleColumns(const std::uint8_t* source, std::ptrdiff_t stride, std::size_t length,
                     const ResampleKernel& kernel, int first, int count, std::int16_t* out);

// The horizontal pass over `count` rows of 16-bit values, `sourceWidth`
// pixels each: interleaved R'G'B' into 8-bit pixels ...
void ResampleRgbRows(const std::int16_t* rows, int count, int sourceWidth, const ResampleKernel& kernel,
                     std::uint8_t* out);
// ... or one plane into 16-bit values that keep kResampleIntermediateBits.
void ResamplePlaneRows(const std::int16_t* rows, int count, int sourceWidth, const ResampleKernel& kernel,
                       std::int16_t* out);

}  // namespace bootlume::picture

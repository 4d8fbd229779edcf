/*
 * Builds fixed-point weight tables, one row per output, and applies them in two passes.
 * MakeResampleKernel samples a filter around each output's centre, normalises the taps to 1 <<
 * kResampleWeightBits and keeps each window inside the source. ResampleColumns then runs
 * vertically, from 8-bit rows into 16-bit rows with kResampleIntermediateBits fractional bits. The
 * row passes finish horizontally, either back to clamped bytes or kept in the 16-bit form.
 */
#include "picture/Resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/VectorClones.h"

namespace bootlume::picture {
namespace {

// 14 - 6 = 8: a byte times weights summing to 2^14, shifted by 8, keeps 6 fractional bits.
constexpr int kVerticalShift = kResampleWeightBits - kResampleIntermediateBits;
// 14 + 6 = 20 removes both the weight scale and the intermediate fraction, which returns 8-bit
// values.
constexpr int kHorizontalShift = kResampleWeightBits + kResampleIntermediateBits;

double Sinc(double x) {
  // This is the limit at zero, and it avoids 0/0.
  if (x == 0.0) return 1.0;
  x *= std::numbers::pi;
  return std::sin(x) / x;
}

double Lanczos3(double x) {
  x = std::fabs(x);
  return x < 3.0 ? Sinc(x) * Sinc(x / 3.0) : 0.0;
}

double CatmullRom(double x) {
  x = std::fabs(x);
  // This is the cubic with a = -0.5: it is 1 at 0 and 0 at 1 and 2, so an output centred on a
  // source sample reproduces that sample exactly.
  if (x < 1.0) return (1.5 * x - 2.5) * x * x + 1.0;
  if (x < 2.0) return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
  return 0.0;
}

double Tent(double x) { return std::max(0.0, 1.0 - std::fabs(x)); }

// A filter function and how far it reaches on either side at scale one.
struct Window {
  double (*function)(double);
  double support;
};

Window WindowOf(ResampleFilter filter, bool reducing) {
  if (filter == ResampleFilter::kTent) return {Tent, 1.0};
  // The tent keeps support 1 whether reducing or not; the sharp filter is chosen by direction.
  return reducing ? Window{Lanczos3, 3.0} : Window{CatmullRom, 2.0};
}

// The horizontal pass for `Channels` interleaved channels, into 8-bit
// samples or 16-bit ones that keep the intermediate bits.
template <int Channels, typename Out>
[[gnu::always_inline]] inline void ResampleRowsOf(const std::int16_t* rows, int count, int sourceWidth,
                                                  const ResampleKernel& kernel, Out* out) {
  constexpr bool kToBytes = sizeof(Out) == 1;
  constexpr int kShift = kToBytes ? kHorizontalShift : kResampleWeightBits;
  const std::size_t inLength = static_cast<std::size_t>(sourceWidth) * Channels;
  const int width = kernel.Outputs();
  const std::size_t outLength = static_cast<std::size_t>(width) * Channels;
  for (int y = 0; y < count; ++y) {
    const std::int16_t* in = rows + static_cast<std::size_t>(y) * inLength;
    Out* line = out + static_cast<std::size_t>(y) * outLength;
    for (int x = 0; x < width; ++x) {
      const std::int16_t* weights = &kernel.weights[static_cast<std::size_t>(x * kernel.taps)];
      const std::int16_t* pixel = in + static_cast<std::size_t>(kernel.first[static_cast<std::size_t>(x)]) * Channels;
      std::int32_t sums[Channels];
      // Starting at half the divisor makes the final shift round to nearest.
      for (int c = 0; c < Channels; ++c) sums[c] = 1 << (kShift - 1);
      for (int t = 0; t < kernel.taps; ++t) {
        for (int c = 0; c < Channels; ++c) sums[c] += pixel[Channels * t + c] * weights[t];
      }
      for (int c = 0; c < Channels; ++c) {
        const std::int32_t value = sums[c] >> kShift;
        // Bytes are clamped because negative lobes can overshoot 0..255; 16-bit outputs keep the
        // value as it is.
        line[Channels * x + c] = static_cast<Out>(kToBytes ? std::clamp(value, 0, 255) : value);
      }
    }
  }
}

}  // namespace

ResampleKernel MakeResampleKernel(int source, int target, double scale, double shift, ResampleFilter filter) {
  // Only a reduction widens the filter; enlarging keeps the filter's own width.
  const bool reducing = scale > 1.0;
  const double stretch = reducing ? scale : 1.0;
  const Window window = WindowOf(filter, reducing);
  const double support = window.support * stretch;

  ResampleKernel kernel;
  // E.g. source 4 reduced to 2: scale 2, Lanczos3 support 6, taps min(4, 13) = 4; output 0 is
  // centred at 0.5, low clamps to 0 and high to 3.
  kernel.taps = std::min(source, 2 * static_cast<int>(std::ceil(support)) + 1);
  kernel.first.resize(static_cast<std::size_t>(target));
  kernel.weights.assign(static_cast<std::size_t>(target) * static_cast<std::size_t>(kernel.taps), 0);
  std::vector<double> exact(static_cast<std::size_t>(kernel.taps));
  for (int i = 0; i < target; ++i) {
    // Pixel centres: output i sits at source coordinate (i + 0.5) * scale - 0.5.
    const double centre = (i + 0.5) * scale - 0.5 - shift;
    // low and high bound the source samples the window covers, clamped into the source; high is
    // never below low, so count is at least 1.
    const int low = std::clamp(static_cast<int>(std::ceil(centre - support)), 0, source - 1);
    const int high = std::clamp(static_cast<int>(std::floor(centre + support)), low, source - 1);
    const int count = std::min(high - low + 1, kernel.taps);
    // The window may not run past the source: shift it left and pad.
    const int first = std::min(low, source - kernel.taps);
    double sum = 0.0;
    for (int j = 0; j < count; ++j) {
      exact[static_cast<std::size_t>(j)] = window.function((low + j - centre) / stretch);
      sum += exact[static_cast<std::size_t>(j)];
    }
    std::int16_t* weights = &kernel.weights[static_cast<std::size_t>(i) * static_cast<std::size_t>(kernel.taps)];
    if (sum == 0.0) {
      // A centre beyond the source's end (chroma sited past its last sample):
      // the nearest sample alone.
      weights[low - first] = 1 << kResampleWeightBits;
      kernel.first[static_cast<std::size_t>(i)] = first;
      continue;
    }
    int total = 0;
    int largest = low - first;
    for (int j = 0; j < count; ++j) {
      const int weight =
          static_cast<int>(std::lround(exact[static_cast<std::size_t>(j)] / sum * (1 << kResampleWeightBits)));
      weights[low - first + j] = static_cast<std::int16_t>(weight);
      total += weight;
      if (weight > weights[largest]) largest = low - first + j;
    }
    // Rounding leftovers go to the heaviest tap: the weights sum exactly to one.
    weights[largest] = static_cast<std::int16_t>(weights[largest] + (1 << kResampleWeightBits) - total);
    kernel.first[static_cast<std::size_t>(i)] = first;
  }
  return kernel;
}

ResampleKernel MakeResampleKernel(int source, int target, ResampleFilter filter) {
  // The scale source / target maps the outer edges of both spans onto each other: e.g. 4 to 2
  // gives 2, with centres at 0.5 and 2.5.
  return MakeResampleKernel(source, target, static_cast<double>(source) / target, 0.0, filter);
}

BOOTLUME_VECTOR_CLONES void ResampleColumns(const std::uint8_t* source, std::ptrdiff_t stride, std::size_t length,
                                            const ResampleKernel& kernel, int first, int count, std::int16_t* out) {
  std::vector<std::int32_t> sum(length);
  for (int y = first; y < first + count; ++y) {
    // Each output row starts from half of 2^8, for rounding.
    std::fill(sum.begin(), sum.end(), 1 << (kVerticalShift - 1));
    for (int t = 0; t < kernel.taps; ++t) {
      const std::int16_t weight = kernel.weights[static_cast<std::size_t>(y * kernel.taps + t)];
      // Zero weights, such as padding, add nothing and are skipped.
      if (weight == 0) continue;
      const std::uint8_t* in = source + (kernel.first[static_cast<std::size_t>(y)] + t) * stride;
      // 16 x 16 -> 32-bit products: the form vector units multiply best.
      for (std::size_t i = 0; i < length; ++i) sum[i] += static_cast<std::int16_t>(in[i]) * weight;
    }
    std::int16_t* row = out + static_cast<std::size_t>(y - first) * length;
    // The shift by 8 leaves the samples scaled by 64.
    for (std::size_t i = 0; i < length; ++i) row[i] = static_cast<std::int16_t>(sum[i] >> kVerticalShift);
  }
}

BOOTLUME_VECTOR_CLONES void ResampleRgbRows(const std::int16_t* rows, int count, int sourceWidth,
                                            const ResampleKernel& kernel, std::uint8_t* out) {
  ResampleRowsOf<3>(rows, count, sourceWidth, kernel, out);
}

BOOTLUME_VECTOR_CLONES void ResamplePlaneRows(const std::int16_t* rows, int count, int sourceWidth,
                                              const ResampleKernel& kernel, std::int16_t* out) {
  ResampleRowsOf<1>(rows, count, sourceWidth, kernel, out);
}

}  // namespace bootlume::picture

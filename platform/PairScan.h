// The vector step of the byte search: sixteen candidate places at a time.
// SSE2 belongs to every x86-64 processor, so the Linux and the Windows build
// both have it there; elsewhere the search goes byte by byte.
#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/ByteBuffer.h"

namespace bootlume {

#if defined(__SSE2__)
inline constexpr bool kHavePairScan = true;

// Bit i (0..15) is set where at[i] is `first` and at[i + distance] is `last`.
inline unsigned PairScan16(const Byte* at, std::size_t distance, Byte first, Byte last) {
  const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + distance));
  const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(heads, _mm_set1_epi8(static_cast<char>(first))),
                                     _mm_cmpeq_epi8(tails, _mm_set1_epi8(static_cast<char>(last))));
  return static_cast<unsigned>(_mm_movemask_epi8(both));
}
#else
inline constexpr bool kHavePairScan = false;

inline unsigned PairScan16(const Byte*, std::size_t, Byte, Byte) { return 0; }
#endif

}  // namespace bootlume

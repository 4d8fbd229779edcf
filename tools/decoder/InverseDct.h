// The 8x8 inverse DCT of MPEG decoding, in integers, within IEEE 1180
// accuracy: rows then columns, each an even/odd split of the 8-point
// transform with 13-bit constants and 4 guard bits between the passes; and
// exact for a block of only the DC and the last coefficient (a flat block
// after MPEG-2's mismatch control, most blocks of a typical still).
#pragma once

#include <cstddef>
#include <cstdint>

namespace bootlume::decoder {

// Dequantised coefficients in raster order (row: vertical frequency) and
// which of their rows hold any coefficient that is not zero (bit r: row r).
struct CoefficientBlock {
  alignas(32) std::int16_t at[64];
  unsigned nonZeroRows;
};

// The transform saturated to -256..255, as IEEE 1180 measures it.
void InverseDct(const CoefficientBlock& block, std::int16_t out[64]);

// The transform clipped to 0..255 into 8 rows `stride` bytes apart: an intra
// block's samples.
void InverseDctPut(const CoefficientBlock& block, std::uint8_t* out, std::ptrdiff_t stride);

}  // namespace bootlume::decoder

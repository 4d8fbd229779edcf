// Quantisation of intra blocks: DC by the intra DC precision, AC by a
// rate-distortion trellis over the run/level codes actually written.
#pragma once

#include <array>
#include <cstdint>

#include "tools/encoder/Dct.h"
#include "tools/encoder/Syntax.h"

namespace bootlume::encoder {

struct AcCost {
  int bits = 0;            // run/level codes and end of block
  float distortion = 0;    // squared error of the AC coefficients
};

// Chooses the AC levels that minimise distortion + lambda * bits for
// quantiser_scale `scale` with the default intra matrix; every level stays
// within the escape range. `levels` may be null when only the cost matters.
AcCost QuantiseIntraAc(const Block& coefficients, int scale, double lambda, const AcTable& table, ScanLevels* levels,
                       const ScanOrder& scan = kZigzag);

// Cost of sending no AC coefficient at all.
AcCost ZeroAcCost(const Block& coefficients, const AcTable& table);

// Decoder's AC reconstruction of `level` at raster position `raster` with
// the default intra matrix.
inline std::int32_t DequantiseIntraAc(int level, int raster, int scale) {
  return mpeg::DequantiseIntraAc(level, kDefaultIntraMatrix[static_cast<std::size_t>(raster)], scale);
}

// DC level for intra_dc_precision code 0..2 (8..10 bits); DcMultiplier
// gives its reconstruction.
int QuantiseIntraDc(float dcCoefficient, int precision);

}  // namespace bootlume::encoder

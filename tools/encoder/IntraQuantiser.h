// Quantisation of intra blocks: DC by the intra DC precision, AC by a
// rate-distortion trellis over the run/level codes actually written.
#pragma once

#include <array>
#include <cstdint>

#include "mpeg/SequenceHeaders.h"
#include "tools/encoder/Dct.h"
#include "tools/encoder/Syntax.h"

namespace bootlume::encoder {

struct AcCost {
  int bits = 0;          // run/level codes and end of block
  float distortion = 0;  // squared error of the AC coefficients
};

// How a decoder reconstructs intra AC levels: with the intra matrix and
// MPEG-2's rule, or MPEG-1's (odd values, levels within its escapes).
struct IntraRule {
  mpeg::QuantMatrix matrix = kDefaultIntraMatrix;  // raster order
  bool mpeg1 = false;

  int MaxLevel() const { return mpeg1 ? mpeg::kMaxMpeg1EscapeLevel : kMaxEscapeLevel; }
  // The AC value of `level` at raster position `raster` and quantiser_scale
  // `scale` (MPEG-1: twice quantizer_scale), before MPEG-2's mismatch control.
  std::int32_t Dequantise(int level, int raster, int scale) const {
    const int weight = matrix[static_cast<std::size_t>(raster)];
    return mpeg1 ? mpeg::DequantiseIntraAcMpeg1(level, weight, scale) : mpeg::DequantiseIntraAc(level, weight, scale);
  }
};

// Chooses the AC levels that minimise distortion + lambda * bits for
// quantiser_scale `scale` under `rule`; every level stays within the escape
// range. `levels` may be null when only the cost matters.
AcCost QuantiseIntraAc(const Block& coefficients, int scale, double lambda, const AcTable& table, const IntraRule& rule,
                       ScanLevels* levels, const ScanOrder& scan = kZigzag);

// Cost of sending no AC coefficient at all.
AcCost ZeroAcCost(const Block& coefficients, const AcTable& table);

// DC level for intra_dc_precision code 0..2 (8..10 bits); DcMultiplier
// gives its reconstruction.
int QuantiseIntraDc(float dcCoefficient, int precision);

}  // namespace bootlume::encoder

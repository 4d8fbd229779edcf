// Intra-coded MPEG-1/2 stills written by the tests themselves with the MPEG
// module's writers, for the syntax FFmpeg's encoder never writes: 4:4:4,
// concealment motion vectors, matrices in a quant matrix extension, MPEG-1's
// escapes of 8 and 16 bits, slices that start mid-row (or, in MPEG-1, run
// across rows), quantiser changes, stuffing and extra information. The
// pictures are coded plainly (no rate control); FFmpeg and libmpeg2 decide
// whether what is written means what it should.
#pragma once

#include <cstdint>
#include <vector>

namespace bootlume::decoder::test {

enum class MatrixPlace { kDefault, kSequenceHeader, kQuantMatrixExtension };

// Macroblock addresses first up to (not including) end.
struct MacroblockSpan {
  int first = 0;
  int end = 0;
};

struct SyntheticStill {
  int width = 352;
  int height = 288;
  bool mpeg1 = false;
  int chromaFormat = 1;  // 1 = 4:2:0, 2 = 4:2:2, 3 = 4:4:4 (MPEG-2)
  int dcPrecision = 0;
  bool nonLinearScale = false;
  int intraVlcFormat = 0;
  bool alternateScan = false;
  bool fieldDct = false;  // frame_pred_frame_dct 0, dct_type alternating
  bool concealmentVectors = false;
  MatrixPlace matrices = MatrixPlace::kDefault;
  int quantiserScaleCode = 6;
  bool quantiserChanges = false;  // a new quantiser_scale_code in some macroblocks
  bool escapeEverything = false;  // every run/level pair escaped
  bool slicesMidRow = false;      // several slices per row; MPEG-1's also run into the next row
  bool extras = false;            // stuffing (MPEG-1), extra slice information, user data
  int matrixCoefficients = 5;
  bool endCode = true;
  // A macroblock whose first block's DC level is written 200 above its
  // precision's range (damage that breaks no syntax); -1: none.
  int dcBeyondRangeAt = -1;
  // The slices in stream order, as damaged streams have them (overlapping,
  // out of order in their row, running on across rows also in MPEG-2);
  // empty: the layout slicesMidRow chooses.
  std::vector<MacroblockSpan> slices;
};

std::vector<std::uint8_t> MakeSyntheticStill(const SyntheticStill& still);

}  // namespace bootlume::decoder::test

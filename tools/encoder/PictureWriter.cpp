/*
 * Writes one all-intra picture as an MPEG bitstream from a CostModel and a Plan. The Plan supplies
 * each macroblock's quantiser code, each block's DC level and zero mask, and the intra DC
 * precision, VLC table, trellis lambda and byte figure. Headers come first, then one slice per
 * macroblock row and for each macroblock its type, its DCT type and its blocks' DC differences and
 * AC levels, then the sequence end. With reconstruct set, each block is also rebuilt here the way
 * a decoder would, into result.reconstruction, for measuring quality.
 */
#include "tools/encoder/PictureWriter.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "mpeg/VlcWriting.h"
#include "tools/encoder/Dct.h"
#include "tools/encoder/IntraQuantiser.h"

namespace bootlume::encoder {

namespace {

// A decoder's picture of one block: dequantisation, MPEG-2's mismatch
// control (MPEG-1 has made every AC value odd instead) and the inverse DCT
// into rows `stride` apart.
void ReconstructBlock(int dcValue, const ScanLevels& levels, const ScanOrder& scan, const IntraRule& rule, int scale,
                      std::uint8_t* samples, int stride) {
  // The array starts at zero so that coefficients not sent stay zero.
  std::array<std::int32_t, 64> dequantised{};
  dequantised[0] = dcValue;
  for (int i = 1; i < 64; ++i) {
    const int level = levels[static_cast<std::size_t>(i)];
    if (level == 0) continue;
    const int raster = scan[static_cast<std::size_t>(i)];
    dequantised[static_cast<std::size_t>(raster)] = rule.Dequantise(level, raster, scale);
  }
  // Mismatch control needs the sum of all 64 values, DC included, and may adjust the last
  // coefficient.
  if (!rule.mpeg1) {
    std::int32_t sum = 0;
    for (std::int32_t value : dequantised) sum += value;
    mpeg::ControlMismatch(sum, dequantised[63]);
  }
  InverseDct(dequantised, samples, stride);
}

// Bit 0 of block picks the right 8 columns and bit 1 the lower pair. With frame DCT, blocks 2 and
// 3 start 8 rows down. With field DCT they start 1 row down, and the caller's doubled stride gives
// each block every other line. For example, block 3 of macroblock (1, 0) starts at x 24, y 8 in a
// frame or y 1 in a field.
std::uint8_t* LumaOrigin(picture::Planes420& planes, int mbx, int mby, int block, bool field) {
  const int x = mbx * 16 + (block & 1) * 8;
  const int y = mby * 16 + (field ? (block >> 1) : (block >> 1) * 8);
  return planes.y.data() + static_cast<std::ptrdiff_t>(y) * planes.width + x;
}

}  // namespace

EncodeResult WritePicture(const CostModel& model, const Plan& plan, bool reconstruct) {
  const SequenceFormat& format = model.Format();
  const IntraRule& rule = model.Rule();
  EncodeResult result;
  PictureCoding coding = model.Coding();
  // The plan overrides the model's DC precision and intra VLC choice before the headers are
  // written.
  coding.intraDcPrecision = plan.precision;
  coding.intraVlcFormat = plan.intraVlcTable;
  result.coding = coding;
  result.fieldDctMacroblocks = model.FieldDctMacroblocks();
  const picture::Planes420& frame = model.Frame();
  picture::Planes420& picture = result.reconstruction;
  // Without reconstruct the reconstruction stays empty and no block is rebuilt.
  if (reconstruct) {
    picture.width = frame.width;
    picture.height = frame.height;
    picture.y.assign(frame.y.size(), 0);
    picture.cb.assign(frame.cb.size(), 0);
    picture.cr.assign(frame.cr.size(), 0);
  }

  const AcTable& table = model.Table(plan.intraVlcTable);
  const mpeg::EscapeForm escapes = format.IsMpeg1() ? mpeg::EscapeForm::kMpeg1 : mpeg::EscapeForm::kMpeg2;
  const ScanOrder& scan = coding.alternateScan ? kAlternateScan : kZigzag;
  const int multiplier = DcMultiplier(plan.precision);
  const int mbWidth = model.MbWidth();
  BitWriter out;
  WriteSequenceHeaders(out, format, plan.bytes);
  WritePictureHeaders(out, format, coding);
  double scaleSum = 0;
  for (int mby = 0; mby < model.MbHeight(); ++mby) {
    // The slice header carries the row's first quantiser code, so the row's first macroblock never
    // needs its own.
    int current = plan.code[static_cast<std::size_t>(mby * mbWidth)];
    mpeg::WriteSliceHeader(out, mby + 1, current);  // slice_vertical_position counts from 1
    int predictor[3];
    // DC predictors reset at each slice to the mid value 128 << precision, for example 512 at
    // precision 2.
    std::fill(std::begin(predictor), std::end(predictor), 128 << plan.precision);
    for (int mbx = 0; mbx < mbWidth; ++mbx) {
      const std::size_t m = static_cast<std::size_t>(mby * mbWidth + mbx);
      const bool field = model.MacroblockAt(m).field;
      const int code = plan.code[m];
      const int scale = QuantiserScale(code, coding.nonLinearScale);
      scaleSum += scale;
      // A new code is sent only when it differs from the previous macroblock's code in the slice.
      const bool quant = code != current;
      // Every macroblock is coded, none skipped, so the address increment is always 1.
      out.Put(1, 1);                                             // macroblock_address_increment 1
      out.Put(1, quant ? 2 : 1);                                 // macroblock_type: intra, or intra with quantiser
      if (!coding.framePredFrameDct) out.Put(field ? 1 : 0, 1);  // never in MPEG-1: frame DCT only
      if (quant) out.Put(static_cast<std::uint32_t>(code), 5);
      current = code;
      for (int b = 0; b < kBlocks; ++b) {
        // Blocks 0..3 are luma (predictor 0), block 4 Cb (1) and block 5 Cr (2).
        const int component = b < 4 ? 0 : b - 3;
        const int dc = plan.dc[m * kBlocks + static_cast<std::size_t>(b)];
        mpeg::WriteDcDifference(out, component != 0, dc - predictor[component]);
        predictor[component] = dc;
        ScanLevels levels{};
        // A block in the zero mask keeps all-zero AC levels and skips quantisation.
        if (!(plan.zeroMask[m] & (1u << b)))
          model.QuantiseBlock(m, static_cast<std::size_t>(b), table, code, plan.trellisLambda, &levels);
        mpeg::WriteAcLevels(out, levels, table, escapes);

        if (!reconstruct) continue;
        if (b < 4) {
          // Field DCT blocks step two lines at a time to stay within one field.
          ReconstructBlock(dc * multiplier, levels, scan, rule, scale, LumaOrigin(picture, mbx, mby, b, field),
                           field ? 2 * picture.width : picture.width);
        } else {
          std::vector<std::uint8_t>& plane = b == 4 ? picture.cb : picture.cr;
          const int chromaWidth = picture.width / 2;
          // Chroma planes are half as wide, so macroblock row mby starts mby * 8 chroma rows down.
          ReconstructBlock(dc * multiplier, levels, scan, rule, scale,
                           plane.data() + static_cast<std::ptrdiff_t>(mby) * 8 * chromaWidth + mbx * 8, chromaWidth);
        }
      }
    }
  }
  WriteSequenceEnd(out);
  result.stream = out.Finish();
  // The mean is of the quantiser_scale values, not of the codes.
  result.meanQuantiserScale = scaleSum / static_cast<double>(model.MacroblockCount());
  result.status = EncodeStatus::kOk;
  return result;
}

}  // namespace bootlume::encoder

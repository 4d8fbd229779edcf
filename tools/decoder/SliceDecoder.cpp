/*
 * Decodes the slices of one intra-coded picture straight into its sample planes, each SliceDecoder
 * keeping to a range of macroblock addresses so that several can share one picture. Decode reads a
 * slice header, sets the quantiser scale and resets the DC predictors, then follows address
 * increments from macroblock to macroblock. DecodeMacroblock reads the type, the field DCT flag,
 * any new quantiser and the concealment vectors, then has DecodeBlock rebuild each block's
 * coefficients for InverseDctPut to write at its place. The quantiser scale and predictors carry
 * from one macroblock to the next within a slice, and the shared `decoded` vector records each
 * macroblock's outcome.
 */
#include "tools/decoder/SliceDecoder.h"

#include <algorithm>

#include "mpeg/Dequantisation.h"
#include "mpeg/PictureHeaders.h"

namespace bootlume::decoder {
namespace {

// Every macroblock type an intra picture has: "1" intra, "01" intra with a
// new quantiser.
constexpr std::uint32_t kIntra = 1;
// Read as two bits, so the value 1 is the code "01"; a leading "1" has already been taken by the
// one-bit test.
constexpr std::uint32_t kIntraWithQuantiser = 1;
// A slice ends where 23 zero bits begin: the start of the next start code.
constexpr int kSliceEndBits = 23;
// Far beyond any DC level, and far from overflowing when multiplied.
constexpr int kPredictorBound = 1 << 20;

}  // namespace

// A field starts on row 0 (top) or row 1 (bottom) with the stride doubled, so field row r is frame
// row 2r or 2r+1: with stride 720, bottom field row 3 lies 7 * 720 bytes from the plane's first
// row.
PictureTarget TargetOf(YCbCrPicture& frame, int structure) {
  PictureTarget target;
  Plane* planes[3] = {&frame.y, &frame.cb, &frame.cr};
  for (std::size_t i = 0; i < 3; ++i) {
    Plane& plane = *planes[i];
    if (structure == mpeg::kFramePicture) {
      target.planes[i] = {plane.Row(0), plane.stride};
    } else {
      // The top field holds the even rows of every plane.
      target.planes[i] = {plane.Row(structure == mpeg::kBottomField ? 1 : 0),
                          2 * static_cast<std::ptrdiff_t>(plane.stride)};
    }
  }
  return target;
}

SliceDecoder::SliceDecoder(const PictureSyntax& syntax, const PictureTarget& target, std::vector<std::uint8_t>& decoded,
                           int firstAddress, int endAddress)
    : syntax_(syntax),
      target_(target),
      decoded_(decoded),
      firstAddress_(firstAddress),
      endAddress_(endAddress),
      runLevels_(mpeg::RunLevels(syntax.mpeg2 ? syntax.intraVlcFormat : 0)),
      escapeForm_(syntax.mpeg2 ? mpeg::EscapeForm::kMpeg2 : mpeg::EscapeForm::kMpeg1),
      scan_(syntax.mpeg2 && syntax.alternateScan ? mpeg::kAlternateScan : mpeg::kZigzag),
      dcMultiplier_(mpeg::DcMultiplier(syntax.mpeg2 ? syntax.dcPrecision : 0)),
      dcLimit_((256 << (syntax.mpeg2 ? syntax.dcPrecision : 0)) - 1) {
  // The matrices are copied in scan order so DecodeBlock can index them by scan position without a
  // lookup.
  for (std::size_t i = 0; i < 64; ++i) {
    lumaWeights_[i] = syntax.intraMatrix[scan_[i]];
    chromaWeights_[i] = syntax.chromaIntraMatrix[scan_[i]];
  }
  // b & 1 picks the left or right half and b >> 1 the upper or lower one; block 2 has x 0, frameY
  // 8 and fieldY 1, so with field DCT it fills the odd rows from row 1 on.
  for (int b = 0; b < 4; ++b) blocks_.push_back({0, (b & 1) * 8, (b >> 1) * 8, b >> 1, true});
  switch (syntax.chromaFormat) {
    case kChroma444:
      chromaMbWidth_ = 16;
      chromaMbHeight_ = 16;
      // Cb and Cr alternate; per component: top left, bottom left, top right, bottom right.
      for (int b = 4; b < 12; ++b) {
        // For b 4..11 this gives bottom 0,0,1,1,0,0,1,1, x is 8 from b 8 on, and plane 1 + (b & 1)
        // makes even blocks Cb and odd ones Cr.
        const int bottom = ((b - 4) >> 1) & 1;
        blocks_.push_back({1 + (b & 1), b >= 8 ? 8 : 0, bottom * 8, bottom, true});
      }
      break;
    case kChroma422:
      chromaMbHeight_ = 16;
      for (int b = 4; b < 8; ++b) {
        const int bottom = b >= 6 ? 1 : 0;
        blocks_.push_back({1 + (b & 1), 0, bottom * 8, bottom, true});
      }
      break;
    // One 8x8 block per chroma component, never split by field DCT.
    default:  // 4:2:0 chroma is always coded as frame blocks
      blocks_.push_back({1, 0, 0, 0, false});
      blocks_.push_back({2, 0, 0, 0, false});
      break;
  }
}

void SliceDecoder::SetQuantiserScale(int code) {
  // MPEG-1's quantizer_scale enters the same formula doubled.
  quantiserScale_ = syntax_.mpeg2 ? mpeg::QuantiserScale(code, syntax_.qScaleType) : 2 * code;
}

// The predictor restarts at 128 scaled to the DC precision: 128 at precision 0, 1024 at precision
// 3.
void SliceDecoder::ResetPredictors() { predictor_.fill(128 << (syntax_.mpeg2 ? syntax_.dcPrecision : 0)); }

std::optional<int> SliceDecoder::FirstAddress(const PictureSyntax& syntax, mpeg::Bytes payload, int verticalPosition) {
  mpeg::BitReader in(payload);
  const std::optional<mpeg::SliceHeader> header = mpeg::ReadSliceHeader(in, syntax.mpeg2);
  const int increment = header ? mpeg::ReadAddressIncrement(in, payload.size() * 8) : 0;
  // Example: mbWidth 45, vertical position 3 and increment 5 give address 2 * 45 + 4 = 94.
  if (increment == 0 || increment > syntax.mbWidth || verticalPosition > syntax.mbHeight) return std::nullopt;
  return (verticalPosition - 1) * syntax.mbWidth + increment - 1;
}

void SliceDecoder::Decode(mpeg::Bytes payload, int verticalPosition) {
  mpeg::BitReader in(payload);
  const std::size_t bits = payload.size() * 8;
  const std::optional<mpeg::SliceHeader> header = mpeg::ReadSliceHeader(in, syntax_.mpeg2);
  const int row = verticalPosition - 1;
  if (!header || header->quantiserScaleCode == 0 || row >= syntax_.mbHeight) return;
  SetQuantiserScale(header->quantiserScaleCode);
  ResetPredictors();
  int address = -1;
  for (bool first = true;; first = false) {
    // Only the bits left in the payload are offered; min keeps that count at zero once the reader
    // has passed the end.
    const int increment = mpeg::ReadAddressIncrement(in, bits - std::min(bits, in.Position()));
    if (increment == 0) return;
    if (first) {
      // The first increment places the slice's first macroblock in its row.
      if (increment > syntax_.mbWidth) return;
      address = row * syntax_.mbWidth + increment - 1;
    } else {
      // Skipped macroblocks have no place in an intra picture: they stay
      // to be concealed, and DC prediction starts afresh after them.
      if (increment > 1) ResetPredictors();
      address += increment;
    }
    // A macroblock outside this decoder's range ends the slice; only an address still inside the
    // picture counts as having left its range.
    if (address < firstAddress_ || address >= endAddress_) {
      leftItsAddresses_ = leftItsAddresses_ || address < syntax_.mbWidth * syntax_.mbHeight;
      return;
    }
    // The entry is written only after every block decoded and the reader stayed within the
    // payload, so a half-read macroblock stays kNotDecoded.
    if (!DecodeMacroblock(in, address) || in.Position() > bits) return;
    decoded_[static_cast<std::size_t>(address)] = dcBeyondRange_ ? kDecodedBeyondRange : kDecoded;
    // Peeked, not read: nonzero bits mean another macroblock follows.
    if (in.Peek(kSliceEndBits) == 0) return;
  }
}

bool SliceDecoder::DecodeMacroblock(mpeg::BitReader& in, int address) {
  dcBeyondRange_ = false;
  bool quantiser = false;
  if (in.Peek(1) == kIntra) {
    in.Skip(1);
  } else if (in.Peek(2) == kIntraWithQuantiser) {
    in.Skip(2);
    quantiser = true;
  } else {
    return false;
  }
  // The flag is in the stream only for MPEG-2 frame pictures without frame_pred_frame_dct;
  // elsewhere it is not read and frame DCT is used.
  const bool fieldDct = syntax_.mpeg2 && !syntax_.fieldPicture && !syntax_.framePredFrameDct && in.ReadFlag();
  if (quantiser) {
    const int code = static_cast<int>(in.Read(5));
    // A quantiser code of 0 is refused, as in the slice header.
    if (code == 0) return false;
    SetQuantiserScale(code);
  }
  if (syntax_.concealmentVectors && !SkipConcealmentVectors(in)) return false;

  const int mbx = address % syntax_.mbWidth;
  const int mby = address / syntax_.mbWidth;
  CoefficientBlock coefficients;
  for (std::size_t b = 0; b < blocks_.size(); ++b) {
    if (!DecodeBlock(in, static_cast<int>(b), coefficients)) return false;
    const BlockPlace& place = blocks_[b];
    const PlaneTarget& plane = target_.planes[static_cast<std::size_t>(place.plane)];
    const bool field = fieldDct && place.fieldDctApplies;
    const int width = place.plane == 0 ? 16 : chromaMbWidth_;
    const int height = place.plane == 0 ? 16 : chromaMbHeight_;
    // Example: luma in macroblock row 2, block 2, field DCT gives row 32 + 1, written every other
    // row by the doubled stride below.
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(mby) * height + (field ? place.fieldY : place.frameY);
    std::uint8_t* origin = plane.origin + row * plane.stride + mbx * width + place.x;
    InverseDctPut(coefficients, origin, field ? 2 * plane.stride : plane.stride);
  }
  return true;
}

bool SliceDecoder::SkipConcealmentVectors(mpeg::BitReader& in) const {
  if (syntax_.fieldPicture) in.Skip(1);  // motion_vertical_field_select
  for (const int fCode : syntax_.forwardFCode) {
    int code = 0;
    if (!mpeg::ReadMotionCode(in, code)) return false;
    if (code != 0 && fCode > 1) in.Skip(fCode - 1);  // motion_residual
  }
  in.Skip(1);  // marker_bit
  return true;
}

bool SliceDecoder::DecodeBlock(mpeg::BitReader& in, int block, CoefficientBlock& coefficients) {
  const bool chroma = block >= 4;
  const int component = chroma ? 1 + (block & 1) : 0;
  const mpeg::MacroblockCodeTables& codes = mpeg::MacroblockCodes();
  int difference = 0;
  if (!mpeg::ReadDcDifference(in, chroma ? codes.dcSizeChroma : codes.dcSizeLuma, difference)) return false;
  // A DC level beyond its precision breaks a rule of the standard but no
  // syntax: decoding goes on with it, and its coefficient saturates as any
  // other. The predictor is only kept from running off.
  int& predictor = predictor_[static_cast<std::size_t>(component)];
  // Clamping keeps long runs of damaged differences from overflowing the predictor or the
  // multiplication below.
  predictor = std::clamp(predictor + difference, -kPredictorBound, kPredictorBound);
  // Any block of the macroblock beyond 0..dcLimit_ marks the whole macroblock kDecodedBeyondRange.
  dcBeyondRange_ = dcBeyondRange_ || predictor < 0 || predictor > dcLimit_;

  std::fill(std::begin(coefficients.at), std::end(coefficients.at), std::int16_t{0});
  // At precision 0 the multiplier is 8 by its member default, so a level of 128 gives a DC
  // coefficient of 1024.
  const std::int32_t dc = mpeg::Saturate(predictor * dcMultiplier_);
  coefficients.at[0] = static_cast<std::int16_t>(dc);
  std::int32_t sum = dc;
  unsigned rows = 1;
  const std::uint8_t* weights = chroma ? chromaWeights_.data() : lumaWeights_.data();
  const bool mpeg2 = syntax_.mpeg2;
  int position = 0;
  for (;;) {
    int run = 0;
    int level = 0;
    if (!mpeg::ReadRunLevel(in, runLevels_, escapeForm_, run, level)) return false;
    if (run == mpeg::kEndOfBlockRun) break;
    position += run + 1;
    // Position counts from the DC at 0; a run taking it past 63 means the data is damaged.
    if (position > 63) return false;
    const int weight = weights[position];
    const std::int32_t value = mpeg2 ? mpeg::DequantiseIntraAc(level, weight, quantiserScale_)
                                     : mpeg::DequantiseIntraAcMpeg1(level, weight, quantiserScale_);
    const int raster = scan_[static_cast<std::size_t>(position)];
    coefficients.at[raster] = static_cast<std::int16_t>(value);
    sum += value;
    // Each raster row holding a coefficient sets its bit in the mask handed to the inverse DCT as
    // nonZeroRows.
    rows |= 1u << (raster >> 3);
  }
  // MPEG-2 mismatch control: when the coefficients sum to an even number the lowest bit of
  // coefficient 63 is toggled, and row 7 is marked as holding a coefficient.
  if (mpeg2 && (sum & 1) == 0) {
    coefficients.at[63] ^= 1;
    rows |= 1u << 7;
  }
  coefficients.nonZeroRows = rows;
  return true;
}

}  // namespace bootlume::decoder

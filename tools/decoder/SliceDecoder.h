// Decoding the slices of one intra-coded picture into its sample planes:
// macroblock addresses, types and quantiser changes, the concealment motion
// vectors that intra macroblocks may carry (read and dropped), and each
// block's DC and AC coefficients, inverse quantisation and inverse DCT.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "mpeg/BitReader.h"
#include "mpeg/CodingTables.h"
#include "mpeg/SequenceHeaders.h"
#include "mpeg/VlcReading.h"
#include "tools/decoder/InverseDct.h"
#include "tools/decoder/YCbCrPicture.h"

namespace bootlume::decoder {

// How the macroblocks of one coded picture are coded.
struct PictureSyntax {
  bool mpeg2 = false;
  int chromaFormat = kChroma420;
  int mbWidth = 0;
  int mbHeight = 0;  // rows of macroblocks of this picture: a field has half the frame's
  bool fieldPicture = false;
  bool framePredFrameDct = true;
  bool concealmentVectors = false;
  std::array<int, 2> forwardFCode{1, 1};  // horizontal, vertical
  int dcPrecision = 0;
  bool qScaleType = false;
  int intraVlcFormat = 0;
  bool alternateScan = false;
  mpeg::QuantMatrix intraMatrix{};  // raster order
  mpeg::QuantMatrix chromaIntraMatrix{};
};

// Where one plane of the picture lies: for a field, every other row of the
// frame's plane.
struct PlaneTarget {
  std::uint8_t* origin = nullptr;
  std::ptrdiff_t stride = 0;
};

struct PictureTarget {
  std::array<PlaneTarget, 3> planes;  // Y', Cb, Cr
};

// The picture's target in `frame`: the whole frame, or the field `structure`.
PictureTarget TargetOf(YCbCrPicture& frame, int structure);

inline constexpr std::uint8_t kNotDecoded = 0;
inline constexpr std::uint8_t kDecoded = 1;
inline constexpr std::uint8_t kDecodedBeyondRange = 2;

class SliceDecoder {
 public:
  // `decoded` (one entry per macroblock of the picture) gets kDecoded for
  // every macroblock decoded whole, kDecodedBeyondRange for one with a DC
  // level beyond its precision (a rule of the standard broken, not its
  // syntax: decoders go on, and show such blocks each in their own way;
  // here the coefficient saturates). Only macroblocks at addresses `firstAddress`
  // up to `endAddress` are decoded: a macroblock outside ends the slice
  // (decoders on other threads own the others).
  SliceDecoder(const PictureSyntax& syntax, const PictureTarget& target, std::vector<std::uint8_t>& decoded,
               int firstAddress, int endAddress);

  // The address of the slice's first macroblock, if its header and first
  // address increment can be read.
  static std::optional<int> FirstAddress(const PictureSyntax& syntax, mpeg::Bytes payload, int verticalPosition);

  // Decodes the slice whose bytes after the start code are `payload` up to
  // its end or its first error (a code that does not exist, a value out of
  // range, or data that runs past the slice).
  void Decode(mpeg::Bytes payload, int verticalPosition);

  // Whether a slice reached a macroblock of the picture outside firstAddress
  // up to endAddress (slices that overlap, or go back in their row): decoded
  // whole, the picture might have it, or more of it, from that slice.
  bool LeftItsAddresses() const { return leftItsAddresses_; }

 private:
  struct BlockPlace {
    int plane;
    int x;       // within the macroblock, in the plane's samples
    int frameY;  // first row with frame DCT
    int fieldY;  // first row with field DCT (then every other row)
    bool fieldDctApplies;
  };

  bool DecodeMacroblock(mpeg::BitReader& in, int address);
  bool SkipConcealmentVectors(mpeg::BitReader& in) const;
  bool DecodeBlock(mpeg::BitReader& in, int block, CoefficientBlock& coefficients);
  void SetQuantiserScale(int code);
  void ResetPredictors();

  const PictureSyntax& syntax_;
  PictureTarget target_;
  std::vector<std::uint8_t>& decoded_;
  int firstAddress_ = 0;
  int endAddress_ = 0;
  const mpeg::RunLevelTable& runLevels_;
  mpeg::EscapeForm escapeForm_;
  const mpeg::ScanOrder& scan_;
  std::array<std::uint8_t, 64> lumaWeights_{};  // the matrices in scan order
  std::array<std::uint8_t, 64> chromaWeights_{};
  std::vector<BlockPlace> blocks_;
  int chromaMbWidth_ = 8;
  int chromaMbHeight_ = 8;
  int dcMultiplier_ = 8;
  int quantiserScale_ = 0;
  std::array<int, 3> predictor_{};
  bool dcBeyondRange_ = false;  // in the macroblock being decoded
  int dcLimit_ = 255;           // the largest DC level of the precision
  bool leftItsAddresses_ = false;
};

}  // namespace bootlume::decoder

// The headers of a picture and of a slice (ISO/IEC 11172-2 and 13818-2),
// read and written field by field, as in SequenceHeaders.h.
#pragma once

#include <array>
#include <optional>

#include "mpeg/BitReader.h"
#include "mpeg/BitWriter.h"

namespace bootlume::mpeg {

// picture_coding_type
inline constexpr int kIntraPicture = 1;
inline constexpr int kPredictedPicture = 2;
inline constexpr int kBidirectionalPicture = 3;
inline constexpr int kDcPicture = 4;  // MPEG-1's D-picture: DC coefficients only

// picture_structure: a field picture codes one field of an interlaced frame.
inline constexpr int kTopField = 1;
inline constexpr int kBottomField = 2;
inline constexpr int kFramePicture = 3;

struct PictureHeader {
  int temporalReference = 0;
  int codingType = kIntraPicture;
  int vbvDelay = 0xFFFF;
  // MPEG-1's motion vector ranges of P- and B-pictures (7 in MPEG-2).
  bool fullPelForward = false;
  int forwardFCode = 7;
  bool fullPelBackward = false;
  int backwardFCode = 7;
  int extraInformationBytes = 0;  // extra_information_picture, which decoders skip
  friend bool operator==(const PictureHeader&, const PictureHeader&) = default;
};

struct PictureCodingExtension {
  std::array<std::array<int, 2>, 2> fCode{{{15, 15}, {15, 15}}};  // [forward/backward][horizontal/vertical]
  int intraDcPrecision = 0;                                       // 0..3 for 8..11 bits
  int pictureStructure = kFramePicture;
  bool topFieldFirst = false;
  bool framePredFrameDct = true;
  bool concealmentMotionVectors = false;
  bool qScaleType = false;  // the non-linear quantiser scale
  int intraVlcFormat = 0;
  bool alternateScan = false;
  bool repeatFirstField = false;
  bool chroma420Type = false;
  bool progressiveFrame = false;
  bool compositeDisplay = false;
  int vAxis = 0;
  int fieldSequence = 0;
  int subCarrier = 0;
  int burstAmplitude = 0;
  int subCarrierPhase = 0;
  friend bool operator==(const PictureCodingExtension&, const PictureCodingExtension&) = default;
};

struct SliceHeader {
  int quantiserScaleCode = 0;
  bool intraSliceFlag = false;  // MPEG-2: intra_slice and reserved bits follow
  bool intraSlice = false;
  int extraInformationBytes = 0;
  friend bool operator==(const SliceHeader&, const SliceHeader&) = default;
};

std::optional<PictureHeader> ReadPictureHeader(BitReader& in);
std::optional<PictureCodingExtension> ReadPictureCodingExtension(BitReader& in);
// After a slice start code, up to the first macroblock. A 13818-2 slice
// header of a picture more than 2800 lines high starts with 3 more bits of
// the vertical position; the pictures read here are never that high.
std::optional<SliceHeader> ReadSliceHeader(BitReader& in, bool mpeg2);

void WritePictureHeader(BitWriter& out, const PictureHeader& header);
void WritePictureCodingExtension(BitWriter& out, const PictureCodingExtension& extension);
// The slice of macroblock row `verticalPosition` - 1 (1..175).
void WriteSliceHeader(BitWriter& out, int verticalPosition, int quantiserScaleCode);
inline constexpr int kSliceHeaderBits = 32 + 5 + 1;

}  // namespace bootlume::mpeg

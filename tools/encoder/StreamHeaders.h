// The headers that frame one intra-coded still picture, MPEG-2 or MPEG-1,
// as this encoder fills them in.
#pragma once

#include <cstdint>
#include <optional>

#include "mpeg/Levels.h"
#include "mpeg/SequenceHeaders.h"
#include "tools/encoder/Syntax.h"

namespace bootlume::encoder {

enum class Standard { kMpeg2, kMpeg1 };

// What the sequence-level headers say about the picture.
struct SequenceFormat {
  Standard standard = Standard::kMpeg2;
  int width = 720;  // horizontal_size and vertical_size: the picture shown
  int height = 576;
  int frameRateCode = 3;     // 25 Hz
  int aspectRatio = 2;       // MPEG-2: the display aspect (2: 4:3); MPEG-1: the pel aspect ratio code
  bool progressive = false;  // MPEG-2's progressive_sequence; MPEG-1 pictures always are
  // The sequence display extension (MPEG-2 only).
  int videoFormat = 1;  // PAL
  int colourPrimaries = 5;
  int transferCharacteristics = 5;
  int matrixCoefficients = 5;
  // A loaded intra_quantiser_matrix (raster order); the default matrix when none.
  std::optional<mpeg::QuantMatrix> intraMatrix;

  bool IsMpeg1() const { return standard == Standard::kMpeg1; }
  bool IsProgressive() const { return progressive || IsMpeg1(); }
  // The frame in whole macroblocks; an interlaced frame in whole macroblock
  // pairs, so that each field holds whole macroblock rows.
  int CodedWidth() const { return (width + 15) / 16 * 16; }
  int CodedHeight() const { return IsProgressive() ? (height + 15) / 16 * 16 : (height + 31) / 32 * 32; }
  const mpeg::QuantMatrix& IntraMatrix() const { return intraMatrix ? *intraMatrix : kDefaultIntraMatrix; }
  // MPEG-2's level (Main profile) for this size and frame rate.
  const mpeg::MainProfileLevel& Level() const { return mpeg::LevelFor(CodedWidth(), CodedHeight(), frameRateCode); }
};

// The largest picture the format's decoder buffer holds: the level's VBV
// buffer, or MPEG-1's largest vbv_buffer_size.
std::int64_t VbvBufferBytes(const SequenceFormat& format);

// What is wrong with a format this encoder cannot write (empty when nothing
// is): sizes beyond 16..1920 x 16..1088, forbidden or reserved codes, a
// matrix with a zero entry.
const char* FormatProblem(const SequenceFormat& format);

inline constexpr int kMinSide = 16;
inline constexpr int kMaxWidth = 1920;
inline constexpr int kMaxHeight = 1088;

// The choices of the one picture's coding extension (MPEG-1: fixed, as
// written for MPEG-1 below).
struct PictureCoding {
  int intraDcPrecision = 0;  // 0..2 for 8..10 bits
  bool framePredFrameDct = true;
  bool nonLinearScale = true;  // q_scale_type
  int intraVlcFormat = 1;
  bool alternateScan = false;
};

// MPEG-1's largest vbv_buffer_size, in units of 16384 bits.
inline constexpr int kMpeg1MaxVbvBufferSize = 1023;
// The decoder buffer of the window's PAL and NTSC pictures (Main level).
inline constexpr std::int64_t kVbvBufferBytes = std::int64_t{mpeg::kMainProfileLevels[0].vbvBufferSizeValue} * 2048;

// Sequence header (with the intra matrix, if loaded) and, for MPEG-2, the
// sequence extension and sequence display extension; then a closed
// group-of-pictures header. MPEG-1's bit rate is variable, its
// vbv_buffer_size the smallest that holds `pictureBytes`; MPEG-2's are the
// level's.
void WriteSequenceHeaders(BitWriter& out, const SequenceFormat& format, std::int64_t pictureBytes);

// Picture header of an I-picture (vbv_delay 0xFFFF) and, for MPEG-2, its
// coding extension: a frame picture, progressive in a progressive sequence.
void WritePictureHeaders(BitWriter& out, const SequenceFormat& format, const PictureCoding& coding);

void WriteSequenceEnd(BitWriter& out);

}  // namespace bootlume::encoder

// The MPEG-2 headers that frame one intra-coded still picture, as this
// encoder fills them in.
#pragma once

#include <cstdint>

#include "tools/encoder/Syntax.h"

namespace bootlume::encoder {

// What the sequence-level headers say about the frame.
struct SequenceFormat {
  int width = 720;
  int height = 576;
  int frameRateCode = 3;  // 25 Hz
  int videoFormat = 1;    // PAL
  int colourPrimaries = 5;
  int transferCharacteristics = 5;
  int matrixCoefficients = 5;
};

// The choices of the one picture's coding extension.
struct PictureCoding {
  int intraDcPrecision = 0;  // 0..2 for 8..10 bits
  bool framePredFrameDct = true;
  bool nonLinearScale = true;  // q_scale_type
  int intraVlcFormat = 1;
  bool alternateScan = false;
};

// Main profile at Main level; 15 Mbit/s in units of 400 bit/s.
inline constexpr int kBitRateValue = 37500;
inline constexpr int kProfileAndLevel = 0x48;
inline constexpr int kVbvBufferSizeValue = 112;
// The picture must fit the VBV buffer: 112 * 16 kbit.
inline constexpr std::int64_t kVbvBufferBytes = kVbvBufferSizeValue * 16 * 1024 / 8;

// Sequence header, sequence extension, sequence display extension and a
// closed group-of-pictures header.
void WriteSequenceHeaders(BitWriter& out, const SequenceFormat& format);

// Picture header of an I-picture (vbv_delay 0xFFFF) and its coding extension
// for an interlaced frame picture.
void WritePictureHeaders(BitWriter& out, const PictureCoding& coding);

void WriteSequenceEnd(BitWriter& out);

}  // namespace bootlume::encoder

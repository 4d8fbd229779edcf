/*
 * Writes the headers that frame one intra-coded still, MPEG-1 or MPEG-2, from a SequenceFormat,
 * and derives the format's decoder buffer size and whether the encoder can write the format at
 * all. MPEG-1 gets only the sequence, group and picture headers. MPEG-2 adds the sequence, display
 * and picture coding extensions, whose fields carry the high bits of values that do not fit the
 * base header fields.
 */
#include "tools/encoder/StreamHeaders.h"

#include <algorithm>

#include "mpeg/StartCodes.h"

namespace bootlume::encoder {
namespace {

// vbv_buffer_size counts units of 16384 bits, which is 2048 bytes.
constexpr std::int64_t kVbvUnitBytes = 16384 / 8;
// MPEG-1's bit_rate of variable bit rate.
constexpr int kMpeg1VariableBitRate = 0x3ffff;

}  // namespace

std::int64_t VbvBufferBytes(const SequenceFormat& format) {
  // For MPEG-1 this gives 1023 * 2048 = 2,095,104 bytes, whatever the picture size.
  return (format.IsMpeg1() ? kMpeg1MaxVbvBufferSize : format.Level().vbvBufferSizeValue) * kVbvUnitBytes;
}

// The checks run in order and only the first failing one is reported; the empty string means the
// format passed all of them.
const char* FormatProblem(const SequenceFormat& format) {
  if (format.width < kMinSide || format.height < kMinSide || format.width > kMaxWidth || format.height > kMaxHeight) {
    return "the size must lie within 16x16 .. 1920x1088";
  }
  if (mpeg::FrameRateOf(format.frameRateCode) == 0) return "the frame rate code must be 1..8";
  const int largestAspect = format.IsMpeg1() ? 14 : 4;
  if (format.aspectRatio < 1 || format.aspectRatio > largestAspect) {
    return format.IsMpeg1() ? "the pel aspect ratio code must be 1..14" : "the aspect ratio code must be 1..4";
  }
  if (format.intraMatrix &&
      std::any_of(format.intraMatrix->begin(), format.intraMatrix->end(), [](std::uint8_t v) { return v == 0; })) {
    return "an intra matrix entry is 0";
  }
  return "";
}

void WriteSequenceHeaders(BitWriter& out, const SequenceFormat& format, std::int64_t pictureBytes) {
  const mpeg::MainProfileLevel& level = format.Level();
  mpeg::SequenceHeader header;
  header.width = format.width & 0xfff;
  header.height = format.height & 0xfff;
  header.aspectRatio = format.aspectRatio;
  header.frameRateCode = format.frameRateCode;
  header.intraMatrix = format.intraMatrix;
  if (format.IsMpeg1()) {
    // Variable bit rate, as a still has no rate of its own, and the
    // smallest buffer that holds the picture.
    header.bitRateValue = kMpeg1VariableBitRate;
    // Rounds up to whole units: 100000 bytes gives (100000 + 2047) / 2048 = 49 units, or 100352
    // bytes. The clamp keeps a zero-byte picture at 1 unit and caps at 1023.
    const std::int64_t units = (pictureBytes + kVbvUnitBytes - 1) / kVbvUnitBytes;
    header.vbvBufferSize = static_cast<int>(std::clamp<std::int64_t>(units, 1, kMpeg1MaxVbvBufferSize));
  } else {
    header.bitRateValue = level.maxBitRateValue & 0x3ffff;
    header.vbvBufferSize = level.vbvBufferSizeValue & 0x3ff;
  }
  mpeg::WriteSequenceHeader(out, header);

  if (!format.IsMpeg1()) {
    mpeg::SequenceExtension extension;
    extension.profileAndLevel = level.profileAndLevel;
    extension.progressiveSequence = format.progressive;
    extension.chromaFormat = 1;  // 4:2:0
    extension.widthExtension = format.width >> 12;
    extension.heightExtension = format.height >> 12;
    extension.bitRateExtension = level.maxBitRateValue >> 18;
    extension.vbvBufferSizeExtension = level.vbvBufferSizeValue >> 10;
    mpeg::WriteSequenceExtension(out, extension);

    mpeg::SequenceDisplayExtension display;
    display.videoFormat = format.videoFormat;
    display.colourDescription = true;
    display.colourPrimaries = format.colourPrimaries;
    display.transferCharacteristics = format.transferCharacteristics;
    display.matrixCoefficients = format.matrixCoefficients;
    display.displayWidth = format.width;
    display.displayHeight = format.height;
    mpeg::WriteSequenceDisplayExtension(out, display);
  }

  mpeg::GroupHeader group;
  group.closedGop = true;
  mpeg::WriteGroupHeader(out, group);
}

void WritePictureHeaders(BitWriter& out, const SequenceFormat& format, const PictureCoding& coding) {
  mpeg::PictureHeader header;  // temporal_reference 0, I, vbv_delay not given
  mpeg::WritePictureHeader(out, header);
  // MPEG-1 has no coding extension, so none of the PictureCoding choices are written for it.
  if (format.IsMpeg1()) return;

  mpeg::PictureCodingExtension extension;  // f_code: none in an I-picture
  extension.intraDcPrecision = coding.intraDcPrecision;
  extension.pictureStructure = mpeg::kFramePicture;
  extension.framePredFrameDct = coding.framePredFrameDct;
  extension.qScaleType = coding.nonLinearScale;
  extension.intraVlcFormat = coding.intraVlcFormat;
  extension.alternateScan = coding.alternateScan;
  // An interlaced frame shows its top field first; a progressive one is
  // one frame (top_field_first and repeat_first_field 0), chroma_420_type
  // following progressive_frame.
  extension.topFieldFirst = !format.progressive;
  extension.progressiveFrame = format.progressive;
  extension.chroma420Type = format.progressive;
  mpeg::WritePictureCodingExtension(out, extension);
}

void WriteSequenceEnd(BitWriter& out) { out.StartCode(mpeg::kSequenceEndCode); }

}  // namespace bootlume::encoder

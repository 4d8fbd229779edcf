#include "tools/encoder/StreamHeaders.h"

#include "mpeg/SequenceHeaders.h"
#include "mpeg/StartCodes.h"

namespace bootlume::encoder {

void WriteSequenceHeaders(BitWriter& out, const SequenceFormat& format) {
  mpeg::SequenceHeader header;
  header.width = format.width;
  header.height = format.height;
  header.aspectRatio = 2;  // 4:3
  header.frameRateCode = format.frameRateCode;
  header.bitRateValue = kBitRateValue & 0x3ffff;
  header.vbvBufferSize = kVbvBufferSizeValue;
  mpeg::WriteSequenceHeader(out, header);

  mpeg::SequenceExtension extension;
  extension.profileAndLevel = kProfileAndLevel;
  extension.progressiveSequence = false;
  extension.chromaFormat = 1;  // 4:2:0
  extension.bitRateExtension = kBitRateValue >> 18;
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

  mpeg::GroupHeader group;
  group.closedGop = true;
  mpeg::WriteGroupHeader(out, group);
}

void WritePictureHeaders(BitWriter& out, const PictureCoding& coding) {
  mpeg::PictureHeader header;  // temporal_reference 0, I, vbv_delay not given
  mpeg::WritePictureHeader(out, header);

  mpeg::PictureCodingExtension extension;  // f_code: none in an I-picture
  extension.intraDcPrecision = coding.intraDcPrecision;
  extension.pictureStructure = mpeg::kFramePicture;
  extension.topFieldFirst = true;
  extension.framePredFrameDct = coding.framePredFrameDct;
  extension.qScaleType = coding.nonLinearScale;
  extension.intraVlcFormat = coding.intraVlcFormat;
  extension.alternateScan = coding.alternateScan;
  // repeat_first_field, chroma_420_type (equals progressive_frame) and
  // progressive_frame stay 0: an interlaced frame.
  mpeg::WritePictureCodingExtension(out, extension);
}

void WriteSequenceEnd(BitWriter& out) { out.StartCode(mpeg::kSequenceEndCode); }

}  // namespace bootlume::encoder

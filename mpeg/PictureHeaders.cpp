/*
 * Reads and writes picture headers, picture coding extensions and slice headers bit by bit, in the
 * order the syntax fixes. Each reader begins after the start code, which its caller has already
 * consumed, and returns nothing if the reader overran. Each writer emits its own start code first.
 * Extra information bytes are skipped on reading and never written, so a header read with some is
 * written back without them.
 */
#include "mpeg/PictureHeaders.h"

#include "mpeg/StartCodes.h"

namespace bootlume::mpeg {
namespace {

// extra_bit_* followed by a byte, as long as the bit is set: the count of bytes.
int SkipExtraInformation(BitReader& in) {
  int bytes = 0;
  // Testing Overrun ends the loop once the reader runs out of bits, whatever flag value the
  // exhausted reader gives.
  while (in.ReadFlag() && !in.Overrun()) {
    in.Skip(8);
    ++bytes;
  }
  return bytes;
}

}  // namespace

std::optional<PictureHeader> ReadPictureHeader(BitReader& in) {
  PictureHeader h;
  h.temporalReference = static_cast<int>(in.Read(10));
  h.codingType = static_cast<int>(in.Read(3));
  h.vbvDelay = static_cast<int>(in.Read(16));
  // Only P- and B-pictures carry forward_f_code, and only B-pictures carry the backward one. I-
  // and D-pictures keep the defaults of 7.
  if (h.codingType == kPredictedPicture || h.codingType == kBidirectionalPicture) {
    h.fullPelForward = in.ReadFlag();
    h.forwardFCode = static_cast<int>(in.Read(3));
  }
  if (h.codingType == kBidirectionalPicture) {
    h.fullPelBackward = in.ReadFlag();
    h.backwardFCode = static_cast<int>(in.Read(3));
  }
  h.extraInformationBytes = SkipExtraInformation(in);
  // There is one check after all reads: a truncated header is still parsed to its end and then
  // discarded whole.
  if (in.Overrun()) return std::nullopt;
  return h;
}

std::optional<PictureCodingExtension> ReadPictureCodingExtension(BitReader& in) {
  // The 4-bit extension id is consumed even when it does not match.
  if (static_cast<int>(in.Read(4)) != kPictureCodingExtensionId) return std::nullopt;
  PictureCodingExtension e;
  // Four 4-bit codes, in the order forward horizontal, forward vertical, backward horizontal,
  // backward vertical.
  for (auto& direction : e.fCode) {
    for (int& code : direction) code = static_cast<int>(in.Read(4));
  }
  e.intraDcPrecision = static_cast<int>(in.Read(2));
  e.pictureStructure = static_cast<int>(in.Read(2));
  e.topFieldFirst = in.ReadFlag();
  e.framePredFrameDct = in.ReadFlag();
  e.concealmentMotionVectors = in.ReadFlag();
  e.qScaleType = in.ReadFlag();
  e.intraVlcFormat = static_cast<int>(in.Read(1));
  e.alternateScan = in.ReadFlag();
  e.repeatFirstField = in.ReadFlag();
  e.chroma420Type = in.ReadFlag();
  e.progressiveFrame = in.ReadFlag();
  e.compositeDisplay = in.ReadFlag();
  if (e.compositeDisplay) {
    e.vAxis = static_cast<int>(in.Read(1));
    e.fieldSequence = static_cast<int>(in.Read(3));
    e.subCarrier = static_cast<int>(in.Read(1));
    e.burstAmplitude = static_cast<int>(in.Read(7));
    e.subCarrierPhase = static_cast<int>(in.Read(8));
  }
  if (in.Overrun()) return std::nullopt;
  return e;
}

std::optional<SliceHeader> ReadSliceHeader(BitReader& in, bool mpeg2) {
  SliceHeader s;
  s.quantiserScaleCode = static_cast<int>(in.Read(5));
  // Peek leaves the bit unread. In MPEG-2 a 1 here is intra_slice_flag, with intra_slice and 7
  // reserved bits after it. A 0, or any bit in MPEG-1, is left for SkipExtraInformation as
  // extra_bit_slice.
  if (mpeg2 && in.Peek(1) == 1) {
    s.intraSliceFlag = in.ReadFlag();
    s.intraSlice = in.ReadFlag();
    in.Skip(7);  // reserved_bits
  }
  s.extraInformationBytes = SkipExtraInformation(in);
  if (in.Overrun()) return std::nullopt;
  return s;
}

void WritePictureHeader(BitWriter& out, const PictureHeader& h) {
  out.StartCode(kPictureStartCode);
  out.Put(static_cast<std::uint32_t>(h.temporalReference), 10);
  out.Put(static_cast<std::uint32_t>(h.codingType), 3);
  out.Put(static_cast<std::uint32_t>(h.vbvDelay), 16);
  if (h.codingType == kPredictedPicture || h.codingType == kBidirectionalPicture) {
    out.Put(h.fullPelForward ? 1 : 0, 1);
    out.Put(static_cast<std::uint32_t>(h.forwardFCode), 3);
  }
  if (h.codingType == kBidirectionalPicture) {
    out.Put(h.fullPelBackward ? 1 : 0, 1);
    out.Put(static_cast<std::uint32_t>(h.backwardFCode), 3);
  }
  // Always 0, so extraInformationBytes is not written.
  out.Put(0, 1);  // extra_bit_picture
}

void WritePictureCodingExtension(BitWriter& out, const PictureCodingExtension& e) {
  out.StartCode(kExtensionStartCode);
  out.Put(kPictureCodingExtensionId, 4);
  for (const auto& direction : e.fCode) {
    for (int code : direction) out.Put(static_cast<std::uint32_t>(code), 4);
  }
  out.Put(static_cast<std::uint32_t>(e.intraDcPrecision), 2);
  out.Put(static_cast<std::uint32_t>(e.pictureStructure), 2);
  out.Put(e.topFieldFirst ? 1 : 0, 1);
  out.Put(e.framePredFrameDct ? 1 : 0, 1);
  out.Put(e.concealmentMotionVectors ? 1 : 0, 1);
  out.Put(e.qScaleType ? 1 : 0, 1);
  out.Put(static_cast<std::uint32_t>(e.intraVlcFormat), 1);
  out.Put(e.alternateScan ? 1 : 0, 1);
  out.Put(e.repeatFirstField ? 1 : 0, 1);
  out.Put(e.chroma420Type ? 1 : 0, 1);
  out.Put(e.progressiveFrame ? 1 : 0, 1);
  out.Put(e.compositeDisplay ? 1 : 0, 1);
  if (e.compositeDisplay) {
    out.Put(static_cast<std::uint32_t>(e.vAxis), 1);
    out.Put(static_cast<std::uint32_t>(e.fieldSequence), 3);
    out.Put(static_cast<std::uint32_t>(e.subCarrier), 1);
    out.Put(static_cast<std::uint32_t>(e.burstAmplitude), 7);
    out.Put(static_cast<std::uint32_t>(e.subCarrierPhase), 8);
  }
}

void WriteSliceHeader(BitWriter& out, int verticalPosition, int quantiserScaleCode) {
  // The start code's last byte is the vertical position itself, 1..175.
  out.StartCode(static_cast<std::uint8_t>(verticalPosition));
  out.Put(static_cast<std::uint32_t>(quantiserScaleCode), 5);
  // No intra_slice_flag is written, so the header is exactly kSliceHeaderBits, 38 bits.
  out.Put(0, 1);  // extra_bit_slice
}

}  // namespace bootlume::mpeg

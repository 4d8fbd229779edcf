/*
 * Reads and writes the sequence header, its sequence, display and quantiser-matrix extensions, and
 * the group-of-pictures header, field by field. Readers begin after the start code (for
 * extensions, at the 4-bit extension id) and pass their result through Whole, which drops it if
 * the reader overran. Writers emit the start code, then the same fields in the same order.
 * Quantiser matrices travel in zigzag order and are held in raster order, with the shared helpers
 * mapping between the two.
 */
#include "mpeg/SequenceHeaders.h"

#include "mpeg/CodingTables.h"
#include "mpeg/StartCodes.h"

namespace bootlume::mpeg {
namespace {

QuantMatrix ReadMatrix(BitReader& in) {
  QuantMatrix matrix{};
  // The i-th byte read is the matrix entry at raster index kZigzag[i], which undoes the stream's
  // zigzag order.
  for (std::size_t i = 0; i < 64; ++i) matrix[kZigzag[i]] = static_cast<std::uint8_t>(in.Read(8));
  return matrix;
}

std::optional<QuantMatrix> ReadMatrixIfLoaded(BitReader& in) {
  // A clear load flag consumes only that bit, and the empty result tells the caller no matrix was
  // sent.
  if (!in.ReadFlag()) return std::nullopt;
  return ReadMatrix(in);
}

void WriteMatrixIfLoaded(BitWriter& out, const std::optional<QuantMatrix>& matrix) {
  out.Put(matrix ? 1 : 0, 1);
  if (!matrix) return;
  // Uses the same kZigzag mapping as ReadMatrix, so reading back what was written gives the same
  // raster matrix.
  for (std::size_t i = 0; i < 64; ++i) out.Put((*matrix)[kZigzag[i]], 8);
}

// Consumes the 4 bits even on a mismatch, so a reader handed a different extension has already
// moved past its id.
bool IsExtension(BitReader& in, int id) { return static_cast<int>(in.Read(4)) == id; }

template <typename Header>
std::optional<Header> Whole(const BitReader& in, const Header& header) {
  // Reads past the end are allowed while parsing, and only this final test decides, so the
  // individual fields need no checks of their own.
  if (in.Overrun()) return std::nullopt;
  return header;
}

}  // namespace

std::optional<SequenceHeader> ReadSequenceHeader(BitReader& in) {
  SequenceHeader h;
  h.width = static_cast<int>(in.Read(12));
  h.height = static_cast<int>(in.Read(12));
  h.aspectRatio = static_cast<int>(in.Read(4));
  h.frameRateCode = static_cast<int>(in.Read(4));
  h.bitRateValue = static_cast<int>(in.Read(18));
  // The marker is kept as read and not checked; WriteSequenceHeader writes 1 whatever it holds.
  h.markerBit = in.ReadFlag();
  h.vbvBufferSize = static_cast<int>(in.Read(10));
  h.constrainedParameters = in.ReadFlag();
  h.intraMatrix = ReadMatrixIfLoaded(in);
  // The non-intra load flag follows the 64 intra bytes when those were sent, or follows the intra
  // flag directly when they were not.
  h.nonIntraMatrix = ReadMatrixIfLoaded(in);
  return Whole(in, h);
}

std::optional<SequenceExtension> ReadSequenceExtension(BitReader& in) {
  if (!IsExtension(in, kSequenceExtensionId)) return std::nullopt;
  SequenceExtension e;
  e.profileAndLevel = static_cast<int>(in.Read(8));
  e.progressiveSequence = in.ReadFlag();
  e.chromaFormat = static_cast<int>(in.Read(2));
  // The extension's size, bit-rate and buffer bits are kept as separate fields, not merged into
  // the sequence header's.
  e.widthExtension = static_cast<int>(in.Read(2));
  e.heightExtension = static_cast<int>(in.Read(2));
  e.bitRateExtension = static_cast<int>(in.Read(12));
  e.markerBit = in.ReadFlag();
  e.vbvBufferSizeExtension = static_cast<int>(in.Read(8));
  e.lowDelay = in.ReadFlag();
  e.frameRateExtensionN = static_cast<int>(in.Read(2));
  e.frameRateExtensionD = static_cast<int>(in.Read(5));
  return Whole(in, e);
}

std::optional<SequenceDisplayExtension> ReadSequenceDisplayExtension(BitReader& in) {
  if (!IsExtension(in, kSequenceDisplayExtensionId)) return std::nullopt;
  SequenceDisplayExtension e;
  e.videoFormat = static_cast<int>(in.Read(3));
  e.colourDescription = in.ReadFlag();
  // Primaries, transfer and matrix codes are present only with colour_description; without it they
  // keep their defaults.
  if (e.colourDescription) {
    e.colourPrimaries = static_cast<int>(in.Read(8));
    e.transferCharacteristics = static_cast<int>(in.Read(8));
    e.matrixCoefficients = static_cast<int>(in.Read(8));
  }
  e.displayWidth = static_cast<int>(in.Read(14));
  e.markerBit = in.ReadFlag();
  e.displayHeight = static_cast<int>(in.Read(14));
  return Whole(in, e);
}

std::optional<QuantMatrixExtension> ReadQuantMatrixExtension(BitReader& in) {
  if (!IsExtension(in, kQuantMatrixExtensionId)) return std::nullopt;
  QuantMatrixExtension e;
  // Four matrices, each behind its own load flag, in the order intra, non-intra, chroma intra,
  // chroma non-intra.
  e.intra = ReadMatrixIfLoaded(in);
  e.nonIntra = ReadMatrixIfLoaded(in);
  e.chromaIntra = ReadMatrixIfLoaded(in);
  e.chromaNonIntra = ReadMatrixIfLoaded(in);
  return Whole(in, e);
}

std::optional<GroupHeader> ReadGroupHeader(BitReader& in) {
  GroupHeader g;
  g.dropFrame = in.ReadFlag();
  // The time code is 1 drop flag, 5 bits of hours, 6 of minutes, a marker, 6 of seconds and 6 of
  // pictures, 25 bits in all, before closed_gop and broken_link.
  g.hours = static_cast<int>(in.Read(5));
  g.minutes = static_cast<int>(in.Read(6));
  g.markerBit = in.ReadFlag();
  g.seconds = static_cast<int>(in.Read(6));
  g.pictures = static_cast<int>(in.Read(6));
  g.closedGop = in.ReadFlag();
  g.brokenLink = in.ReadFlag();
  return Whole(in, g);
}

void WriteSequenceHeader(BitWriter& out, const SequenceHeader& h) {
  out.StartCode(kSequenceHeaderCode);
  out.Put(static_cast<std::uint32_t>(h.width), 12);
  out.Put(static_cast<std::uint32_t>(h.height), 12);
  out.Put(static_cast<std::uint32_t>(h.aspectRatio), 4);
  out.Put(static_cast<std::uint32_t>(h.frameRateCode), 4);
  out.Put(static_cast<std::uint32_t>(h.bitRateValue), 18);
  // The marker bit is always 1 here, not h.markerBit.
  out.Put(1, 1);  // marker
  out.Put(static_cast<std::uint32_t>(h.vbvBufferSize), 10);
  out.Put(h.constrainedParameters ? 1 : 0, 1);
  WriteMatrixIfLoaded(out, h.intraMatrix);
  WriteMatrixIfLoaded(out, h.nonIntraMatrix);
}

void WriteSequenceExtension(BitWriter& out, const SequenceExtension& e) {
  out.StartCode(kExtensionStartCode);
  // The id right after the start code is the one IsExtension checks on reading.
  out.Put(kSequenceExtensionId, 4);
  out.Put(static_cast<std::uint32_t>(e.profileAndLevel), 8);
  out.Put(e.progressiveSequence ? 1 : 0, 1);
  out.Put(static_cast<std::uint32_t>(e.chromaFormat), 2);
  out.Put(static_cast<std::uint32_t>(e.widthExtension), 2);
  out.Put(static_cast<std::uint32_t>(e.heightExtension), 2);
  out.Put(static_cast<std::uint32_t>(e.bitRateExtension), 12);
  out.Put(1, 1);  // marker
  out.Put(static_cast<std::uint32_t>(e.vbvBufferSizeExtension), 8);
  out.Put(e.lowDelay ? 1 : 0, 1);
  out.Put(static_cast<std::uint32_t>(e.frameRateExtensionN), 2);
  out.Put(static_cast<std::uint32_t>(e.frameRateExtensionD), 5);
}

void WriteSequenceDisplayExtension(BitWriter& out, const SequenceDisplayExtension& e) {
  out.StartCode(kExtensionStartCode);
  out.Put(kSequenceDisplayExtensionId, 4);
  out.Put(static_cast<std::uint32_t>(e.videoFormat), 3);
  out.Put(e.colourDescription ? 1 : 0, 1);
  if (e.colourDescription) {
    out.Put(static_cast<std::uint32_t>(e.colourPrimaries), 8);
    out.Put(static_cast<std::uint32_t>(e.transferCharacteristics), 8);
    out.Put(static_cast<std::uint32_t>(e.matrixCoefficients), 8);
  }
  out.Put(static_cast<std::uint32_t>(e.displayWidth), 14);
  out.Put(1, 1);  // marker
  out.Put(static_cast<std::uint32_t>(e.displayHeight), 14);
}

void WriteQuantMatrixExtension(BitWriter& out, const QuantMatrixExtension& e) {
  out.StartCode(kExtensionStartCode);
  out.Put(kQuantMatrixExtensionId, 4);
  WriteMatrixIfLoaded(out, e.intra);
  WriteMatrixIfLoaded(out, e.nonIntra);
  WriteMatrixIfLoaded(out, e.chromaIntra);
  WriteMatrixIfLoaded(out, e.chromaNonIntra);
}

void WriteGroupHeader(BitWriter& out, const GroupHeader& g) {
  out.StartCode(kGroupStartCode);
  out.Put(g.dropFrame ? 1 : 0, 1);
  out.Put(static_cast<std::uint32_t>(g.hours), 5);
  out.Put(static_cast<std::uint32_t>(g.minutes), 6);
  out.Put(1, 1);  // marker
  out.Put(static_cast<std::uint32_t>(g.seconds), 6);
  out.Put(static_cast<std::uint32_t>(g.pictures), 6);
  out.Put(g.closedGop ? 1 : 0, 1);
  out.Put(g.brokenLink ? 1 : 0, 1);
}

}  // namespace bootlume::mpeg

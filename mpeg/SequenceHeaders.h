// The headers of a sequence and of a group of pictures (ISO/IEC 11172-2 and
// 13818-2), read and written field by field. Each reader takes a reader
// placed right after the start code (for an extension: at its identifier)
// and gives no value when the bytes end first or, for an extension, when it
// is another one. Each writer writes the start code too.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "mpeg/BitReader.h"
#include "mpeg/BitWriter.h"

namespace bootlume::mpeg {

// A quantiser matrix in raster order (the stream carries it in zigzag order).
using QuantMatrix = std::array<std::uint8_t, 64>;

struct SequenceHeader {
  int width = 0;  // horizontal_size_value: the low 12 bits
  int height = 0;
  int aspectRatio = 0;  // aspect_ratio_information (MPEG-1: the pel aspect ratio)
  int frameRateCode = 0;
  int bitRateValue = 0;   // the low 18 bits
  int vbvBufferSize = 0;  // the low 10 bits
  bool constrainedParameters = false;
  std::optional<QuantMatrix> intraMatrix;
  std::optional<QuantMatrix> nonIntraMatrix;
  bool markerBit = true;
  friend bool operator==(const SequenceHeader&, const SequenceHeader&) = default;
};

struct SequenceExtension {
  int profileAndLevel = 0;
  bool progressiveSequence = false;
  int chromaFormat = 1;    // 1 = 4:2:0, 2 = 4:2:2, 3 = 4:4:4
  int widthExtension = 0;  // the high 2 of 14 bits
  int heightExtension = 0;
  int bitRateExtension = 0;  // the high 12 of 30 bits
  int vbvBufferSizeExtension = 0;
  bool lowDelay = false;
  int frameRateExtensionN = 0;
  int frameRateExtensionD = 0;
  bool markerBit = true;
  friend bool operator==(const SequenceExtension&, const SequenceExtension&) = default;
};

struct SequenceDisplayExtension {
  int videoFormat = 5;  // unspecified
  bool colourDescription = false;
  int colourPrimaries = 0;
  int transferCharacteristics = 0;
  int matrixCoefficients = 0;
  int displayWidth = 0;
  int displayHeight = 0;
  bool markerBit = true;
  friend bool operator==(const SequenceDisplayExtension&, const SequenceDisplayExtension&) = default;
};

struct QuantMatrixExtension {
  std::optional<QuantMatrix> intra;  // also the chroma intra matrix, unless that comes too
  std::optional<QuantMatrix> nonIntra;
  std::optional<QuantMatrix> chromaIntra;
  std::optional<QuantMatrix> chromaNonIntra;
  friend bool operator==(const QuantMatrixExtension&, const QuantMatrixExtension&) = default;
};

struct GroupHeader {
  bool dropFrame = false;
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int pictures = 0;
  bool closedGop = false;
  bool brokenLink = false;
  bool markerBit = true;
  friend bool operator==(const GroupHeader&, const GroupHeader&) = default;
};

std::optional<SequenceHeader> ReadSequenceHeader(BitReader& in);
std::optional<SequenceExtension> ReadSequenceExtension(BitReader& in);
std::optional<SequenceDisplayExtension> ReadSequenceDisplayExtension(BitReader& in);
std::optional<QuantMatrixExtension> ReadQuantMatrixExtension(BitReader& in);
std::optional<GroupHeader> ReadGroupHeader(BitReader& in);

void WriteSequenceHeader(BitWriter& out, const SequenceHeader& header);
void WriteSequenceExtension(BitWriter& out, const SequenceExtension& extension);
void WriteSequenceDisplayExtension(BitWriter& out, const SequenceDisplayExtension& extension);
void WriteQuantMatrixExtension(BitWriter& out, const QuantMatrixExtension& extension);
void WriteGroupHeader(BitWriter& out, const GroupHeader& header);

}  // namespace bootlume::mpeg

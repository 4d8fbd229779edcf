// What the headers of an MPEG-1/2 video elementary stream tell before its
// first picture is decoded: the sequence (size, chroma format, matrices,
// colour description), and the first coded picture with its slices; when
// that is a field, also the picture after it, the frame's other field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "mpeg/PictureHeaders.h"
#include "mpeg/SequenceHeaders.h"

namespace bootlume::decoder {

using StreamBytes = std::span<const std::uint8_t>;

// The largest picture decoded: MPEG-2's High level, the largest a receiver shows.
inline constexpr int kMaxPictureWidth = 1920;
inline constexpr int kMaxPictureHeight = 1152;

// A coded picture larger than this is refused: MPEG-2's largest VBV buffer
// (4:2:2 profile, High level) holds under 6 MiB, and a longer run of slices
// would only be work for a hostile stream.
inline constexpr std::size_t kMaxCodedPictureBytes = 8u << 20;

// One slice: its start code's offset and the end of its bytes (the next
// start code, or the end of the stream).
struct SliceBytes {
  std::size_t offset = 0;
  std::size_t end = 0;
  int verticalPosition = 0;  // the slice start code's value, 1..175
};

struct CodedPicture {
  std::size_t offset = 0;  // of the picture start code
  mpeg::PictureHeader header;
  std::optional<mpeg::PictureCodingExtension> coding;  // MPEG-2 always has one
  std::optional<mpeg::QuantMatrixExtension> matrices;  // loaded for this picture on
  std::vector<SliceBytes> slices;
  std::size_t codedBytes = 0;  // from the start code to the end of the last slice

  int Structure() const;  // picture_structure; a frame without a coding extension
};

struct StreamSurvey {
  std::optional<std::size_t> sequenceHeader;  // offset of the first whole sequence header
  mpeg::SequenceHeader sequence;
  std::optional<mpeg::SequenceExtension> extension;  // present: MPEG-2
  std::optional<mpeg::SequenceDisplayExtension> display;
  std::optional<mpeg::QuantMatrixExtension> sequenceMatrices;
  int width = 0;  // declared size, MPEG-2's size extension included
  int height = 0;
  bool mpeg2 = false;
  int chromaFormat = 1;  // 1 = 4:2:0, 2 = 4:2:2, 3 = 4:4:4
  bool hasPicture = false;
  // The first coded picture, and the second field when the first is a
  // field and the next picture is the other one.
  std::optional<CodedPicture> firstPicture;
  std::optional<CodedPicture> secondField;
  bool firstPictureTooLarge = false;  // more than kMaxCodedPictureBytes

  int FirstPictureStructure() const;
};

StreamSurvey SurveyStream(StreamBytes stream);

// Whether the declared size can be decoded: 1..kMaxPictureWidth x 1..kMaxPictureHeight.
bool IsSupportedPictureSize(int width, int height);

}  // namespace bootlume::decoder

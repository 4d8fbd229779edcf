// What the start codes of a stream tell before it is decoded.
#include <gtest/gtest.h>

#include <vector>

#include "tools/decoder/StreamSurvey.h"

namespace bootlume::decoder {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A sequence header declaring width x height (low 12 bits each), no matrices.
Bytes SequenceHeader(int width, int height) {
  return {0x00,
          0x00,
          0x01,
          0xB3,
          static_cast<std::uint8_t>(width >> 4),
          static_cast<std::uint8_t>(((width & 0x0F) << 4) | ((height >> 8) & 0x0F)),
          static_cast<std::uint8_t>(height & 0xFF),
          0x13,
          0xFF,
          0xFF,
          0xE0,
          0x18};
}

// A sequence extension with the chroma format and the size extension bits.
Bytes SequenceExtension(int chromaFormat, int widthExtension, int heightExtension) {
  return {0x00,
          0x00,
          0x01,
          0xB5,
          0x14,
          static_cast<std::uint8_t>(0x80 | (chromaFormat << 1) | (widthExtension >> 1)),
          static_cast<std::uint8_t>(((widthExtension & 1) << 7) | (heightExtension << 5) | 0x01),
          0x00,
          0x01,
          0x00};
}

const Bytes kPicture{0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8};
const Bytes kSlice{0x00, 0x00, 0x01, 0x01, 0x12, 0x34, 0x56};
const Bytes kEndCode{0x00, 0x00, 0x01, 0xB7};

TEST(SurveyStream, Mpeg1Still) {
  const StreamSurvey survey = SurveyStream(Bytes{0xFF, 0xFF} + SequenceHeader(352, 288) + kPicture + kSlice + kEndCode);
  EXPECT_EQ(survey.sequenceHeader, 2u);
  EXPECT_EQ(survey.width, 352);
  EXPECT_EQ(survey.height, 288);
  EXPECT_FALSE(survey.mpeg2);
  EXPECT_TRUE(survey.hasPicture);
  ASSERT_TRUE(survey.firstPicture);
  EXPECT_EQ(survey.firstPicture->header.codingType, mpeg::kIntraPicture);
  ASSERT_EQ(survey.firstPicture->slices.size(), 1u);
  // The slice ends where the end code begins.
  EXPECT_EQ(survey.firstPicture->slices[0].offset, 2u + 12 + 8);
  EXPECT_EQ(survey.firstPicture->slices[0].end, 2u + 12 + 8 + 7);
  EXPECT_EQ(survey.firstPicture->slices[0].verticalPosition, 1);
}

TEST(SurveyStream, Mpeg2SizeExtensionAndChromaFormat) {
  const StreamSurvey survey =
      SurveyStream(SequenceHeader(720, 576) + SequenceExtension(2, 1, 2) + kPicture + kSlice + kSlice);
  EXPECT_TRUE(survey.mpeg2);
  EXPECT_EQ(survey.chromaFormat, 2);
  EXPECT_EQ(survey.width, 720 + 4096);
  EXPECT_EQ(survey.height, 576 + 2 * 4096);
  EXPECT_FALSE(IsSupportedPictureSize(survey.width, survey.height));
  ASSERT_TRUE(survey.firstPicture);
  EXPECT_EQ(survey.firstPicture->slices.size(), 2u);
}

TEST(SurveyStream, StreamCutInsideTheFirstSlice) {
  const Bytes stream = SequenceHeader(720, 576) + SequenceExtension(1, 0, 0) + kPicture + kSlice;
  const StreamSurvey survey = SurveyStream(stream);
  EXPECT_TRUE(survey.hasPicture);
  ASSERT_EQ(survey.firstPicture->slices.size(), 1u);
  EXPECT_EQ(survey.firstPicture->slices[0].end, stream.size());
}

// A picture coding extension with the given picture_structure.
Bytes PictureCodingExtension(int structure) {
  return {0x00, 0x00, 0x01, 0xB5, 0x8F, 0xFF, static_cast<std::uint8_t>(0xF0 | structure), 0x00, 0x80};
}

TEST(SurveyStream, FieldPictures) {
  const Bytes header = SequenceHeader(720, 576) + SequenceExtension(1, 0, 0);
  const Bytes top = kPicture + PictureCodingExtension(1) + kSlice;
  const Bytes bottom = kPicture + PictureCodingExtension(2) + kSlice;
  const Bytes frame = kPicture + PictureCodingExtension(3) + kSlice;

  const StreamSurvey pair = SurveyStream(header + top + bottom + kEndCode);
  EXPECT_EQ(pair.FirstPictureStructure(), mpeg::kTopField);
  EXPECT_TRUE(pair.secondField);

  const StreamSurvey alone = SurveyStream(header + bottom + kEndCode);
  EXPECT_EQ(alone.FirstPictureStructure(), mpeg::kBottomField);
  EXPECT_FALSE(alone.secondField);

  EXPECT_FALSE(SurveyStream(header + top + top + kEndCode).secondField);
  EXPECT_EQ(SurveyStream(header + frame + kEndCode).FirstPictureStructure(), mpeg::kFramePicture);
}

// The sequence header in force for the first picture is the last one before
// it, with its own extensions (an MPEG-1 header followed by an MPEG-2 one
// makes an MPEG-2 picture); a picture before any header is passed over.
TEST(SurveyStream, TheLastSequenceHeaderBeforeThePictureIsInForce) {
  const StreamSurvey survey = SurveyStream(kPicture + kSlice + SequenceHeader(352, 288) + SequenceHeader(720, 576) +
                                           SequenceExtension(2, 0, 0) + kPicture + kSlice + kEndCode);
  EXPECT_EQ(survey.sequenceHeader, kPicture.size() + kSlice.size());
  EXPECT_TRUE(survey.mpeg2);
  EXPECT_EQ(survey.width, 720);
  EXPECT_EQ(survey.chromaFormat, 2);
  ASSERT_TRUE(survey.firstPicture);
  EXPECT_EQ(survey.firstPicture->offset, kPicture.size() + kSlice.size() + 12 + 12 + 10);

  // chroma_format 0 is reserved, and read as 4:2:0.
  EXPECT_EQ(SurveyStream(SequenceHeader(720, 576) + SequenceExtension(0, 0, 0) + kPicture + kSlice).chromaFormat, 1);

  const StreamSurvey mpeg1 = SurveyStream(SequenceHeader(720, 576) + SequenceExtension(1, 0, 0) +
                                          SequenceHeader(352, 288) + kPicture + kSlice);
  EXPECT_FALSE(mpeg1.mpeg2);
  EXPECT_EQ(mpeg1.width, 352);
}

// The sequence extension belongs right after the header; where something
// else stands between them, decoders pass over it and take the extension.
TEST(SurveyStream, TheSequenceExtensionIsFoundBehindOtherExtensionsAndUserData) {
  const Bytes emptyExtension{0x00, 0x00, 0x01, 0xB5};
  const Bytes userData{0x00, 0x00, 0x01, 0xB2, 'l', 'o', 'g', 'o'};
  const Bytes displayExtension{0x00, 0x00, 0x01, 0xB5, 0x23, 0x05, 0x05, 0x05, 0x2D, 0x02, 0x24, 0x00};
  for (const Bytes& between : {emptyExtension, userData, displayExtension, emptyExtension + userData}) {
    const StreamSurvey survey =
        SurveyStream(SequenceHeader(720, 576) + between + SequenceExtension(2, 0, 0) + kPicture + kSlice);
    EXPECT_TRUE(survey.mpeg2) << between.size() << " bytes between";
    EXPECT_EQ(survey.chromaFormat, 2) << between.size() << " bytes between";
  }
}

// A picture without slices has nothing to decode: the next one is the first.
TEST(SurveyStream, APictureWithoutSlicesIsPassedOver) {
  const Bytes header = SequenceHeader(352, 288);
  const StreamSurvey survey = SurveyStream(header + kPicture + kPicture + kSlice + kEndCode);
  ASSERT_TRUE(survey.firstPicture);
  EXPECT_EQ(survey.firstPicture->offset, header.size() + kPicture.size());
  EXPECT_EQ(survey.firstPicture->slices.size(), 1u);
  // With nothing after it, the empty one is the first picture, and has no slices.
  const StreamSurvey alone = SurveyStream(header + kPicture + kEndCode);
  EXPECT_TRUE(alone.hasPicture);
  EXPECT_TRUE(alone.firstPicture->slices.empty());
}

TEST(SurveyStream, NothingToDecode) {
  EXPECT_FALSE(SurveyStream(Bytes{0x00, 0x00, 0x01, 0xB3, 0x16}).sequenceHeader);  // header cut short
  EXPECT_FALSE(SurveyStream(kPicture + kSlice).sequenceHeader);
  EXPECT_FALSE(SurveyStream(SequenceHeader(720, 576) + kEndCode).hasPicture);
}

TEST(IsSupportedPictureSize, HighLevelBounds) {
  EXPECT_TRUE(IsSupportedPictureSize(1920, 1152));
  EXPECT_TRUE(IsSupportedPictureSize(16, 16));
  EXPECT_FALSE(IsSupportedPictureSize(1921, 1080));
  EXPECT_FALSE(IsSupportedPictureSize(1920, 1153));
  EXPECT_FALSE(IsSupportedPictureSize(0, 576));
}

}  // namespace
}  // namespace bootlume::decoder

// Header readers and writers: what is written reads back field by field, and
// the fields of streams FFmpeg writes read as FFmpeg was asked to set them.
#include <gtest/gtest.h>

#include "mpeg/PictureHeaders.h"
#include "mpeg/SequenceHeaders.h"
#include "mpeg/StartCodes.h"
#include "tests/support/TestSupport.h"

namespace bootlume::mpeg {
namespace {

// Builds a matrix whose entries rise by 3 from start, all distinct, so a misplaced entry shows.
// With start 30 the last entry is 30 + 63*3 = 219, which still fits a byte.
QuantMatrix Ramp(int start) {
  QuantMatrix matrix{};
  for (std::size_t i = 0; i < 64; ++i) matrix[i] = static_cast<std::uint8_t>(start + i * 3);
  return matrix;
}

// The bits after the first start code of `bytes`.
BitReader AfterStartCode(const std::vector<std::uint8_t>& bytes) { return BitReader(Bytes(bytes).subspan(4)); }

// Writes the header, reads it back after skipping the 4 start-code bytes, and compares. It then
// checks that the same bytes minus the last one are refused, so a reader that runs past its data
// is caught.
template <typename Header, typename Read>
void ExpectRoundTrip(const Header& header, void (*write)(BitWriter&, const Header&), Read read) {
  BitWriter out;
  write(out, header);
  const std::vector<std::uint8_t> bytes = out.Finish();
  BitReader in = AfterStartCode(bytes);
  const std::optional<Header> back = read(in);
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == header);
  // Cut short by one byte, it is no header.
  BitReader cut(Bytes(bytes).subspan(4, bytes.size() - 5));
  // This view drops the start code and the final byte: bytes 4 up to size-2.
  EXPECT_FALSE(read(cut));
}

// Several values are all ones of their width (4095 in 12 bits, 1023 in 10, 0x3FFFF in 18), so a
// field read one bit short would lose its top bit.
TEST(Headers, WhatIsWrittenReadsBack) {
  SequenceHeader sequence{4095, 1, 3, 8, 0x3FFFF, 1023, true, Ramp(8), Ramp(17), true};
  ExpectRoundTrip(sequence, WriteSequenceHeader, ReadSequenceHeader);
  // Without the non-intra matrix, the path where only one matrix is written and read back is
  // covered too.
  sequence.nonIntraMatrix.reset();
  ExpectRoundTrip(sequence, WriteSequenceHeader, ReadSequenceHeader);
  ExpectRoundTrip(SequenceExtension{0x82, true, 3, 2, 1, 0xABC, 0x5A, true, 3, 31, true}, WriteSequenceExtension,
                  ReadSequenceExtension);
  ExpectRoundTrip(SequenceDisplayExtension{2, true, 1, 6, 7, 1920, 1080, true}, WriteSequenceDisplayExtension,
                  ReadSequenceDisplayExtension);
  // A second display extension with the flag cleared and zero fields covers the other branch of
  // that flag.
  ExpectRoundTrip(SequenceDisplayExtension{5, false, 0, 0, 0, 720, 576, true}, WriteSequenceDisplayExtension,
                  ReadSequenceDisplayExtension);
  // The nullopt in the second place checks that one absent matrix among present ones is kept
  // absent, not filled in.
  ExpectRoundTrip(QuantMatrixExtension{Ramp(9), std::nullopt, Ramp(20), Ramp(30)}, WriteQuantMatrixExtension,
                  ReadQuantMatrixExtension);
  ExpectRoundTrip(GroupHeader{true, 23, 59, 59, 29, true, true, true}, WriteGroupHeader, ReadGroupHeader);
  ExpectRoundTrip(PictureHeader{1023, kBidirectionalPicture, 0x1234, true, 3, false, 5, 0}, WritePictureHeader,
                  ReadPictureHeader);
  // Each field is set to a value different from its default, including the largest fCode of 15, so
  // a field the writer or reader skips shows up in the comparison.
  PictureCodingExtension coding;
  coding.fCode = {{{1, 2}, {3, 15}}};
  coding.intraDcPrecision = 3;
  coding.pictureStructure = kBottomField;
  coding.concealmentMotionVectors = true;
  coding.qScaleType = true;
  coding.intraVlcFormat = 1;
  coding.alternateScan = true;
  coding.compositeDisplay = true;
  coding.fieldSequence = 5;
  coding.burstAmplitude = 100;
  coding.subCarrierPhase = 200;
  ExpectRoundTrip(coding, WritePictureCodingExtension, ReadPictureCodingExtension);
}

// The reader of sequence extensions must check the extension id and refuse a display extension,
// not read its bits as its own.
TEST(Headers, AnExtensionOfAnotherKindIsNotRead) {
  BitWriter out;
  WriteSequenceDisplayExtension(out, SequenceDisplayExtension{});
  const std::vector<std::uint8_t> bytes = out.Finish();
  BitReader in = AfterStartCode(bytes);
  EXPECT_FALSE(ReadSequenceExtension(in));
}

TEST(Headers, SliceHeadersOfBothStandards) {
  // quantiser_scale_code 7, then MPEG-2's intra_slice_flag with intra_slice
  // and reserved bits, then two bytes of extra information.
  BitWriter out;
  // Start code 1 is the first slice code.
  out.StartCode(1);
  out.Put(7, 5);
  // These 9 bits are intra_slice_flag 1, intra_slice 1, then 7 reserved zero bits.
  out.Put(0b11'0000000, 9);
  // These 19 bits are a set flag, byte 0xAA, a set flag, byte 0x55, then the zero bit that ends
  // the extra information.
  out.Put(0b1'10101010'1'01010101'0, 19);
  const std::vector<std::uint8_t> bytes = out.Finish();
  BitReader mpeg2 = AfterStartCode(bytes);
  EXPECT_EQ(ReadSliceHeader(mpeg2, true), (SliceHeader{7, true, true, 2}));
  // MPEG-2 must consume exactly the 5 + 9 + 19 bits written.
  EXPECT_EQ(mpeg2.Position(), 5u + 9 + 19);
  // MPEG-1 reads every set bit there as extra_bit_slice.
  BitReader mpeg1 = AfterStartCode(bytes);
  // Read as MPEG-1, the bits after the scale code run 1, 10000000, 1, 10101010, 1, 01010101, 0:
  // three flagged bytes, then the end bit.
  const auto header = ReadSliceHeader(mpeg1, false);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->quantiserScaleCode, 7);
  EXPECT_FALSE(header->intraSliceFlag);
  EXPECT_EQ(header->extraInformationBytes, 3);
}

// The headers of a stream FFmpeg wrote with the options that set them.
TEST(Headers, ReadFfmpegsStreamsAsItWasAsked) {
  // The test is skipped, not failed, where ffmpeg cannot be run.
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  test::TempDirectory scratch;
  const std::string path = scratch / "s.m2v";
  // Each option sets a field checked below: 4:2:2 chroma, intra VLC format 1, alternate scan,
  // non-linear quantiser, 10-bit DC, interlaced DCT, top field first and BT.709 colour.
  ASSERT_EQ(test::RunShell("ffmpeg -v error -y -f lavfi -i testsrc2=s=1920x1080 -frames:v 1 -c:v mpeg2video "
                           "-pix_fmt yuv422p -q:v 4 -intra_vlc 1 -alternate_scan 1 -non_linear_quant 1 -qmax 28 -dc 10 "
                           "-flags +ildct -top 1 -color_primaries bt709 -color_trc bt709 -colorspace bt709 " +
                           path),
            0);
  const ByteBuffer stream = test::ReadFileBytes(path);
  std::optional<SequenceHeader> sequence;
  std::optional<SequenceExtension> extension;
  std::optional<SequenceDisplayExtension> display;
  std::optional<PictureHeader> picture;
  std::optional<PictureCodingExtension> coding;
  int slices = 0;
  // Searching again from offset+3 starts at the code byte just found, so the same prefix is not
  // found twice.
  for (auto code = NextStartCode(stream, 0); code; code = NextStartCode(stream, code->offset + 3)) {
    // The reader starts just past the 4-byte start code, where each header reader expects to
    // begin.
    BitReader in(ByteView(stream).subspan(code->offset + 4));
    if (code->code == kSequenceHeaderCode) sequence = ReadSequenceHeader(in);
    if (code->code == kPictureStartCode) picture = ReadPictureHeader(in);
    if (IsSliceCode(code->code)) ++slices;
    if (code->code != kExtensionStartCode) continue;
    // The extension id is read from the stream at the code's offset; ids other than these three
    // are passed over.
    switch (ExtensionIdAt(stream, code->offset)) {
      case kSequenceExtensionId:
        extension = ReadSequenceExtension(in);
        break;
      case kSequenceDisplayExtensionId:
        display = ReadSequenceDisplayExtension(in);
        break;
      case kPictureCodingExtensionId:
        coding = ReadPictureCodingExtension(in);
        break;
    }
  }
  // Every header must have been found and parsed; a repeated header keeps the last one read.
  ASSERT_TRUE(sequence && extension && display && picture && coding);
  EXPECT_EQ(sequence->width, 1920);
  EXPECT_EQ(sequence->height, 1080);
  // In MPEG-2, chroma_format 2 means 4:2:2, as asked by yuv422p.
  EXPECT_EQ(extension->chromaFormat, 2);
  // matrix_coefficients 1 is BT.709.
  EXPECT_EQ(display->matrixCoefficients, 1);
  EXPECT_EQ(picture->codingType, kIntraPicture);
  // A DC precision of 10 bits is coded as 2, counting up from 8 bits.
  EXPECT_EQ(coding->intraDcPrecision, 2);
  EXPECT_EQ(coding->intraVlcFormat, 1);
  EXPECT_TRUE(coding->alternateScan);
  EXPECT_TRUE(coding->qScaleType);
  // Interlaced DCT (+ildct) means frame prediction and frame DCT are not forced, so this flag
  // reads false.
  EXPECT_FALSE(coding->framePredFrameDct);
  EXPECT_TRUE(coding->topFieldFirst);
  EXPECT_EQ(coding->pictureStructure, kFramePicture);
  // 1080 lines make 68 rows of 16-line macroblocks (67.5 rounded up), so one slice per macroblock
  // row gives 68.
  EXPECT_EQ(slices, 68);
}

}  // namespace
}  // namespace bootlume::mpeg

// The JPEG codec against libjpeg's own encoder and memory source (the
// fixtures), which share none of its code.
#include <gtest/gtest.h>

#include <vector>

#include "picture/JpegCodec.h"
#include "tests/support/JpegFixtures.h"

namespace bootlume {
namespace {

using test::DecodesAsLibjpegDoes;
using test::Noise;
using test::Psnr;
using test::Ramps;

// The horizontal and vertical sampling factor of each component in the
// baseline frame header (SOF0), as "hv" numbers (0x11 is full resolution);
// empty when the file has no such header.
std::vector<int> BaselineSampling(ByteView jpeg) {
  for (std::size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xFF;) {
    const std::size_t length = jpeg[at + 2] * 256u + jpeg[at + 3];
    if (jpeg[at + 1] == 0xC0 && at + 2 + length <= jpeg.size()) {
      std::vector<int> sampling;
      for (int c = 0; c < jpeg[at + 9]; ++c) sampling.push_back(jpeg[at + 11 + 3 * static_cast<std::size_t>(c)]);
      return sampling;
    }
    at += 2 + length;
  }
  return {};
}

// The file with an APP1 segment of `payload` right after SOI.
ByteBuffer WithApp1(ByteView jpeg, std::string_view payload) {
  ByteBuffer file{
      0xFF, 0xD8, 0xFF, 0xE1, static_cast<Byte>((payload.size() + 2) >> 8), static_cast<Byte>(payload.size() + 2)};
  file.Append(ByteBuffer::FromString(payload));
  file.Append(jpeg.subspan(2));
  return file;
}

std::optional<RgbPicture> Decode(ByteView jpeg, JpegReadSettings settings) {
  return JpegReader(jpeg, settings).Decode();
}

TEST(EncodeJpeg, BaselineWithFullChromaThatLibjpegDecodesCloseToThePicture) {
  const RgbPicture picture = Ramps(96, 64);
  const JpegEncoded jpeg = EncodeJpeg(picture, 92);
  ASSERT_TRUE(jpeg.failure.empty()) << jpeg.failure;
  EXPECT_EQ(BaselineSampling(jpeg.bytes), (std::vector<int>{0x11, 0x11, 0x11}));
  const RgbPicture decoded = test::DecodeJpegReference(jpeg.bytes);
  ASSERT_EQ(decoded.width, 96);
  ASSERT_EQ(decoded.height, 64);
  EXPECT_GT(Psnr(decoded, picture), 45.0);
  // Our own decoder reads it as libjpeg's does.
  const std::optional<RgbPicture> ours = Decode(jpeg.bytes, {});
  ASSERT_TRUE(ours);
  EXPECT_TRUE(DecodesAsLibjpegDoes(*ours, decoded));
}

TEST(EncodeJpeg, LowerQualityGivesASmallerFileFartherFromThePicture) {
  const RgbPicture picture = Ramps(96, 64);
  const JpegEncoded high = EncodeJpeg(picture, 95);
  const JpegEncoded low = EncodeJpeg(picture, 30);
  ASSERT_FALSE(high.bytes.empty());
  ASSERT_FALSE(low.bytes.empty());
  EXPECT_LT(low.bytes.size(), high.bytes.size());
  EXPECT_LT(Psnr(test::DecodeJpegReference(low.bytes), picture) + 5,
            Psnr(test::DecodeJpegReference(high.bytes), picture));
}

TEST(EncodeJpeg, AnEmptyPictureFailsWithAReason) {
  const JpegEncoded jpeg = EncodeJpeg(RgbPicture{}, 92);
  EXPECT_TRUE(jpeg.bytes.empty());
  EXPECT_FALSE(jpeg.failure.empty());
}

TEST(JpegReader, ChunkSizeDoesNotChangeThePicture) {
  const RgbPicture original = Noise(96, 80);
  for (const bool progressive : {false, true}) {
    const ByteBuffer jpeg = test::EncodeJpeg(original, 3, 95, progressive, 3000);
    const ByteBuffer cut(ByteView(jpeg).first(static_cast<std::size_t>(jpeg.size() * 2 / 3)));
    for (const ByteBuffer& file : {jpeg, cut}) {
      const std::optional<RgbPicture> whole = Decode(file, {JpegDamage::kComplete, 0});
      ASSERT_TRUE(whole) << "progressive " << progressive;
      for (const std::size_t chunk : {1, 7, 4096}) {
        EXPECT_EQ(Decode(file, {JpegDamage::kComplete, chunk}), whole) << "chunks of " << chunk;
      }
    }
    const std::optional<RgbPicture> ours = Decode(jpeg, {});
    ASSERT_TRUE(ours);
    EXPECT_TRUE(DecodesAsLibjpegDoes(*ours, test::DecodeJpegReference(jpeg))) << "progressive " << progressive;
  }
}

TEST(JpegReader, DamageIsRefusedOrCompletedAsAsked) {
  const ByteBuffer jpeg = test::EncodeJpeg(Noise(64, 64), 3);
  const ByteBuffer cut(ByteView(jpeg).first(static_cast<std::size_t>(jpeg.size() / 2)));
  JpegReader strict(cut, {JpegDamage::kRefuse});
  EXPECT_FALSE(strict.Decode());
  EXPECT_EQ(strict.Status(), JpegStatus::kUnreadable);
  EXPECT_NE(strict.Detail().find("damaged"), std::string::npos) << strict.Detail();
  const std::optional<RgbPicture> completed = Decode(cut, {JpegDamage::kComplete});
  ASSERT_TRUE(completed);
  EXPECT_EQ(completed->width, 64);
  EXPECT_EQ(completed->height, 64);
  // Without its end marker the picture is whole: both read it.
  const ByteBuffer noEnd(ByteView(jpeg).first(static_cast<std::size_t>(jpeg.size() - 2)));
  const std::optional<RgbPicture> whole = Decode(noEnd, {JpegDamage::kRefuse});
  ASSERT_TRUE(whole);
  EXPECT_TRUE(DecodesAsLibjpegDoes(*whole, test::DecodeJpegReference(jpeg)));
  EXPECT_EQ(Decode(noEnd, {JpegDamage::kComplete}), whole);
}

// Completed (kComplete), a cut-off picture shows what its data gives and
// then grey, as libjpeg fills in blocks it has no data for: at any cut, with
// restart markers too, and with the cut right before or after one (where
// stb, left alone, ends the scan and leaves the rest of the picture as the
// memory it was given). Under kRefuse each cut is refused.
TEST(JpegReader, CutOffPictureIsCompletedWithGrey) {
  const RgbPicture original = Noise(64, 128);  // 4:2:0: eight rows of four 16 x 16 MCUs
  for (const int restartInterval : {0, 2}) {
    const ByteBuffer jpeg = test::EncodeJpeg(original, 3, 95, false, 0, restartInterval);
    const std::optional<RgbPicture> whole = Decode(jpeg, {});
    ASSERT_TRUE(whole);
    std::vector<std::size_t> cuts = {static_cast<std::size_t>(jpeg.size()) / 3,
                                     static_cast<std::size_t>(jpeg.size()) / 2};
    for (std::int32_t i = 0, markers = 0; restartInterval > 0 && i + 1 < jpeg.size(); ++i) {
      if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7 && ++markers == 3) {
        cuts.insert(cuts.end(), {static_cast<std::size_t>(i), static_cast<std::size_t>(i) + 2});
      }
    }
    for (const std::size_t cut : cuts) {
      const ByteBuffer part(ByteView(jpeg).first(cut));
      JpegReader strict(part, {JpegDamage::kRefuse});
      EXPECT_FALSE(strict.Decode()) << "cut at " << cut << " of " << jpeg.size();
      const std::optional<RgbPicture> completed = Decode(part, {JpegDamage::kComplete});
      ASSERT_TRUE(completed) << "cut at " << cut;
      ASSERT_EQ(completed->width, 64);
      ASSERT_EQ(completed->height, 128);
      EXPECT_EQ(test::MeanDifference(*completed, *whole, 0, 8), 0.0) << "cut at " << cut;
      for (int y = 112; y < 128; ++y) {
        for (int x = 0; x < 64; ++x) {
          const std::uint8_t* pixel = completed->Pixel(x, y);
          ASSERT_EQ(pixel[0] + pixel[1] + pixel[2], 3 * 128) << "cut at " << cut << ", " << x << "," << y;
        }
      }
    }
  }
}

// libjpeg decodes at a DCT scale of n/8; stb always at full size, which
// keeps the minimum too.
TEST(JpegReader, ReducesToTheSmallestEighthThatKeepsTheMinimum) {
  const ByteBuffer jpeg = test::EncodeJpeg(Ramps(800, 600), 3);
  struct Case {
    int minimumWidth, minimumHeight, width, height;
  };
  for (const Case& c : {Case{0, 0, 800, 600}, Case{200, 150, 200, 150}, Case{201, 150, 300, 225}, Case{1, 1, 100, 75},
                        Case{800, 1, 800, 600}, Case{1, 526, 800, 600}}) {
    const std::optional<RgbPicture> picture = JpegReader(jpeg, {}).Decode(c.minimumWidth, c.minimumHeight);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, test::kStbPictures ? 800 : c.width) << c.minimumWidth << "x" << c.minimumHeight;
    EXPECT_EQ(picture->height, test::kStbPictures ? 600 : c.height) << c.minimumWidth << "x" << c.minimumHeight;
  }
}

TEST(JpegReader, HeaderGivesTheSizeAndTheExifBlock) {
  const ByteBuffer jpeg = test::EncodeJpeg(Ramps(40, 30), 3);
  const std::string tiff("II*\0\x08\0\0\0\0\0", 10);
  const ByteBuffer withExif =
      WithApp1(WithApp1(jpeg, std::string("Exif\0\0", 6) + tiff), "http://ns.adobe.com/xap/1.0/");
  JpegReader reader(withExif, {});
  ASSERT_TRUE(reader.ReadHeader());
  EXPECT_EQ(reader.Width(), 40);
  EXPECT_EQ(reader.Height(), 30);
  EXPECT_EQ(ByteBuffer(reader.Exif()), ByteBuffer::FromString(tiff));
  const ByteBuffer withoutExif = WithApp1(jpeg, "http://ns.adobe.com/xap/1.0/");
  JpegReader without(withoutExif, {});
  ASSERT_TRUE(without.ReadHeader());
  EXPECT_TRUE(without.Exif().empty());
}

TEST(JpegReader, APictureBeyondTheSizeLimitIsRefusedFromItsHeader) {
  for (const int side : {60000, 20000}) {  // beyond a side; beyond the pixel count
    ByteBuffer jpeg = test::EncodeJpeg(Ramps(16, 16), 3);
    for (std::int32_t i = 0; i + 8 < jpeg.size(); ++i) {
      if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // SOF0: length, precision, height, width
        jpeg.data()[i + 5] = jpeg.data()[i + 7] = static_cast<Byte>(side >> 8);
        jpeg.data()[i + 6] = jpeg.data()[i + 8] = static_cast<Byte>(side);
        break;
      }
    }
    JpegReader reader(jpeg, {JpegDamage::kComplete});
    EXPECT_FALSE(reader.Decode()) << side;
    EXPECT_EQ(reader.Status(), JpegStatus::kTooLarge) << side;
    EXPECT_NE(reader.Detail().find("too large"), std::string::npos) << reader.Detail();
  }
}

TEST(JpegReader, WhatIsNoJpegHasNoHeader) {
  for (const ByteBuffer& bytes : {ByteBuffer(), ByteBuffer::FromString("GIF89a, not a JPEG"), ByteBuffer{0xFF, 0xD8}}) {
    JpegReader reader(bytes, {});
    EXPECT_FALSE(reader.ReadHeader());
    EXPECT_FALSE(reader.Decode());
    EXPECT_EQ(reader.Status(), JpegStatus::kUnreadable);
    EXPECT_FALSE(reader.Detail().empty());
  }
}

}  // namespace
}  // namespace bootlume

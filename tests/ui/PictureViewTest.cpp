/*
 * Tests the content object behind the picture view, chiefly through DecodeAsTheViewDoes, which
 * builds a fresh PictureContent with the form's settings, hands it bytes and reads Decoded().
 * Decoded pictures are compared with a libjpeg reference and with the source, including pictures
 * that are cut off, broken or claim a huge size. Other tests check that bytes are copied in and
 * out, that the scaled picture is kept per size, that settings are clamped, where PlacePicture
 * puts a picture in each display mode, and how the tent resampler averages and interpolates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "picture/ResizeRgb.h"
#include "tests/support/JpegFixtures.h"
#include "ui/PictureContent.h"

namespace bootlume {
namespace {

using test::EncodeJpeg;
using test::MakePicture;
using test::Noise;
using test::Ramps;

// The view's smooth scaling: the resampler with its tent filter.
RgbPicture ScalePicture(const RgbPicture& source, int width, int height) {
  return picture::ResizeRgb(source, width, height, picture::ResampleFilter::kTent);
}

// Read against SettingsAreClamped, the fields run border, colour, display mode, then a flag; here
// that is no border, black, and mode 1, which stretches any picture over the whole view.
PictureContent::Settings FormSettings() { return {0, 0x000000, 1, true}; }

// The picture a view with the form's settings decodes from the bytes.
std::optional<RgbPicture> DecodeAsTheViewDoes(ByteView bytes) {
  // A new object per call, so no picture or cached scaling from an earlier test can affect the
  // result.
  PictureContent content(FormSettings());
  content.SetPicture(bytes);
  return content.Decoded();
}

TEST(ViewJpegDecoding, DecodesColourPictureCloseToTheOriginal) {
  const RgbPicture original = Ramps(100, 60);
  const ByteBuffer jpeg = EncodeJpeg(original, 3, 95);
  const std::optional<RgbPicture> decoded = DecodeAsTheViewDoes(jpeg);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 100);
  EXPECT_EQ(decoded->height, 60);
  EXPECT_TRUE(test::DecodesAsLibjpegDoes(*decoded, test::DecodeJpegReference(jpeg)));
  // Rows 0 to 60 are the whole picture, so this bounds the average error over every pixel.
  EXPECT_LT(test::MeanDifference(*decoded, original, 0, 60), 8.0);
}

TEST(ViewJpegDecoding, GreyPictureComesBackGrey) {
  // Grey values 0, 4, ..., 252 across 64 columns, so a surviving ramp must reach well above 200.
  const RgbPicture ramp = MakePicture(64, 32, [](int x, int) { return std::tuple{x * 4, x * 4, x * 4}; });
  const std::optional<RgbPicture> decoded = DecodeAsTheViewDoes(EncodeJpeg(ramp, 1));
  ASSERT_TRUE(decoded);
  int brightest = 0;
  for (int y = 0; y < decoded->height; ++y) {
    for (int x = 0; x < decoded->width; ++x) {
      const std::uint8_t* p = decoded->Pixel(x, y);
      ASSERT_EQ(p[0], p[1]);
      ASSERT_EQ(p[1], p[2]);
      brightest = std::max<int>(brightest, p[0]);
    }
  }
  EXPECT_GT(brightest, 200);  // the ramp is there, not a flat grey
}

TEST(ViewJpegDecoding, DataSpanningManyChunksAndALongMarker) {
  // Noise makes the scan far larger than one 4096-byte chunk, and the comment
  // marker has to be skipped across chunk boundaries.
  const RgbPicture original = Noise(128, 128);
  for (const bool progressive : {false, true}) {
    const ByteBuffer jpeg = EncodeJpeg(original, 3, 95, progressive, 10000);
    // Guards the premise: if the encoder produced a small file, no chunk boundary would be crossed
    // and the test would prove nothing.
    ASSERT_GT(jpeg.size(), 5 * 4096);
    const std::optional<RgbPicture> decoded = DecodeAsTheViewDoes(jpeg);
    ASSERT_TRUE(decoded) << "progressive " << progressive;
    EXPECT_TRUE(test::DecodesAsLibjpegDoes(*decoded, test::DecodeJpegReference(jpeg))) << "progressive " << progressive;
  }
}

TEST(ViewJpegDecoding, CutOffPictureStillShowsItsTopPart) {
  const RgbPicture original = Noise(128, 128);
  const ByteBuffer jpeg = EncodeJpeg(original, 3, 95);
  const std::optional<RgbPicture> full = DecodeAsTheViewDoes(jpeg);
  ASSERT_TRUE(full);
  // Roughly the first half of the scan: the top rows are decoded as in the
  // whole picture, the bottom is libjpeg's filling, unlike the original.
  const ByteBuffer half(ByteView(jpeg).first(static_cast<std::size_t>(jpeg.size() / 2)));
  const std::optional<RgbPicture> cut = DecodeAsTheViewDoes(half);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->width, 128);
  EXPECT_EQ(cut->height, 128);
  // Rows 0 to 32 must match the full decode exactly, not merely closely.
  EXPECT_EQ(test::MeanDifference(*cut, *full, 0, 32), 0.0);
  // Rows 112 to 128 lie past the cut, so they must differ strongly from the noise they should have
  // shown.
  EXPECT_GT(test::MeanDifference(*cut, original, 112, 128), 30.0);
}

TEST(ViewJpegDecoding, BrokenDataYieldsNoPicture) {
  const ByteBuffer valid = EncodeJpeg(Ramps(32, 32), 3);
  // Every non-empty case starts with the FF D8 start-of-image marker, so it gets past format
  // recognition and must be rejected by the decoder itself.
  const std::vector<std::pair<const char*, ByteBuffer>> cases = {
      {"signature and garbage", {0xFF, 0xD8, 0x12, 0x34, 0x56, 0x78, 0x9A}},
      {"five bytes", {0xFF, 0xD8, 0xFF, 0xE0, 0x00}},
      {"empty", {}},
      {"header cut before the frame", ByteBuffer(ByteView(valid).first(20))},
      {"signature only", {0xFF, 0xD8}},
  };
  for (const auto& [name, bytes] : cases) {
    EXPECT_FALSE(DecodeAsTheViewDoes(bytes)) << name;
  }
}

TEST(ViewJpegDecoding, HugeDeclaredSizeIsRefusedNotAllocated) {
  // A valid header that declares 60000 x 60000 pixels, then ends.
  ByteBuffer jpeg = EncodeJpeg(Ramps(16, 16), 3);
  const ByteView view(jpeg);
  // Stops at i + 8 < size so that bytes i+5 to i+8 (height, then width, both big-endian) can be
  // written.
  for (std::int32_t i = 0; i + 8 < jpeg.size(); ++i) {
    if (view[i] == 0xFF && view[i + 1] == 0xC0) {  // SOF0: length, precision, height, width
      // 0xEA60 is 60000; both height and width are set to it.
      jpeg.data()[i + 5] = 0xEA, jpeg.data()[i + 6] = 0x60;
      jpeg.data()[i + 7] = 0xEA, jpeg.data()[i + 8] = 0x60;
      break;
    }
  }
  // A full decode would need 60000 × 60000 × 3 bytes, about 10.8 GB, so the view has to return
  // nothing without trying.
  EXPECT_FALSE(DecodeAsTheViewDoes(jpeg));
}

TEST(PictureContent, KeepsExactlyTheBytesWrittenAndReadsFreshCopies) {
  PictureContent content(FormSettings());
  EXPECT_TRUE(content.Picture().empty());
  const std::vector<ByteBuffer> writes = {
      EncodeJpeg(Ramps(40, 30), 3),
      {0xFF, 0xD8, 0xFF, 0xE0, 0x00},        // too short to recognise
      {0xFF, 0xD8, 1, 2, 3, 4, 5, 6, 7, 8},  // JPEG signature, not a JPEG
      ByteBuffer::FromString("GIF89a not decoded"),
  };
  for (const ByteBuffer& bytes : writes) {
    ByteBuffer caller = bytes;
    content.SetPicture(caller);
    caller.data()[0] ^= 0xFF;  // the caller's buffer is its own
    ByteBuffer first = content.Picture();
    const ByteBuffer second = content.Picture();
    EXPECT_EQ(first, bytes);
    EXPECT_EQ(second, bytes);
    first.data()[1] ^= 0xFF;  // so is each copy read out
    EXPECT_EQ(content.Picture(), bytes);
  }
}

TEST(PictureContent, ShowsOnlyWhatDecodes) {
  PictureContent content(FormSettings());
  content.SetPicture(EncodeJpeg(Ramps(40, 30), 3));
  ASSERT_TRUE(content.Decoded());
  // In mode 1 even a 40 × 30 picture is placed over the full 352 × 264 view.
  EXPECT_EQ(content.Placement(352, 264), (PictureRect{0, 0, 352, 264}));

  content.SetPicture(ByteBuffer{0xFF, 0xD8, 0xFF, 0xE0, 0x00});
  // Five bytes are too few to recognise, so the format is unrecognised and nothing is decoded.
  EXPECT_EQ(content.Format(), PictureFormat::kUnrecognised);
  EXPECT_FALSE(content.Decoded());
  EXPECT_EQ(content.ScaledFor(352, 264), nullptr);

  content.SetPicture(ByteBuffer{0xFF, 0xD8, 1, 2, 3, 4, 5, 6, 7, 8});
  // The signature alone is enough for the format to be reported as JPEG even though decoding then
  // fails.
  EXPECT_EQ(content.Format(), PictureFormat::kJpeg);
  EXPECT_FALSE(content.Decoded());

  content.SetPicture(ByteBuffer());
  EXPECT_TRUE(content.Picture().empty());
  EXPECT_FALSE(content.Decoded());
}

TEST(PictureContent, AnyJpegFillsTheWholeViewAndTheScaledPictureIsKept) {
  PictureContent content(FormSettings());
  // One picture larger than the view, one smaller, and one of exactly its size, so shrinking,
  // enlarging and equal size are all covered.
  for (const auto& [w, h] : {std::pair{720, 480}, std::pair{16, 8}, std::pair{352, 264}}) {
    content.SetPicture(EncodeJpeg(Ramps(w, h), 3));
    const RgbPicture* scaled = content.ScaledFor(352, 264);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->width, 352);
    EXPECT_EQ(scaled->height, 264);
    // The same pointer for the same size shows that the scaled picture is kept rather than
    // rebuilt.
    EXPECT_EQ(content.ScaledFor(352, 264), scaled);  // kept while nothing changes
    const RgbPicture* resized = content.ScaledFor(200, 100);
    ASSERT_NE(resized, nullptr);
    EXPECT_EQ(resized->width, 200);
    EXPECT_EQ(resized->height, 100);
  }
}

TEST(PictureContent, SettingsAreClamped) {
  // Border 9 becomes 5, while mode 3 from a form is kept as given.
  PictureContent content(PictureContent::Settings{9, kButtonFaceColour, 3, false});
  EXPECT_EQ(content.Border(), 5);
  EXPECT_EQ(content.DisplayMode(), 3);  // possible from a form
  content.SetDisplayMode(3);
  EXPECT_EQ(content.DisplayMode(), 2);  // not at run time
  content.SetDisplayMode(-4);
  EXPECT_EQ(content.DisplayMode(), 0);
  content.SetBorder(-1);
  EXPECT_EQ(content.Border(), 0);
}

TEST(PlacePicture, EachDisplayMode) {
  struct Case {
    int mode, viewW, viewH, w, h;
    PictureRect expected;
  };
  // Mode 2 traced: 100 × 50 fits and is centred at ((352−100)/2, (264−50)/2) = (126, 107); 720 ×
  // 480 scaled by 352/720 gives height 234, top (264−234)/2 = 15; 300 × 600 scaled by 264/600
  // gives width 132, left 110. Mode 0 keeps the picture's own size at the origin; modes 1 and 3
  // fill the view.
  const std::vector<Case> cases = {
      {0, 352, 264, 720, 480, {0, 0, 720, 480}},
      {0, 352, 264, 10, 10, {0, 0, 10, 10}},
      {1, 352, 264, 720, 480, {0, 0, 352, 264}},
      {1, 352, 264, 10, 400, {0, 0, 352, 264}},
      {3, 352, 264, 720, 480, {0, 0, 352, 264}},
      {2, 352, 264, 100, 50, {126, 107, 100, 50}},  // fits: own size, centred
      {2, 352, 264, 720, 480, {0, 15, 352, 234}},   // shrunk by 352/720
      {2, 352, 264, 300, 600, {110, 0, 132, 264}},  // shrunk by 264/600
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlacePicture(c.mode, c.viewW, c.viewH, c.w, c.h), c.expected)
        << "mode " << c.mode << " picture " << c.w << "x" << c.h;
  }
}

TEST(ScalePicture, ShrinkingAveragesInsteadOfDroppingPixels) {
  // One-pixel black and white stripes: dropping pixels gives black or white,
  // averaging gives mid grey everywhere.
  const RgbPicture stripes = MakePicture(720, 480, [](int x, int) {
    // Columns alternate 0 and 255; shrinking by about 2.05 should land near 127, so 90 to 165
    // allows for the filter's weights.
    const int v = (x % 2) * 255;
    return std::tuple{v, v, v};
  });
  const RgbPicture small = ScalePicture(stripes, 352, 264);
  ASSERT_EQ(small.width, 352);
  ASSERT_EQ(small.height, 264);
  for (int x = 0; x < small.width; ++x) {
    const int value = small.Pixel(x, 100)[0];
    ASSERT_GT(value, 90) << x;
    ASSERT_LT(value, 165) << x;
  }
}

TEST(ScalePicture, EnlargingInterpolatesAndFlatStaysFlat) {
  // Two pixels, red 0 and 200, widened to eight: at least three in-between values and no step down
  // across the row.
  const RgbPicture two = MakePicture(2, 1, [](int x, int) { return std::tuple{x * 200, 0, 0}; });
  const RgbPicture wide = ScalePicture(two, 8, 1);
  int between = 0;
  for (int x = 0; x < 8; ++x) {
    const int red = wide.Pixel(x, 0)[0];
    if (red > 20 && red < 180) ++between;
    if (x > 0) {
      EXPECT_GE(red, wide.Pixel(x - 1, 0)[0]);
    }
  }
  EXPECT_GE(between, 3);

  const RgbPicture flat = MakePicture(37, 23, [](int, int) { return std::tuple{10, 120, 250}; });
  const RgbPicture resized = ScalePicture(flat, 352, 264);
  // A single colour must come back exact in every pixel, with no rounding drift at the edges.
  for (std::size_t i = 0; i < resized.pixels.size(); i += 3) {
    ASSERT_EQ(resized.pixels[i], 10);
    ASSERT_EQ(resized.pixels[i + 1], 120);
    ASSERT_EQ(resized.pixels[i + 2], 250);
  }
  // A zero target width or an empty source both give an empty picture rather than a failure.
  EXPECT_TRUE(ScalePicture(flat, 0, 10).empty());
  EXPECT_TRUE(ScalePicture(RgbPicture{}, 10, 10).empty());
}

}  // namespace
}  // namespace bootlume

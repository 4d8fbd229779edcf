// Every format and variant a user may pick, made by ImageMagick (or libjpeg/
// libpng where ImageMagick cannot write it), read by ReadPicture and compared
// with ImageMagick's own decoding of the same file.
#include <gtest/gtest.h>

#include <cmath>

#include "picture/Compositing.h"
#include "picture/ReadPicture.h"
#include "tests/picture/FormatCases.h"
#include "tests/picture/PictureFixtures.h"
#include "tests/support/TestSupport.h"

namespace bootlume::picture::test {
namespace {

using bootlume::test::HaveProgram;
using bootlume::test::kStbPictures;
using bootlume::test::ReadFileBytes;
using bootlume::test::TempDirectory;
using bootlume::test::WriteFileBytes;

class ReadPictureFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(ReadPictureFormat, MatchesImageMagicksDecoding) {
  if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const FormatCase& c = GetParam();
  TempDirectory folder;
  const std::string path = MakeWithImageMagick(folder, c.convert, c.output);
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(c.isVariant(ReadFileBytes(path))) << "ImageMagick did not write the variant this case is about";

  const ReadResult ours = ReadPicture(path);
  ASSERT_EQ(ours.status, ReadStatus::kOk) << ours.detail;
  const auto oracle = DecodeWithImageMagick(path);
  ASSERT_TRUE(oracle.has_value());
  ASSERT_EQ(ours.image.width, oracle->width);
  ASSERT_EQ(ours.image.height, oracle->height);
  const double psnr = Psnr(ours.image, *oracle);
  RecordProperty("psnr", std::to_string(psnr));
  EXPECT_GE(psnr, c.minimumPsnr);
}

INSTANTIATE_TEST_SUITE_P(Formats, ReadPictureFormat, testing::ValuesIn(FormatCases()),
                         [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

// CMYK as libjpeg writes it: Adobe's inverted convention with its marker, and
// plain CMYK without one (ImageMagick itself writes only YCCK). The ink is
// the photo's complement with a black ramp from left to right, so the picture
// must come out as the photo darkened by the ramp: R' = R (255 - K) / 255.
class ReadCmykJpeg : public testing::TestWithParam<bool> {};

TEST_P(ReadCmykJpeg, ShowsTheInkItHolds) {
  if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const bool adobe = GetParam();
  TempDirectory folder;
  ASSERT_TRUE(Convert(Join({kPhoto, {folder / "photo.ppm"}})));
  const auto photo = DecodeWithImageMagick(folder / "photo.ppm");
  ASSERT_TRUE(photo.has_value());
  ASSERT_TRUE(WriteCmykJpeg(folder / "cmyk.jpg", *photo, adobe));
  ASSERT_TRUE(JpegIs(0xC0, 4, adobe ? 0 : -1)(ReadFileBytes(folder / "cmyk.jpg")));

  const ReadResult ours = ReadPicture(folder / "cmyk.jpg");
  ASSERT_EQ(ours.status, ReadStatus::kOk) << ours.detail;
  RgbPicture expected = *photo;
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      const int black = x * 255 / (expected.width - 1);
      for (int c = 0; c < 3; ++c) {
        std::uint8_t& sample = expected.pixels[(static_cast<std::size_t>(y) * expected.width + x) * 3 + c];
        sample = static_cast<std::uint8_t>((sample * (255 - black) + 127) / 255);
      }
    }
  }
  EXPECT_GE(Psnr(ours.image, expected), 35.0);
  // ImageMagick agrees on Adobe's files; it takes plain CMYK as inverted too,
  // unlike libjpeg's convention (and browsers'), so it is no oracle there.
  if (adobe) {
    const auto oracle = DecodeWithImageMagick(folder / "cmyk.jpg");
    ASSERT_TRUE(oracle.has_value());
    EXPECT_GE(Psnr(ours.image, *oracle), kJpeg);
  }
}

INSTANTIATE_TEST_SUITE_P(Cmyk, ReadCmykJpeg, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
  return info.param ? "AdobeInverted" : "Plain";
});

// Palette PNGs at every bit depth with tRNS entries, written by libpng (which
// ImageMagick cannot be made to write at 1 bit).
class ReadPalettePng : public testing::TestWithParam<int> {};

TEST_P(ReadPalettePng, MatchesImageMagicksDecoding) {
  if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const int entries = GetParam();
  const int width = 37;
  const int height = 23;
  const std::vector<std::uint8_t> palette = TestPalette(entries);  // entry 0 transparent, 1 half
  std::vector<std::uint8_t> indices;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) indices.push_back(static_cast<std::uint8_t>((x + 3 * y) % entries));
  }
  TempDirectory folder;
  ASSERT_TRUE(WritePalettePng(folder / "p.png", width, height, indices, palette));
  const int bits = entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8;
  ASSERT_TRUE(PngIs(bits, 3, false, true)(ReadFileBytes(folder / "p.png")));

  const ReadResult ours = ReadPicture(folder / "p.png");
  ASSERT_EQ(ours.status, ReadStatus::kOk) << ours.detail;
  const auto oracle = DecodeWithImageMagick(folder / "p.png");
  ASSERT_TRUE(oracle.has_value());
  EXPECT_GE(Psnr(ours.image, *oracle), kLossless);
  // Fully transparent pixels are black.
  const std::uint8_t* transparent = PixelAt(ours.image, 0, 0);
  EXPECT_EQ(transparent[0] + transparent[1] + transparent[2], 0);
}

INSTANTIATE_TEST_SUITE_P(BitDepths, ReadPalettePng, testing::Values(2, 4, 16, 256));

// Top-down BMPs (negative height): made from ImageMagick's bottom-up file by
// reversing the rows and negating the height, so the picture stays the same.
class ReadTopDownBmp : public testing::TestWithParam<FormatCase> {};

TEST_P(ReadTopDownBmp, MatchesTheBottomUpPicture) {
  if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const FormatCase& c = GetParam();
  TempDirectory folder;
  std::vector<std::string> arguments = c.convert;
  arguments.push_back(c.output.substr(0, c.output.find(':') + 1) + (folder / "up.bmp"));
  ASSERT_TRUE(Convert(arguments));
  const ByteBuffer bottomUp = ReadFileBytes(folder / "up.bmp");
  ASSERT_TRUE(c.isVariant(bottomUp));

  const std::uint32_t offset = LittleEndian(bottomUp, 10, 4);
  const auto width = static_cast<std::int32_t>(LittleEndian(bottomUp, 18, 4));
  const auto height = static_cast<std::int32_t>(LittleEndian(bottomUp, 22, 4));
  const std::uint32_t bits = LittleEndian(bottomUp, 28, 2);
  const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
  std::vector<std::uint8_t> bytes(bottomUp.begin(), bottomUp.end());
  for (std::int32_t y = 0; y < height; ++y) {
    std::copy_n(bottomUp.begin() + offset + static_cast<std::size_t>(height - 1 - y) * stride, stride,
                bytes.begin() + offset + static_cast<std::size_t>(y) * stride);
  }
  const std::uint32_t negated = static_cast<std::uint32_t>(-height);
  for (int i = 0; i < 4; ++i) bytes[22 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(negated >> (8 * i));
  WriteFileBytes(folder / "down.bmp", ByteView(bytes.data(), bytes.size()));

  const ReadResult ours = ReadPicture(folder / "down.bmp");
  ASSERT_EQ(ours.status, ReadStatus::kOk) << ours.detail;
  const ReadResult upright = ReadPicture(folder / "up.bmp");
  ASSERT_EQ(upright.status, ReadStatus::kOk) << upright.detail;
  EXPECT_EQ(ours.image.pixels, upright.image.pixels);
  const auto oracle = DecodeWithImageMagick(folder / "up.bmp");
  ASSERT_TRUE(oracle.has_value());
  EXPECT_GE(Psnr(ours.image, *oracle), kLossless);
}

std::vector<FormatCase> BmpCases() {
  std::vector<FormatCase> cases;
  for (const FormatCase& c : FormatCases()) {
    if (c.name.starts_with("Bmp")) cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, ReadTopDownBmp, testing::ValuesIn(BmpCases()),
                         [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

// Every 16-bit sample value once (v = 256 y + x): each must become
// round(v * 255 / 65535). ImageMagick's own 8-bit output of such a file
// rounds some halves down, which is why the lossless cases above allow a
// step here and there.
TEST(ReadPicture, SixteenBitSamplesAreRoundedToEightBits) {
  if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  TempDirectory folder;
  ASSERT_TRUE(Convert({"-size", "256x256", "xc:", "-fx", "(j*256+i)/65535", "-colorspace", "gray", "-depth", "16",
                       "-define", "png:color-type=0", folder / "all.png"}));
  ASSERT_TRUE(PngIs(16, 0)(ReadFileBytes(folder / "all.png")));
  const ReadResult ours = ReadPicture(folder / "all.png");
  ASSERT_EQ(ours.status, ReadStatus::kOk) << ours.detail;
  int wrong = 0;
  for (int v = 0; v < 65536; ++v) {
    const std::uint8_t* pixel = PixelAt(ours.image, v % 256, v / 256);
    const int expected = (v * 255 + 65535 / 2) / 65535;
    if (pixel[0] != expected || pixel[1] != expected || pixel[2] != expected) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

TEST(ReadPicture, FormatComesFromTheContentNotTheName) {
  if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  TempDirectory folder;
  ASSERT_TRUE(Convert(Join({kPhoto, {"PNG24:" + (folder / "photo.jpg")}})));
  const ReadResult ours = ReadPicture(folder / "photo.jpg");
  ASSERT_EQ(ours.status, ReadStatus::kOk) << ours.detail;
  const auto oracle = DecodeWithImageMagick(folder / "photo.jpg");
  ASSERT_TRUE(oracle.has_value());
  EXPECT_EQ(ours.image.pixels, oracle->pixels);
}

TEST(ReadPicture, TransparencyIsCompositedOverBlack) {
  if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  TempDirectory folder;
  // Left half fully transparent white, right half opaque orange; a middle
  // column at alpha 50% (128 of 255).
  ASSERT_TRUE(Convert({"-size", "10x4", "xc:rgba(255,255,255,0)", "+antialias", "-fill", "rgba(255,128,0,1)", "-draw",
                       "rectangle 6,0 9,3", "-fill", "rgba(200,100,50,0.50196)", "-draw", "rectangle 5,0 5,3",
                       "PNG32:" + (folder / "a.png")}));
  const ReadResult ours = ReadPicture(folder / "a.png");
  ASSERT_EQ(ours.status, ReadStatus::kOk) << ours.detail;
  const std::uint8_t* clear = PixelAt(ours.image, 1, 1);
  EXPECT_EQ(std::vector<int>(clear, clear + 3), (std::vector<int>{0, 0, 0}));
  const std::uint8_t* half = PixelAt(ours.image, 5, 1);
  EXPECT_EQ(std::vector<int>(half, half + 3), (std::vector<int>{100, 50, 25}));
  const std::uint8_t* opaque = PixelAt(ours.image, 8, 2);
  EXPECT_EQ(std::vector<int>(opaque, opaque + 3), (std::vector<int>{255, 128, 0}));
}

TEST(CompositeOverBlack, RoundsEveryColourAndAlpha) {
  std::vector<std::uint8_t> rgba;
  for (int c = 0; c < 256; ++c) {
    for (int a = 0; a < 256; ++a)
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(c), 0, 255, static_cast<std::uint8_t>(a)});
  }
  std::vector<std::uint8_t> rgb(rgba.size() / 4 * 3);
  CompositeOverBlack(rgba.data(), rgba.size() / 4, rgb.data());
  for (int c = 0; c < 256; ++c) {
    for (int a = 0; a < 256; ++a) {
      const std::size_t i = static_cast<std::size_t>(c * 256 + a);
      ASSERT_EQ(rgb[3 * i], static_cast<int>(std::lround(c * a / 255.0))) << c << " at alpha " << a;
      ASSERT_EQ(rgb[3 * i + 1], 0);
      ASSERT_EQ(rgb[3 * i + 2], a);
    }
  }
}

// A large JPEG with a target size comes back DCT-scaled to the smallest n/8
// that keeps both sides at least twice the target, and still looks like the
// picture; stb, which cannot scale, gives it at full size.
TEST(ReadPicture, LargeJpegIsDecodedReducedButNotBelowTwiceTheTarget) {
  if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  TempDirectory folder;
  ASSERT_TRUE(Convert({"rose:", "-resize", "2400x1600!", "-quality", "90", folder / "big.jpg"}));
  const ReadResult full = ReadPicture(folder / "big.jpg");
  ASSERT_EQ(full.status, ReadStatus::kOk) << full.detail;
  EXPECT_EQ(full.image.width, 2400);
  EXPECT_EQ(full.image.height, 1600);

  const ReadResult reduced = ReadPicture(folder / "big.jpg", 720, 576);
  ASSERT_EQ(reduced.status, ReadStatus::kOk) << reduced.detail;
  // 1600 * n / 8 >= 2 * 576 needs n = 6: 1800 x 1200.
  const auto [reducedWidth, reducedHeight] = kStbPictures ? std::pair{2400, 1600} : std::pair{1800, 1200};
  EXPECT_EQ(reduced.image.width, reducedWidth);
  EXPECT_EQ(reduced.image.height, reducedHeight);
  const auto oracle = DecodeWithImageMagick(
      folder / "big.jpg", {"-resize", std::to_string(reducedWidth) + "x" + std::to_string(reducedHeight) + "!"});
  ASSERT_TRUE(oracle.has_value());
  EXPECT_GE(Psnr(reduced.image, *oracle), 35.0);

  // Turned a quarter by EXIF, the target's sides swap: the stored height
  // 1600 must reach 2 * 720, which only the full size does (1600 x 2400
  // upright); for a 600 x 400 target it must reach 2 * 600: n = 6, 1200 x
  // 1800 upright.
  const ByteBuffer turned = WithExifOrientation(ReadFileBytes(folder / "big.jpg"), 6, true);
  WriteFileBytes(folder / "turned.jpg", turned);
  const ReadResult upright = ReadPicture(folder / "turned.jpg", 720, 576);
  ASSERT_EQ(upright.status, ReadStatus::kOk) << upright.detail;
  EXPECT_EQ(upright.image.width, 1600);
  EXPECT_EQ(upright.image.height, 2400);
  const ReadResult smaller = ReadPicture(folder / "turned.jpg", 600, 400);
  ASSERT_EQ(smaller.status, ReadStatus::kOk) << smaller.detail;
  EXPECT_EQ(smaller.image.width, kStbPictures ? 1600 : 1200);
  EXPECT_EQ(smaller.image.height, kStbPictures ? 2400 : 1800);
}

}  // namespace
}  // namespace bootlume::picture::test

// BT.601 studio-range conversion and the 4:2:0 chroma filter.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "picture/ToPlanes420.h"
#include "tests/picture/PictureFixtures.h"
#include "tests/support/TestSupport.h"

namespace bootlume::picture::test {
namespace {

using bootlume::test::HaveProgram;
using bootlume::test::PicturePsnr;
using bootlume::test::ReadFileBytes;
using bootlume::test::RunShell;
using bootlume::test::TempDirectory;
using bootlume::test::WriteFileBytes;

struct Colour {
  const char* name;
  std::uint8_t r, g, b;
  int y, cb, cr;  // BT.601, 8-bit studio range
};

// The well-known values of the 100% colour bars.
const Colour kColours[] = {
    {"black", 0, 0, 0, 16, 128, 128},        {"white", 255, 255, 255, 235, 128, 128},
    {"grey", 128, 128, 128, 126, 128, 128},  {"red", 255, 0, 0, 81, 90, 240},
    {"green", 0, 255, 0, 145, 54, 34},       {"blue", 0, 0, 255, 41, 240, 110},
    {"yellow", 255, 255, 0, 210, 16, 146},   {"cyan", 0, 255, 255, 170, 166, 16},
    {"magenta", 255, 0, 255, 106, 202, 222},
};

TEST(ToPlanes420, FlatColoursGiveTheirBt601Values) {
  for (const Colour& c : kColours) {
    const Planes420 planes = ToPlanes420(MakeImage(16, 12, c.r, c.g, c.b));
    ASSERT_EQ(planes.width, 16);
    ASSERT_EQ(planes.height, 12);
    ASSERT_EQ(planes.y.size(), 16u * 12u);
    ASSERT_EQ(planes.cb.size(), 8u * 6u);
    ASSERT_EQ(planes.cr.size(), 8u * 6u);
    EXPECT_EQ(planes.y, std::vector<std::uint8_t>(planes.y.size(), static_cast<std::uint8_t>(c.y))) << c.name;
    EXPECT_EQ(planes.cb, std::vector<std::uint8_t>(planes.cb.size(), static_cast<std::uint8_t>(c.cb))) << c.name;
    EXPECT_EQ(planes.cr, std::vector<std::uint8_t>(planes.cr.size(), static_cast<std::uint8_t>(c.cr))) << c.name;
  }
}

// The 100% colour bars of high definition.
const Colour kBt709Colours[] = {
    {"black", 0, 0, 0, 16, 128, 128},    {"white", 255, 255, 255, 235, 128, 128}, {"red", 255, 0, 0, 63, 102, 240},
    {"green", 0, 255, 0, 173, 42, 26},   {"blue", 0, 0, 255, 32, 240, 118},       {"yellow", 255, 255, 0, 219, 16, 138},
    {"cyan", 0, 255, 255, 188, 154, 16}, {"magenta", 255, 0, 255, 78, 214, 230},
};

TEST(ToPlanes420, FlatColoursGiveTheirBt709Values) {
  for (const Colour& c : kBt709Colours) {
    const Planes420 planes = ToPlanes420(MakeImage(16, 12, c.r, c.g, c.b), ColourMatrix::kBt709);
    EXPECT_EQ(planes.y, std::vector<std::uint8_t>(planes.y.size(), static_cast<std::uint8_t>(c.y))) << c.name;
    EXPECT_EQ(planes.cb, std::vector<std::uint8_t>(planes.cb.size(), static_cast<std::uint8_t>(c.cb))) << c.name;
    EXPECT_EQ(planes.cr, std::vector<std::uint8_t>(planes.cr.size(), static_cast<std::uint8_t>(c.cr))) << c.name;
  }
}

// The exact value, and whether it lies too close to a half for a double to
// tell which way it rounds.
struct Exact {
  int rounded;
  bool nearHalf;
};

Exact Round(double value) {
  const double fraction = value - std::floor(value);
  return {static_cast<int>(std::floor(value + 0.5)), std::fabs(fraction - 0.5) < 1e-9};
}

Exact LumaOf(int r, int g, int b) { return Round(16.0 + 219.0 * (0.299 * r + 0.587 * g + 0.114 * b) / 255.0); }

TEST(ToPlanes420, LumaIsCorrectlyRoundedForEveryColour) {
  RgbPicture all;
  all.width = 4096;
  all.height = 4096;
  all.pixels.resize(4096u * 4096u * 3u);
  for (std::size_t i = 0; i < all.pixels.size() / 3; ++i) {
    all.pixels[3 * i] = static_cast<std::uint8_t>(i >> 16);
    all.pixels[3 * i + 1] = static_cast<std::uint8_t>(i >> 8);
    all.pixels[3 * i + 2] = static_cast<std::uint8_t>(i);
  }
  const Planes420 planes = ToPlanes420(all);
  int wrong = 0;
  for (std::size_t i = 0; i < planes.y.size(); ++i) {
    const Exact expected =
        LumaOf(static_cast<int>(i >> 16), static_cast<int>((i >> 8) & 255), static_cast<int>(i & 255));
    if (!expected.nearHalf && planes.y[i] != expected.rounded) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

TEST(ToPlanes420, ChromaIsCorrectlyRoundedForFlatColours) {
  std::mt19937 random(5);
  for (int i = 0; i < 20000; ++i) {
    const int r = static_cast<int>(random() & 255);
    const int g = static_cast<int>(random() & 255);
    const int b = static_cast<int>(random() & 255);
    const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
    const Exact cb = Round(128.0 + 224.0 * (b - luma) / 1.772 / 255.0);
    const Exact cr = Round(128.0 + 224.0 * (r - luma) / 1.402 / 255.0);
    const Planes420 planes = ToPlanes420(
        MakeImage(2, 2, static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)));
    if (!cb.nearHalf) {
      ASSERT_EQ(planes.cb[0], cb.rounded) << r << "," << g << "," << b;
    }
    if (!cr.nearHalf) {
      ASSERT_EQ(planes.cr[0], cr.rounded) << r << "," << g << "," << b;
    }
  }
}

// A one-pixel red line on black. MPEG-2 puts chroma on the even luma columns:
// a line there lands on one chroma column, a line on an odd column splits
// evenly between the two chroma columns beside it. Vertically chroma lies
// midway between rows 2j and 2j+1: lines on rows 8 and 9 give mirror images.
TEST(ToPlanes420, ChromaSitsOnEvenColumnsAndBetweenRowPairs) {
  const int width = 32;
  const int height = 24;
  auto crOfLine = [&](bool vertical, int at) {
    RgbPicture picture = MakeImage(width, height, 0, 0, 0);
    for (int i = 0; i < (vertical ? height : width); ++i) {
      const int x = vertical ? at : i;
      const int y = vertical ? i : at;
      picture.pixels[(static_cast<std::size_t>(y) * width + x) * 3] = 255;
    }
    const Planes420 planes = ToPlanes420(picture);
    std::vector<int> profile;  // across chroma columns (vertical line) or rows (horizontal line)
    for (int i = 0; i < (vertical ? width : height) / 2; ++i) {
      profile.push_back(vertical ? planes.cr[static_cast<std::size_t>(5 * width / 2 + i)]
                                 : planes.cr[static_cast<std::size_t>(i * width / 2 + 5)]);
    }
    return profile;
  };
  auto expect = [](std::size_t length, std::initializer_list<std::pair<std::size_t, int>> values) {
    std::vector<int> profile(length, 128);
    for (const auto& [at, value] : values) profile[at] = value;
    return profile;
  };
  // Red's full Cr swing is +112. Horizontally the filter (3 0 -17 0 78 128
  // 78 0 -17 0 3) / 256 is centred on the even column: a line there lands on
  // its own chroma column alone (the taps two columns apart are zero); a line
  // on an odd column spreads evenly over the chroma columns on both sides.
  EXPECT_EQ(crOfLine(true, 10), expect(16, {{5, 184}}));
  EXPECT_EQ(crOfLine(true, 11), expect(16, {{3, 129}, {4, 121}, {5, 162}, {6, 162}, {7, 121}, {8, 129}}));
  // Vertically the filter (1 4 -9 -17 35 114 114 35 -17 -9 4 1) / 256 is
  // symmetric about the midpoint of rows 2j and 2j+1: lines on rows 8 and 9
  // give the same profile mirrored about chroma row 4.
  EXPECT_EQ(crOfLine(false, 8), expect(12, {{2, 124}, {3, 143}, {4, 178}, {5, 121}, {6, 130}}));
  EXPECT_EQ(crOfLine(false, 9), expect(12, {{2, 130}, {3, 121}, {4, 178}, {5, 143}, {6, 124}}));
}

// FFmpeg's own RGB to yuv420p conversion of a photo as an independent check:
// luma nearly equal (FFmpeg rounds less exactly), chroma close (FFmpeg filters
// and sites chroma its own way).
TEST(ToPlanes420, AgreesWithFfmpegOnAPhoto) {
  if (!HaveProgram("convert") || !HaveProgram("ffmpeg")) GTEST_SKIP() << "ImageMagick or FFmpeg is not installed";
  TempDirectory folder;
  ASSERT_TRUE(Convert({"rose:", "-resize", "720x576!", "-depth", "8", folder / "photo.ppm"}));
  ASSERT_EQ(RunShell("ffmpeg -v error -y -i " + (folder / "photo.ppm") + " -pix_fmt yuv420p -f rawvideo " +
                     (folder / "photo.yuv")),
            0);
  const auto photo = DecodeWithImageMagick(folder / "photo.ppm");
  ASSERT_TRUE(photo.has_value());
  const Planes420 ours = ToPlanes420(*photo);
  const ByteBuffer theirs = ReadFileBytes(folder / "photo.yuv");
  ASSERT_EQ(static_cast<std::size_t>(theirs.size()), ours.y.size() + ours.cb.size() + ours.cr.size());
  auto psnr = [&](const std::vector<std::uint8_t>& plane, std::size_t offset) {
    double sum = 0;
    for (std::size_t i = 0; i < plane.size(); ++i) {
      const double d = double(plane[i]) - theirs[static_cast<std::int32_t>(offset + i)];
      sum += d * d;
    }
    return sum == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * double(plane.size()) / sum);
  };
  EXPECT_GE(psnr(ours.y, 0), 50.0);
  EXPECT_GE(psnr(ours.cb, ours.y.size()), 40.0);
  EXPECT_GE(psnr(ours.cr, ours.y.size() + ours.cb.size()), 40.0);
  RecordProperty("y", std::to_string(psnr(ours.y, 0)));
  RecordProperty("cb", std::to_string(psnr(ours.cb, ours.y.size())));
}

// A decoder interpolates chroma back from MPEG-2's positions (MPEG-1's:
// midway horizontally too). Shown that way (FFmpeg, bicubic), our 4:2:0
// frame of a graphic with sharp coloured edges must keep as much of it as
// FFmpeg's own Lanczos conversion to those positions does; a short chroma
// filter stays about 1.4 dB behind here, and chroma made for the other
// positions is behind as well.
TEST(ToPlanes420, KeepsTheChromaDetailADecoderRestores) {
  if (!HaveProgram("convert") || !HaveProgram("ffmpeg")) GTEST_SKIP() << "ImageMagick or FFmpeg is not installed";
  TempDirectory folder;
  const std::string graphic = folder / "graphic.png";
  ASSERT_TRUE(Convert({"logo:", "-resize", "720x576!", "-depth", "8", "PNG24:" + graphic}));
  const auto rgb = DecodeWithImageMagick(graphic);
  ASSERT_TRUE(rgb.has_value());
  auto write = [&](const std::string& name, ChromaSiting siting) {
    const Planes420 ours = ToPlanes420(*rgb, ColourMatrix::kBt601, siting);
    std::vector<std::uint8_t> frame(ours.y);
    frame.insert(frame.end(), ours.cb.begin(), ours.cb.end());
    frame.insert(frame.end(), ours.cr.begin(), ours.cr.end());
    WriteFileBytes(folder / (name + ".yuv"), ByteView(frame));
  };
  write("mpeg2", ChromaSiting::kMpeg2);
  write("centred", ChromaSiting::kCentred);
  for (const int horizontal : {0, 128}) {
    const std::string positions = "_h_chr_pos=" + std::to_string(horizontal) + ":";
    ASSERT_EQ(RunShell("ffmpeg -v error -y -i " + graphic + " -vf scale=out" + positions +
                       "out_v_chr_pos=128:flags=lanczos+accurate_rnd+full_chroma_inp,format=yuv420p -f rawvideo " +
                       (folder / "theirs.yuv")),
              0);
    auto shown = [&](const std::string& name) {
      const std::string picture = folder / (name + ".png");
      const int status = RunShell("ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 720x576 -i " +
                                  (folder / (name + ".yuv")) + " -vf scale=in" + positions +
                                  "in_v_chr_pos=128:flags=bicubic+accurate_rnd+full_chroma_int,"
                                  "format=rgb24 " +
                                  picture);
      return status == 0 ? PicturePsnr(picture, graphic) : -1.0;
    };
    const std::string ours = horizontal == 0 ? "mpeg2" : "centred", other = horizontal == 0 ? "centred" : "mpeg2";
    const double ourPsnr = shown(ours);
    const double theirPsnr = shown("theirs");
    ASSERT_GT(theirPsnr, 30.0);
    EXPECT_GE(ourPsnr, theirPsnr - 0.25) << ours;
    EXPECT_LT(shown(other), ourPsnr - 0.1) << ours;
    RecordProperty(ours, std::to_string(ourPsnr));
    RecordProperty("ffmpeg-" + ours, std::to_string(theirPsnr));
  }
}

}  // namespace
}  // namespace bootlume::picture::test

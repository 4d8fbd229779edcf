// The two sets of picture libraries side by side (BOOTLUME_PICTURE_LIBRARIES:
// libjpeg-turbo, libpng and giflib, or stb_image and stb_image_write), each
// through its probe program, so that a build may take either: every corpus
// picture and format fixture reads alike (lossless formats sample for sample,
// JPEG at 45 dB or more), EXIF orientation, transparency and CMYK included;
// damaged and lying files are refused by both, for the same reason; a
// cut-off JPEG shows alike in the picture view; and both JPEG coders give
// what FFmpeg and ImageMagick decode close to the picture, at full chroma
// resolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/picture/Corpus.h"
#include "tests/picture/FormatCases.h"
#include "tests/picture/PictureFixtures.h"
#include "tests/support/TestSupport.h"

namespace bootlume::picture::test {
namespace {

using bootlume::test::BinaryDir;
using bootlume::test::HaveProgram;
using bootlume::test::ProcessResult;
using bootlume::test::ReadFileBytes;
using bootlume::test::RunProgram;
using bootlume::test::TempDirectory;
using bootlume::test::WriteFileBytes;

// What the two sets must agree within on JPEG; lossless formats agree
// exactly (kIdentical).
constexpr double kJpegAgreement = 45.0;
constexpr double kIdentical = std::numeric_limits<double>::infinity();

const char* const kSets[] = {"system", "stb"};

// One probe run: its picture, or why it has none.
struct Probed {
  std::optional<RgbPicture> picture;
  std::string failure;
};

Probed Probe(const std::string& set, const std::vector<std::string>& arguments, const TempDirectory& folder) {
  const std::string out = folder / ("probe-" + set + ".ppm");
  std::vector<std::string> command = {BinaryDir() + "/picture_probe_" + set};
  command.insert(command.end(), arguments.begin(), arguments.end());
  command.push_back(out);
  const ProcessResult run = RunProgram(command);
  if (run.status != 0) return {std::nullopt, run.err.empty() ? "status " + std::to_string(run.status) : run.err};
  std::optional<RgbPicture> picture = ReadPpm(out);
  if (!picture) return {std::nullopt, "no picture written"};
  return {std::move(picture), {}};
}

struct Pair {
  Probed system;
  Probed stb;
};

// `mode` is "read" or "view".
Pair ProbeBoth(const std::string& mode, const std::string& path, const TempDirectory& folder) {
  return {Probe("system", {mode, path}, folder), Probe("stb", {mode, path}, folder)};
}

// Both sets read the file, to the same size, alike: at least `minimumPsnr`
// apart. The PSNR goes to the test's record and its output.
void ExpectAlike(const Pair& pair, double minimumPsnr, const std::string& what) {
  ASSERT_TRUE(pair.system.picture) << what << ": system libraries: " << pair.system.failure;
  ASSERT_TRUE(pair.stb.picture) << what << ": stb: " << pair.stb.failure;
  const RgbPicture& a = *pair.system.picture;
  const RgbPicture& b = *pair.stb.picture;
  ASSERT_EQ(a.width, b.width) << what;
  ASSERT_EQ(a.height, b.height) << what;
  const double psnr = Psnr(a, b);
  testing::Test::RecordProperty("psnr", std::to_string(psnr));
  std::printf("%s: %dx%d, %s\n", what.c_str(), a.width, a.height,
              a.pixels == b.pixels ? "identical" : (std::to_string(psnr) + " dB").c_str());
  if (minimumPsnr == kIdentical) {
    EXPECT_EQ(a.pixels, b.pixels) << what << ": " << psnr << " dB";
  } else {
    EXPECT_GE(psnr, minimumPsnr) << what;
  }
}

double AgreementFor(bool jpeg) { return jpeg ? kJpegAgreement : kIdentical; }

bool HaveImageMagick() { return HaveProgram("convert"); }

class CorpusInBothSets : public testing::TestWithParam<const char*> {};

TEST_P(CorpusInBothSets, ReadsAlike) {
  const Corpus& corpus = FetchedCorpus();
  if (corpus.folder.empty()) GTEST_SKIP() << corpus.whyNot;
  const std::string name = GetParam();
  TempDirectory folder;
  ExpectAlike(ProbeBoth("read", corpus.folder + "/" + name, folder), AgreementFor(name.ends_with(".jpg")), name);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusInBothSets, testing::ValuesIn(kCorpusPictures),
                         [](const auto& info) { return CorpusTestName(info.param); });

TEST(CorpusInBothSets, CutOffJpegIsRefusedByBoth) {
  const Corpus& corpus = FetchedCorpus();
  if (corpus.folder.empty()) GTEST_SKIP() << corpus.whyNot;
  TempDirectory folder;
  const Pair pair = ProbeBoth("read", corpus.folder + "/truncated.jpg.bad", folder);
  EXPECT_FALSE(pair.system.picture);
  EXPECT_FALSE(pair.stb.picture);
  EXPECT_EQ(pair.system.failure, pair.stb.failure);
}

std::vector<Byte> Prefix(ByteView bytes, std::size_t length) {
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)};
}

// Each format case read by both sets: whole; cut at a tenth, half and nine
// tenths (refused by both, or, where the cut leaves the picture whole, read
// by both as the whole file); and for JPEG and PNG without only the trailer
// (read by both as the whole file).
class FormatInBothSets : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatInBothSets, ReadsAlikeAndDamageIsRefusedByBoth) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  const FormatCase& c = GetParam();
  TempDirectory folder;
  const std::string path = MakeWithImageMagick(folder, c.convert, c.output);
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(c.isVariant(ReadFileBytes(path)));
  const bool jpeg = c.name.starts_with("Jpeg");
  const Pair whole = ProbeBoth("read", path, folder);
  ExpectAlike(whole, AgreementFor(jpeg), c.name);

  const ByteBuffer file = ReadFileBytes(path);
  for (const double share : {0.1, 0.5, 0.9}) {
    const std::string cut = folder / "cut";
    const std::vector<Byte> bytes = Prefix(file, static_cast<std::size_t>(share * file.size()));
    WriteFileBytes(cut, ByteView(bytes.data(), bytes.size()));
    const Pair pair = ProbeBoth("read", cut, folder);
    EXPECT_EQ(pair.system.picture.has_value(), pair.stb.picture.has_value())
        << "cut at " << share << ": " << pair.system.failure << " / " << pair.stb.failure;
    EXPECT_EQ(pair.system.failure, pair.stb.failure) << "cut at " << share;
    if (pair.system.picture && pair.stb.picture) {
      EXPECT_EQ(pair.system.picture, whole.system.picture) << "cut at " << share;
      EXPECT_EQ(pair.stb.picture, whole.stb.picture) << "cut at " << share;
    }
  }
  const std::size_t trailer = jpeg ? 2 : c.name.starts_with("Png") ? 12 : 0;
  if (trailer > 0) {
    const std::string cut = folder / "no-trailer";
    const std::vector<Byte> bytes = Prefix(file, file.size() - trailer);
    WriteFileBytes(cut, ByteView(bytes.data(), bytes.size()));
    const Pair pair = ProbeBoth("read", cut, folder);
    ASSERT_TRUE(pair.system.picture) << pair.system.failure;
    ASSERT_TRUE(pair.stb.picture) << pair.stb.failure;
    EXPECT_EQ(pair.system.picture, whole.system.picture);
    EXPECT_EQ(pair.stb.picture, whole.stb.picture);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatInBothSets, testing::ValuesIn(FormatCases()),
                         [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

std::size_t Find(const std::vector<std::uint8_t>& file, std::string_view what, std::size_t from = 0) {
  return static_cast<std::size_t>(
      std::search(file.begin() + static_cast<std::ptrdiff_t>(from), file.end(), what.begin(), what.end()) -
      file.begin());
}

// Files that lie about their size or hold damaged data are refused by both
// sets, for the same reason; where the reason is the library's own, both
// name the kind of damage and the format.
TEST(LyingFilesInBothSets, AreRefusedByBothForTheSameReason) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  TempDirectory folder;
  const auto make = [&](const std::string& output, std::vector<std::string> extra = {}) {
    const ByteBuffer file = ReadFileBytes(MakeWithImageMagick(folder, Join({kPhoto, extra}), output));
    return std::vector<std::uint8_t>(file.begin(), file.end());
  };
  const std::vector<std::uint8_t> jpeg = make("p.jpg");
  const std::vector<std::uint8_t> png = make("PNG24:p.png");
  const std::vector<std::uint8_t> gif = make("p.gif", {"+dither"});
  ASSERT_FALSE(jpeg.empty() || png.empty() || gif.empty());
  const std::size_t idat = Find(png, "IDAT") - 4;
  const std::size_t idatLength =
      std::size_t{png[idat]} << 24 | std::size_t{png[idat + 1]} << 16 | std::size_t{png[idat + 2]} << 8 | png[idat + 3];
  auto idatCrcBroken = png;
  idatCrcBroken[idat + 8 + idatLength] ^= 0xFF;
  auto deflateBroken = png;
  for (std::size_t i = idat + 20; i < idat + 60; ++i) deflateBroken[i] ^= 0x5A;
  FixPngChunkCrc(deflateBroken, idat);
  auto strayMarker = jpeg;
  strayMarker[jpeg.size() / 2] = 0xFF;  // an RST3 marker amid the picture data
  strayMarker[jpeg.size() / 2 + 1] = 0xD3;
  auto heightAfterData = JpegClaiming(jpeg, 97, 0);
  const std::size_t colourTable = (gif[10] & 0x80) != 0 ? 3u << ((gif[10] & 7) + 1) : 0;
  const std::size_t frame = Find(gif, "\x2C", 13 + colourTable);  // the first frame's descriptor
  auto frameBeyondScreen = gif;
  PutLittleEndian(frameBeyondScreen, frame + 5, 40000, 2);
  PutLittleEndian(frameBeyondScreen, frame + 7, 40000, 2);
  auto codesBroken = gif;
  for (std::size_t i = frame + 16; i < frame + 40; ++i) codesBroken[i] = 0xFF;

  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;
    bool sameWords;  // the reason is ours in both sets, word for word
  } cases[] = {
      {"PNG claiming 2000x2000", PngClaiming(png, 2000, 2000), "damaged PNG: the file is too short for its size", true},
      {"PNG claiming 60000x60000", PngClaiming(png, 60000, 60000), "too large", true},
      {"PNG whose data fails its CRC", idatCrcBroken, "damaged PNG: IDAT: CRC error", true},
      {"PNG whose compressed data is damaged", deflateBroken, "damaged PNG", false},
      {"JPEG claiming 3000x2000", JpegClaiming(jpeg, 3000, 2000), "damaged JPEG: the file is too short for its size",
       true},
      {"JPEG whose height comes after its data", heightAfterData, "DNL", false},
      {"JPEG with a stray marker in its data", strayMarker, "damaged JPEG", false},
      {"GIF frame far beyond its screen", frameBeyondScreen, "GIF picture too large", true},
      {"GIF with damaged codes", codesBroken, "damaged GIF", false},
  };
  for (const auto& c : cases) {
    WriteFileBytes(folder / "lying", ByteView(c.bytes.data(), c.bytes.size()));
    const Pair pair = ProbeBoth("read", folder / "lying", folder);
    EXPECT_FALSE(pair.system.picture) << c.name;
    EXPECT_FALSE(pair.stb.picture) << c.name;
    EXPECT_NE(pair.system.failure.find(c.reason), std::string::npos) << c.name << ": " << pair.system.failure;
    EXPECT_NE(pair.stb.failure.find(c.reason), std::string::npos) << c.name << ": " << pair.stb.failure;
    if (c.sameWords) {
      EXPECT_EQ(pair.system.failure, pair.stb.failure) << c.name;
    }
  }
}

// CMYK as libjpeg writes it, with Adobe's marker (stored inverted) and
// without (plain), and palette PNGs at every bit depth with tRNS entries, as
// libpng writes them.
TEST(LibraryWrittenInBothSets, CmykJpegAndPalettePngReadAlike) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  TempDirectory folder;
  ASSERT_TRUE(Convert(Join({kPhoto, {folder / "photo.ppm"}})));
  const std::optional<RgbPicture> photo = ReadPpm(folder / "photo.ppm");
  ASSERT_TRUE(photo);
  for (const bool adobe : {true, false}) {
    const std::string path = folder / (adobe ? "adobe.jpg" : "plain.jpg");
    ASSERT_TRUE(WriteCmykJpeg(path, *photo, adobe));
    ExpectAlike(ProbeBoth("read", path, folder), kJpegAgreement, adobe ? "CMYK with Adobe's marker" : "plain CMYK");
  }
  for (const int entries : {2, 4, 16, 256}) {
    const std::vector<std::uint8_t> palette = TestPalette(entries);
    std::vector<std::uint8_t> indices;
    for (int i = 0; i < 37 * 23; ++i) indices.push_back(static_cast<std::uint8_t>((i % 37 + 3 * (i / 37)) % entries));
    const std::string path = folder / "palette.png";
    ASSERT_TRUE(WritePalettePng(path, 37, 23, indices, palette));
    ExpectAlike(ProbeBoth("read", path, folder), kIdentical, "palette PNG of " + std::to_string(entries) + " entries");
  }
}

TEST(ExifInBothSets, EveryOrientationTurnsAlike) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  TempDirectory folder;
  ASSERT_TRUE(Convert({"rose:", "-resize", "97x61!", "-quality", "95", folder / "plain.jpg"}));
  const ByteBuffer plain = ReadFileBytes(folder / "plain.jpg");
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const std::string path = folder / "tagged.jpg";
    WriteFileBytes(path, WithExifOrientation(plain, orientation, orientation % 2 == 0));
    const Pair pair = ProbeBoth("read", path, folder);
    ExpectAlike(pair, kJpegAgreement, "orientation " + std::to_string(orientation));
    if (pair.stb.picture) {
      EXPECT_EQ(pair.stb.picture->width, orientation >= 5 ? 61 : 97) << orientation;
    }
  }
}

// The picture view completes a cut-off JPEG: the part before the cut as
// decoded, the rest filled in as libjpeg does (grey, or the earlier scans of
// a progressive file). Both sets show it alike, but for the chroma that
// libjpeg's upsampling carries one row across the edge of the filling (stb's
// filling is put in after upsampling), and for the smoothing that libjpeg
// gives a progressive picture whose later scans are missing (stb shows its
// blocks as they are).
TEST(ViewInBothSets, CutOffJpegShowsAlike) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  TempDirectory folder;
  ASSERT_TRUE(Convert({"rose:", "-resize", "320x240!", folder / "photo.ppm"}));
  const std::optional<RgbPicture> photo = ReadPpm(folder / "photo.ppm");
  ASSERT_TRUE(photo);
  const struct {
    const char* name;
    ByteBuffer file;
    double minimumPsnr;
  } kinds[] = {
      {"baseline", bootlume::test::EncodeJpeg(*photo, 3, 92), 40.0},
      {"restart intervals", bootlume::test::EncodeJpeg(*photo, 3, 92, false, 0, 3), 40.0},
      {"progressive", bootlume::test::EncodeJpeg(*photo, 3, 92, true), 28.0},
  };
  for (const auto& kind : kinds) {
    for (const double share : {0.3, 0.6, 0.9}) {
      const std::vector<Byte> bytes = Prefix(kind.file, static_cast<std::size_t>(share * kind.file.size()));
      WriteFileBytes(folder / "cut.jpg", ByteView(bytes.data(), bytes.size()));
      const Pair pair = ProbeBoth("view", folder / "cut.jpg", folder);
      ExpectAlike(pair, kind.minimumPsnr, std::string(kind.name) + " cut at " + std::to_string(share));
    }
  }
}

// The decoder tool's JPEG coding: a 720 x 480 picture at quality 92 (the
// tool's), by each set, with full chroma resolution, decoded by FFmpeg and
// by ImageMagick close to the picture, and both sets about equally so.
TEST(EncodeJpegInBothSets, FourFourFourThatFfmpegAndImageMagickDecodeCloseToThePicture) {
  if (!HaveImageMagick() || !HaveProgram("ffmpeg")) GTEST_SKIP() << "ImageMagick or FFmpeg is not installed";
  const Corpus& corpus = FetchedCorpus();
  if (corpus.folder.empty()) GTEST_SKIP() << corpus.whyNot;
  TempDirectory folder;
  const std::string sources[] = {"astronaut.png", "logo.png"};
  for (const std::string& source : sources) {
    const std::optional<RgbPicture> picture =
        DecodeWithImageMagick(corpus.folder + "/" + source, {"-resize", "720x480!"});
    ASSERT_TRUE(picture);
    WriteFileBytes(folder / "samples", ByteView(picture->pixels.data(), picture->pixels.size()));
    double psnr[2][2] = {};
    for (int s = 0; s < 2; ++s) {
      const std::string jpeg = folder / (std::string(kSets[s]) + ".jpg");
      const ProcessResult coded = RunProgram(
          {BinaryDir() + "/picture_probe_" + kSets[s], "encode", folder / "samples", "720", "480", "92", jpeg});
      ASSERT_EQ(coded.status, 0) << kSets[s] << ": " << coded.err;
      const std::optional<JpegLayout> layout = ReadJpegLayout(ReadFileBytes(jpeg));
      ASSERT_TRUE(layout);
      EXPECT_EQ(layout->frameMarker, 0xC0) << kSets[s];
      EXPECT_EQ(layout->sampling, (std::vector<int>{0x11, 0x11, 0x11})) << kSets[s];
      const std::string byFfmpeg = folder / "ffmpeg.ppm";
      ASSERT_EQ(RunProgram({"ffmpeg", "-v", "error", "-y", "-i", jpeg, "-pix_fmt", "rgb24", byFfmpeg}).status, 0);
      const std::optional<RgbPicture> ffmpeg = ReadPpm(byFfmpeg);
      const std::optional<RgbPicture> imageMagick = DecodeWithImageMagick(jpeg);
      ASSERT_TRUE(ffmpeg && imageMagick);
      psnr[s][0] = Psnr(*ffmpeg, *picture);
      psnr[s][1] = Psnr(*imageMagick, *picture);
      std::printf("%s coded by %s (%d bytes): FFmpeg %.2f dB, ImageMagick %.2f dB\n", source.c_str(), kSets[s],
                  static_cast<int>(ReadFileBytes(jpeg).size()), psnr[s][0], psnr[s][1]);
      EXPECT_GE(psnr[s][0], 40.0) << kSets[s] << " by FFmpeg";
      EXPECT_GE(psnr[s][1], 40.0) << kSets[s] << " by ImageMagick";
    }
    EXPECT_NEAR(psnr[0][1], psnr[1][1], 1.0) << source;
  }
}

}  // namespace
}  // namespace bootlume::picture::test

// The decoder core at native size, plane by plane, against libavcodec and
// libmpeg2: on every kind of stream the suite makes, at least one of them
// within IDCT rounding (50 dB) and both within 45 dB.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>

#include "tests/decoder/DecoderFixtures.h"
#include "tests/decoder/Oracles.h"
#include "tests/decoder/PictureCompare.h"
#include "tests/decoder/SyntheticStream.h"
#include "tools/decoder/PictureDecoder.h"

namespace bootlume::decoder::test {
namespace {

using bootlume::test::ReadFileBytes;
using bootlume::test::WriteFileBytes;

// Per plane, the better of the two oracle PSNRs must reach this. The worse one only needs
// kBothOracles.
constexpr double kOneOracle = 50.0;
constexpr double kBothOracles = 45.0;

// Our core's first picture of the stream in `path`; `failure` tells why
// there is none, or that some of it was concealed.
std::optional<YCbCrPicture> OurPicture(const std::string& path, std::string& failure) {
  // The bytes must stay alive while StreamBytes views them. The decoded picture is moved out
  // before they go.
  const ByteBuffer bytes = ReadFileBytes(path);
  const StreamBytes stream(bytes.data(), static_cast<std::size_t>(bytes.size()));
  DecodedPicture decoded = DecodeFirstPicture(stream, SurveyStream(stream));
  // "concealed" replaces any failure text even when a picture exists, so the test can require an
  // empty string for a clean decode.
  failure = decoded.concealed ? "concealed" : decoded.failure;
  return std::move(decoded.picture);
}

// A named way to produce one kind of stream. The test calls make with a path in a fresh temporary
// directory.
struct StreamKind {
  const char* name;
  // Writes the stream to the path given; false when it could not be made.
  std::function<bool(const std::string&)> make;
};

// Gives gtest the case's name when it prints a parameter in failure messages.
void PrintTo(const StreamKind& kind, std::ostream* out) { *out << kind.name; }

StreamKind Ffmpeg(const char* name, int width, int height, std::string arguments, bool endCode = false) {
  // Captures by value, so arguments outlives the call to Ffmpeg and lives inside the stored
  // function.
  return {name, [=](const std::string& path) {
            if (!MakeTestStream(path, width, height, arguments)) return false;
            if (endCode) {
              ByteBuffer bytes = ReadFileBytes(path);
              // Appends a sequence end code, 00 00 01 B7, because FFmpeg ends its streams without
              // one.
              bytes.Append(ByteBuffer{0x00, 0x00, 0x01, 0xB7});
              WriteFileBytes(path, bytes);
            }
            return true;
          }};
}

StreamKind Synthetic(const char* name, SyntheticStill still) {
  return {name, [=](const std::string& path) {
            // The still's settings are copied into the lambda, and its bytes are only generated
            // when make runs.
            const std::vector<std::uint8_t> bytes = MakeSyntheticStill(still);
            WriteFileBytes(path, ByteView(bytes.data(), bytes.size()));
            return true;
          }};
}

StreamKind OwnEncoder(const char* name, const char* system, const char* budget) {
  return {name, [=](const std::string& path) {
            // The test card is written beside the stream path, inside the same temporary
            // directory.
            const std::string card = path + ".png";
            if (!RunFfmpeg("-f lavfi -i testsrc2=s=1024x768 -frames:v 1 '" + card + "'")) return false;
            // Success means the encoder exited with status 0. The system flag and the -s budget
            // are passed exactly as given.
            return bootlume::test::RunProgram(
                       {bootlume::test::BinaryDir() + "/bootlume-encode", system, "-f", card, "-o", path, "-s", budget})
                       .status == 0;
          }};
}

StreamKind FieldPair(const char* name) {
  return {name, [=](const std::string& path) {
            for (const char* parity : {"top", "bottom"}) {
              // Each parity is encoded on its own as a single-field MPEG-2 stream, written to
              // path.top and path.bottom.
              if (!RunFfmpeg("-f lavfi -i testsrc2=s=720x576:r=25 -frames:v 1 -vf field=" + std::string(parity) +
                             " -c:v mpeg2video -q:v 2 -f mpeg2video '" + path + "." + parity + "'")) {
                return false;
              }
            }
            // ComposeFieldPair joins the two single-field streams into one stream holding a frame
            // coded as two field pictures.
            WriteFileBytes(path, ComposeFieldPair(ReadFileBytes(path + ".top"), ReadFileBytes(path + ".bottom")));
            return true;
          }};
}

// A custom intra matrix: a smooth ramp, far from the default one.
std::string IntraMatrix() {
  std::string values;
  for (int i = 0; i < 64; ++i) {
    if (i > 0) values += ',';
    // Each value is 8 + 3 × column + 2 × row, which ramps from 8 at i = 0 to 43 at i = 63 (8 + 21
    // + 14). The 64 values are joined with commas for -intra_matrix.
    values += std::to_string(8 + (i % 8) * 3 + (i / 8) * 2);
  }
  return values;
}

SyntheticStill Still(std::function<void(SyntheticStill&)> set) {
  // Starts from SyntheticStill's defaults, and the lambda then changes only the fields that case
  // needs.
  SyntheticStill still;
  set(still);
  return still;
}

class NativeDifferential : public testing::TestWithParam<StreamKind> {};

TEST_P(NativeDifferential, EveryPlaneMatchesTheOracles) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  TempDirectory work;
  const std::string path = work / "stream.m2v";
  ASSERT_TRUE(GetParam().make(path));
  std::string failure;
  const std::optional<YCbCrPicture> ours = OurPicture(path, failure);
  ASSERT_TRUE(ours) << failure;
  EXPECT_EQ(failure, "") << "a clean stream needed no concealment";
  // The oracles decode at our core's luma size and chroma format, so the planes line up sample for
  // sample.
  const int width = ours->y.width;
  const int height = ours->y.height;
  const auto ffmpeg = FfmpegPlanes(path, work.Path().string(), width, height, ours->chromaFormat);
  const auto libmpeg2 = Mpeg2decPlanes(path, work.Path().string(), width, height, ours->chromaFormat);
  ASSERT_TRUE(ffmpeg) << "ffmpeg did not decode it";
  // mpeg2dec producing no planes only fails the test when the program is installed. Otherwise the
  // case is judged on libavcodec alone.
  if (!libmpeg2 && bootlume::test::HaveProgram("mpeg2dec")) FAIL() << "mpeg2dec did not decode it";
  std::string line = GetParam().name;
  for (int p = 0; p < 3; ++p) {
    const double againstFfmpeg = PlanePsnr(*ours, *ffmpeg, p);
    // Without libmpeg2, both scores equal libavcodec's, so the max and min checks both fall on it,
    // and it must reach 50 dB.
    const double againstLibmpeg2 = libmpeg2 ? PlanePsnr(*ours, *libmpeg2, p) : againstFfmpeg;
    EXPECT_GE(std::max(againstFfmpeg, againstLibmpeg2), kOneOracle) << "plane " << p;
    EXPECT_GE(std::min(againstFfmpeg, againstLibmpeg2), kBothOracles) << "plane " << p;
    // The longest cell is " | Cb" followed by two numbers of five characters, well within 64
    // bytes.
    char cell[64];
    std::snprintf(cell, sizeof cell, " | %s %5.1f %5.1f",
                  p == 0   ? "Y"
                  : p == 1 ? "Cb"
                           : "Cr",
                  againstFfmpeg, againstLibmpeg2);
    line += cell;
  }
  // Stored as a property of the test case in gtest's XML report, with all three planes on one
  // line.
  RecordProperty("psnr", line);
  std::printf("PSNR (libavcodec, libmpeg2) %s\n", line.c_str());
}

// The case names become the test names, so each must be unique and made only of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Streams, NativeDifferential,
    testing::Values(
        // The kinds of stream the suite makes with FFmpeg.
        Ffmpeg("Mpeg1Cif", 352, 288, "-c:v mpeg1video -q:v 3"),
        Ffmpeg("Mpeg1Hd720CustomMatrixEndCode", 1280, 720, "-c:v mpeg1video -q:v 2 -intra_matrix " + IntraMatrix(),
               true),
        Ffmpeg("Mpeg2Pal", 720, 576, "-c:v mpeg2video -q:v 3"),
        Ffmpeg("Mpeg2NtscEndCode", 720, 480, "-c:v mpeg2video -q:v 3", true),
        Ffmpeg("Mpeg2OddSize", 350, 286, "-c:v mpeg2video -q:v 3"),
        Ffmpeg("Mpeg2MainHighHd1080", 1920, 1080, "-c:v mpeg2video -profile:v 4 -level:v 4 -q:v 3"),
        Ffmpeg("Mpeg2Chroma422", 720, 576, "-c:v mpeg2video -q:v 3 -pix_fmt yuv422p"),
        Ffmpeg("Mpeg2Chroma422Hd", 1920, 1080, "-c:v mpeg2video -q:v 4 -pix_fmt yuv422p"),
        Ffmpeg("Mpeg2FieldDctTopFirst", 720, 576, "-c:v mpeg2video -q:v 3 -flags +ildct+ilme -top 1"),
        Ffmpeg("Mpeg2FieldDctBottomFirst422", 720, 480, "-c:v mpeg2video -q:v 3 -pix_fmt yuv422p -flags +ildct -top 0"),
        Ffmpeg("Mpeg2CustomIntraMatrix", 720, 576, "-c:v mpeg2video -q:v 3 -intra_matrix " + IntraMatrix()),
        Ffmpeg("Mpeg2AlternateScanNonLinearVlc1", 720, 576,
               "-c:v mpeg2video -q:v 3 -qmax 28 -intra_vlc 1 -alternate_scan 1 -non_linear_quant 1"),
        Ffmpeg("Mpeg2DcPrecision9", 720, 576, "-c:v mpeg2video -q:v 3 -dc 9"),
        Ffmpeg("Mpeg2DcPrecision10", 720, 576, "-c:v mpeg2video -q:v 3 -dc 10"),
        Ffmpeg("Mpeg2DcPrecision11", 720, 576, "-c:v mpeg2video -q:v 2 -dc 11 -pix_fmt yuv422p"),
        Ffmpeg("Mpeg2Bt709", 1280, 720, "-c:v mpeg2video -q:v 3 -colorspace bt709"),
        Ffmpeg("Mpeg2GroupOfSixPictures", 720, 576, "-c:v mpeg2video -q:v 3 -frames:v 6 -g 6 -bf 2"),
        FieldPair("Mpeg2FieldPicturePair"),
        // Our own encoder's streams, as the replacement writes them.
        OwnEncoder("OwnEncoderPal", "-p", "40000"), OwnEncoder("OwnEncoderNtsc", "-n", "100000"),
        // What FFmpeg's encoder does not write.
        Synthetic("Chroma444", Still([](SyntheticStill& s) { s.chromaFormat = 3; })),
        Synthetic("Chroma444FieldDctQuantMatrixExtension", Still([](SyntheticStill& s) {
                    // MPEG-2's chroma_format 3 is 4:4:4, and 2 below is 4:2:2.
                    s.chromaFormat = 3;
                    s.fieldDct = true;
                    s.matrices = MatrixPlace::kQuantMatrixExtension;
                  })),
        Synthetic("Chroma422QuantMatrixExtensionWithChromaMatrix", Still([](SyntheticStill& s) {
                    s.chromaFormat = 2;
                    s.matrices = MatrixPlace::kQuantMatrixExtension;
                  })),
        Synthetic("ConcealmentMotionVectors", Still([](SyntheticStill& s) {
                    s.concealmentVectors = true;
                    s.quantiserChanges = true;
                  })),
        Synthetic("SlicesMidRowWithAddressEscapes", Still([](SyntheticStill& s) {
                    s.width = 1280;
                    s.height = 720;
                    s.slicesMidRow = true;
                    s.extras = true;
                  })),
        Synthetic("DcPrecision11NonLinearVlc1AlternateScan", Still([](SyntheticStill& s) {
                    // An intra_dc_precision of 3 means 11-bit DC, matching the case's name.
                    s.dcPrecision = 3;
                    s.nonLinearScale = true;
                    s.intraVlcFormat = 1;
                    s.alternateScan = true;
                    s.quantiserChanges = true;
                  })),
        Synthetic("Mpeg2EscapesEverywhere", Still([](SyntheticStill& s) {
                    s.escapeEverything = true;
                    // Quantiser scale code 1 is the smallest, which keeps coefficients large
                    // enough to need escapes.
                    s.quantiserScaleCode = 1;
                    s.matrices = MatrixPlace::kSequenceHeader;
                  })),
        Synthetic("Mpeg1EscapesOf8And16Bits", Still([](SyntheticStill& s) {
                    s.mpeg1 = true;
                    s.escapeEverything = true;
                    s.quantiserScaleCode = 1;
                    s.matrices = MatrixPlace::kSequenceHeader;
                  })),
        Synthetic("Mpeg1SlicesAcrossRowsStuffingQuantiserChanges", Still([](SyntheticStill& s) {
                    s.mpeg1 = true;
                    s.width = 720;
                    s.height = 576;
                    s.slicesMidRow = true;
                    s.extras = true;
                    s.quantiserChanges = true;
                  })),
        Synthetic("Mpeg2LargestPicture", Still([](SyntheticStill& s) {
                    // 1920 × 1152 is exactly the max_pixels limit given to libavcodec, so this
                    // case decodes at that limit.
                    s.width = 1920;
                    s.height = 1152;
                    s.chromaFormat = 2;
                    // Ends without a sequence end code, as FFmpeg's own streams do.
                    s.endCode = false;
                  }))),
    [](const testing::TestParamInfo<StreamKind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bootlume::decoder::test

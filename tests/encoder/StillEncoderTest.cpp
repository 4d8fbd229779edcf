/*
 * Tests the still-picture encoder from the outside. Streams for a grid of synthetic pictures, TV
 * systems or sequence formats, budgets and forced coding choices are read by a header inspector,
 * then decoded by FFmpeg and libmpeg2. The decoded pictures must match the encoder's own
 * reconstruction within a PSNR bound. Further suites pin the header fields of a Main profile
 * still, check that budgets are never exceeded but nearly filled, check that pictures stay within
 * the announced decoder buffer, check that HD formats pick their level, and check that unwritable
 * formats and wrong-size frames are refused. Conformance tests run whichever decoder is installed
 * and then report a skip if either one is absent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "tests/encoder/EncoderTestSupport.h"
#include "tests/encoder/StreamInspector.h"
#include "tests/support/TestSupport.h"
#include "tools/encoder/StillEncoder.h"

namespace bootlume {
namespace {

using encoder::EncodeResult;
using encoder::EncoderTuning;
using encoder::EncodeStatus;
using encoder::TvSystem;
using test::Synthetic;

// Only PAL gives 576 lines; any other system gets 480.
int FrameHeight(TvSystem system) { return system == TvSystem::kPal ? 576 : 480; }

// Frames are always 720 wide; the default tuning lets the encoder choose by cost.
EncodeResult Encode(Synthetic kind, TvSystem system, std::int64_t budget, const EncoderTuning& tuning = {}) {
  return encoder::EncodeStill(test::MakeFrame(kind, 720, FrameHeight(system)), system, budget, tuning);
}

// One stream the decoders must take: a picture, a system, a budget and the
// coding choices it forces (the defaults choose by cost).
struct ConformanceCase {
  // Becomes the gtest test name, so it must be unique and use only identifier characters.
  const char* name;
  Synthetic picture;
  TvSystem system;
  // Upper bound on the stream size in bytes.
  std::int64_t budget;
  EncoderTuning tuning;
};

// nonLinear defaults to true, so a case must pass false to get the linear quantiser scale.
EncoderTuning Tuned(int vlc, int dc, int code, EncoderTuning::Dct dct, bool nonLinear = true) {
  EncoderTuning t;
  t.intraVlcFormat = vlc;
  t.intraDcPrecision = dc;
  t.quantiserScaleCode = code;
  t.dct = dct;
  t.nonLinearScale = nonLinear;
  return t;
}

// Takes a copy and returns it changed, so it can wrap a call to Tuned.
EncoderTuning AlternateScan(EncoderTuning t) {
  t.alternateScan = true;
  return t;
}

using Dct = EncoderTuning::Dct;
// The conformance test checks every entry below; names must stay unique.
const ConformanceCase kCases[] = {
    {"FlatGreyPal", Synthetic::kFlatGrey, TvSystem::kPal, 32704, {}},
    {"BlackNtsc", Synthetic::kBlack, TvSystem::kNtsc, 32704, {}},
    {"WhitePalTight", Synthetic::kWhite, TvSystem::kPal, 16384, {}},
    {"GradientsPal", Synthetic::kGradients, TvSystem::kPal, 65536, {}},
    {"GradientsNtscFinest", Synthetic::kGradients, TvSystem::kNtsc, 229376, Tuned(1, 2, 1, Dct::kChoose)},
    {"GradientsFieldTableZero", Synthetic::kGradients, TvSystem::kPal, 40000, Tuned(0, 0, 0, Dct::kField)},
    {"CheckerboardPal", Synthetic::kCheckerboard, TvSystem::kPal, 32704, {}},
    {"CheckerboardGenerous", Synthetic::kCheckerboard, TvSystem::kPal, 4000000, {}},
    {"NoiseFinestEscapes", Synthetic::kNoise, TvSystem::kNtsc, 229376, Tuned(1, 1, 3, Dct::kFrame)},
    {"NoiseTight", Synthetic::kNoise, TvSystem::kPal, 22000, {}},
    {"NoiseLinearScale", Synthetic::kNoise, TvSystem::kNtsc, 65536, Tuned(0, 1, 0, Dct::kChoose, false)},
    {"FineTextPal", Synthetic::kFineText, TvSystem::kPal, 32704, {}},
    {"FineTextNtscField", Synthetic::kFineText, TvSystem::kNtsc, 50000, Tuned(1, 2, 0, Dct::kField)},
    {"PhotoLikeDefault", Synthetic::kPhotoLike, TvSystem::kPal, 32704, {}},
    {"PhotoLikeTableZeroField", Synthetic::kPhotoLike, TvSystem::kPal, 65536, Tuned(0, 1, 0, Dct::kField)},
    {"PhotoLikeAlternateScan", Synthetic::kPhotoLike, TvSystem::kNtsc, 32704,
     AlternateScan(Tuned(1, 0, 0, Dct::kChoose))},
    {"FineTextAlternateScanTableZero", Synthetic::kFineText, TvSystem::kPal, 90000,
     AlternateScan(Tuned(0, 2, 0, Dct::kField))},
};

// Lets gtest print a case by its name in failure messages instead of dumping its bytes.
void PrintTo(const ConformanceCase& c, std::ostream* out) { *out << c.name; }

class Conformance : public testing::TestWithParam<ConformanceCase> {};

// Each stream is clean for a strict reader and both decoders show exactly our
// reconstruction, up to the rounding of their inverse DCTs.
TEST_P(Conformance, BothDecodersShowOurReconstruction) {
  const ConformanceCase& c = GetParam();
  const EncodeResult result = Encode(c.picture, c.system, c.budget, c.tuning);
  ASSERT_EQ(result.status, EncodeStatus::kOk);
  ASSERT_LE(static_cast<std::int64_t>(result.stream.size()), c.budget);
  const int height = FrameHeight(c.system);
  // The second argument is the count of macroblock rows: 576/16 = 36.
  const test::StreamHeaders headers = test::InspectStream(result.stream, height / 16);
  EXPECT_EQ(headers.problem, "");
  EXPECT_TRUE(headers.markersValid);
  // Zero is a forbidden quantiser_scale_code in a slice header.
  for (int code : headers.sliceQuantiserCodes) EXPECT_NE(code, 0);
  // Only choices the case forced (non-negative) are compared; otherwise the encoder's own pick is
  // accepted.
  if (c.tuning.intraVlcFormat >= 0) {
    EXPECT_EQ(headers.intraVlcFormat, c.tuning.intraVlcFormat);
  }
  if (c.tuning.intraDcPrecision >= 0) {
    EXPECT_EQ(headers.intraDcPrecision, c.tuning.intraDcPrecision);
  }
  // Field DCT requires frame_pred_frame_dct to be 0. Frame and chosen DCT are not checked, because
  // the encoder may set the flag either way.
  if (c.tuning.dct == Dct::kField) {
    EXPECT_EQ(headers.framePredFrameDct, 0);
  }
  EXPECT_EQ(headers.qScaleType, c.tuning.nonLinearScale ? 1 : 0);
  EXPECT_EQ(headers.alternateScan, c.tuning.alternateScan ? 1 : 0);

  test::TempDirectory dir;
  const std::string path = dir / "still.m2v";
  // The decoders are external programs, so the stream goes through a file in a temporary
  // directory.
  test::WriteFileBytes(path, ByteView(result.stream.data(), result.stream.size()));
  if (test::HaveProgram("ffmpeg")) {
    const test::Decoded ffmpeg = test::DecodeWithFfmpeg(path, 720, height);
    ASSERT_TRUE(ffmpeg.ok) << ffmpeg.messages;
    // Any FFmpeg warning fails the case. libmpeg2's stderr is only shown when decoding fails.
    EXPECT_EQ(ffmpeg.messages, "");
    // 50 dB leaves room for the two decoders rounding their inverse DCTs differently from the
    // encoder.
    EXPECT_GE(test::WorstPlanePsnr(ffmpeg.planes, result.reconstruction), 50.0);
  }
  if (test::HaveProgram("mpeg2dec")) {
    const test::Decoded libmpeg2 = test::DecodeWithLibmpeg2(path, 720, height);
    ASSERT_TRUE(libmpeg2.ok) << libmpeg2.messages;
    EXPECT_GE(test::WorstPlanePsnr(libmpeg2.planes, result.reconstruction), 50.0);
  }
  // Reached after whichever decoder is present has been checked, so a partial setup still tests
  // something but is reported as skipped.
  if (!test::HaveProgram("ffmpeg") || !test::HaveProgram("mpeg2dec")) GTEST_SKIP() << "a decoder is missing";
}

INSTANTIATE_TEST_SUITE_P(Streams, Conformance, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ConformanceCase>& info) {
                           return std::string(info.param.name);
                         });

// Expected per-system values: frame rate code, video_format, and one code used for all three
// colour description fields.
struct HeaderCase {
  TvSystem system;
  int height, frameRateCode, videoFormat, colour;
};

void PrintTo(const HeaderCase& c, std::ostream* out) { *out << (c.system == TvSystem::kPal ? "PAL" : "NTSC"); }

class Headers : public testing::TestWithParam<HeaderCase> {};

TEST_P(Headers, CarryTheFieldsOfAMainProfileStill) {
  const HeaderCase& c = GetParam();
  const EncodeResult result = Encode(Synthetic::kPhotoLike, c.system, 32704);
  ASSERT_EQ(result.status, EncodeStatus::kOk);
  const test::StreamHeaders h = test::InspectStream(result.stream, c.height / 16);
  ASSERT_EQ(h.problem, "");
  EXPECT_TRUE(h.markersValid);
  EXPECT_EQ(h.width, 720);
  EXPECT_EQ(h.height, c.height);
  EXPECT_EQ(h.aspectRatio, 2);
  EXPECT_EQ(h.frameRateCode, c.frameRateCode);
  // At most Main level's 15 Mbit/s, in units of 400 bit/s.
  EXPECT_GT(h.bitRateValue, 0);
  // bit_rate is 18 bits plus an extension shifted by 18, in 400 bit/s units; 15000000/400 = 37500.
  EXPECT_LE(h.bitRateValue + (h.bitRateExtension << 18), 15000000 / 400);
  // vbv_buffer_size counts 16384-bit units of 2048 bytes: 112 units are 229376 bytes, the largest
  // budget in kCases.
  EXPECT_EQ(h.vbvBufferSize, 112);
  EXPECT_EQ(h.vbvBufferSizeExtension, 0);
  EXPECT_EQ(h.constrainedParameters, 0);
  EXPECT_EQ(h.loadIntraMatrix, 0);
  EXPECT_EQ(h.loadNonIntraMatrix, 0);
  // 0x48 is Main profile at Main level.
  EXPECT_EQ(h.profileAndLevel, 0x48);
  EXPECT_EQ(h.progressiveSequence, 0);
  EXPECT_EQ(h.chromaFormat, 1);
  EXPECT_EQ(h.sizeExtensions, 0);
  EXPECT_EQ(h.frameRateExtensions, 0);
  EXPECT_EQ(h.videoFormat, c.videoFormat);
  EXPECT_EQ(h.colourDescription, 1);
  EXPECT_EQ(h.colourPrimaries, c.colour);
  EXPECT_EQ(h.transferCharacteristics, c.colour);
  EXPECT_EQ(h.matrixCoefficients, c.colour);
  EXPECT_EQ(h.displayWidth, 720);
  EXPECT_EQ(h.displayHeight, c.height);
  EXPECT_EQ(h.timeCode, 0);
  EXPECT_EQ(h.closedGop, 1);
  EXPECT_EQ(h.brokenLink, 0);
  EXPECT_EQ(h.temporalReference, 0);
  EXPECT_EQ(h.pictureCodingType, 1);
  // 0xffff marks the VBV delay as unspecified.
  EXPECT_EQ(h.vbvDelay, 0xffff);
  // All four f_codes are 15, the value for unused motion vectors in an intra picture.
  EXPECT_EQ(h.fCodes, 0xffff);
  // 3 is a frame picture, not a single field.
  EXPECT_EQ(h.pictureStructure, 3);
  EXPECT_EQ(h.concealmentVectors, 0);
  EXPECT_EQ(h.alternateScan, 0);
  EXPECT_EQ(h.repeatFirstField, 0);
  EXPECT_EQ(h.progressiveFrame, 0);
  EXPECT_EQ(h.chroma420Type, 0);
  EXPECT_EQ(h.compositeDisplay, 0);
  EXPECT_LE(h.intraDcPrecision, 2);  // 8..10 bits: Main profile
}

// video_format 1 is PAL and 2 is NTSC.
INSTANTIATE_TEST_SUITE_P(Systems, Headers,
                         testing::Values(HeaderCase{TvSystem::kPal, 576, 3, 1, 5},
                                         HeaderCase{TvSystem::kNtsc, 480, 5, 2, 6}));

// Over a sweep of budgets: never over, nearly all of it used until the best
// stream is reached, and a budget below the smallest stream is refused.
TEST(Budget, IsNeverExceededAndIsFilled) {
  const picture::Planes420 frame = test::MakeFrame(Synthetic::kPhotoLike, 720, 576);
  // A 1-byte budget cannot fit, and the refusal reports the smallest stream size possible.
  const EncodeResult smallestProbe = encoder::EncodeStill(frame, TvSystem::kPal, 1);
  ASSERT_EQ(smallestProbe.status, EncodeStatus::kDoesNotFit);
  const std::int64_t smallest = smallestProbe.smallestBytes;
  ASSERT_GT(smallest, 1000);
  const EncodeResult atSmallest = encoder::EncodeStill(frame, TvSystem::kPal, smallest);
  ASSERT_EQ(atSmallest.status, EncodeStatus::kOk);
  // At exactly the smallest size the stream fills it, and one byte less is refused.
  EXPECT_EQ(static_cast<std::int64_t>(atSmallest.stream.size()), smallest);
  EXPECT_EQ(encoder::EncodeStill(frame, TvSystem::kPal, smallest - 1).status, EncodeStatus::kDoesNotFit);

  double previousPsnr = 0;
  // The PSNR check below relies on these budgets rising in order.
  for (std::int64_t budget :
       {smallest + 1, smallest + 517, std::int64_t{16384}, std::int64_t{24001}, std::int64_t{32704},
        std::int64_t{49999}, std::int64_t{65536}, std::int64_t{100000}, std::int64_t{150001}}) {
    const EncodeResult result = encoder::EncodeStill(frame, TvSystem::kPal, budget);
    ASSERT_EQ(result.status, EncodeStatus::kOk) << budget;
    const auto size = static_cast<std::int64_t>(result.stream.size());
    EXPECT_LE(size, budget);
    // Slack is 2% of the budget with a floor of 40 bytes: 16384 allows 327 bytes short, and any
    // budget under 2000 allows 40.
    EXPECT_GE(size, budget - std::max<std::int64_t>(budget / 50, 40)) << "budget " << budget;
    const double psnr = test::WorstPlanePsnr(result.reconstruction, frame);
    // More bytes must always buy a strictly better picture.
    EXPECT_GT(psnr, previousPsnr) << "budget " << budget;
    previousPsnr = psnr;
    // 36 macroblock rows of a 576-line frame.
    EXPECT_EQ(test::InspectStream(result.stream, 36).problem, "");
  }
}

// Smooth gradients ask for a finer intra DC precision as the budget grows;
// the step to it adds bits to every block at once. Budgets on both sides of
// that step are filled all the same.
TEST(Budget, IsFilledWhereTheDcPrecisionChanges) {
  const picture::Planes420 frame = test::MakeFrame(Synthetic::kGradients, 720, 576);
  std::set<int> precisions;
  // 21 budgets from 16000 to 21000 in steps of 250.
  for (std::int64_t budget = 16000; budget <= 21000; budget += 250) {
    const EncodeResult result = encoder::EncodeStill(frame, TvSystem::kPal, budget);
    ASSERT_EQ(result.status, EncodeStatus::kOk) << budget;
    const auto size = static_cast<std::int64_t>(result.stream.size());
    EXPECT_LE(size, budget);
    // 98% fill: a budget of 16000 needs at least 15680 bytes.
    EXPECT_GE(size, budget * 98 / 100) << "budget " << budget;
    precisions.insert(result.coding.intraDcPrecision);
  }
  // Fewer than two precisions means no budget exercised the step, so the fill checks above say
  // nothing about it.
  EXPECT_GE(precisions.size(), 2u) << "the sweep no longer crosses a change of DC precision";
}

TEST(Budget, FarAboveTheBestStreamGivesTheBestStream) {
  const picture::Planes420 frame = test::MakeFrame(Synthetic::kGradients, 720, 576);
  const EncodeResult generous = encoder::EncodeStill(frame, TvSystem::kPal, 2000000);
  const EncodeResult moreGenerous = encoder::EncodeStill(frame, TvSystem::kPal, 2000000000);
  ASSERT_EQ(generous.status, EncodeStatus::kOk);
  // Identical streams show that the encoder stops at its best stream rather than spending the
  // budget.
  EXPECT_EQ(generous.stream, moreGenerous.stream);
  EXPECT_LT(generous.stream.size(), static_cast<std::size_t>(encoder::kVbvBufferBytes) / 2);
  // A mean scale of exactly 1.0 means every slice used the finest quantiser.
  EXPECT_EQ(generous.meanQuantiserScale, 1.0);
  EXPECT_GE(test::WorstPlanePsnr(generous.reconstruction, frame), 45.0);
}

TEST(Budget, APictureLargerThanTheDecoderBufferIsCappedToIt) {
  const EncodeResult noise = Encode(Synthetic::kNoise, TvSystem::kPal, 4000000);
  ASSERT_EQ(noise.status, EncodeStatus::kOk);
  EXPECT_LE(noise.stream.size(), static_cast<std::size_t>(encoder::kVbvBufferBytes));
  // Noise at a huge budget must end up capped just under the decoder buffer, within 2% of it.
  EXPECT_GE(noise.stream.size(), static_cast<std::size_t>(encoder::kVbvBufferBytes) * 98 / 100);
}

// ---- formats beyond the window's ----------------------------------------------

using encoder::SequenceFormat;
using encoder::Standard;

// A matrix that rises towards high frequencies less steeply than the default
// one (raster order), as some MPEG-1 stills carry.
mpeg::QuantMatrix FlatterMatrix() {
  mpeg::QuantMatrix matrix{};
  for (int i = 0; i < 64; ++i)
    matrix[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(8 + 2 * (i % 8) + 3 * (i / 8));
  return matrix;
}

// The finest matrix there is: every coefficient with the DC's step.
mpeg::QuantMatrix FinestMatrix() {
  mpeg::QuantMatrix matrix;
  // 8 is the DC entry's value, so every coefficient gets the same step.
  matrix.fill(8);
  return matrix;
}

SequenceFormat Format(Standard standard, int width, int height, bool progressive, int frameRateCode, int aspect,
                      std::optional<mpeg::QuantMatrix> matrix = std::nullopt) {
  SequenceFormat format;
  format.standard = standard;
  format.width = width;
  format.height = height;
  format.progressive = progressive;
  format.frameRateCode = frameRateCode;
  format.aspectRatio = aspect;
  // nullopt loads no matrix, which the conformance test checks as an empty intraMatrix in the
  // headers.
  format.intraMatrix = matrix;
  return format;
}

struct FormatCase {
  const char* name;
  Synthetic picture;
  SequenceFormat format;
  std::int64_t budget;
  int profileAndLevel;  // -1: MPEG-1
  EncoderTuning tuning;
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

EncoderTuning FixedQuantiser(int code) {
  EncoderTuning t;
  t.quantiserScaleCode = code;
  return t;
}

EncoderTuning FieldDct() {
  EncoderTuning t;
  t.dct = Dct::kField;
  return t;
}

const Standard kMpeg1 = Standard::kMpeg1, kMpeg2 = Standard::kMpeg2;
// Each case becomes a test named by its first field; MPEG-1 cases carry -1 for the unused profile
// and level.
const FormatCase kFormatCases[] = {
    {"Mpeg2Progressive1080", Synthetic::kPhotoLike, Format(kMpeg2, 1920, 1080, true, 3, 3), 131072, 0x44, {}},
    {"Mpeg2Interlaced1080", Synthetic::kFineText, Format(kMpeg2, 1920, 1080, false, 4, 3), 65536, 0x44, {}},
    {"Mpeg2Interlaced720At60FieldDct", Synthetic::kGradients, Format(kMpeg2, 1280, 720, false, 8, 3), 90000, 0x44,
     FieldDct()},
    {"Mpeg2Progressive720MatrixEscapes", Synthetic::kNoise, Format(kMpeg2, 1280, 720, true, 3, 1, FlatterMatrix()),
     800000, 0x46, FixedQuantiser(1)},
    {"Mpeg2Progressive352x288", Synthetic::kCheckerboard, Format(kMpeg2, 352, 288, true, 3, 2), 20000, 0x48, {}},
    {"Mpeg2OddSize", Synthetic::kPhotoLike, Format(kMpeg2, 999, 561, false, 3, 2, FlatterMatrix()), 40000, 0x46, {}},
    {"Mpeg1Matrix720", Synthetic::kPhotoLike, Format(kMpeg1, 1280, 720, true, 3, 1, FlatterMatrix()), 65536, -1, {}},
    {"Mpeg1Default1080", Synthetic::kFineText, Format(kMpeg1, 1920, 1080, true, 3, 1), 131072, -1, {}},
    // Levels beyond MPEG-1's escapes (255) where the finest matrix and scale meet noise.
    {"Mpeg1EscapesBeyond255", Synthetic::kNoise, Format(kMpeg1, 720, 576, true, 3, 8, FinestMatrix()), 2000000, -1,
     FixedQuantiser(1)},
    {"Mpeg1OddSizeMatrix",
     Synthetic::kGradients,
     Format(kMpeg1, 333, 241, true, 5, 12, FlatterMatrix()),
     12000,
     -1,
     {}},
};

class FormatConformance : public testing::TestWithParam<FormatCase> {};

// Both decoders land 60 dB or more from our reconstruction on these streams
// (their inverse DCTs round differently); one that dequantised as MPEG-2
// does where MPEG-1 makes every value odd would land near 50 dB.
constexpr double kDecoderAgreement = 55.0;

// The stream carries the format, fits, and both decoders show exactly our
// reconstruction, up to the rounding of their inverse DCTs.
TEST_P(FormatConformance, BothDecodersShowOurReconstruction) {
  const FormatCase& c = GetParam();
  const SequenceFormat& format = c.format;
  // Rounds up to even (999 gives 1000, 561 gives 562) so that MakeFrame's truncated chroma,
  // 500x281, matches the rounded-up chroma of the shown picture.
  const int evenWidth = (format.width + 1) / 2 * 2, evenHeight = (format.height + 1) / 2 * 2;
  const picture::Planes420 frame = test::MakeFrame(c.picture, evenWidth, evenHeight);
  const EncodeResult result = encoder::EncodeStill(frame, format, c.budget, c.tuning);
  ASSERT_EQ(result.status, EncodeStatus::kOk);
  ASSERT_LE(static_cast<std::int64_t>(result.stream.size()), c.budget);

  // CodedHeight() is rounded to whole macroblocks, so dividing by 16 gives the macroblock row
  // count.
  const test::StreamHeaders h = test::InspectStream(result.stream, format.CodedHeight() / 16);
  ASSERT_EQ(h.problem, "");
  EXPECT_TRUE(h.markersValid);
  EXPECT_EQ(h.mpeg1, format.IsMpeg1());
  EXPECT_EQ(h.width, format.width);
  EXPECT_EQ(h.height, format.height);
  EXPECT_EQ(h.frameRateCode, format.frameRateCode);
  EXPECT_EQ(h.aspectRatio, format.aspectRatio);
  // Matrices are compared as ints; a format without a matrix must produce an empty list.
  EXPECT_EQ(h.intraMatrix, format.intraMatrix ? std::vector<int>(format.intraMatrix->begin(), format.intraMatrix->end())
                                              : std::vector<int>{});
  EXPECT_EQ(h.loadNonIntraMatrix, 0);
  EXPECT_EQ(h.pictureCodingType, 1);
  for (int code : h.sliceQuantiserCodes) EXPECT_NE(code, 0);
  if (format.IsMpeg1()) {
    EXPECT_EQ(h.constrainedParameters, 0);
    EXPECT_EQ(h.bitRateValue, 0x3ffff);  // variable
    // vbv_buffer_size counts 16384-bit units, and the whole picture's bits must fit in them.
    EXPECT_GE(h.vbvBufferSize * 16384, static_cast<int>(result.stream.size()) * 8);
  } else {
    EXPECT_EQ(h.profileAndLevel, c.profileAndLevel);
    EXPECT_EQ(h.progressiveSequence, format.progressive ? 1 : 0);
    EXPECT_EQ(h.progressiveFrame, format.progressive ? 1 : 0);
    // chroma_420_type and progressive_frame follow the sequence: 1 when progressive, 0 when
    // interlaced.
    EXPECT_EQ(h.chroma420Type, format.progressive ? 1 : 0);
    EXPECT_EQ(h.topFieldFirst, format.progressive ? 0 : 1);
    EXPECT_EQ(h.repeatFirstField, 0);
    EXPECT_EQ(h.chromaFormat, 1);
    EXPECT_EQ(h.displayWidth, format.width);
    EXPECT_EQ(h.displayHeight, format.height);
    // The flag is checked only where it is fixed: progressive sequences need frame DCT (1), and
    // forced field DCT needs 0.
    if (format.progressive || c.tuning.dct == Dct::kField) {
      EXPECT_EQ(h.framePredFrameDct, format.progressive ? 1 : 0);
    }
    EXPECT_LE(h.intraDcPrecision, 2);
  }

  // The reconstruction has the coded size, so it is cropped to the display size the decoders
  // output.
  const picture::Planes420 shown = test::Shown(result.reconstruction, format.width, format.height);
  test::TempDirectory dir;
  const std::string path = dir / "still.mpg";
  test::WriteFileBytes(path, ByteView(result.stream.data(), result.stream.size()));
  if (test::HaveProgram("ffmpeg")) {
    const test::Decoded ffmpeg = test::DecodeWithFfmpeg(path, format.width, format.height);
    ASSERT_TRUE(ffmpeg.ok) << ffmpeg.messages;
    // Its reader of elementary streams says this of every MPEG-1 stream
    // (FFmpeg's own as well): it has no duration to tell.
    const std::string estimate = "Estimating duration from bitrate, this may be inaccurate\n";
    // True only when the messages end with that line and their single newline is the final
    // character, so no other message came with it.
    const bool onlyEstimate =
        ffmpeg.messages.size() >= estimate.size() &&
        ffmpeg.messages.compare(ffmpeg.messages.size() - estimate.size(), estimate.size(), estimate) == 0 &&
        ffmpeg.messages.find('\n') == ffmpeg.messages.size() - 1;
    EXPECT_TRUE(ffmpeg.messages.empty() || (format.IsMpeg1() && onlyEstimate)) << ffmpeg.messages;
    // 55 dB sits between the roughly 60 dB of correct decoders and the roughly 50 dB of MPEG-2
    // dequantisation applied to MPEG-1.
    EXPECT_GE(test::WorstPlanePsnr(ffmpeg.planes, shown), kDecoderAgreement);
  }
  if (test::HaveProgram("mpeg2dec")) {
    const test::Decoded libmpeg2 = test::DecodeWithLibmpeg2(path, format.width, format.height);
    ASSERT_TRUE(libmpeg2.ok) << libmpeg2.messages;
    EXPECT_GE(test::WorstPlanePsnr(libmpeg2.planes, shown), kDecoderAgreement);
  }
  if (!test::HaveProgram("ffmpeg") || !test::HaveProgram("mpeg2dec")) GTEST_SKIP() << "a decoder is missing";
}

INSTANTIATE_TEST_SUITE_P(Streams, FormatConformance, testing::ValuesIn(kFormatCases),
                         [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// The level follows size and frame rate, and with it the bit rate and
// decoder buffer the sequence header announces.
TEST(Formats, TakeTheLevelTheirSizeAndRateNeed) {
  struct Case {
    int width, height;
    bool progressive;
    int frameRateCode, profileAndLevel, bitRate, vbvBufferSize;
  };
  const Case cases[] = {
      {720, 576, false, 3, 0x48, 37500, 112},    {704, 480, true, 4, 0x48, 37500, 112},
      {720, 576, false, 5, 0x46, 150000, 448},   {1280, 720, true, 3, 0x46, 150000, 448},
      {1440, 1080, false, 4, 0x46, 150000, 448}, {1280, 720, true, 8, 0x44, 200000, 597},
      {1920, 1080, false, 3, 0x44, 200000, 597}, {1920, 1088, true, 5, 0x44, 200000, 597},
  };
  for (const Case& c : cases) {
    // Every case uses aspect ratio code 3.
    const SequenceFormat format = Format(kMpeg2, c.width, c.height, c.progressive, c.frameRateCode, 3);
    const EncodeResult result =
        encoder::EncodeStill(test::MakeFrame(Synthetic::kFlatGrey, c.width, c.height), format, 60000);
    ASSERT_EQ(result.status, EncodeStatus::kOk) << c.width << "x" << c.height;
    const test::StreamHeaders h = test::InspectStream(result.stream, format.CodedHeight() / 16);
    ASSERT_EQ(h.problem, "");
    EXPECT_EQ(h.profileAndLevel, c.profileAndLevel) << c.width << "x" << c.height << " code " << c.frameRateCode;
    // In 400 bit/s units: 37500, 150000 and 200000 are 15, 60 and 80 Mbit/s.
    EXPECT_EQ(h.bitRateValue + (h.bitRateExtension << 18), c.bitRate);
    // vbv_buffer_size is 10 bits plus an extension shifted by 10.
    EXPECT_EQ(h.vbvBufferSize + (h.vbvBufferSizeExtension << 10), c.vbvBufferSize);
    EXPECT_EQ(h.colourDescription, 1);
  }
}

// Budgets of HD slots are filled in every standard, never exceeded.
TEST(Formats, FillTheirBudget) {
  const SequenceFormat formats[] = {Format(kMpeg2, 1920, 1080, true, 3, 3), Format(kMpeg2, 1280, 720, false, 3, 3),
                                    Format(kMpeg1, 1280, 720, true, 3, 1, FlatterMatrix())};
  for (const SequenceFormat& format : formats) {
    const picture::Planes420 frame = test::MakeFrame(Synthetic::kPhotoLike, format.width, format.height);
    for (const std::int64_t budget : {std::int64_t{65536}, std::int64_t{131072}}) {
      const EncodeResult result = encoder::EncodeStill(frame, format, budget);
      ASSERT_EQ(result.status, EncodeStatus::kOk) << format.width << " budget " << budget;
      const auto size = static_cast<std::int64_t>(result.stream.size());
      EXPECT_LE(size, budget);
      // The same 98% fill rule as the PAL sweep, here for HD MPEG-2 and MPEG-1.
      EXPECT_GE(size, budget * 98 / 100) << format.width << (format.IsMpeg1() ? " MPEG-1" : " MPEG-2") << " budget "
                                         << budget;
    }
  }
}

// However generous the budget, the picture fits the decoder buffer its
// headers announce.
TEST(Formats, StayWithinTheirDecoderBuffer) {
  const SequenceFormat mpeg1 = Format(kMpeg1, 1920, 1080, true, 3, 1);
  // The byte size is the announced value times 2048; 1023 is the largest 10-bit MPEG-1 value.
  EXPECT_EQ(encoder::VbvBufferBytes(mpeg1), 1023 * 2048);
  EXPECT_EQ(encoder::VbvBufferBytes(Format(kMpeg2, 1920, 1080, true, 3, 3)), 597 * 2048);
  // Finest quantiser, noise and a huge budget, so only the buffer limits the size.
  const EncodeResult noise =
      encoder::EncodeStill(test::MakeFrame(Synthetic::kNoise, 1920, 1080), mpeg1, 100000000, FixedQuantiser(1));
  ASSERT_EQ(noise.status, EncodeStatus::kOk);
  EXPECT_LE(static_cast<std::int64_t>(noise.stream.size()), encoder::VbvBufferBytes(mpeg1));
}

TEST(Formats, ThatCannotBeWrittenAreRefused) {
  SequenceFormat zeroEntry = Format(kMpeg2, 720, 576, false, 3, 2, FlatterMatrix());
  (*zeroEntry.intraMatrix)[9] = 0;
  // These include forbidden or reserved codes: frame rate 0 and 9, MPEG-2 aspect 5, MPEG-1 aspect
  // 0 and 15, and a matrix entry of zero.
  const SequenceFormat refused[] = {
      Format(kMpeg2, 1921, 1080, true, 3, 3),  Format(kMpeg2, 1920, 1090, true, 3, 3),
      Format(kMpeg2, 1920, 1089, false, 3, 3), Format(kMpeg2, 8, 576, false, 3, 2),
      Format(kMpeg2, 720, 576, false, 0, 2),   Format(kMpeg2, 720, 576, false, 9, 2),
      Format(kMpeg2, 720, 576, false, 3, 5),   Format(kMpeg1, 720, 576, true, 3, 15),
      Format(kMpeg1, 720, 576, true, 3, 0),    zeroEntry,
  };
  for (const SequenceFormat& format : refused) {
    // The frame is built to each format's even-rounded size so that the refusal comes from the
    // format, as kBadFormat.
    const picture::Planes420 frame =
        test::MakeFrame(Synthetic::kFlatGrey, (format.width + 1) / 2 * 2, (format.height + 1) / 2 * 2);
    EXPECT_EQ(encoder::EncodeStill(frame, format, 100000).status, EncodeStatus::kBadFormat)
        << format.width << "x" << format.height << " rate " << format.frameRateCode << " aspect " << format.aspectRatio;
  }
  // A frame that differs in size from the format is refused as kBadFrameSize, not kBadFormat.
  EXPECT_EQ(encoder::EncodeStill(test::MakeFrame(Synthetic::kFlatGrey, 1280, 720),
                                 Format(kMpeg2, 1276, 720, true, 3, 3), 100000)
                .status,
            EncodeStatus::kBadFrameSize);
}

TEST(Frame, OfTheWrongSizeIsRefused) {
  // An NTSC-size frame given to PAL.
  EXPECT_EQ(encoder::EncodeStill(test::MakeFrame(Synthetic::kFlatGrey, 720, 480), TvSystem::kPal, 32704).status,
            EncodeStatus::kBadFrameSize);
  picture::Planes420 truncated = test::MakeFrame(Synthetic::kFlatGrey, 720, 576);
  // One chroma sample short is enough to be refused.
  truncated.cr.pop_back();
  EXPECT_EQ(encoder::EncodeStill(truncated, TvSystem::kPal, 32704).status, EncodeStatus::kBadFrameSize);
}

}  // namespace
}  // namespace bootlume

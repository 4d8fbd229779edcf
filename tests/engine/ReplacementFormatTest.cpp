/*
 * Checks how a replacement format is derived from the original still's StreamInfo. LikeOriginal
 * turns each fact of a valid stream into encoder options, an ntsc flag and a readable description.
 * When the encoder cannot make that stream, it fills problem instead and leaves the options empty.
 * ChooseReplacementFormat gives the window's fixed PAL and NTSC formats, whatever the original
 * was.
 */
#include <gtest/gtest.h>

#include "engine/ReplacementFormat.h"

namespace bootlume {
namespace {

// Builds a valid 4:2:0 StreamInfo from the few facts each case varies; callers then change single
// fields such as chroma, display or intraMatrix.
StreamInfo Still(const char* format, int width, int height, int frameRateCode, int aspectCode, bool progressive) {
  StreamInfo info;
  info.valid = true;
  info.format = format;
  info.width = width;
  info.height = height;
  info.chroma = "4:2:0";
  info.frameRateCode = frameRateCode;
  info.aspectRatioCode = aspectCode;
  info.progressive = progressive;
  return info;
}

// Joins the options with single spaces so a whole list compares as one string, e.g. {"--size",
// "720x576"} gives "--size 720x576".
std::string Joined(const std::vector<std::string>& options) {
  std::string line;
  for (const std::string& option : options) line += (line.empty() ? "" : " ") + option;
  return line;
}

TEST(LikeOriginal, TellsTheEncoderEachFactOfTheOriginal) {
  StreamInfo matrixStill = Still("MPEG-1", 1280, 720, 3, 1, true);
  matrixStill.intraMatrix = mpeg::QuantMatrix{};
  matrixStill.intraMatrix->fill(16);
  std::string sixteens;
  // The 64 comma-separated values that --intra-matrix must carry for a matrix filled with 16, with
  // no comma before the first.
  for (int i = 0; i < 64; ++i) sixteens += i ? ",16" : "16";
  StreamInfo described = Still("MPEG-2", 720, 576, 3, 2, false);
  described.display = mpeg::SequenceDisplayExtension{};
  described.display->videoFormat = 1;
  described.display->colourDescription = true;
  described.display->colourPrimaries = 1;
  described.display->transferCharacteristics = 1;
  described.display->matrixCoefficients = 1;
  // Expected options come in a fixed order: --progressive or --mpeg1 first, then size, frame rate
  // code and aspect code, then matrix or colour options. Only the 720x480 case sets ntsc, codes of
  // 0 come out as 3 and 3, and a colour description changes the options but not the description.
  const struct {
    const char* what;
    StreamInfo original;
    bool ntsc;
    std::string options;
    std::string description;
  } cases[] = {
      {"interlaced HD", Still("MPEG-2", 1920, 1080, 3, 3, false), false,
       "--size 1920x1080 --frame-rate-code 3 --aspect 3", "MPEG-2 1920x1080, 25 frames/s, aspect 16:9, interlaced"},
      {"progressive HD", Still("MPEG-2", 1280, 720, 7, 3, true), false,
       "--progressive --size 1280x720 --frame-rate-code 7 --aspect 3",
       "MPEG-2 1280x720, 59.94 frames/s, aspect 16:9, progressive"},
      {"MPEG-1 with its matrix", matrixStill, false,
       "--mpeg1 --size 1280x720 --frame-rate-code 3 --aspect 1 --intra-matrix " + sixteens,
       "MPEG-1 1280x720, 25 frames/s, aspect pixel 1.0000, its own intra matrix"},
      {"NTSC lines", Still("MPEG-2", 720, 480, 4, 2, false), true, "--size 720x480 --frame-rate-code 4 --aspect 2",
       "MPEG-2 720x480, 29.97 frames/s, aspect 4:3, interlaced"},
      {"forbidden codes take the encoder's defaults", Still("MPEG-2", 1920, 1088, 0, 0, false), false,
       "--size 1920x1088 --frame-rate-code 3 --aspect 3", "MPEG-2 1920x1088, 25 frames/s, aspect 16:9, interlaced"},
      {"a colour description is kept", described, false,
       "--size 720x576 --frame-rate-code 3 --aspect 2 --video-format 1 --colour 1,1,1",
       "MPEG-2 720x576, 25 frames/s, aspect 4:3, interlaced"},
  };
  for (const auto& c : cases) {
    const ReplacementFormat format = LikeOriginal(c.original);
    // An empty problem means the encoder can reproduce this stream.
    EXPECT_EQ(format.problem, "") << c.what;
    EXPECT_EQ(format.ntsc, c.ntsc) << c.what;
    EXPECT_EQ(Joined(format.encoderOptions), c.options) << c.what;
    EXPECT_EQ(format.description, c.description) << c.what;
  }
}

TEST(LikeOriginal, NamesWhatTheEncoderCannotMake) {
  StreamInfo chroma422 = Still("MPEG-2", 720, 576, 3, 2, false);
  chroma422.chroma = "4:2:2";
  StreamInfo extendedRate = Still("MPEG-2", 720, 576, 3, 2, false);
  extendedRate.frameRateExtended = true;
  StreamInfo zeroInMatrix = Still("MPEG-1", 352, 288, 3, 8, true);
  // Left unfilled after QuantMatrix{}, so its problem must name "entry 0".
  zeroInMatrix.intraMatrix = mpeg::QuantMatrix{};
  const struct {
    StreamInfo original;
    const char* problem;
  } cases[] = {
      {StreamInfo(), "damaged"},
      {chroma422, "4:2:2"},
      {Still("MPEG-2", 2048, 1080, 3, 3, false), "2048x1080"},
      {Still("MPEG-1", 8, 8, 3, 1, true), "8x8"},
      {extendedRate, "extended"},
      {zeroInMatrix, "entry 0"},
  };
  for (const auto& c : cases) {
    const ReplacementFormat format = LikeOriginal(c.original);
    // Only a substring is checked, so the problem text may say more; a stream with any problem
    // must come with no options at all.
    EXPECT_NE(format.problem.find(c.problem), std::string::npos) << format.problem;
    EXPECT_TRUE(format.encoderOptions.empty());
  }
}

TEST(ChooseReplacementFormat, GivesTheWindowsFormatsWithoutOptions) {
  const StreamInfo hd = Still("MPEG-2", 1920, 1080, 3, 3, false);
  // The HD original plays no part here: each choice is a fixed standard format with no options,
  // and NTSC is described as 30 frames/s, not the 29.97 that LikeOriginal reports for code 4.
  const ReplacementFormat pal = ChooseReplacementFormat(FormatChoice::kPal, hd);
  const ReplacementFormat ntsc = ChooseReplacementFormat(FormatChoice::kNtsc, hd);
  EXPECT_FALSE(pal.ntsc);
  EXPECT_TRUE(ntsc.ntsc);
  EXPECT_TRUE(pal.encoderOptions.empty() && ntsc.encoderOptions.empty());
  EXPECT_EQ(pal.description, "MPEG-2 720x576, 25 frames/s, aspect 4:3, interlaced");
  EXPECT_EQ(ntsc.description, "MPEG-2 720x480, 30 frames/s, aspect 4:3, interlaced");
}

}  // namespace
}  // namespace bootlume

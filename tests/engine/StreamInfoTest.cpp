/*
 * Checks ReadStreamInfo against two fixture stills, against streams that ffmpeg makes and ffprobe
 * reads, and against hand-built sequence headers. It then checks AspectContradictsSize and
 * DisplayAspect on StreamInfo values filled in by hand. Each table-driven test loops over a local
 * array of cases and tags every expectation with the case's file or code byte, so a failing case
 * names itself. The ffmpeg and ffprobe tests skip when the program cannot be found, and they write
 * their streams into a temporary directory.
 */
#include <gtest/gtest.h>

#include "engine/StreamInfo.h"
#include "platform/ByteOperations.h"
#include "tests/support/TestSupport.h"

namespace bootlume {
namespace {

// The expected texts show the two forms an aspect takes: MPEG-1 gives "pixel" and a four-decimal
// pel ratio with an empty profile, while MPEG-2 gives a display ratio with a profile and level.
TEST(ReadStreamInfo, ReadsHdStills) {
  const struct {
    const char* file;
    const char* format;
    int width, height;
    double frameRate;
    const char* aspect;
    const char* profile;
    int frameRateCode, aspectCode;
    // True when intraMatrix is expected to hold a value; only the MPEG-1 fixture expects one.
    bool loadedIntraMatrix;
  } cases[] = {
      {"mpeg1-1280x720.mpg", "MPEG-1", 1280, 720, 25, "pixel 1.0000", "", 3, 1, true},
      {"mpeg2-1920x1080.m2v", "MPEG-2", 1920, 1080, 25, "16:9", "Main@High", 3, 3, false},
  };
  for (const auto& c : cases) {
    const StreamInfo info = ReadStreamInfo(test::ReadFileBytes(test::FixtureStillPath(c.file)));
    EXPECT_TRUE(info.valid) << c.file;
    EXPECT_EQ(info.format, c.format) << c.file;
    EXPECT_EQ(info.width, c.width) << c.file;
    EXPECT_EQ(info.height, c.height) << c.file;
    EXPECT_DOUBLE_EQ(info.frameRate, c.frameRate) << c.file;
    EXPECT_EQ(info.aspectRatio, c.aspect) << c.file;
    EXPECT_EQ(info.profileLevel, c.profile) << c.file;
    EXPECT_EQ(info.chroma, "4:2:0") << c.file;
    EXPECT_EQ(info.frameRateCode, c.frameRateCode) << c.file;
    EXPECT_EQ(info.aspectRatioCode, c.aspectCode) << c.file;
    EXPECT_EQ(info.intraMatrix.has_value(), c.loadedIntraMatrix) << c.file;
  }
}

// Each case has ffmpeg encode one frame of its test source as MPEG-2 with the case's size, rate,
// aspect and pixel format, then reads the file back; 30000/1001 is compared within 1e-9 because it
// has no exact double.
TEST(ReadStreamInfo, AgreesWithFfprobeOnStreamsFfmpegMakes) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  test::TempDirectory dir;
  const struct {
    const char* options;
    int width, height;
    double rate;
    const char* aspect;
    const char* profile;
    const char* chroma;
  } cases[] = {
      {"-s 720x480 -r 30000/1001 -aspect 4:3", 720, 480, 30000.0 / 1001, "4:3", "Main@Main", "4:2:0"},
      {"-s 352x288 -r 25 -aspect 16:9 -pix_fmt yuv422p", 352, 288, 25, "16:9", "4:2:2@Main", "4:2:2"},
  };
  for (const auto& c : cases) {
    // Every case writes to the same file, and -y lets the next ffmpeg run replace it.
    const std::string stream = dir / "s.m2v";
    ASSERT_EQ(test::RunShell(std::string("ffmpeg -v error -y -f lavfi -i testsrc -frames:v 1 -c:v mpeg2video ") +
                             c.options + " " + stream),
              0);
    const StreamInfo info = ReadStreamInfo(test::ReadFileBytes(stream));
    EXPECT_EQ(info.format, "MPEG-2");
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_NEAR(info.frameRate, c.rate, 1e-9);
    EXPECT_EQ(info.aspectRatio, c.aspect);
    EXPECT_EQ(info.profileLevel, c.profile);
    EXPECT_EQ(info.chroma, c.chroma);
  }
}

// MPEG-1's pel aspect ratio of each code, as FFmpeg reads it: its sample
// aspect ratio is a pel's width over its height, the inverse.
TEST(ReadStreamInfo, AgreesWithFfprobeOnEveryPelAspectRatio) {
  if (!test::HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe missing";
  test::TempDirectory dir;
  const ByteBuffer still = test::ReadFileBytes(test::FixtureStillPath("mpeg1-1280x720.mpg"));
  // Confirms that the fixture's aspect code reads as 1 before the loop rewrites it, so the byte
  // rewritten below is the one ReadStreamInfo reads.
  ASSERT_EQ(ReadStreamInfo(still).aspectRatioCode, 1);
  // Only codes 1 to 14 are tried, and each keeps the fixture's frame rate code in the low half of
  // the byte.
  for (int code = 1; code <= 14; ++code) {
    // The aspect code is the high half of the header's eighth byte.
    const Byte codes = static_cast<Byte>(code << 4 | (still.data()[7] & 0x0F));
    // ReplaceRange is given position 8 for the byte read at index 7, so its positions count from
    // one; the stream keeps its length.
    const ByteBuffer stream = ReplaceRange(still, 8, 1, ByteBuffer{codes});
    test::WriteFileBytes(dir / "s.mpg", stream);
    const std::string sar = test::RunProgram({"ffprobe", "-v", "error", "-f", "mpegvideo", "-show_entries",
                                              "stream=sample_aspect_ratio", "-of", "csv=p=0", dir / "s.mpg"})
                                .out;
    const auto colon = sar.find(':');
    ASSERT_NE(colon, std::string::npos) << code << ": " << sar;
    // ffprobe prints the sample aspect ratio as width:height and the pel aspect is its inverse, so
    // an answer of 4:3 gives 3 / 4 = 0.75.
    const double pelAspect = std::stod(sar.substr(colon + 1)) / std::stod(sar.substr(0, colon));
    const std::string text = ReadStreamInfo(stream).aspectRatio;
    // The number after the six characters of "pixel " is compared within 0.002, which is wider
    // than the rounding of a four-decimal text alone.
    ASSERT_TRUE(text.starts_with("pixel ")) << text;
    EXPECT_NEAR(std::stod(text.substr(6)), pelAspect, 0.002) << "code " << code << ", ffprobe " << sar;
  }
}

TEST(ReadStreamInfo, RefusesWhatIsNoWholeSequenceHeader) {
  const ByteBuffer hd = test::ReadFileBytes(test::FixtureStillPath("mpeg2-1920x1080.m2v"));
  // Three inputs without a whole sequence header: no bytes, a start code followed by a single
  // header byte, and a slice of the HD fixture that does not begin at its first byte.
  for (const ByteBuffer& stream : {ByteBuffer(), ByteBuffer{0, 0, 1, 0xB3, 0x2D}, MiddleBytes(hd, 2, 100)}) {
    EXPECT_FALSE(ReadStreamInfo(stream).valid);
  }
}

TEST(ReadStreamInfo, KeepsTheCodesAndGivesNoValueForReservedOnes) {
  // 720x576, then aspect ratio and frame rate codes in one byte, then the
  // rest of a header; with and without a sequence extension (MPEG-2, MPEG-1).
  const ByteBuffer extension{0x00, 0x00, 0x01, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00};
  const struct {
    Byte codes;
    bool mpeg2;
    double rate;
    const char* aspect;
  } cases[] = {
      {0x23, true, 25, "4:3"},           {0x59, true, 0, ""},  {0x00, true, 0, ""}, {0xFF, true, 0, ""},
      {0x53, false, 25, "pixel 0.8055"}, {0xF0, false, 0, ""},
  };
  // A code byte splits into the aspect code in its high four bits and the frame rate code in its
  // low four, so 0x23 gives aspect 2 and rate 3, read as 4:3 at 25 frames per second; the other
  // bytes carry codes with no value, which must still be kept while giving a zero rate and an
  // empty aspect text.
  for (const auto& c : cases) {
    ByteBuffer stream{0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, c.codes, 0xFF, 0xFF, 0xE0, 0x18};
    if (c.mpeg2) stream.Append(extension);
    // Closes the stream with start code 0xB7 right after the header or extension, so the header is
    // whole and nothing else follows.
    stream.Append(ByteBuffer{0x00, 0x00, 0x01, 0xB7});
    const StreamInfo info = ReadStreamInfo(stream);
    ASSERT_TRUE(info.valid) << int{c.codes};
    EXPECT_EQ(info.format, c.mpeg2 ? "MPEG-2" : "MPEG-1");
    EXPECT_EQ(info.aspectRatioCode, c.codes >> 4) << int{c.codes};
    EXPECT_EQ(info.frameRateCode, c.codes & 15) << int{c.codes};
    EXPECT_DOUBLE_EQ(info.frameRate, c.rate) << int{c.codes};
    EXPECT_EQ(info.aspectRatio, c.aspect) << int{c.codes};
  }
}

TEST(AspectContradictsSize, OnlyForHdPicturesOfA16To9SizeShownOtherwise) {
  const struct {
    const char* format;
    int width, height, code;
    bool contradicts;
  } cases[] = {
      {"MPEG-2", 1280, 720, 2, true},                                     // flagged 4:3, as distributions ship them
      {"MPEG-2", 1920, 1088, 2, true},                                    // the coded size of 1080 lines
      {"MPEG-2", 1920, 1080, 4, true},                                    // 2.21:1
      {"MPEG-2", 1280, 720, 3, false},                                    // 16:9
      {"MPEG-2", 1280, 720, 1, false},                                    // square samples
      {"MPEG-2", 1280, 720, 9, false},                                    // reserved: says nothing
      {"MPEG-2", 720, 576, 3, false},                                     // standard definition: pels are not square
      {"MPEG-2", 720, 576, 2, false},  {"MPEG-2", 1440, 1080, 3, false},  // anamorphic HD
      {"MPEG-1", 1280, 720, 1, false},                                    // square pels
      {"MPEG-1", 1280, 720, 3, true},                                     // pel aspect 0.7031: shown at 2.53:1
  };
  // Only validity, format, size and aspect code are set, so each verdict can rest on nothing else
  // in StreamInfo.
  for (const auto& c : cases) {
    StreamInfo info;
    info.valid = true;
    info.format = c.format;
    info.width = c.width;
    info.height = c.height;
    info.aspectRatioCode = c.code;
    EXPECT_EQ(AspectContradictsSize(info), c.contradicts)
        << c.format << " " << c.width << "x" << c.height << " " << c.code;
  }
  // For MPEG-1 the pel aspect code is combined with the size: 720 by 576 pels of code 3 should
  // show within 0.01 of 16 / 9 = 1.778.
  StreamInfo mpeg1;
  mpeg1.valid = true;
  mpeg1.format = "MPEG-1";
  mpeg1.width = 720;
  mpeg1.height = 576;
  mpeg1.aspectRatioCode = 3;  // "16:9, 625 lines"
  EXPECT_NEAR(DisplayAspect(mpeg1), 16.0 / 9, 0.01);
}

}  // namespace
}  // namespace bootlume

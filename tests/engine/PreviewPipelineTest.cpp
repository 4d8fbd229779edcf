#include <gtest/gtest.h>

#include <filesystem>

#include "engine/PreviewPipeline.h"
#include "mpeg/StartCodes.h"
#include "platform/Files.h"
#include "tests/engine/PipelineFixture.h"

namespace bootlume {
namespace {

namespace fs = std::filesystem;

class PreviewPipeline : public test::PipelineTest {
 protected:
  // The still's first picture as FFmpeg sees it at 720x480, for comparison.
  std::string Reference(const std::string& stream) {
    // The reference goes in the scratch current directory, not the work area. The mpegvideo format
    // makes FFmpeg read the elementary stream directly, and the picture is scaled to the preview's
    // 720x480 with bicubic filtering.
    const std::string reference = cwd_ / "reference.png";
    EXPECT_EQ(test::RunShell("ffmpeg -v error -y -f mpegvideo -i " + stream +
                             " -frames:v 1 -s 720x480 -sws_flags bicubic " + reference),
              0);
    return reference;
  }
};

TEST_F(PreviewPipeline, ShowsTheBootPicturesOfHdStillsAndOfOurOwnStream) {
  ByteBuffer mpeg2Closed = test::ReadFileBytes(test::FixtureStillPath("mpeg2-1920x1080.m2v"));
  mpeg2Closed.Append(mpeg::kSequenceEndBytes);  // without an end code it makes no slot
  const ByteBuffer demo = test::ReadFileBytes(test::DemoFirmwarePath());
  const struct {
    const char* what;
    ByteBuffer image;
  } cases[] = {
      {"MPEG-1 1280x720",
       FirmwareAround(test::ReadFileBytes(test::FixtureStillPath("mpeg1-1280x720.mpg")), 5001, 40000)},
      {"MPEG-2 1920x1080", FirmwareAround(mpeg2Closed, 3, 300000)},
      {"the demo firmware", demo},
  };
  for (const auto& c : cases) {
    const ByteBuffer before = c.image;
    const ByteBuffer jpeg = PreviewBootPicture(c.image);
    // The preview must leave the image it is given as it was.
    EXPECT_EQ(c.image, before) << c.what;
    ASSERT_FALSE(jpeg.empty()) << c.what;
    // The bytes returned are the JPEG the decoder left at 1.jpg.
    EXPECT_EQ(jpeg, test::ReadFileBytes(Work("1.jpg"))) << c.what;
    // The decoder got exactly the slot's bytes.
    const ByteBuffer stream = test::ReadFileBytes(Work("1.mpg"));
    EXPECT_EQ(stream, ExtractPictureStream(c.image, FindPictureSlot(c.image))) << c.what;
    EXPECT_EQ(test::PictureSize(Work("1.jpg")), std::make_pair(720, 480)) << c.what;
    // Both pictures come from the same 1.mpg, so a PSNR above 30 dB shows that the embedded
    // decoder and FFmpeg agree.
    EXPECT_GT(test::PicturePsnr(Work("1.jpg"), Reference(Work("1.mpg"))), 30) << c.what;
  }
}

// What the window's drop shows of stills without an end code and of a still
// in a program stream: the picture FFmpeg sees in the file itself.
TEST_F(PreviewPipeline, ShowsStillsWithoutAnEndCodeAndStillsInAProgramStream) {
  const std::string hd = test::FixtureStillPath("mpeg2-1920x1080.m2v");
  const std::string program = test::FixtureStillPath("mpeg2-720x576.vob");
  ByteBuffer fill;
  fill.AppendRepeated(0xFF, 3000);
  const ByteBuffer still = test::ReadFileBytes(hd);
  ByteBuffer padded;
  padded.AppendRepeated(0x00, 16);
  padded.Append(still);
  padded.Append(fill);
  ByteBuffer inImage = FirmwareAround(still, 5001, 200000);
  // The 3000 bytes right after the still become FF, so the slot stops at the still's picture data.
  inImage = ReplaceRange(inImage, 5001 + still.size(), fill.size(), fill);
  const struct {
    const char* what;
    ByteBuffer image;
    std::string source;  // the still as FFmpeg reads it
  } cases[] = {
      {"a still file, padded before and after", padded, hd},
      {"inside an image, FF after it", inImage, hd},
      {"in a program stream", test::ReadFileBytes(program), program},
  };
  for (const auto& c : cases) {
    const ByteBuffer jpeg = PreviewBootPicture(c.image);
    ASSERT_FALSE(jpeg.empty()) << c.what;
    const ByteBuffer stream = test::ReadFileBytes(Work("1.mpg"));
    // None of these sources ends its still with an end code, yet the stream given to the decoder
    // always does.
    EXPECT_EQ(MiddleBytes(stream, stream.size() - 3, 4), ByteBuffer(mpeg::kSequenceEndBytes)) << c.what;
    const std::string reference = cwd_ / "reference.png";
    // FFmpeg reads each source as it stands, demultiplexing the program stream itself.
    ASSERT_EQ(
        test::RunShell("ffmpeg -v error -y -i " + c.source + " -frames:v 1 -s 720x480 -sws_flags bicubic " + reference),
        0);
    EXPECT_GT(test::PicturePsnr(Work("1.jpg"), reference), 30) << c.what;
  }
}

TEST_F(PreviewPipeline, RunsTheDecoderWithTheSystemsCommandLine) {
  const std::string dir = WorkDirectory().String();
  // The work directory string ends in a separator, so file names join onto it directly.
  EXPECT_EQ(DecoderCommandLine(),
            Text(dir + "ffmpge.exe -i " + dir + "1.mpg -y -f image2 -t 0.001 -s 720x480 " + dir + "1.jpg"));
  // A recording stand-in shows the line arrives split as written.
  test::WriteFileBytes(Work("ffmpge.exe"),
                       ByteBuffer::FromString("#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/args\"\n"));
  const ByteBuffer image = FirmwareAround(test::ReadFileBytes(test::FixtureStillPath("mpeg1-1280x720.mpg")), 1, 30000);
  EXPECT_TRUE(PreviewBootPicture(image).empty());
  // Every space-separated word arrives as its own argument, with no quoting added and none lost.
  EXPECT_EQ(test::ReadFileBytes(dir + "args").AsString(),
            "-i|" + dir + "1.mpg|-y|-f|image2|-t|0.001|-s|720x480|" + dir + "1.jpg|");
}

TEST_F(PreviewPipeline, NeverShowsAStalePicture) {
  const ByteBuffer good = FirmwareAround(test::ReadFileBytes(test::FixtureStillPath("mpeg1-1280x720.mpg")), 1, 30000);
  ASSERT_FALSE(PreviewBootPicture(good).empty());
  // A slot whose stream holds no picture: the decoder writes nothing, and the
  // earlier picture must not come back.
  const ByteBuffer damaged = FirmwareAround(ByteBuffer{0, 0, 1, 0xB3, 1, 2, 3, 4, 0, 0, 1, 0xB7}, 100, 1000);
  const Preview preview = PreviewSlotPicture(damaged, FindPictureSlot(damaged));
  EXPECT_TRUE(preview.jpeg.empty());
  // The 1.jpg left by the run above must not be returned for this slot.
  EXPECT_EQ(preview.error, PreviewError::kDecoderGaveNoPicture);
}

TEST_F(PreviewPipeline, ADecoderThatFailsGivesNoPictureWhateverItLeft) {
  const ByteBuffer demo = test::ReadFileBytes(test::DemoFirmwarePath());
  const std::string jpeg = cwd_ / "some.jpg";
  ASSERT_EQ(test::RunShell("convert -size 64x48 xc:red " + jpeg), 0);
  // A stand-in that leaves a good picture at its output and then fails.
  for (const std::string ending : {"exit 1", "kill -KILL $$"}) {
    // The loop leaves the last argument, the output path, in $out. The script then copies a valid
    // picture there before exiting with status 1 or killing itself.
    test::WriteFileBytes(Work("ffmpge.exe"), ByteBuffer::FromString("#!/bin/sh\nfor out; do :; done\ncp " + jpeg +
                                                                    " \"$out\"\n" + ending + "\n"));
    const Preview preview = PreviewSlotPicture(demo, FindPictureSlot(demo));
    // A failed exit or a signal discards the output even though a good picture sits at 1.jpg.
    EXPECT_EQ(preview.error, PreviewError::kDecoderGaveNoPicture) << ending;
    EXPECT_TRUE(preview.jpeg.empty()) << ending;
    EXPECT_TRUE(fs::exists(Work("1.jpg"))) << ending << ": the stand-in did not run";
  }
}

TEST_F(PreviewPipeline, GivesNothingWithoutASlotOrAWorkArea) {
  EXPECT_EQ(PreviewSlotPicture(ByteBuffer{1, 2, 3}, FindPictureSlot(ByteBuffer{1, 2, 3})).error,
            PreviewError::kNoPicture);
  EXPECT_TRUE(PreviewBootPicture(ByteBuffer()).empty());
  // 1.mpg is missing, so neither call wrote the decoder's input.
  EXPECT_FALSE(fs::exists(Work("1.mpg")));  // the decoder was not involved

  const ByteBuffer image = FirmwareAround(test::ReadFileBytes(test::FixtureStillPath("mpeg1-1280x720.mpg")), 1, 30000);
  RemoveFile(WorkFile("ffmpge.exe"));
  // The stream is written before the decoder is started, so 1.mpg remains even though the decoder
  // could not run.
  EXPECT_EQ(PreviewSlotPicture(image, FindPictureSlot(image)).error, PreviewError::kDecoderDidNotRun);
  EXPECT_TRUE(fs::exists(Work("1.mpg")));
  RemoveWorkArea();
  // Without a work area, the preview reports kWorkAreaUnusable.
  EXPECT_EQ(PreviewSlotPicture(image, FindPictureSlot(image)).error, PreviewError::kWorkAreaUnusable);
}

}  // namespace
}  // namespace bootlume

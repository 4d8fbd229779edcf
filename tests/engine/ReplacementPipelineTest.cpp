/*
 * Runs the whole boot-picture replacement against a demo firmware and against still files, program
 * streams and U-Boot-wrapped images. Most tests call ReplaceBootPicture or ReplaceSlotPicture,
 * then check the output file, the in-memory image and the work area's 2.mpg. The checks ask
 * whether only the slot changed, whether the stream fits its budget, and whether it decodes close
 * to the chosen picture. Other tests put a shell script in place of the encoder so they can
 * control its stream and exit status. They also check which ReplacementError each bad stream or
 * failure gives and that a failure leaves the image unchanged and writes nothing.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/PacketedVideo.h"
#include "engine/ReplacementPipeline.h"
#include "engine/UBootImage.h"
#include "mpeg/StartCodes.h"
#include "tests/engine/PipelineFixture.h"
#include "tests/engine/StillBytes.h"

namespace bootlume {
namespace {

namespace fs = std::filesystem;

// Output file name the replacement writes beside the tests, read back with Here(kOutput); a test
// checks that it does not exist to show that a failure wrote nothing.
constexpr const char* kOutput = "已修改.BIN";

class ReplacementPipeline : public test::PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    // Every test starts from the demo firmware, and the assertion stops a test early if its boot
    // picture slot cannot be found.
    demo_ = test::ReadFileBytes(test::DemoFirmwarePath());
    ASSERT_TRUE(FindPictureSlot(demo_).IsValid());
  }

  // Replaces the work area's encoder by a script that writes `stream` to
  // its output, whatever it is asked, and then runs `ending` (a shell line).
  // It keeps its arguments, one a line, in "arguments.txt" beside it.
  void FakeEncoder(ByteView stream, const std::string& ending = "") {
    // The script copies this file to whatever path follows -o, so the test decides the stream
    // exactly.
    test::WriteFileBytes(Work("canned.mpg"), stream);
    test::WriteFileBytes(
        Work("eempge.exe"),
        ByteBuffer::FromString("#!/bin/sh\nprintf '%s\\n' \"$@\" >\"$(dirname \"$0\")/arguments.txt\"\n"
                               "while [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=$2; shift; "
                               "done\ncp \"$(dirname \"$0\")/canned.mpg\" \"$out\"\n" +
                               ending + "\n"));
  }

  ByteBuffer demo_;
};

TEST_F(ReplacementPipeline, LaysTheNewPictureIntoTheSlotAndChangesNothingElse) {
  // The slot is taken before replacement so that the bytes before it and after its end can be
  // compared with the demo.
  const PictureSlot slot = FindPictureSlot(demo_);
  ByteBuffer image = demo_;
  ASSERT_TRUE(ReplaceBootPicture(image, Text(test::DemoPicturePath("skyline.bmp"))));
  const ByteBuffer written = test::ReadFileBytes(Here(kOutput));
  EXPECT_EQ(written, image);
  ASSERT_EQ(written.size(), demo_.size());
  // Everything before the slot must be untouched; MiddleBytes counts from 1, so slot.start - 1
  // bytes reach up to the slot.
  EXPECT_EQ(MiddleBytes(written, 1, slot.start - 1), MiddleBytes(demo_, 1, slot.start - 1));
  // The tail from slot.end + 4 onward must also be untouched.
  EXPECT_EQ(MiddleBytes(written, slot.end + 4, demo_.size()), MiddleBytes(demo_, slot.end + 4, demo_.size()));

  const ByteBuffer stream = test::ReadFileBytes(Work("2.mpg"));
  ASSERT_FALSE(stream.empty());
  EXPECT_LE(stream.size(), slot.length);
  // The encoder is expected to spend the slot, producing more than 90% of its length, not merely
  // to fit.
  EXPECT_GT(stream.size(), slot.length * 9 / 10) << "the budget should be used";
  EXPECT_EQ(MiddleBytes(written, slot.start, stream.size()), stream);
  const ByteBuffer fill = MiddleBytes(written, slot.start + stream.size(), slot.length - stream.size());
  // Slot bytes after the new stream must equal a blank buffer of that size with every zero byte
  // turned to 0xFF.
  EXPECT_EQ(fill, ReplaceOccurrences(BlankBuffer(fill.size()), ByteBuffer{0}, ByteBuffer{0xFF}));

  // The new boot picture looks like the chosen picture.
  const std::string decoded = Here("decoded.png");
  const std::string chosen = Here("chosen.png");
  ASSERT_EQ(test::RunShell("ffmpeg -v error -y -f mpegvideo -i " + Work("2.mpg") + " -frames:v 1 " + decoded), 0);
  ASSERT_EQ(test::RunShell("convert " + test::DemoPicturePath("skyline.bmp") + " -resize '720x576!' " + chosen), 0);
  // The decoded first frame is compared with the picture forced to 720x576, and must reach more
  // than 28 dB PSNR.
  EXPECT_GT(test::PicturePsnr(decoded, chosen), 28);
}

TEST_F(ReplacementPipeline, ASecondReplacementGetsTheFirstStreamsLengthAsItsBudget) {
  ByteBuffer image = demo_;
  ASSERT_TRUE(ReplaceBootPicture(image, Text(test::DemoPicturePath("skyline.bmp"))));
  const std::int32_t firstLength = test::ReadFileBytes(Work("2.mpg")).size();
  // After the first replacement, the slot found in the changed image ends with the new stream, so
  // its length, and thus the next budget, is that stream's length rather than the old slot's.
  const PictureSlot second = FindPictureSlot(image);
  EXPECT_EQ(second.length, firstLength);
  // With false the command line carries -p; the quoted case below shows true giving -n. The -s
  // value is the slot length.
  EXPECT_EQ(EncoderCommandLine(second, false),
            Text(WorkDirectory().String() + "eempge.exe -p -f " + WorkDirectory().String() + "2.JPG -o " +
                 WorkDirectory().String() + "2.mpg -s " + std::to_string(firstLength)));
  ASSERT_TRUE(ReplaceBootPicture(image, Text(test::DemoPicturePath("testcard.bmp"))));
  // The second stream must fit the first one's length, and the image size never changes.
  EXPECT_LE(test::ReadFileBytes(Work("2.mpg")).size(), firstLength);
  EXPECT_EQ(image.size(), demo_.size());
}

TEST_F(ReplacementPipeline, FailuresLeaveTheImageAndWriteNothing) {
  test::WriteFileBytes(Here("garbage.jpg"), ByteBuffer::FromString("not a picture at all"));
  const struct {
    const char* what;
    ByteBuffer image;
    std::string picture;
    ReplacementError expected;
  } cases[] = {
      {"missing picture", demo_, Here("missing.jpg"), ReplacementError::kCannotCopyPicture},
      {"no slot", ByteBuffer{1, 2, 3}, test::DemoPicturePath("skyline.bmp"), ReplacementError::kNoPicture},
      {"empty image", ByteBuffer(), test::DemoPicturePath("skyline.bmp"), ReplacementError::kNoPicture},
      {"the encoder cannot read the picture", demo_, Here("garbage.jpg"), ReplacementError::kEncoderFailed},
  };
  for (const auto& c : cases) {
    // A fitting stream from the demo is left in 2.mpg before each case, so the check holds even
    // when a usable output of an earlier run is present.
    test::WriteFileBytes(Work("2.mpg"), ExtractPictureStream(demo_, FindPictureSlot(demo_)));  // stale
    ByteBuffer image = c.image;
    // A missing picture fails at copying; a buffer without a slot fails before any encoding; an
    // unreadable picture fails in the encoder.
    EXPECT_EQ(ReplaceSlotPicture(image, FindPictureSlot(image), Text(c.picture), {}).error, c.expected) << c.what;
    EXPECT_EQ(image, c.image) << c.what;
    EXPECT_FALSE(fs::exists(Here(kOutput))) << c.what;
  }
}

TEST_F(ReplacementPipeline, RefusesStreamsThatAreNotOneCleanStillWithinTheSlot) {
  const PictureSlot slot = FindPictureSlot(demo_);
  const ByteBuffer good = ExtractPictureStream(demo_, slot);
  // The good stream without its end code, then one extra byte and the end code: exactly one byte
  // longer than the slot.
  ByteBuffer tooLong = MiddleBytes(good, 1, good.size() - 4);
  tooLong.AppendRepeated(0x11, 1);
  tooLong.Append(mpeg::kSequenceEndBytes);
  // Inserts an end code at position 100 (a length of 0 replaces nothing); the first good.size()
  // bytes then hold an end code inside and lose the true one.
  const ByteBuffer endInside = ReplaceRange(good, 100, 0, mpeg::kSequenceEndBytes);
  ByteBuffer garbage;
  // Every value lies between 2 and 254, so no zero byte occurs and the buffer cannot hold a
  // start-code prefix.
  for (int i = 0; i < 5000; ++i) garbage.AppendRepeated(static_cast<Byte>((i * 7919) % 253 + 2), 1);
  // A clean still that would run past the end of the whole image.
  ByteBuffer beyondTheImage(mpeg::kSequenceHeaderBytes);
  beyondTheImage.Append(garbage);
  // Its length alone exceeds the whole image, and the expected error is kStreamTooLong, not
  // kMalformedStream.
  beyondTheImage.AppendRepeated(0xEE, demo_.size());
  beyondTheImage.Append(mpeg::kSequenceEndBytes);
  const struct {
    const char* what;
    ByteBuffer stream;
    ReplacementError expected;
  } cases[] = {
      {"one byte over the budget", tooLong, ReplacementError::kStreamTooLong},
      {"no end code", MiddleBytes(good, 1, good.size() - 4), ReplacementError::kMalformedStream},
      {"no sequence header", MiddleBytes(good, 5, good.size()), ReplacementError::kMalformedStream},
      {"an end code inside", MiddleBytes(endInside, 1, good.size()), ReplacementError::kMalformedStream},
      {"garbage without start codes", garbage, ReplacementError::kMalformedStream},
      {"longer than the whole image", beyondTheImage, ReplacementError::kStreamTooLong},
  };
  for (const auto& c : cases) {
    FakeEncoder(c.stream);
    ByteBuffer image = demo_;
    EXPECT_EQ(ReplaceSlotPicture(image, slot, Text(test::DemoPicturePath("skyline.bmp")), {}).error, c.expected)
        << c.what;
    EXPECT_EQ(image, demo_) << c.what;
    EXPECT_FALSE(fs::exists(Here(kOutput))) << c.what;
  }
  // The same stand-in with a stream that fits exactly is accepted.
  FakeEncoder(good);
  ByteBuffer image = demo_;
  EXPECT_TRUE(ReplaceBootPicture(image, Text(test::DemoPicturePath("skyline.bmp"))));
  // The fake returns the demo's own stream, so the accepted result equals the demo byte for byte.
  EXPECT_EQ(image, demo_);
}

// The window runs the encoder with the system's command line and nothing
// more: none of the options the command-line tool may add (format, fit,
// quality report).
TEST_F(ReplacementPipeline, TheWindowRunsTheEncoderWithTheSystemsCommandLineAlone) {
  const PictureSlot slot = FindPictureSlot(demo_);
  FakeEncoder(ExtractPictureStream(demo_, slot));
  ByteBuffer image = demo_;
  ASSERT_TRUE(ReplaceBootPicture(image, Text(test::DemoPicturePath("skyline.bmp"))));
  // The script writes one argument a line, so this is the exact argument list: the window adds
  // nothing after -s and the slot length.
  EXPECT_EQ(test::ReadFileBytes(Work("arguments.txt")).AsString(), std::string("-p\n-f\n") + Work("2.JPG") + "\n-o\n" +
                                                                       Work("2.mpg") + "\n-s\n" +
                                                                       std::to_string(slot.length) + "\n");
}

TEST_F(ReplacementPipeline, AFailedEncoderFailsTheReplacementWhateverStreamItLeft) {
  const PictureSlot slot = FindPictureSlot(demo_);
  const ByteBuffer fitting = ExtractPictureStream(demo_, slot);
  const struct {
    const char* ending;
    ReplacementError expected;
  } cases[] = {
      {"exit 2", ReplacementError::kNoStream},         // no stream of the picture fits
      {"exit 1", ReplacementError::kEncoderFailed},    // the picture cannot be read, or the stream written
      {"exit 254", ReplacementError::kEncoderFailed},  // no picture decoder
      {"kill -KILL $$", ReplacementError::kEncoderFailed},
      {"exit 0", ReplacementError::kNone},
  };
  for (const auto& c : cases) {
    FakeEncoder(fitting, c.ending);
    ByteBuffer image = demo_;
    EXPECT_EQ(ReplaceSlotPicture(image, slot, Text(test::DemoPicturePath("skyline.bmp")), {}).error, c.expected)
        << c.ending;
    EXPECT_EQ(image, demo_) << c.ending;
    // Only a zero exit status lets the replacement write its output.
    EXPECT_EQ(fs::exists(Here(kOutput)), c.expected == ReplacementError::kNone) << c.ending;
  }
}

TEST_F(ReplacementPipeline, KeepingTheSlotLengthStuffsZerosBeforeTheEndCode) {
  const PictureSlot slot = FindPictureSlot(demo_);
  // A flat grey 64x48 picture encodes to a small stream, well under half the slot, so the stuffing
  // is long.
  ASSERT_EQ(test::RunShell("convert -size 64x48 xc:gray50 " + Here("flat.png")), 0);
  ByteBuffer image = demo_;
  ReplacementOptions options;
  options.keepSlotLength = true;
  ASSERT_EQ(ReplaceSlotPicture(image, slot, Text(Here("flat.png")), options).error, ReplacementError::kNone);
  // With keepSlotLength the slot keeps its bounds; the short stream is padded rather than the slot
  // shrunk.
  EXPECT_EQ(FindPictureSlot(image), slot);  // the end code stays where it was
  const ByteBuffer stream = test::ReadFileBytes(Work("2.mpg"));
  ASSERT_LT(stream.size(), slot.length / 2);
  ByteBuffer expected = MiddleBytes(stream, 1, stream.size() - 4);
  // Expected slot: the stream without its 4-byte end code, zeros up to the old slot length, then
  // the end code.
  expected.AppendRepeated(0x00, slot.length - stream.size());
  expected.Append(mpeg::kSequenceEndBytes);
  EXPECT_EQ(ExtractPictureStream(image, slot), expected);
  // ReplaceRange without a replacement cuts out the slot, so this compares everything outside it.
  EXPECT_EQ(ReplaceRange(image, slot.start, slot.length), ReplaceRange(demo_, slot.start, slot.length));
  EXPECT_EQ(test::ReadFileBytes(Here(kOutput)), image);
}

// FFmpeg's decoding of the first picture of `file`, with its complaints.
test::ProcessResult FfmpegDecodes(const std::string& file, const std::string& picture) {
  return test::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", file, "-frames:v", "1", picture});
}

ByteBuffer Filled(Byte value, std::int32_t count) {
  ByteBuffer bytes;
  bytes.AppendRepeated(value, count);
  return bytes;
}

// The window replaces a still file without an end code and a still in a
// program stream; a still without an end code inside an image it leaves.
TEST_F(ReplacementPipeline, ReplacesStillFilesWithoutAnEndCodeAndStillsInAProgramStream) {
  ASSERT_EQ(
      test::RunShell("convert " + test::DemoPicturePath("skyline.bmp") + " -resize '720x576!' " + Here("chosen.png")),
      0);
  const ByteBuffer hd = test::ReadFileBytes(test::FixtureStillPath("mpeg2-1920x1080.m2v"));
  // A still file: 16 zero bytes, the HD still and 3000 bytes of 0xFF, so its slot runs to the end
  // of the file.
  const ByteBuffer file = test::Join({Filled(0x00, 16), hd, Filled(0xFF, 3000)});
  ByteBuffer image = file;
  ASSERT_TRUE(ReplaceBootPicture(image, Text(test::DemoPicturePath("skyline.bmp"))));
  const ByteBuffer stream = test::ReadFileBytes(Work("2.mpg"));
  EXPECT_EQ(test::ReadFileBytes(Here(kOutput)), image);
  // The new stream directly follows the 16 zeros, and 0xFF pads the rest to the old file size.
  EXPECT_EQ(image, test::Join({Filled(0x00, 16), stream, Filled(0xFF, file.size() - 16 - stream.size())}));
  EXPECT_GT(stream.size(), hd.size() * 9 / 10) << "the slot runs to the end of the file";
  EXPECT_EQ(FfmpegDecodes(Work("2.mpg"), Here("new.png")).err, "");
  EXPECT_GT(test::PicturePsnr(Here("new.png"), Here("chosen.png")), 28);

  // In a program stream the new picture goes into the same packets.
  const ByteBuffer program = test::ReadFileBytes(test::FixtureStillPath("mpeg2-720x576.vob"));
  const std::optional<PacketedVideo> packets = ReadPacketedVideo(program);
  ASSERT_TRUE(packets);
  image = program;
  ASSERT_TRUE(ReplaceBootPicture(image, Text(test::DemoPicturePath("skyline.bmp"))));
  ASSERT_EQ(image.size(), program.size());
  // Zeroing every payload run in both files must leave them equal, which shows that only payload
  // bytes changed.
  ByteBuffer outside = image;  // the file with every payload byte zeroed, old and new alike
  ByteBuffer before = program;
  for (const PayloadRun& run : packets->payloads) {
    outside = ReplaceRange(outside, run.start, run.length, Filled(0, run.length));
    before = ReplaceRange(before, run.start, run.length, Filled(0, run.length));
  }
  EXPECT_EQ(outside, before);
  const ByteBuffer newStream = test::ReadFileBytes(Work("2.mpg"));
  // The reassembled video is the new stream without its end code, zeros up to the old video
  // length, then an end code.
  EXPECT_EQ(ReadPacketedVideo(image)->video,
            test::Join({MiddleBytes(newStream, 1, newStream.size() - 4),
                        Filled(0x00, packets->video.size() - newStream.size()), ByteBuffer(mpeg::kSequenceEndBytes)}));
  test::WriteFileBytes(Here("new.vob"), image);
  const test::ProcessResult decoded = FfmpegDecodes(Here("new.vob"), Here("new.png"));
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.err, "");
  EXPECT_GT(test::PicturePsnr(Here("new.png"), Here("chosen.png")), 28);

  // Inside an image, what follows a still without an end code is the image's.
  fs::remove(Here(kOutput));
  const ByteBuffer firmware =
      test::Join({FirmwareAround({}, 1, 4000), hd, Filled(0xFF, 100), FirmwareAround({}, 1, 900)});
  image = firmware;
  EXPECT_FALSE(ReplaceBootPicture(image, Text(test::DemoPicturePath("skyline.bmp"))));
  EXPECT_EQ(image, firmware);
  EXPECT_FALSE(fs::exists(Here(kOutput)));
}

// A budget of the user's: a still file becomes the new still, longer or
// shorter than before; a firmware image gives at most its slot.
TEST_F(ReplacementPipeline, ABudgetRewritesAStillFileAtAnyLengthAndStaysWithinAFirmwaresSlot) {
  const ByteBuffer small = test::SmallSlotFirmware(test::DemoPicturePath("testcard.bmp"), 12000, Here("small.m2v"));
  const ByteBuffer stream = test::ReadFileBytes(Here("small.m2v"));
  // A still file: 8 zero bytes, then the small stream without its end code, so its slot ends at
  // the file end.
  const ByteBuffer stillFile = test::Join({Filled(0x00, 8), MiddleBytes(stream, 1, stream.size() - 4)});
  const PictureSlot fileSlot = FindPictureSlot(stillFile);
  const PictureSlot firmwareSlot = FindPictureSlot(small);
  ASSERT_EQ(fileSlot.endsWith, SlotEnd::kFileEnd);
  const struct {
    const char* what;
    ByteBuffer image;
    PictureSlot slot;
    std::int32_t budget;
    bool rewritten;
  } cases[] = {
      {"still file, budget above its slot", stillFile, fileSlot, 40000, true},
      {"still file, budget below its slot", stillFile, fileSlot, 9000, true},
      {"firmware, budget above its slot", small, firmwareSlot, 40000, false},
      {"firmware, budget below its slot", small, firmwareSlot, 9000, false},
  };
  for (const auto& c : cases) {
    ByteBuffer image = c.image;
    ReplacementOptions options;
    options.budget = c.budget;
    ASSERT_EQ(ReplaceSlotPicture(image, c.slot, Text(test::DemoPicturePath("skyline.bmp")), options).error,
              ReplacementError::kNone)
        << c.what;
    const ByteBuffer made = test::ReadFileBytes(Work("2.mpg"));
    // A still file may grow or shrink to the budget; a firmware slot allows at most the smaller of
    // budget and slot length.
    const std::int32_t limit = c.rewritten ? c.budget : std::min(c.budget, c.slot.length);
    EXPECT_LE(made.size(), limit) << c.what;
    // The encoder must spend more than 80% of that limit.
    EXPECT_GT(made.size(), limit * 8 / 10) << c.what << ": the budget should be used";
    if (c.rewritten) {
      // The rewritten still file is the 8 leading zeros followed by the new stream, at whatever
      // length it has.
      EXPECT_EQ(image, test::Join({Filled(0x00, 8), made})) << c.what;
    } else {
      // In firmware the stream is spliced into the existing slot, so the image keeps its size.
      EXPECT_EQ(image, *SplicePictureStream(c.image, c.slot, made)) << c.what;
    }
    EXPECT_EQ(FfmpegDecodes(Work("2.mpg"), Here("new.png")).err, "") << c.what;
  }
}

TEST_F(ReplacementPipeline, AFailedWriteLeavesTheImageAsItWas) {
  ByteBuffer image = demo_;
  ReplacementOptions options;
  // A path inside a folder that does not exist, so writing the output must fail.
  options.outputPath = Text(Here("no/such/folder/out.bin"));
  EXPECT_EQ(
      ReplaceSlotPicture(image, FindPictureSlot(image), Text(test::DemoPicturePath("skyline.bmp")), options).error,
      ReplacementError::kCannotWrite);
  // A failed write must leave the caller's image untouched, although the encoding succeeded.
  EXPECT_EQ(image, demo_);
  // Without an output path the caller writes, and the image is the modified one.
  options.outputPath = Text();
  EXPECT_EQ(
      ReplaceSlotPicture(image, FindPictureSlot(image), Text(test::DemoPicturePath("skyline.bmp")), options).error,
      ReplacementError::kNone);
  // With an empty output path nothing is written, and the modified image is handed back in place
  // at the same size.
  EXPECT_NE(image, demo_);
  EXPECT_EQ(image.size(), demo_.size());
}

TEST_F(ReplacementPipeline, QuotesWorkPathsWithBlanks) {
  test::TempDirectory spaced;
  const std::string runtime = spaced / "my runtime";
  fs::create_directories(runtime);
  // Moves the work area into a directory whose path contains a blank, then prepares it there.
  ReleaseWorkDirectory();
  test::PlaceWorkDirectoryIn(test::FsPath(runtime));
  PrepareWorkArea();
  const std::string dir = test::Utf8(test::FsPath(runtime) / "bootlume" / "");
  // Every path on the command line is quoted because of the blank; true selects -n.
  EXPECT_EQ(EncoderCommandLine(PictureSlot{1, 1001, 1004}, true),
            Text("\"" + dir + "eempge.exe\" -n -f \"" + dir + "2.JPG\" -o \"" + dir + "2.mpg\" -s 1004"));
  // Format options follow the window's command line, and the report comes last.
  EXPECT_EQ(EncoderCommandLine(PictureSlot{1, 1001, 1004}, false, {"--mpeg1", "--size", "352x288"}, true),
            Text("\"" + dir + "eempge.exe\" -p -f \"" + dir + "2.JPG\" -o \"" + dir +
                 "2.mpg\" -s 1004 --mpeg1 --size 352x288 --report \"" + dir + "2.txt\""));
  ByteBuffer image = demo_;
  EXPECT_TRUE(ReplaceBootPicture(image, Text(test::DemoPicturePath("skyline.bmp"))));
  // Removes the work area made inside the temporary directory.
  RemoveWorkArea();
}

// The window's replacement, like the command line's, keeps the CRCs of a
// U-Boot image around the boot picture right, and changes no other byte
// outside the slot. (mkimage judges the CRC update itself in the container
// tests.)
TEST_F(ReplacementPipeline, TheWindowsReplacementKeepsTheCrcsOfAUBootImageAroundTheBootPicture) {
  const PictureSlot slot = FindPictureSlot(demo_);
  // A firmware image header in front of the slot and 1000 bytes around it.
  const ByteBuffer wrapped = test::WrapInUBootImage(demo_, slot.start - 1000, slot.length + 2000);
  // The wrapped image must hold exactly one U-Boot image with correct checksums before
  // replacement, or the later checks would prove nothing.
  const std::vector<UBootImage> before = FindUBootImages(wrapped);
  ASSERT_EQ(before.size(), 1u);
  ASSERT_TRUE(before[0].ChecksumsRight());

  ByteBuffer image = wrapped;
  ASSERT_TRUE(ReplaceBootPicture(image, Text(test::DemoPicturePath("skyline.bmp"))));
  const ByteBuffer written = test::ReadFileBytes(Here(kOutput));
  const std::vector<UBootImage> after = FindUBootImages(written);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(after[0].ChecksumsRight());
  // The data CRC must differ after replacement, so the check of correct checksums rests on an
  // updated value.
  EXPECT_NE(after[0].dataCrc, before[0].dataCrc);
  // The slot's position in the wrapped image, which differs from its position in the demo.
  const PictureSlot moved = FindPictureSlot(wrapped);
  // Cuts out the slot and the two 4-byte header fields at offsets 5 and 25; every remaining byte
  // must match the unreplaced image.
  const auto outside = [&](const ByteBuffer& bytes) {
    return ReplaceRange(ReplaceRange(ReplaceRange(bytes, moved.start, moved.length), before[0].offset + 25, 4),
                        before[0].offset + 5, 4);
  };
  EXPECT_EQ(outside(written), outside(wrapped));
}

}  // namespace
}  // namespace bootlume

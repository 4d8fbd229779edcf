// The decoder tool's failures: exit status 1, one line on stderr, and the
// output path exactly as it was (no picture, no leftover temporary file).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "mpeg/StartCodes.h"
#include "tests/decoder/DecoderFixtures.h"

namespace bootlume::decoder::test {
namespace {

namespace fs = std::filesystem;
using bootlume::test::ReadFileBytes;
using bootlume::test::WriteFileBytes;

// Stands in the output path before each failing run. Every failure must leave these exact bytes
// there.
const ByteBuffer kEarlierPicture = ByteBuffer::FromString("the picture of an earlier preview");

// A 720x576 MPEG-2 still made by ffmpeg, and where its slices start.
struct GoodStream {
  // The encoded stream exactly as ffmpeg wrote it.
  ByteBuffer bytes;
  // Offsets of each slice start code (codes 0x01 to 0xAF), in stream order.
  std::vector<std::size_t> slices;
};

// Returns an empty GoodStream when ffmpeg fails, so the caller's check on the slice count fails
// the test.
GoodStream MakeGoodStream(const TempDirectory& scratch) {
  const std::string path = scratch / "good.m2v";
  if (!MakeTestStream(path, 720, 576, "-c:v mpeg2video -q:v 3")) return {};
  GoodStream good{ReadFileBytes(path), {}};
  // The search resumes three bytes past each hit, beyond the 00 00 01 prefix, so every start code
  // is visited once. The code byte sits at offset +3.
  for (auto at = mpeg::FindStartCode(good.bytes, 0); at; at = mpeg::FindStartCode(good.bytes, *at + 3)) {
    const Byte code = good.bytes[static_cast<std::int32_t>(*at + 3)];
    if (code >= 0x01 && code <= 0xAF) good.slices.push_back(*at);
  }
  return good;
}

// Returns the offset of the first picture start code (code byte 0x00), or 0 when there is none.
std::size_t FindPicture(const ByteBuffer& bytes) {
  for (auto at = mpeg::FindStartCode(bytes, 0); at; at = mpeg::FindStartCode(bytes, *at + 3)) {
    if (bytes[static_cast<std::int32_t>(*at + 3)] == 0x00) return *at;
  }
  return 0;
}

// The length is clamped to the buffer, so asking for more than there is returns the whole stream.
ByteBuffer Prefix(const ByteBuffer& bytes, std::size_t length) {
  return ByteBuffer(ByteView(bytes).first(std::min<std::size_t>(length, static_cast<std::size_t>(bytes.size()))));
}

// The stream with its sequence header declaring another size.
ByteBuffer WithDeclaredSize(const ByteBuffer& bytes, int width, int height) {
  // This assumes the sequence header begins at offset 0. Its 12-bit width and height follow the
  // 4-byte start code. For 720x576 (0x2D0, 0x240), bytes 4 to 6 become 0x2D, 0x02, 0x40.
  ByteBuffer changed = bytes;
  changed.data()[4] = static_cast<Byte>(width >> 4);
  changed.data()[5] = static_cast<Byte>(((width & 0x0F) << 4) | (height >> 8));
  changed.data()[6] = static_cast<Byte>(height & 0xFF);
  return changed;
}

// A fixed-seed linear congruential generator, taking the top byte of each state, gives the same
// bytes on every run.
ByteBuffer Garbage(std::size_t length) {
  ByteBuffer bytes;
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < length; ++i) {
    state = state * 1664525u + 1013904223u;
    bytes.Append(ByteBuffer{static_cast<Byte>(state >> 24)});
  }
  return bytes;
}

// `make` builds the damaged input from the good stream. `messagePart` must occur somewhere in the
// tool's single stderr line.
struct BadInput {
  const char* name;
  std::function<ByteBuffer(const GoodStream&)> make;
  const char* messagePart;
};

void PrintTo(const BadInput& input, std::ostream* out) { *out << input.name; }

class BadStream : public testing::TestWithParam<BadInput> {};

// Each damaged input is run with the same arguments as a real caller, over an existing output. The
// run must fail with status 1, write one stderr line, and leave the earlier picture untouched.
TEST_P(BadStream, FailsAndLeavesTheEarlierPicture) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  TempDirectory work;
  const GoodStream good = MakeGoodStream(work);
  ASSERT_GT(good.slices.size(), 10u);
  // The generated stream is removed so that the listing taken before the run holds only the tool,
  // the input and the output.
  fs::remove(work / "good.m2v");
  const std::string tool = InstallTool(work);
  WriteFileBytes(work / "1.mpg", GetParam().make(good));
  WriteFileBytes(work / "1.jpg", kEarlierPicture);
  // The directory listing is compared after the run to catch a leftover temporary file or partial
  // output.
  const auto before = bootlume::test::NamesIn(work.Path());

  const ProcessResult run = RunTool(tool, SystemLine(work / "1.mpg", work / "1.jpg"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(GetParam().messagePart), std::string::npos) << run.err;
  // Exactly one newline: a single error line, with no extra warnings or progress output.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(ReadFileBytes(work / "1.jpg"), kEarlierPicture);
  EXPECT_EQ(bootlume::test::NamesIn(work.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BadStream,
    testing::Values(
        BadInput{"Empty", [](const GoodStream&) { return ByteBuffer(); }, "empty"},
        BadInput{"Garbage", [](const GoodStream&) { return Garbage(100000); }, "sequence header"},
        BadInput{"CutInsideFirstSlice", [](const GoodStream& g) { return Prefix(g.bytes, g.slices[0] + 40); },
                 "no part of the first picture"},
        BadInput{"OnlyBidirectionalPicturesWithoutReferences",
                 [](const GoodStream& g) {
                   // The still's picture re-labelled as a B picture, twenty times over.
                   const std::size_t picture = FindPicture(g.bytes);
                   // The picture from its start code to the end of the stream, end code included.
                   ByteBuffer coded(ByteView(g.bytes).subspan(picture));
                   // In byte 5 after a picture start code, bits 5 to 3 hold picture_coding_type (1
                   // I, 2 P, 3 B, 4 D). Masking 0x38 and or-ing in 3 << 3 relabels the picture as
                   // B.
                   coded.data()[5] = static_cast<Byte>((coded[5] & ~0x38) | (3 << 3));
                   ByteBuffer stream = Prefix(g.bytes, picture);
                   // Twenty B pictures with no reference picture before them leave nothing the
                   // decoder can reconstruct.
                   for (int i = 0; i < 20; ++i) stream.Append(coded);
                   return stream;
                 },
                 "no part of the first picture"},
        BadInput{"FirstPictureIsPredicted",
                 [](const GoodStream& g) {
                   ByteBuffer stream = g.bytes;
                   const std::size_t picture = FindPicture(stream);
                   // Same field as above, set to 2, so the first picture is labelled P.
                   stream.data()[picture + 5] = static_cast<Byte>((stream[picture + 5] & ~0x38) | (2 << 3));
                   return stream;
                 },
                 "it is a P-picture"},
        BadInput{"CodedPictureAbove8MiB",
                 [](const GoodStream& g) {
                   // The first slice repeated until the picture is longer than any real one.
                   ByteBuffer stream = Prefix(g.bytes, g.slices[1]);
                   // Slices are appended while the stream is at most 9 MiB (9437184 bytes), so it
                   // ends just above that. The picture is then well past the 8 MiB limit.
                   const ByteView slice = ByteView(g.bytes).subspan(g.slices[0], g.slices[1] - g.slices[0]);
                   while (stream.size() <= (9 << 20)) stream.Append(slice);
                   return stream;
                 },
                 "larger than 8 MiB"},
        BadInput{"HeadersWithoutSlices", [](const GoodStream& g) { return Prefix(g.bytes, g.slices[0]); },
                 "no decodable picture"},
        BadInput{"HeaderOnly", [](const GoodStream& g) { return Prefix(g.bytes, 12); }, "no picture"},
        BadInput{"SizeTooLarge", [](const GoodStream& g) { return WithDeclaredSize(g.bytes, 4095, 4095); },
                 "4095x4095"},
        BadInput{"SizeZero", [](const GoodStream& g) { return WithDeclaredSize(g.bytes, 0, 576); }, "0x576"},
        BadInput{"SizeExtensionBeyondLimits",
                 [](const GoodStream& g) {
                   // horizontal_size_extension = 1: 720 + 4096 samples wide.
                   ByteBuffer changed = g.bytes;
                   // The first start code after the sequence header's own is taken to be the
                   // sequence extension.
                   const auto extension = mpeg::FindStartCode(changed, 4).value();
                   // In the sequence extension, the top bit of the sixth byte after the start code
                   // is the low bit of horizontal_size_extension. Setting it adds 1 << 12 to the
                   // width: 720 + 4096 = 4816.
                   changed.data()[extension + 6] |= 0x80;
                   return changed;
                 },
                 "4816x576"}),
    [](const testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

// A tool run in a work directory with a good input "1.mpg" and an earlier "1.jpg".
class DecoderRun : public testing::Test {
 protected:
  // The fixture skips entirely without ffmpeg. Each test starts with a valid 720x576 input and the
  // earlier picture at the output path.
  void SetUp() override {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(MakeTestStream(input_, 720, 576, "-c:v mpeg2video -q:v 3"));
    WriteFileBytes(output_, kEarlierPicture);
  }

  // Runs and checks the failure contract; returns stderr.
  std::string ExpectFailure(const std::vector<std::string>& arguments) {
    // Snapshot of the work directory. It must be identical after the failing run, so no temporary
    // file may remain.
    const auto before = bootlume::test::NamesIn(work_.Path());
    const ProcessResult run = RunTool(tool_, arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(ReadFileBytes(output_), kEarlierPicture);
    EXPECT_EQ(bootlume::test::NamesIn(work_.Path()), before);
    return run.err;
  }

  // Declared first: members are initialised in declaration order, and the three below need the
  // directory to exist.
  TempDirectory work_;
  std::string tool_ = InstallTool(work_);
  std::string input_ = work_ / "1.mpg";
  std::string output_ = work_ / "1.jpg";
};

// MPEG-1's D-pictures (DC coefficients only) are refused by name.
TEST_F(DecoderRun, Mpeg1DPictureIsRefusedClearly) {
  // MPEG-1 at 352x288 is regenerated over the input. The raw elementary stream format is used for
  // both codecs.
  ASSERT_TRUE(MakeTestStream(input_, 352, 288, "-c:v mpeg1video -q:v 3"));
  ByteBuffer stream = ReadFileBytes(input_);
  const std::size_t picture = FindPicture(stream);
  // The picture_coding_type field is set to 4, a D-picture, the only change to the stream.
  stream.data()[picture + 5] = static_cast<Byte>((stream[picture + 5] & ~0x38) | (4 << 3));
  WriteFileBytes(input_, stream);
  EXPECT_NE(ExpectFailure(SystemLine(input_, output_)).find("D-picture"), std::string::npos);
}

TEST_F(DecoderRun, MissingInput) {
  EXPECT_NE(ExpectFailure(SystemLine(work_ / "absent.mpg", output_)).find("No such file"), std::string::npos);
}

TEST_F(DecoderRun, InputIsAFolder) {
  EXPECT_NE(ExpectFailure(SystemLine(work_.Path().string(), output_)).find("directory"), std::string::npos);
}

TEST_F(DecoderRun, InputAbove64MiBIsRefusedUnread) {
  const std::string huge = work_ / "huge.mpg";
  fs::copy_file(input_, huge);
  // Growing the copy to one byte over 64 MiB appends zeros, typically without writing them to
  // disk.
  fs::resize_file(huge, (64u << 20) + 1);  // sparse: the good stream, then zeros
  EXPECT_NE(ExpectFailure(SystemLine(huge, output_)).find("64 MiB"), std::string::npos);
}

TEST_F(DecoderRun, OutputThatIsTheInputUnderAnyNameIsRefusedEvenWithOverwrite) {
  // The output now has two more names: a hard link and a symbolic link. Each is then given as the
  // input.
  fs::create_hard_link(output_, work_ / "hard.jpg");
  fs::create_symlink(output_, work_ / "soft.jpg");
  for (const std::string& input : {output_, work_ / "hard.jpg", work_ / "soft.jpg"}) {
    // Even with -y, the tool must see that input and output are one file and refuse, leaving the
    // file as it was.
    EXPECT_NE(ExpectFailure({"-y", "-i", input, output_}).find("same as Input"), std::string::npos) << input;
  }
}

TEST_F(DecoderRun, UnknownOption) {
  std::vector<std::string> line = SystemLine(input_, output_);
  // Index 2 puts the unknown option just after "-i input", before the remaining options of
  // SystemLine.
  line.insert(line.begin() + 2, "-frob");
  EXPECT_EQ(ExpectFailure(line), "Unrecognized option 'frob'.\n");
}

TEST_F(DecoderRun, ExistingOutputWithoutOverwrite) {
  EXPECT_NE(ExpectFailure({"-i", input_, "-f", "image2", "-s", "720x480", output_}).find("already exists"),
            std::string::npos);
  // Without -y the existing output is refused. The same happens with an explicit -n.
  EXPECT_NE(ExpectFailure({"-n", "-i", input_, output_}).find("already exists"), std::string::npos);
}

TEST_F(DecoderRun, OutputInAMissingFolder) {
  // ExpectFailure is not used: the output here is not output_. Only the status, the message and an
  // unchanged directory are checked.
  const auto before = bootlume::test::NamesIn(work_.Path());
  const ProcessResult run = RunTool(tool_, SystemLine(input_, work_ / "absent/1.jpg"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("could not be written"), std::string::npos) << run.err;
  EXPECT_EQ(bootlume::test::NamesIn(work_.Path()), before);
}

TEST_F(DecoderRun, OutputIsAFolder) {
  fs::create_directory(work_ / "folder.jpg");
  const ProcessResult run = RunTool(tool_, SystemLine(input_, work_ / "folder.jpg"));
  EXPECT_EQ(run.status, 1);
  // The folder named like the output must survive and stay empty, so nothing is written into it.
  EXPECT_TRUE(fs::is_directory(work_ / "folder.jpg"));
  EXPECT_TRUE(fs::is_empty(work_ / "folder.jpg"));
}

TEST_F(DecoderRun, OutputSameAsInput) {
  const ByteBuffer stream = ReadFileBytes(input_);
  const ProcessResult run = RunTool(tool_, {"-i", input_, "-y", "-f", "image2", input_});
  EXPECT_EQ(run.status, 1);
  // The input file, named as the output with -y, must keep its exact bytes.
  EXPECT_EQ(ReadFileBytes(input_), stream);
}

TEST_F(DecoderRun, QuietFailureSaysNothing) {
  const ProcessResult run = RunTool(tool_, {"-loglevel", "quiet", "-i", work_ / "absent.mpg", "-y", output_});
  EXPECT_EQ(run.status, 1);
  // At the quiet level even the failure line is suppressed, while the status stays 1.
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFileBytes(output_), kEarlierPicture);
}

TEST_F(DecoderRun, OverwriteReplacesTheEarlierPicture) {
  const ProcessResult run = RunTool(tool_, SystemLine(input_, output_));
  ASSERT_EQ(run.status, 0) << run.err;
  const auto picture = ReadJpeg(output_);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 720);
  // The 720x576 stream comes out at 720x480 because SystemLine passes "-s 720x480".
  EXPECT_EQ(picture->height, 480);
}

TEST_F(DecoderRun, PictureDamagedAfterItsFirstSlicesIsShownWithAWarning) {
  ByteBuffer stream = ReadFileBytes(input_);
  // Cutting the stream in half keeps the first slices, so a partial picture can still be shown.
  stream.Resize(stream.size() / 2);
  WriteFileBytes(input_, stream);
  const ProcessResult run = RunTool(tool_, SystemLine(input_, output_));
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("damaged"), std::string::npos) << run.err;
  EXPECT_TRUE(ReadJpeg(output_));
}

TEST_F(DecoderRun, HelpGoesToStandardOutput) {
  const ProcessResult run = RunTool(tool_, {"-h"});
  EXPECT_EQ(run.status, 0);
  // Help is written to stdout, exits with status 0, and never touches the output path.
  EXPECT_NE(run.out.find("usage:"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(output_), kEarlierPicture);
}

}  // namespace
}  // namespace bootlume::decoder::test

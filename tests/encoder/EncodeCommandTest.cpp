/*
 * Tests the encode command at two levels. ParseEncodeArguments is driven directly with tables of
 * argument vectors and checked field by field. The built bootlume-encode program is run as a child
 * process on pictures made by ImageMagick. Encode always writes out.m2v in the test's
 * TempDirectory, so each run replaces the stream of the one before it there. Streams are checked
 * against the byte budget, by InspectStream, by what ffprobe reports and by an RGB PSNR that
 * FFmpeg measures against the source; tests needing the outside tools skip themselves when those
 * tools are absent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Version.h"
#include "tests/encoder/EncoderTestSupport.h"
#include "tests/encoder/StreamInspector.h"
#include "tests/support/TestSupport.h"
#include "tools/encoder/EncodeCommand.h"

namespace bootlume {
namespace {

namespace fs = std::filesystem;
using encoder::EncodeArguments;
using encoder::ParseEncodeArguments;
using encoder::TvSystem;
using test::TempDirectory;

// ---- the command line, parsed ----------------------------------------------

struct ParseCase {
  const char* name;
  std::vector<std::string> arguments;
  // When usage is expected the test returns after comparing it, so the system, paths and budget of
  // those rows are never compared.
  bool usage;
  TvSystem system;
  std::string input, output;
  std::int64_t budget;
};

// Lets GoogleTest show a case by its name alone in failure messages and parameter listings.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class Parse : public testing::TestWithParam<ParseCase> {};

// Usage is compared first; only a parse that succeeds has its system, input, output and budget
// compared with the row.
TEST_P(Parse, FollowsTheOptionRules) {
  const ParseCase& c = GetParam();
  const EncodeArguments parsed = ParseEncodeArguments(c.arguments);
  EXPECT_EQ(parsed.usage, c.usage);
  if (c.usage) return;
  EXPECT_EQ(parsed.system, c.system);
  EXPECT_EQ(parsed.input, c.input);
  EXPECT_EQ(parsed.output, c.output);
  EXPECT_EQ(parsed.budget, c.budget);
}

// Short names keep the rows below to one line each.
const TvSystem kPal = TvSystem::kPal, kNtsc = TvSystem::kNtsc;
// The rows fix these rules. -h forces usage even when both files are given, and -f and -o are each
// needed with a value. -p gives PAL whenever it appears, before or after -n. Options are
// case-sensitive, so -N, -S and -F are ignored like stray words, together with x, -- and y. The
// word after an option is its value whatever it looks like. A repeated option keeps its last
// value. -s takes only a whole number above zero, and the budget is 32704 when -s is absent.
INSTANTIATE_TEST_SUITE_P(
    Arguments, Parse,
    testing::Values(
        ParseCase{"Nothing", {}, true, kPal, "", "", 0},
        ParseCase{"Help", {"-h", "-f", "a", "-o", "b"}, true, kPal, "", "", 0},
        ParseCase{"NoOutput", {"-f", "a"}, true, kPal, "", "", 0},
        ParseCase{"NoInput", {"-o", "b"}, true, kPal, "", "", 0},
        ParseCase{"OutputWithoutValue", {"-f", "a", "-o"}, true, kPal, "", "", 0},
        ParseCase{"Defaults", {"-f", "a", "-o", "b"}, false, kPal, "a", "b", 32704},
        ParseCase{"Ntsc", {"-n", "-f", "a", "-o", "b"}, false, kNtsc, "a", "b", 32704},
        ParseCase{"NtscThenPal", {"-n", "-p", "-f", "a", "-o", "b"}, false, kPal, "a", "b", 32704},
        ParseCase{"PalThenNtsc", {"-p", "-f", "a", "-n", "-o", "b"}, false, kPal, "a", "b", 32704},
        ParseCase{"Budget", {"-s", "16384", "-f", "a", "-o", "b"}, false, kPal, "a", "b", 16384},
        ParseCase{"CaseMatters", {"-N", "-S", "9", "-F", "x", "-f", "a", "-o", "b"}, false, kPal, "a", "b", 32704},
        ParseCase{"ValueIsTakenWhateverItLooksLike", {"-f", "-o", "-o", "-n"}, false, kPal, "-o", "-n", 32704},
        ParseCase{"OthersIgnored", {"x", "-f", "a", "--", "-o", "b", "y"}, false, kPal, "a", "b", 32704},
        ParseCase{"LastOfARepeatedOption",
                  {"-f", "a", "-f", "c", "-o", "b", "-s", "1", "-s", "77"},
                  false,
                  kPal,
                  "c",
                  "b",
                  77},
        ParseCase{"BudgetNotANumber", {"-s", "12k", "-f", "a", "-o", "b"}, true, kPal, "", "", 0},
        ParseCase{"BudgetZero", {"-s", "0", "-f", "a", "-o", "b"}, true, kPal, "", "", 0},
        ParseCase{"BudgetNegative", {"-s", "-5", "-f", "a", "-o", "b"}, true, kPal, "", "", 0},
        ParseCase{"BudgetWithoutValue", {"-f", "a", "-o", "b", "-s"}, true, kPal, "", "", 0}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// The format options: what each gives, and what the system gives the rest.
struct FormatParseCase {
  const char* name;
  std::vector<std::string> options;
  bool mpeg1, progressive;
  int width, height, frameRateCode, aspect, videoFormat, colour;  // colour: the three codes alike
  // Only whether an intra matrix was set is compared, not its entries.
  bool matrix;
};

void PrintTo(const FormatParseCase& c, std::ostream* out) { *out << c.name; }

class ParseFormat : public testing::TestWithParam<FormatParseCase> {};

// The options are appended after the required -f and -o, so each row lists only the format options
// it tests; a failed parse stops the case and prints the parser's problem text.
TEST_P(ParseFormat, FillsWhatIsNotGivenFromTheSystem) {
  const FormatParseCase& c = GetParam();
  std::vector<std::string> arguments = {"-f", "a", "-o", "b"};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  const EncodeArguments parsed = ParseEncodeArguments(arguments);
  ASSERT_FALSE(parsed.usage) << parsed.problem;
  const encoder::SequenceFormat& f = parsed.format;
  EXPECT_EQ(f.IsMpeg1(), c.mpeg1);
  EXPECT_EQ(f.IsProgressive(), c.progressive);
  EXPECT_EQ(f.width, c.width);
  EXPECT_EQ(f.height, c.height);
  EXPECT_EQ(f.frameRateCode, c.frameRateCode);
  EXPECT_EQ(f.aspectRatio, c.aspect);
  EXPECT_EQ(f.videoFormat, c.videoFormat);
  EXPECT_EQ(f.colourPrimaries, c.colour);
  EXPECT_EQ(f.transferCharacteristics, c.colour);
  EXPECT_EQ(f.matrixCoefficients, c.colour);
  EXPECT_EQ(f.intraMatrix.has_value(), c.matrix);
}

// Sixty-four comma-separated entries rising from 8 to 71, which the parser accepts as an intra
// matrix; the refusal test builds its malformed matrices from it.
const std::string kRisingMatrix = [] {
  std::string list;
  for (int i = 0; i < 64; ++i) {
    if (i > 0) list += ',';
    list += std::to_string(8 + i);
  }
  return list;
}();

// The rows show several rules. The system alone sets size, rate, aspect, video format and colour.
// An HD size changes the aspect and colour codes but keeps the system's rate, and a smaller SD
// size keeps the system's colour. Every option given overrides its default. --mpeg1 makes the
// sequence progressive with other aspect codes, which depend on size and system.
INSTANTIATE_TEST_SUITE_P(
    Options, ParseFormat,
    testing::Values(
        FormatParseCase{"PalAsEver", {"-p"}, false, false, 720, 576, 3, 2, 1, 5, false},
        FormatParseCase{"NtscAsEver", {"-n"}, false, false, 720, 480, 5, 2, 2, 6, false},
        FormatParseCase{"HdTakesBt709And16By9", {"--size", "1920x1080"}, false, false, 1920, 1080, 3, 3, 5, 1, false},
        FormatParseCase{"HdFromNtscKeepsItsRate",
                        {"-n", "--size", "1280x720", "--progressive"},
                        false,
                        true,
                        1280,
                        720,
                        5,
                        3,
                        5,
                        1,
                        false},
        FormatParseCase{
            "SmallerSdKeepsTheSystemsColour", {"-n", "--size", "352x240"}, false, false, 352, 240, 5, 2, 2, 6, false},
        FormatParseCase{"EverythingGiven",
                        {"--size", "1440x1080", "--frame-rate-code", "4", "--aspect", "1", "--colour", "5,5,5",
                         "--video-format", "1", "--intra-matrix", kRisingMatrix},
                        false,
                        false,
                        1440,
                        1080,
                        4,
                        1,
                        1,
                        5,
                        true},
        FormatParseCase{"Mpeg1IsProgressiveWithPelAspect", {"--mpeg1"}, true, true, 720, 576, 3, 8, 1, 5, false},
        FormatParseCase{"Mpeg1Ntsc", {"--mpeg1", "-n", "--size", "352x240"}, true, true, 352, 240, 5, 12, 2, 6, false},
        FormatParseCase{"Mpeg1HdSquarePels",
                        {"--mpeg1", "--size", "1280x720", "--intra-matrix", kRisingMatrix},
                        true,
                        true,
                        1280,
                        720,
                        3,
                        1,
                        5,
                        1,
                        true}),
    [](const testing::TestParamInfo<FormatParseCase>& info) { return std::string(info.param.name); });

// A bad format option is a usage error that names it; the window's command
// lines never hold one.
TEST(Parse, RefusesBadFormatOptionsByName) {
  // Each pair is extra options and a fragment the problem text must contain. The size rows cover a
  // missing or extra dimension and the bounds 16x16 to 1920x1088. The frame rate code with a
  // leading space is refused, so whitespace is not skipped. The aspect limit differs by standard:
  // under --mpeg1 a code of 15 gets the generic text. --colour needs three codes, none zero, and
  // --intra-matrix exactly 64 nonzero entries.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--size", "1920"}, "--size takes"},
      {{"--size", "1920x1080x3"}, "--size takes"},
      {{"--size", "x1080"}, "--size takes"},
      {{"--size", "2048x1080"}, "16x16 .. 1920x1088"},
      {{"--size", "1920x1089"}, "16x16 .. 1920x1088"},
      {{"--size", "8x8"}, "16x16 .. 1920x1088"},
      {{"--frame-rate-code", "9"}, "--frame-rate-code takes"},
      {{"--frame-rate-code", "0"}, "--frame-rate-code takes"},
      {{"--frame-rate-code", " 3"}, "--frame-rate-code takes"},
      {{"--aspect", "5"}, "aspect ratio code must be 1..4"},
      {{"--mpeg1", "--aspect", "15"}, "--aspect takes"},
      {{"--colour", "1,1"}, "--colour takes"},
      {{"--colour", "1,1,0"}, "--colour takes"},
      {{"--video-format", "6"}, "--video-format takes"},
      {{"--intra-matrix", "8,16"}, "--intra-matrix takes"},
      {{"--intra-matrix", kRisingMatrix + ",9"}, "--intra-matrix takes"},
      {{"--intra-matrix", "0" + kRisingMatrix.substr(1)}, "--intra-matrix takes"},
      {{"--report"}, "--report needs a value"},
  };
  // Every case gets the same -f a -o b prefix. The matrix rows turn kRisingMatrix into 65 entries
  // ending 71,9, or, by replacing its leading 8, into 0,9,10,... whose first entry is zero.
  for (const auto& [options, problem] : cases) {
    std::vector<std::string> arguments = {"-f", "a", "-o", "b"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const EncodeArguments parsed = ParseEncodeArguments(arguments);
    EXPECT_TRUE(parsed.usage) << options.front();
    EXPECT_NE(parsed.problem.find(problem), std::string::npos) << parsed.problem;
  }
}

// ---- the program ---------------------------------------------------------------

std::string Program() { return test::BinaryDir() + "/bootlume-encode"; }

// The tests that encode generated pictures need convert, ffmpeg and ffprobe; each such test skips
// when one is missing.
bool HaveTools() { return test::HaveProgram("convert") && test::HaveProgram("ffmpeg") && test::HaveProgram("ffprobe"); }

// A picture with structure in every direction and colour, made by ImageMagick.
void MakePicture(const std::string& path, const std::string& options = "", const std::string& size = "400x300") {
  // The shapes are placed for the 400x300 default, and other sizes keep the same coordinates. The
  // extra options come just before the output path, so they shape the file written (depth, colour
  // type, compression). The path may carry an ImageMagick format prefix such as PNG24:, since it
  // is quoted whole.
  const std::string command = "convert -size " + size +
                              " gradient:'#d02020'-'#2040e0' -fill '#30c030' -draw 'circle 120,150 120,60'"
                              " -fill white -draw 'rectangle 250,40 360,120' -fill black -draw 'line 0,0 399,299' " +
                              options + " '" + path + "'";
  ASSERT_EQ(test::RunShell(command), 0) << command;
}

// Copies the file's bytes into a plain vector, so that streams can be compared with each other and
// passed to InspectStream.
std::vector<std::uint8_t> Bytes(const std::string& path) {
  const ByteBuffer buffer = test::ReadFileBytes(path);
  return {buffer.begin(), buffer.end()};
}

// RGB PSNR of the stream (decoded by FFmpeg) against a reference picture of
// the frame's size.
double StreamPsnrAgainstReference(const std::string& stream, const std::string& reference, TempDirectory& dir) {
  // Only the first frame is decoded, with the mpegvideo demuxer named because the stream has no
  // container. A failed decode, or output with no average, gives 0, which fails every EXPECT_GT on
  // the result.
  const std::string decoded = dir / "decoded.png";
  if (test::RunShell("ffmpeg -v error -y -f mpegvideo -i '" + stream + "' -frames:v 1 '" + decoded + "'") != 0)
    return 0;
  const test::ProcessResult psnr =
      test::RunProgram({"ffmpeg", "-hide_banner", "-i", decoded, "-i", reference, "-lavfi",
                        "[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr", "-f", "null", "-"});
  // FFmpeg's psnr filter prints its summary on standard error; the number starts right after the
  // eight characters of "average:".
  const std::size_t at = psnr.err.find("average:");
  return at == std::string::npos ? 0 : std::atof(psnr.err.c_str() + at + 8);
}

// RGB PSNR of the stream against the picture stretched to the frame by
// ImageMagick.
double StreamPsnrAgainst(const std::string& stream, const std::string& picture, const std::string& size,
                         TempDirectory& dir) {
  // The source is turned by its orientation and flattened onto black, so any alpha becomes black.
  // It is then stretched to exactly size (the ! drops its aspect) and written as 8-bit RGB. A
  // failed conversion gives 0 like a failed decode.
  const std::string reference = dir / "reference.png";
  if (test::RunShell("convert '" + picture + "' -auto-orient -background black -flatten -resize '" + size +
                     "!' -depth 8 'PNG24:" + reference + "'") != 0)
    return 0;
  return StreamPsnrAgainstReference(stream, reference, dir);
}

struct EncodeRun {
  test::ProcessResult result;
  std::string output;
};

// Extra options come before -f and -o. The output is always out.m2v in dir, so a second Encode in
// the same directory overwrites the first one's stream.
EncodeRun Encode(TempDirectory& dir, const std::string& input, std::vector<std::string> options = {}) {
  EncodeRun run;
  run.output = dir / "out.m2v";
  std::vector<std::string> arguments = {Program()};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.insert(arguments.end(), {"-f", input, "-o", run.output});
  run.result = test::RunProgram(arguments);
  return run;
}

// Each list lacks an input or an output, or holds -h. Every one must print usage with the default
// budget, exit with status 255 and create no out.m2v.
TEST(Program, ShowsUsageAndWritesNothingWithoutItsFiles) {
  TempDirectory dir;
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{},
                                             {"-h"},
                                             {"-f", dir / "in.png"},
                                             {"-o", dir / "out.m2v"},
                                             {"-h", "-f", dir / "in.png", "-o", dir / "out.m2v"}}) {
    std::vector<std::string> command = {Program()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const test::ProcessResult result = test::RunProgram(command);
    EXPECT_EQ(result.status, 255);
    EXPECT_NE(result.out.find("usage: bootlume-encode"), std::string::npos);
    EXPECT_NE(result.out.find("(default 32704)"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "out.m2v"));
  }
}

// --help exits with 0 while -h exits with 255. --version takes effect even with -f given, and
// prints exactly the program's name, its version and a newline.
TEST(Program, HelpAndVersionAreASuccessAsTheCommandLineToolsAre) {
  const test::ProcessResult help = test::RunProgram({Program(), "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: bootlume-encode"), std::string::npos);
  const test::ProcessResult version = test::RunProgram({Program(), "-f", "x", "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("bootlume-encode ") + BootlumeVersion() + "\n");
  EXPECT_EQ(test::RunProgram({Program(), "-h"}).status, 255);  // the usage status of the tool's own options
}

struct SystemCase {
  const char* name;
  std::vector<std::string> options;
  int height;
  const char* frameRate;
};

void PrintTo(const SystemCase& c, std::ostream* out) { *out << c.name; }

class Systems : public testing::TestWithParam<SystemCase> {};

// The stream must fit the default 32704 bytes and pass InspectStream with one macroblock row per
// 16 lines (36 for 576, 30 for 480). Each probe line is searched for with its newline, so a value
// cannot match as the start of a longer one, as level=8 would inside level=80.
TEST_P(Systems, GiveTheirFrameAndRate) {
  if (!HaveTools()) GTEST_SKIP() << "needs ImageMagick and FFmpeg";
  const SystemCase& c = GetParam();
  TempDirectory dir;
  MakePicture(dir / "in.png");
  const EncodeRun run = Encode(dir, dir / "in.png", c.options);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  const std::vector<std::uint8_t> stream = Bytes(run.output);
  EXPECT_LE(stream.size(), 32704u);
  EXPECT_EQ(test::InspectStream(stream, c.height / 16).problem, "");
  const test::ProcessResult probe =
      test::RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=width,height,r_frame_rate,profile,level",
                        "-of", "default=nw=1", run.output});
  for (const std::string& line :
       {std::string("width=720"), "height=" + std::to_string(c.height), std::string("r_frame_rate=") + c.frameRate,
        std::string("profile=Main"), std::string("level=8")}) {
    EXPECT_NE(probe.out.find(line + "\n"), std::string::npos) << line << " in " << probe.out;
  }
  // The reference is the source stretched to 720 columns at the system's height.
  EXPECT_GT(StreamPsnrAgainst(run.output, dir / "in.png", "720x" + std::to_string(c.height), dir), 30.0);
}

// The last two rows agree with the parser's rows: with both -p and -n, PAL's 576 lines and 25
// frames result in either order.
INSTANTIATE_TEST_SUITE_P(Options, Systems,
                         testing::Values(SystemCase{"Default", {}, 576, "25/1"}, SystemCase{"Pal", {"-p"}, 576, "25/1"},
                                         SystemCase{"Ntsc", {"-n"}, 480, "30/1"},
                                         SystemCase{"NtscThenPal", {"-n", "-p"}, 576, "25/1"},
                                         SystemCase{"PalThenNtsc", {"-p", "-n"}, 576, "25/1"}),
                         [](const testing::TestParamInfo<SystemCase>& info) { return std::string(info.param.name); });

// The format options give what FFmpeg's reader sees, and the stream shows
// the picture; the report tells the quality reached.
struct StillFormatCase {
  const char* name;
  std::vector<std::string> options;
  std::int64_t budget;
  int width, height;
  std::vector<std::string> probed;  // ffprobe's stream=... lines
};

void PrintTo(const StillFormatCase& c, std::ostream* out) { *out << c.name; }

class StillFormats : public testing::TestWithParam<StillFormatCase> {};

// The source is 640x360 and the budget comes from the row. --report makes the program write
// report.txt, whose text must start with psnr_db and a number above 30 and below 99, beside the
// PSNR the test measures itself.
TEST_P(StillFormats, AreWhatADecoderReads) {
  if (!HaveTools()) GTEST_SKIP() << "needs ImageMagick and FFmpeg";
  const StillFormatCase& c = GetParam();
  TempDirectory dir;
  MakePicture(dir / "in.png", "", "640x360");
  std::vector<std::string> options = c.options;
  options.insert(options.end(), {"-s", std::to_string(c.budget), "--report", dir / "report.txt"});
  const EncodeRun run = Encode(dir, dir / "in.png", options);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  const std::vector<std::uint8_t> stream = Bytes(run.output);
  EXPECT_LE(static_cast<std::int64_t>(stream.size()), c.budget);
  const test::ProcessResult probe = test::RunProgram(
      {"ffprobe", "-v", "error", "-show_entries",
       "stream=codec_name,width,height,profile,level,field_order,r_frame_rate,display_aspect_ratio,color_space", "-of",
       "default=nw=1", run.output});
  for (const std::string& line : c.probed)
    EXPECT_NE(probe.out.find(line + "\n"), std::string::npos) << line << " in " << probe.out;
  EXPECT_GT(
      StreamPsnrAgainst(run.output, dir / "in.png", std::to_string(c.width) + "x" + std::to_string(c.height), dir),
      30.0);
  const std::string report(test::ReadFileBytes(dir / "report.txt").AsString());
  double psnr = 0;
  // sscanf must match the literal psnr_db at the start of the report and read one number after it,
  // or the case stops here with the report printed.
  ASSERT_EQ(std::sscanf(report.c_str(), "psnr_db %lf", &psnr), 1) << report;
  EXPECT_GT(psnr, 30.0);
  EXPECT_LT(psnr, 99.0);
}

// Each row lists only the ffprobe lines it requires; the MPEG-1 row asks for no profile, level,
// field order or colour space.
INSTANTIATE_TEST_SUITE_P(
    Options, StillFormats,
    testing::Values(StillFormatCase{"Mpeg2Progressive1080",
                                    {"--size", "1920x1080", "--progressive"},
                                    131072,
                                    1920,
                                    1080,
                                    {"codec_name=mpeg2video", "width=1920", "height=1080", "profile=Main", "level=4",
                                     "field_order=progressive", "r_frame_rate=25/1", "display_aspect_ratio=16:9",
                                     "color_space=bt709"}},
                    StillFormatCase{"Mpeg2Interlaced720",
                                    {"--size", "1280x720", "--frame-rate-code", "4"},
                                    65536,
                                    1280,
                                    720,
                                    {"codec_name=mpeg2video", "width=1280", "height=720", "level=6", "field_order=tt",
                                     "r_frame_rate=30000/1001", "display_aspect_ratio=16:9"}},
                    StillFormatCase{"Mpeg1WithItsMatrix",
                                    {"--mpeg1", "--size", "1280x720", "--intra-matrix", kRisingMatrix},
                                    65536,
                                    1280,
                                    720,
                                    {"codec_name=mpeg1video", "width=1280", "height=720", "r_frame_rate=25/1",
                                     "display_aspect_ratio=16:9"}}),
    [](const testing::TestParamInfo<StillFormatCase>& info) { return std::string(info.param.name); });

// --fit: a picture of another shape than the frame as a display shows it,
// whole between black bars or filling it at its shape. The oracle is
// ImageMagick's fit in square pixels (the frame's display width at its
// height), squeezed to the frame's pixels.
struct FitCase {
  const char* name;
  std::vector<std::string> format;  // bootlume-encode's format options
  int width, height;
  int displayWidth;     // the frame's width in square pixels
  const char* picture;  // the source's size
  const char* fit;
  // Where the picture lies with pad: its first and last column and row.
  int left, right, top, bottom;
};

void PrintTo(const FitCase& c, std::ostream* out) { *out << c.name; }

class Fits : public testing::TestWithParam<FitCase> {};

// The source is light everywhere, and the encode gets a generous 100000-byte budget. Two checks
// follow: a PSNR against ImageMagick's fit of the same source, and per-column and per-row mean
// luma that must be dark outside the expected picture area and light inside it.
TEST_P(Fits, PutTheBarsWhereTheFramesDisplayAspectNeedsThem) {
  if (!HaveTools()) GTEST_SKIP() << "needs ImageMagick and FFmpeg";
  const FitCase& c = GetParam();
  TempDirectory dir;
  // Light everywhere, so that only a bar is black.
  const std::string picture = dir / "in.png";
  ASSERT_EQ(test::RunShell(std::string("convert -size ") + c.picture +
                           " gradient:'#f0c040'-'#40c0f0' -fill '#d04080' -draw 'circle 200,150 200,60' " + picture),
            0);
  std::vector<std::string> options = c.format;
  options.insert(options.end(), {"--fit", c.fit, "-s", "100000"});
  const EncodeRun run = Encode(dir, picture, options);
  ASSERT_EQ(run.result.status, 0) << run.result.err;

  // The reference is built at the display width in square pixels and the frame's height. It is
  // fitted inside, or for crop made to fill with ^, then centred on a black canvas of that size
  // and squeezed with ! to the coded width. For PAL pad, 960x540 fits 768x576 as 768x432 with 72
  // black rows above and below, and 768 columns then become 720.
  const std::string frame = std::to_string(c.displayWidth) + "x" + std::to_string(c.height);
  const std::string reference = dir / "reference.png";
  ASSERT_EQ(test::RunShell("convert " + picture + " -resize '" + frame + (c.fit == std::string("crop") ? "^" : "") +
                           "' -background black -gravity center -extent " + frame + " -resize '" +
                           std::to_string(c.width) + "x" + std::to_string(c.height) + "!' -depth 8 PNG24:" + reference),
            0);
  EXPECT_GT(StreamPsnrAgainstReference(run.output, reference, dir), 35.0);

  // Mean luma of each column and row: black (16) in the bars, light in the
  // picture; two pixels at each edge of the picture may ring.
  const test::Decoded decoded = test::DecodeWithFfmpeg(run.output, c.width, c.height);
  ASSERT_TRUE(decoded.ok) << decoded.messages;
  std::vector<double> columns(static_cast<std::size_t>(c.width)), rows(static_cast<std::size_t>(c.height));
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      const double luma =
          decoded.planes
              .y[static_cast<std::size_t>(y) * static_cast<std::size_t>(c.width) + static_cast<std::size_t>(x)];
      columns[static_cast<std::size_t>(x)] += luma / c.height;
      rows[static_cast<std::size_t>(y)] += luma / c.width;
    }
  }
  // Only pad leaves bars. For crop the picture fills the frame, so the expected span is the whole
  // width and height, and the row's left, right, top and bottom are not used.
  const bool pad = c.fit == std::string("pad");
  // Black outside first..last, light inside.
  const auto check = [](const std::vector<double>& means, int first, int last, const char* what) {
    for (int i = 0; i < static_cast<int>(means.size()); ++i) {
      if (i < first - 2 || i > last + 2) {
        EXPECT_LT(means[static_cast<std::size_t>(i)], 20) << what << " " << i;
      } else if (i >= first + 2 && i <= last - 2) {
        EXPECT_GT(means[static_cast<std::size_t>(i)], 80) << what << " " << i;
      }
    }
  };
  check(columns, pad ? c.left : 0, pad ? c.right : c.width - 1, "column");
  check(rows, pad ? c.top : 0, pad ? c.bottom : c.height - 1, "row");
}

// 4:3 in a 16:9 frame of square pixels: 960 of its 1280 columns. 16:9 in
// PAL's 4:3 frame, whose pixels show 16/15 as wide as high: 768x432 square
// pixels, 432 of its 576 rows. 16:9 in MPEG-1's 352x288 of pel aspect 0.9157
// (height over width): 384.4x216.2 square pixels, 216 of its 288 rows.
INSTANTIATE_TEST_SUITE_P(
    Frames, Fits,
    testing::Values(
        FitCase{"PadIn16By9",
                {"--size", "1280x720", "--progressive"},
                1280,
                720,
                1280,
                "800x600",
                "pad",
                160,
                1119,
                0,
                719},
        FitCase{"CropIn16By9", {"--size", "1280x720", "--progressive"}, 1280, 720, 1280, "800x600", "crop", 0, 0, 0, 0},
        FitCase{"PadIn4By3", {"-p"}, 720, 576, 768, "960x540", "pad", 0, 719, 72, 503},
        FitCase{"CropIn4By3", {"-p"}, 720, 576, 768, "960x540", "crop", 0, 0, 0, 0},
        FitCase{"PadInMpeg1Pels", {"--mpeg1", "--size", "352x288"}, 352, 288, 384, "960x540", "pad", 0, 351, 36, 251},
        FitCase{"CropInMpeg1Pels", {"--mpeg1", "--size", "352x288"}, 352, 288, 384, "960x540", "crop", 0, 0, 0, 0}),
    [](const testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// A bad --fit is a usage error that names it.
TEST(Parse, RefusesAnUnknownFit) {
  // The message quotes the refused word; crop is accepted by name, and stretch is the fit when
  // --fit is absent.
  const EncodeArguments parsed = ParseEncodeArguments({"-f", "a", "-o", "b", "--fit", "zoom"});
  EXPECT_TRUE(parsed.usage);
  EXPECT_EQ(parsed.problem, "--fit takes stretch, pad or crop, not 'zoom'");
  EXPECT_EQ(ParseEncodeArguments({"-f", "a", "-o", "b", "--fit", "crop"}).fit, picture::Fit::kCrop);
  EXPECT_EQ(ParseEncodeArguments({"-f", "a", "-o", "b"}).fit, picture::Fit::kStretch);
}

// Every format a user may pick ends up as a stream that shows the picture.
struct FormatCase {
  const char* name;
  const char* file;     // ImageMagick picks the format by the name's prefix and extension
  const char* options;  // ImageMagick options that shape the file
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class Formats : public testing::TestWithParam<FormatCase> {};

// An entry such as PNG24:in.png is split at its first colon: the prefix reaches only ImageMagick,
// and the encoder reads the bare path. Every format gets one encode at the PAL default with a
// 40000-byte budget, an InspectStream check with 36 macroblock rows and a PSNR above 28.
TEST_P(Formats, AreEncodedAsThePicture) {
  if (!HaveTools()) GTEST_SKIP() << "needs ImageMagick and FFmpeg";
  const FormatCase& c = GetParam();
  TempDirectory dir;
  std::string file = c.file;
  const std::size_t colon = file.find(':');
  const std::string path = dir / (colon == std::string::npos ? file : file.substr(colon + 1));
  MakePicture((colon == std::string::npos ? "" : file.substr(0, colon + 1)) + path, c.options);
  const EncodeRun run = Encode(dir, path, {"-s", "40000"});
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_LE(fs::file_size(run.output), 40000u);
  EXPECT_EQ(test::InspectStream(Bytes(run.output), 36).problem, "");
  EXPECT_GT(StreamPsnrAgainst(run.output, path, "720x576", dir), 28.0);
}

// In the alpha row, -fx sets opaque the columns whose x (i) is below 200 and half-transparent the
// rest, so the flattening onto black in StreamPsnrAgainst matters there.
INSTANTIATE_TEST_SUITE_P(
    Pictures, Formats,
    testing::Values(FormatCase{"JpegBaseline", "in.jpg", "-quality 90"},
                    FormatCase{"JpegProgressive", "in.jpg", "-interlace Plane"},
                    FormatCase{"JpegGreyscale", "in.jpg", "-colorspace Gray"},
                    FormatCase{"JpegCmyk", "in.jpg", "-colorspace CMYK"}, FormatCase{"PngRgb", "PNG24:in.png", ""},
                    FormatCase{"PngRgb16", "PNG48:in.png", ""}, FormatCase{"PngGrey", "in.png", "-colorspace Gray"},
                    FormatCase{"PngGrey16", "in.png", "-colorspace Gray -depth 16"},
                    FormatCase{"PngPalette", "PNG8:in.png", ""},
                    FormatCase{"PngAlpha", "PNG32:in.png", "-alpha set -channel A -fx 'i<200?1:0.5'"},
                    FormatCase{"Bmp24", "BMP3:in.bmp", "-type TrueColor"},
                    FormatCase{"Bmp32", "BMP:in.bmp", "-alpha set -define bmp:format=bmp4"},
                    FormatCase{"Bmp8", "BMP3:in.bmp", "-colors 200 -type Palette -compress None"},
                    FormatCase{"Bmp4", "BMP3:in.bmp", "-colors 16 -type Palette -compress None"},
                    FormatCase{"Bmp1", "BMP3:in.bmp", "-monochrome"}, FormatCase{"Gif", "in.gif", ""}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// A BMP stored top row first (negative height) shows the same picture as the
// usual bottom-up one.
TEST(Program, ReadsBmpRowsInEitherOrder) {
  // ImageMagick writes a bottom-up 24-bit BMP; a copy gets its rows reversed and its height
  // negated, and both files must encode to the same stream.
  if (!HaveTools()) GTEST_SKIP() << "needs ImageMagick and FFmpeg";
  TempDirectory dir;
  MakePicture("BMP3:" + (dir / "up.bmp"), "-type TrueColor");
  const ByteBuffer bottomUp = test::ReadFileBytes(dir / "up.bmp");
  std::vector<std::uint8_t> topDown(bottomUp.begin(), bottomUp.end());
  // Reads a little-endian 32-bit header field; offsets 10, 18 and 22 hold the BMP's pixel data
  // offset, width and height.
  auto read32 = [&](std::size_t at) {
    return static_cast<std::int32_t>(topDown[at] | topDown[at + 1] << 8 | topDown[at + 2] << 16 |
                                     topDown[at + 3] << 24);
  };
  const std::int32_t offset = read32(10), width = read32(18), height = read32(22);
  ASSERT_EQ(height, 300);
  // A stored row is 24-bit pixels padded to a multiple of four bytes: for the 400-pixel width,
  // (9600 + 31) / 32 * 4 = 1200 bytes.
  const std::size_t row = static_cast<std::size_t>((24 * width + 31) / 32 * 4);
  // Stored row height-1-y of the bottom-up file lands at row y, so the file's first stored row
  // becomes the picture's top.
  for (std::int32_t y = 0; y < height; ++y) {
    std::copy_n(bottomUp.begin() + offset + static_cast<std::ptrdiff_t>(row) * (height - 1 - y), row,
                topDown.begin() + offset + static_cast<std::ptrdiff_t>(row) * y);
  }
  // Minus 300 as a two's complement 32-bit value, written low byte first over the height field.
  const std::uint32_t negative = static_cast<std::uint32_t>(-height);
  for (int i = 0; i < 4; ++i)
    topDown[22 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(negative >> (8 * i));
  test::WriteFileBytes(dir / "down.bmp", ByteView(topDown.data(), topDown.size()));

  const EncodeRun up = Encode(dir, dir / "up.bmp");
  ASSERT_EQ(up.result.status, 0);
  // Read before the second Encode, which writes the same out.m2v.
  const std::vector<std::uint8_t> upStream = Bytes(up.output);
  const EncodeRun down = Encode(dir, dir / "down.bmp");
  ASSERT_EQ(down.result.status, 0) << down.result.err;
  // The two streams must match byte for byte, not just look alike.
  EXPECT_EQ(Bytes(down.output), upStream);
  EXPECT_GT(StreamPsnrAgainst(down.output, dir / "up.bmp", "720x576", dir), 30.0);
}

// Inserts an EXIF orientation right after a JPEG's start-of-image marker.
void SetExifOrientation(const std::string& path, int orientation) {
  // The first two bytes are taken as the start-of-image marker, and the new segment goes right
  // after them, ahead of every segment ImageMagick wrote.
  const ByteBuffer jpeg = test::ReadFileBytes(path);
  ASSERT_GE(jpeg.size(), 4);
  // The length field 0x0022 counts itself: 2 length bytes, 6 of Exif and two zeros, an 8-byte
  // little-endian TIFF header pointing to its first IFD at offset 8, a 2-byte entry count, the
  // 12-byte entry for tag 0x0112 as one SHORT holding the orientation, and a 4-byte zero next-IFD
  // offset, 34 in all.
  const std::vector<std::uint8_t> exif = {0xFF,
                                          0xE1,
                                          0x00,
                                          0x22,
                                          'E',
                                          'x',
                                          'i',
                                          'f',
                                          0,
                                          0,  // APP1, 34 bytes
                                          'I',
                                          'I',
                                          0x2A,
                                          0x00,
                                          0x08,
                                          0x00,
                                          0x00,
                                          0x00,  // TIFF header
                                          0x01,
                                          0x00,  // one entry
                                          0x12,
                                          0x01,
                                          0x03,
                                          0x00,
                                          0x01,
                                          0x00,
                                          0x00,
                                          0x00,  // Orientation, SHORT, 1
                                          static_cast<std::uint8_t>(orientation),
                                          0x00,
                                          0x00,
                                          0x00,
                                          0x00,
                                          0x00,
                                          0x00,
                                          0x00};  // no next IFD
  std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), exif.begin(), exif.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  test::WriteFileBytes(path, ByteView(out.data(), out.size()));
}

// Mean luma of the decoded frame's top and bottom halves.
std::pair<double, double> TopAndBottom(const std::string& stream) {
  // The Y plane is stored row after row, so its first half is the top 288 rows of the 720x576
  // frame.
  const test::Decoded decoded = test::DecodeWithFfmpeg(stream, 720, 576);
  double top = 0, bottom = 0;
  const std::size_t half = decoded.planes.y.size() / 2;
  for (std::size_t i = 0; i < decoded.planes.y.size(); ++i) (i < half ? top : bottom) += decoded.planes.y[i];
  return {top / static_cast<double>(half), bottom / static_cast<double>(half)};
}

// Unturned, the white and black halves lie side by side, so the top and bottom means agree within
// 5.
TEST(Program, TurnsAPhotoByItsExifOrientation) {
  if (!HaveTools()) GTEST_SKIP() << "needs ImageMagick and FFmpeg";
  TempDirectory dir;
  // Landscape, white left half: turned a quarter clockwise (orientation 6)
  // the white half is on top; orientation 8 puts it at the bottom.
  ASSERT_EQ(test::RunShell("convert -size 400x200 xc:white -fill black -draw 'rectangle 200,0 399,199' '" +
                           (dir / "in.jpg") + "'"),
            0);
  const EncodeRun upright = Encode(dir, dir / "in.jpg");
  ASSERT_EQ(upright.result.status, 0);
  const auto [uprightTop, uprightBottom] = TopAndBottom(upright.output);
  EXPECT_NEAR(uprightTop, uprightBottom, 5.0);

  SetExifOrientation(dir / "in.jpg", 6);
  const EncodeRun clockwise = Encode(dir, dir / "in.jpg");
  ASSERT_EQ(clockwise.result.status, 0);
  const auto [top6, bottom6] = TopAndBottom(clockwise.output);
  EXPECT_GT(top6, 200.0);
  EXPECT_LT(bottom6, 40.0);

  // The picture is written anew before orientation 8, since in.jpg already holds the segment added
  // for orientation 6 and a second call would add another.
  ASSERT_EQ(test::RunShell("convert -size 400x200 xc:white -fill black -draw 'rectangle 200,0 399,199' '" +
                           (dir / "in.jpg") + "'"),
            0);
  SetExifOrientation(dir / "in.jpg", 8);
  const EncodeRun counterClockwise = Encode(dir, dir / "in.jpg");
  ASSERT_EQ(counterClockwise.result.status, 0);
  const auto [top8, bottom8] = TopAndBottom(counterClockwise.output);
  EXPECT_LT(top8, 40.0);
  EXPECT_GT(bottom8, 200.0);
}

// Failures: their status and message, and the output path left as it was.
TEST(Program, FailsCleanlyAndLeavesTheOutputAlone) {
  // Each failure starts from an out.m2v holding known bytes, which must be unchanged afterwards. A
  // missing input, a text file, a JPEG cut to its first 200 bytes, an empty file and a directory
  // all give status 1 and Couldn't open with the path. A budget of 5000 bytes gives status 2.
  if (!HaveTools()) GTEST_SKIP() << "needs ImageMagick";
  TempDirectory dir;
  MakePicture(dir / "good.jpg");
  test::WriteFileBytes(dir / "text.jpg", ByteBuffer::FromString("not a picture at all"));
  const ByteBuffer good = test::ReadFileBytes(dir / "good.jpg");
  test::WriteFileBytes(dir / "cut.jpg", ByteView(good.data(), 200));
  test::WriteFileBytes(dir / "empty.png", {});
  const ByteBuffer earlier = ByteBuffer::FromString("an earlier stream");

  struct Failure {
    std::string input;
    std::vector<std::string> options;
    int status;
    std::string message;
  };
  const std::vector<Failure> failures = {
      {dir / "missing.jpg", {}, 1, "Couldn't open " + (dir / "missing.jpg")},
      {dir / "text.jpg", {}, 1, "Couldn't open " + (dir / "text.jpg")},
      {dir / "cut.jpg", {}, 1, "Couldn't open " + (dir / "cut.jpg")},
      {dir / "empty.png", {}, 1, "Couldn't open " + (dir / "empty.png")},
      {dir.Path().string(), {}, 1, "Couldn't open " + dir.Path().string()},
      {dir / "good.jpg", {"-s", "5000"}, 2, "no stream of this picture fits 5000 bytes"},
  };
  for (const Failure& f : failures) {
    test::WriteFileBytes(dir / "out.m2v", earlier);
    const EncodeRun run = Encode(dir, f.input, f.options);
    EXPECT_EQ(run.result.status, f.status) << f.input;
    EXPECT_NE(run.result.err.find(f.message), std::string::npos) << run.result.err;
    EXPECT_EQ(test::ReadFileBytes(dir / "out.m2v"), earlier) << f.input;
  }
  // An output path in a folder that does not exist gives status 1 and a message naming that path.
  const test::ProcessResult unwritable =
      test::RunProgram({Program(), "-f", dir / "good.jpg", "-o", dir / "no-such-folder/out.m2v"});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("Couldn't create output file " + (dir / "no-such-folder/out.m2v")), std::string::npos);
  // Nothing but what the test itself made is left in the folder.
  std::vector<std::string> names;
  // The sorted listing must hold exactly the inputs and out.m2v, so no run may leave another file
  // beside them.
  for (const auto& entry : fs::directory_iterator(dir.Path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"cut.jpg", "empty.png", "good.jpg", "out.m2v", "text.jpg"}));
}

// Memory that runs out (here a limit on the address space while a 4000x4000
// PNG is decoded) gives "malloc failed", status 1 and no output.
TEST(Program, ReportsMemoryThatRunsOut) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit a virtual memory limit";
#endif
  if (!HaveTools()) GTEST_SKIP() << "needs ImageMagick";
  TempDirectory dir;
  ASSERT_EQ(test::RunShell("convert -size 4000x4000 xc:red '" + (dir / "big.png") + "'"), 0);
  // The limit is set in the child shell just before the program starts, so it applies to the
  // program and not to the test.
  const std::string limit = "ulimit -v 30000; ";
  // If the program cannot even print its usage (status 255) under the limit, a failure could not
  // be told apart from failing to start, so the test skips.
  if (test::RunShell(limit + "'" + Program() + "' -h >/dev/null") != 255)
    GTEST_SKIP() << "the program does not start within the limit";
  const std::string command = limit + "'" + Program() + "' -f '" + (dir / "big.png") + "' -o '" + (dir / "out.m2v") +
                              "' 2>'" + (dir / "err.txt") + "'";
  // Standard error goes to err.txt so that the message can be read after the shell returns.
  EXPECT_EQ(test::RunShell(command), 1);
  EXPECT_NE(test::ReadFileBytes(dir / "err.txt").AsString().find("malloc failed"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "out.m2v"));
}

TEST(Program, ReplacesAnEarlierOutputWhole) {
  if (!HaveTools()) GTEST_SKIP() << "needs ImageMagick";
  TempDirectory dir;
  MakePicture(dir / "in.png");
  // The earlier file is 100000 bytes, so a result of at most 20000 bytes shows that none of the
  // old bytes were kept past the new stream's end.
  test::WriteFileBytes(dir / "out.m2v", ByteBuffer(std::vector<std::uint8_t>(100000, 0xB7)));
  const EncodeRun run = Encode(dir, dir / "in.png", {"-s", "20000"});
  ASSERT_EQ(run.result.status, 0);
  const std::vector<std::uint8_t> stream = Bytes(run.output);
  EXPECT_LE(stream.size(), 20000u);
  EXPECT_GE(stream.size(), 19600u);  // the budget is used
  EXPECT_EQ(test::InspectStream(stream, 36).problem, "");
}

// Over a sweep of budgets the program never writes a byte more than allowed.
TEST(Program, NeverExceedsTheBudget) {
  if (!HaveTools()) GTEST_SKIP() << "needs ImageMagick";
  TempDirectory dir;
  // Gaussian noise makes the picture costly to code, so the small budgets push the encoder to its
  // limits; 32703 is one byte below the default and 32704 is the default itself.
  MakePicture(dir / "in.png", "-attenuate 0.3 +noise Gaussian");
  for (const char* budget : {"9500", "12345", "20000", "32703", "32704", "50001", "80000"}) {
    const EncodeRun run = Encode(dir, dir / "in.png", {"-s", budget});
    // Only status 2 is allowed in place of success; any other failure stops the sweep with the
    // budget and the program's message.
    if (run.result.status == 2) continue;  // below the smallest stream
    ASSERT_EQ(run.result.status, 0) << budget << run.result.err;
    const std::vector<std::uint8_t> stream = Bytes(run.output);
    EXPECT_LE(stream.size(), static_cast<std::size_t>(std::atoi(budget)));
    EXPECT_EQ(test::InspectStream(stream, 36).problem, "") << budget;
  }
}

}  // namespace
}  // namespace bootlume

// The decoder's command line: FFmpeg's grammar for what a still conversion needs.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/Version.h"
#include "tools/decoder/DecoderCommandLine.h"
#include "tools/decoder/DecoderTool.h"

extern "C" {
#include <libavutil/parseutils.h>
}

namespace bootlume::decoder {
namespace {

// Breaks a command line on single spaces, with no quoting, so a test can write the tool's
// arguments as one string; runs of spaces give no empty words, and backslashes stay as typed.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  // The extra trailing space ends the last word, so it is pushed like the others without a
  // separate flush after the loop.
  for (char c : line + " ") {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

// Every line-based test goes through here, so a string such as "-i in.mpg out.jpg" reaches the
// parser as the vector {"-i", "in.mpg", "out.jpg"}.
CommandLineResult Parse(const std::string& line) { return ParseDecoderCommandLine(Split(line)); }

TEST(DecoderCommandLine, TheSystemsLine) {
  // The full line SystemLine builds for the tool runs. The Windows-style paths pass through Split
  // unchanged, and "-t 0.001" must be accepted without adding a warning.
  const CommandLineResult result = Parse("-i d:\\temp\\1.mpg -y -f image2 -t 0.001 -s 720x480 d:\\temp\\1.jpg");
  ASSERT_EQ(result.action, CommandAction::kConvert) << result.error;
  EXPECT_EQ(result.request.inputPath, "d:\\temp\\1.mpg");
  EXPECT_EQ(result.request.outputPath, "d:\\temp\\1.jpg");
  EXPECT_EQ(result.request.outputWidth, 720);
  EXPECT_EQ(result.request.outputHeight, 480);
  EXPECT_TRUE(result.request.overwrite);
  EXPECT_FALSE(result.request.logLevelGiven);
  EXPECT_TRUE(result.request.warnings.empty());
}

// One command line the parser must turn into a conversion. A width and height of 0 stand for a
// line with no -s, and `warned` says whether the request carries at least one warning.
struct Accepted {
  const char* line;
  int width;
  int height;
  bool overwrite;
  bool warned;
};

// googletest prints this in a failing case's name and message in place of a raw dump of the
// struct.
void PrintTo(const Accepted& accepted, std::ostream* out) { *out << accepted.line; }

class AcceptedLine : public testing::TestWithParam<Accepted> {};

TEST_P(AcceptedLine, Parses) {
  const Accepted& expected = GetParam();
  const CommandLineResult result = Parse(expected.line);
  ASSERT_EQ(result.action, CommandAction::kConvert) << result.error;
  EXPECT_EQ(result.request.inputPath, "in.mpg");
  EXPECT_EQ(result.request.outputWidth, expected.width);
  EXPECT_EQ(result.request.outputHeight, expected.height);
  EXPECT_EQ(result.request.overwrite, expected.overwrite);
  // Only whether there is any warning is checked here, not its text.
  EXPECT_EQ(!result.request.warnings.empty(), expected.warned);
}

// These lines show -t before -i (input) and after it (output), bare -frames and -vframes, the ntsc
// and pal size names, an output with no extension under -f image2, and "--" before the output.
// Each must parse as a conversion.
INSTANTIATE_TEST_SUITE_P(
    Lines, AcceptedLine,
    testing::Values(Accepted{"-i in.mpg -y -f image2 -frames:v 1 -s 720x480 out.jpg", 720, 480, true, false},
                    Accepted{"-hide_banner -loglevel error -i in.mpg -vframes 1 out.jpeg", 0, 0, false, false},
                    Accepted{"-f mpegvideo -t 00:00:01 -i in.mpg -t 100ms out.JPG", 0, 0, false, false},
                    Accepted{"-i in.mpg -s ntsc -frames 3 out.jpg", 720, 480, false, false},
                    Accepted{"-i in.mpg -s:v pal -f image2 picture", 720, 576, false,
                             false},                                            // image2 writes JPEG by default
                    Accepted{"-i in.mpg out.jpg -y", 0, 0, true, false},        // a global option after the output
                    Accepted{"-i in.mpg out.jpg -s 10x10", 0, 0, false, true},  // trailing per-file option: ignored
                    Accepted{"-nostdin -v 40 -i in.mpg -- out.jpg", 0, 0, false, false}));

// A line that must fail. `message` must equal the parser's error text exactly, not merely appear
// in it.
struct Refused {
  const char* line;
  const char* message;
};

void PrintTo(const Refused& refused, std::ostream* out) { *out << refused.line; }

class RefusedLine : public testing::TestWithParam<Refused> {};

// Each refused line must give kFail with that exact error string.
TEST_P(RefusedLine, FailsWithFfmpegsMessage) {
  const CommandLineResult result = Parse(GetParam().line);
  EXPECT_EQ(result.action, CommandAction::kFail);
  EXPECT_EQ(result.error, GetParam().message);
}

// These cover option misuse (unknown, doubled dash, missing argument), -y with -n, missing or
// extra files, bad values for -t, -frames:v and -s, and unsupported formats. They also cover
// options placed on the wrong side of -i, and log level names.
INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedLine,
    testing::Values(
        Refused{"-i in.mpg -frob -y out.jpg", "Unrecognized option 'frob'."},
        Refused{"-i in.mpg --y out.jpg", "Unrecognized option '-y'."},
        Refused{"-i in.mpg -y -s", "Missing argument for option 's'."},
        Refused{"-i", "Missing argument for option 'i'."},
        Refused{"-i in.mpg -y -n out.jpg", "Error, both -y and -n supplied. Exiting."},
        Refused{"-i in.mpg -y", "At least one output file must be specified"},
        Refused{"-y out.jpg", "No input file: give one with -i"},
        Refused{"-i in.mpg -t abc out.jpg", "Invalid duration for t: abc"},
        Refused{"-i in.mpg -t 0 out.jpg", "Invalid duration for t: 0 (a still needs a positive duration)"},
        Refused{"-i in.mpg -frames:v x out.jpg", "Expected number for frames:v but found: x"},
        Refused{"-i in.mpg -frames:v 0 out.jpg", "The value for frames:v was 0 which is not within 1 - 2147483647"},
        Refused{"-i in.mpg -s 12 out.jpg", "Invalid frame size: 12."},
        Refused{"-i in.mpg -s 5000x100 out.jpg", "Frame size 5000x100 is too large (at most 4096x4096)"},
        Refused{"-i in.mpg -f mp4 out.jpg", "Requested output format 'mp4' is not a suitable output format"},
        Refused{"-f mpeg -i in.mpg out.jpg", "Unknown input format: 'mpeg'"},
        Refused{"-s 720x480 -i in.mpg out.jpg", "Option video_size not found."},
        Refused{"-frames:v 1 -i in.mpg out.jpg",
                "Option frames:v cannot be applied to input url in.mpg -- you are trying to apply an input option to "
                "an output file or vice versa. Move this option before the file it belongs to."},
        Refused{"-i in.mpg out.png", "Unable to find a suitable output format for 'out.png'"},
        Refused{"-i in.mpg -f image2 out.png", "Output file out.png: only JPEG pictures can be written"},
        Refused{"-i in.mpg a.jpg b.jpg", "Only one output file is supported: 'b.jpg'"},
        Refused{"-i a.mpg -i b.mpg out.jpg", "Only one input file is supported: 'b.mpg'"},
        Refused{"-v loud -i in.mpg out.jpg",
                "Invalid loglevel \"loud\". Possible levels are numbers or: quiet, panic, fatal, error, warning, info, "
                "verbose, debug, trace"}));

// -h, -help and --help each give kShowHelp, even after a conversion has been fully described on
// the same line.
TEST(DecoderCommandLine, HelpWinsWhereverItStands) {
  EXPECT_EQ(Parse("-h").action, CommandAction::kShowHelp);
  EXPECT_EQ(Parse("-i in.mpg -y -help out.jpg").action, CommandAction::kShowHelp);
  EXPECT_EQ(Parse("--help").action, CommandAction::kShowHelp);
}

// Version is checked both as a parse result and through RunDecoderTool. That run must print one
// line to the out stream, nothing to the err stream, and return 0.
TEST(DecoderCommandLine, VersionWinsWhereverItStandsAndIsASuccess) {
  EXPECT_EQ(Parse("--version").action, CommandAction::kShowVersion);
  EXPECT_EQ(Parse("-version").action, CommandAction::kShowVersion);
  EXPECT_EQ(Parse("-i in.mpg -y --version out.jpg").action, CommandAction::kShowVersion);
  std::ostringstream out, err;
  const std::vector<std::string> arguments{"--version"};
  EXPECT_EQ(RunDecoderTool(arguments, out, err), 0);
  EXPECT_EQ(out.str(), std::string("bootlume-decode ") + BootlumeVersion() + "\n");
  EXPECT_EQ(err.str(), "");
}

TEST(DecoderCommandLine, LogLevelByNameOrNumber) {
  EXPECT_EQ(Parse("-loglevel quiet -i in.mpg out.jpg").request.logLevel, kLogQuiet);
  EXPECT_EQ(Parse("-v warning -i in.mpg out.jpg").request.logLevel, kLogWarning);
  // A numeric level is kept as given rather than mapped onto one of the named constants.
  EXPECT_EQ(Parse("-v 48 -i in.mpg out.jpg").request.logLevel, 48);
  EXPECT_TRUE(Parse("-v info -i in.mpg out.jpg").request.logLevelGiven);
}

// Durations and frame sizes are read as FFmpeg reads them: libavutil's own
// parsers (linked into the tests only) decide what the tool must accept.
TEST(DecoderCommandLine, DurationsAsLibavutilReadsThem) {
  // The list mixes units (ms, us, s), clock forms with one to three colons, out-of-range fields,
  // zero, negatives, and malformed text.
  for (const char* text :
       {"0.001",    "1",      "55",        "0.2",    "200ms",     "200000us",  "1.5s",
        "12:03:45", "23.189", "00:00:01",  "1:2",    "1:02:03.5", "100:00:00", "0",
        "-1",       "-0.5",   "0ms",       "1us",    "0.0000001", "abc",       "",
        "1x",       "1:60",   "1:2:60",    "60:00",  "59:59",     "1:",        ":1",
        "1::2",     "1.2.3",  "5 ms",      "0.001s", ".5",        "1.",        "99999999999999999999",
        "12:3:4",   "123:45", "1:23:45:6", "2ms",    "3us",       "4s5"}) {
    std::int64_t microseconds = 0;
    // The third argument, 1, asks av_parse_time to read a duration rather than a date. A still
    // also needs more than zero microseconds, so "0" and "-1" count as refused.
    const bool theirs = av_parse_time(&microseconds, text, 1) >= 0 && microseconds > 0;
    const CommandLineResult ours =
        ParseDecoderCommandLine(std::vector<std::string>{"-i", "in.mpg", "-t", text, "out.jpg"});
    // For every text, the tool must accept exactly when libavutil yields a positive duration.
    EXPECT_EQ(ours.action == CommandAction::kConvert, theirs) << '"' << text << "\": " << ours.error;
  }
}

// Sizes go through the same comparison with av_parse_video_size, including its names for standard
// sizes, separators other than 'x', and values with leading zeros.
TEST(DecoderCommandLine, FrameSizesAsLibavutilReadsThem) {
  for (const char* text : {"720x480",  "720:480", "720*480", "1x1", "4096x4096",  "ntsc",      "pal",
                           "qcif",     "hd720",   "vga",     "4k",  "nhd",        "uhd2160",   "0x480",
                           "720x0",    "x480",    "720x",    "720", "720x480x3",  "abc",       "-720x480",
                           "720x-480", "PAL",     "",        "12",  "1920x1080 ", "3840x2160", "007x0100"}) {
    int width = 0;
    int height = 0;
    // A size libavutil reads with a zero or negative side counts as refused, as the tool refuses
    // it.
    const bool theirs = av_parse_video_size(&width, &height, text) >= 0 && width > 0 && height > 0;
    const CommandLineResult ours =
        ParseDecoderCommandLine(std::vector<std::string>{"-i", "in.mpg", "-s", text, "out.jpg"});
    // A size libavutil accepts but that exceeds kMaxOutputSide on either side must fail with "too
    // large" instead, so the acceptance check is skipped for it.
    if (theirs && (width > kMaxOutputSide || height > kMaxOutputSide)) {
      EXPECT_NE(ours.error.find("too large"), std::string::npos) << text;
      continue;
    }
    // ASSERT stops at the first size where the two disagree, so one mismatch is reported alone.
    ASSERT_EQ(ours.action == CommandAction::kConvert, theirs) << '"' << text << "\": " << ours.error;
    if (theirs) {
      EXPECT_EQ(ours.request.outputWidth, width) << text;
      EXPECT_EQ(ours.request.outputHeight, height) << text;
    }
  }
}

}  // namespace
}  // namespace bootlume::decoder

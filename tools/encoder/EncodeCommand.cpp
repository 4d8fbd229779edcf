/*
 * Runs the bootlume-encode command line: it turns the arguments into an EncodeArguments, builds
 * the still's SequenceFormat from the TV system plus any format options, then encodes. Encode
 * reads the picture and fits it to the frame at the frame's pixel aspect. It pads the result to
 * even sides, converts it to 4:2:0 planes by the matrix the format signals, and asks EncodeStill
 * for a stream within the byte budget. RunEncodeCommand decides between version, help, usage and
 * encoding, and maps each outcome to the statuses of EncoderExitStatus.h. When asked for, the PSNR
 * report is written before the stream.
 */
#include "tools/encoder/EncodeCommand.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>

#include "mpeg/AspectRatios.h"
#include "picture/ReadPicture.h"
#include "picture/ResizeRgb.h"
#include "picture/ToPlanes420.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Version.h"

namespace bootlume::encoder {
namespace {

// A printf format: the default budget goes in.
constexpr const char* kUsageFormat =
    "usage: bootlume-encode [-n | -p] -f PICTURE -o STREAM [-s BYTES] [FORMAT OPTIONS]\n"
    "Encodes a picture (JPEG, PNG, BMP or GIF) as a one-picture MPEG-2 stream that\n"
    "is at most BYTES long, at the best quality that fits.\n"
    "  -p        PAL, 720x576 at 25 Hz (the default; wins over -n)\n"
    "  -n        NTSC, 720x480 at 30 Hz\n"
    "  -f FILE   the picture\n"
    "  -o FILE   the stream to write (replaced whole, or left alone on failure)\n"
    "  -s BYTES  the byte budget (default %" PRId64
    ")\n"
    "  --help    this text; --version the program's version\n"
    "format options (each changes what -p or -n gives):\n"
    "  --size WxH                16x16 .. 1920x1088; MPEG-2 at Main, High-1440 or High\n"
    "                            level as the size and frame rate need\n"
    "  --mpeg1                   an MPEG-1 stream (always progressive)\n"
    "  --progressive             a progressive MPEG-2 sequence (default interlaced)\n"
    "  --frame-rate-code N       1..8 (3: 25 Hz, 4: 29.97 Hz, 5: 30 Hz)\n"
    "  --aspect N                MPEG-2: 1 square pels, 2 4:3, 3 16:9, 4 2.21:1\n"
    "                            (default 4:3, above 576 lines 16:9); MPEG-1: the pel\n"
    "                            aspect ratio code 1..14 (default 8 at 576 or 288 lines,\n"
    "                            12 at 480 or 240, else 1)\n"
    "  --intra-matrix N,...      64 entries 1..255 row by row: loaded and used\n"
    "  --colour P,T,M            MPEG-2's colour primaries, transfer characteristics\n"
    "                            and matrix coefficients (default the system's; above\n"
    "                            576 lines 1,1,1: BT.709); matrix 1 or 7 converts the\n"
    "                            picture by BT.709, others by BT.601\n"
    "  --video-format N          MPEG-2's video_format 0..5\n"
    "  --fit stretch|pad|crop    a picture of another shape than the frame as shown\n"
    "                            (by --aspect): stretched to fill it (the default),\n"
    "                            whole at its shape between black bars, or at its\n"
    "                            shape filling it, the overhang cut off; centred\n"
    "  --report FILE             write the quality reached (psnr_db) to FILE\n"
    "exit status: 0 written; 1 picture unreadable, output not writable or out of\n"
    "memory; 2 no stream of the picture fits BYTES; 254 no picture decoder;\n"
    "255 this text, unless asked for with --help\n";

// A positive decimal byte count, or -1.
std::int64_t ParseBudget(const std::string& text) {
  // More than 10 digits is rejected before any arithmetic, so the value stays below 10^10 and
  // cannot overflow int64. A sign, a space or any other non-digit gives -1, and so do "0" and
  // "000".
  if (text.empty() || text.size() > 10) return -1;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value > 0 ? value : -1;
}

// Exactly `count` decimal numbers within first..last, `separator` between them.
std::optional<std::vector<int>> ParseNumbers(const std::string& text, char separator, std::size_t count, int first,
                                             int last) {
  std::vector<int> numbers;
  for (std::size_t at = 0;;) {
    // find gives npos when no separator follows, so min makes the last field end at the text's
    // end. For example, "720x576" with 'x' gives the fields 0..3 and 4..7.
    const std::size_t end = std::min(text.find(separator, at), text.size());
    int value = 0;
    const auto [stop, error] = std::from_chars(text.data() + at, text.data() + end, value);
    // An empty field, as in "720x" or "1,,2", fails in from_chars, and a field with trailing
    // characters, such as "72a", fails the stop check. A minus sign parses, but the range check
    // then rejects it when first is 0 or more.
    if (error != std::errc() || stop != text.data() + end || value < first || value > last) return std::nullopt;
    numbers.push_back(value);
    if (end == text.size()) break;
    at = end + 1;
  }
  // The count is checked only after every field has parsed, so both "1,2" for --colour and 65
  // matrix entries are rejected whole.
  if (numbers.size() != count) return std::nullopt;
  return numbers;
}

// The format options as given, before the system's defaults fill the rest.
struct FormatOptions {
  // Each field is empty when its option was never given. It is also empty after a value failed to
  // parse, and the parser then records a problem.
  std::optional<std::vector<int>> size, frameRateCode, aspect, colour, videoFormat, intraMatrix;
  bool mpeg1 = false;
  bool progressive = false;
};

// Starts from the system's format and overrides only what was given. highDefinition is judged on
// the height after --size, so "--size 1920x1088" brings 16:9, BT.709 colour and video_format 5
// unless those options are given too.
SequenceFormat ChooseFormat(TvSystem system, const FormatOptions& options) {
  SequenceFormat format = FormatOf(system);
  if (options.size) {
    format.width = (*options.size)[0];
    format.height = (*options.size)[1];
  }
  format.standard = options.mpeg1 ? Standard::kMpeg1 : Standard::kMpeg2;
  // MPEG-1 is progressive whatever --progressive says.
  format.progressive = options.progressive || options.mpeg1;
  if (options.frameRateCode) format.frameRateCode = (*options.frameRateCode)[0];
  const bool highDefinition = format.height > 576;
  if (options.aspect) {
    format.aspectRatio = (*options.aspect)[0];
  } else if (options.mpeg1) {
    // CCIR 601's pels at 625 and 525 lines, square ones elsewhere.
    const int lines = format.height;
    // For example, --mpeg1 with 352x288 gives code 8, with 352x240 code 12, and with 640x360 code
    // 1.
    format.aspectRatio = (lines == 576 || lines == 288) ? 8 : (lines == 480 || lines == 240) ? 12 : 1;
  } else {
    format.aspectRatio = highDefinition ? 3 : 2;
  }
  if (options.colour) {
    format.colourPrimaries = (*options.colour)[0];
    format.transferCharacteristics = (*options.colour)[1];
    format.matrixCoefficients = (*options.colour)[2];
  } else if (highDefinition) {
    // This applies only without --colour; at 576 lines or fewer the system's colour codes stay.
    format.colourPrimaries = format.transferCharacteristics = format.matrixCoefficients = 1;  // BT.709
  }
  if (options.videoFormat) {
    format.videoFormat = (*options.videoFormat)[0];
  } else if (highDefinition) {
    format.videoFormat = 5;  // unspecified
  }
  if (options.intraMatrix) {
    // The parser accepts --intra-matrix only with exactly 64 entries, so the copy fills the whole
    // matrix.
    mpeg::QuantMatrix matrix{};
    std::copy(options.intraMatrix->begin(), options.intraMatrix->end(), matrix.begin());
    format.intraMatrix = matrix;
  }
  return format;
}

// How many times as wide as high a display shows each of the frame's pixels.
double PixelAspect(const SequenceFormat& format) {
  // The display aspect ratio is divided by the frame's width-to-height ratio. For example, a
  // display ratio of 4/3 at 720x576 gives 4/3 * 576 / 720 ≈ 1.067, so each pixel is slightly wider
  // than it is high.
  return mpeg::DisplayAspectRatioOf(format.IsMpeg1(), format.aspectRatio, format.width, format.height) * format.height /
         format.width;
}

// The fit a --fit value names.
std::optional<picture::Fit> FitNamed(const std::string& name) {
  if (name == "stretch") return picture::Fit::kStretch;
  if (name == "pad") return picture::Fit::kPad;
  if (name == "crop") return picture::Fit::kCrop;
  return std::nullopt;
}

// The conversion the decoder will undo: MPEG-1 signals none (BT.601).
picture::ColourMatrix ConversionOf(const SequenceFormat& format) {
  // MPEG-1 carries no matrix_coefficients, so it always takes BT.601. A --colour matrix code other
  // than 1 or 7 does too.
  const bool bt709 = !format.IsMpeg1() && (format.matrixCoefficients == 1 || format.matrixCoefficients == 7);
  return bt709 ? picture::ColourMatrix::kBt709 : picture::ColourMatrix::kBt601;
}

// An odd-sized picture with its last column and row repeated to even sides.
RgbPicture EvenSized(RgbPicture picture) {
  // Each side rounds up to even, so 721x480 becomes 722x480. An even picture is returned as it
  // came.
  const int width = (picture.width + 1) / 2 * 2, height = (picture.height + 1) / 2 * 2;
  if (width == picture.width && height == picture.height) return picture;
  RgbPicture even = RgbPicture::Black(width, height);
  for (int y = 0; y < height; ++y) {
    // The rows past the source's last row repeat that last row.
    const std::uint8_t* in = picture.Pixel(0, std::min(y, picture.height - 1));
    std::uint8_t* out = even.Pixel(0, y);
    std::copy(in, in + picture.RowBytes(), out);
    // When the width grew, the row's last three bytes, its last pixel, are copied once more into
    // the added column.
    if (width != picture.width)
      std::copy(in + picture.RowBytes() - 3, in + picture.RowBytes(), out + picture.RowBytes());
  }
  return even;
}

// PSNR of the decoded picture against the frame it was made of, over every
// sample of the three planes.
double PsnrOf(const picture::Planes420& decoded, const picture::Planes420& frame) {
  double squares = 0;
  std::size_t samples = 0;
  // The decoded and source planes of Y, Cb and Cr are paired, so one sum covers all three.
  for (const auto& [a, b] : {std::pair{&decoded.y, &frame.y}, {&decoded.cb, &frame.cb}, {&decoded.cr, &frame.cr}}) {
    // Only the indices both planes hold are compared, while samples counts the decoded plane's
    // size.
    for (std::size_t i = 0; i < a->size() && i < b->size(); ++i) {
      const double difference = double((*a)[i]) - (*b)[i];
      squares += difference * difference;
    }
    samples += a->size();
  }
  // Identical planes would give log10 of a division by zero, so a fixed 99 dB stands for them.
  if (squares == 0) return 99.0;  // identical: shown as the top of the scale
  // PSNR = 10·log10(255² · N / sum of squared errors). For example, a mean squared error of 6.5
  // gives 10·log10(65025 / 6.5) ≈ 40.0 dB.
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(samples) / squares);
}

int Encode(const EncodeArguments& arguments) {
  const SequenceFormat& format = arguments.format;
  picture::ReadResult read = picture::ReadPicture(arguments.input, format.width, format.height);
  // A decoder that cannot start is reported apart from an unreadable file, with its own status
  // (-2, which the shell sees as 254).
  if (read.status == picture::ReadStatus::kDecoderUnavailable) {
    std::fprintf(stderr, "Couldn't start the picture decoder for %s: %s\n", arguments.input.c_str(),
                 read.detail.c_str());
    return kExitNoDecoder;
  }
  if (read.status != picture::ReadStatus::kOk) {
    std::fprintf(stderr, "Couldn't open %s\n", arguments.input.c_str());
    return kExitFailure;
  }
  picture::Planes420 planes;
  {
    // The fit uses the format's pixel aspect so that pad and crop keep the picture's shape as
    // displayed. The block scope frees the RGB frame before encoding begins.
    const RgbPicture frame =
        EvenSized(picture::FitRgb(read.image, format.width, format.height, arguments.fit, PixelAspect(format)));
    // The source picture is dropped before the planes are made, so the two are not held at once.
    read.image = {};  // the source is no longer needed
    // MPEG-1 uses centred chroma siting and MPEG-2 its own.
    planes = picture::ToPlanes420(frame, ConversionOf(format),
                                  format.IsMpeg1() ? picture::ChromaSiting::kCentred : picture::ChromaSiting::kMpeg2);
  }
  EncoderTuning tuning;
  // The decoded picture is needed only for the report's PSNR, so it is built only when --report
  // was given.
  tuning.reconstruct = !arguments.report.empty();
  const EncodeResult result = EncodeStill(planes, format, arguments.budget, tuning);
  // A picture that cannot fit gets its own status (2), and the message gives the smallest size
  // reached.
  if (result.status == EncodeStatus::kDoesNotFit) {
    std::fprintf(stderr, "no stream of this picture fits %" PRId64 " bytes (the smallest takes %" PRId64 " bytes)\n",
                 arguments.budget, result.smallestBytes);
    return kExitDoesNotFit;
  }
  // Even a stream reported as kOk is refused if it runs past the budget.
  if (result.status != EncodeStatus::kOk || static_cast<std::int64_t>(result.stream.size()) > arguments.budget) {
    std::fprintf(stderr, "Couldn't encode %s\n", arguments.input.c_str());
    return kExitFailure;
  }
  // The report first: a stream is never left without the report asked for.
  if (!arguments.report.empty()) {
    char report[64];
    // The PSNR compares the reconstruction with the planes that were encoded, not with the source
    // file, so fitting and colour conversion are not counted.
    const int length = std::snprintf(report, sizeof report, "psnr_db %.2f\n", PsnrOf(result.reconstruction, planes));
    if (!WriteWholeFile(Text(arguments.report),
                        ByteView(reinterpret_cast<const std::uint8_t*>(report), static_cast<std::size_t>(length)))) {
      std::fprintf(stderr, "Couldn't create report file %s\n", arguments.report.c_str());
      return kExitFailure;
    }
  }
  // The output is written only after any report has succeeded, so a failed report leaves the
  // output untouched.
  if (!WriteWholeFile(Text(arguments.output), ByteView(result.stream.data(), result.stream.size()))) {
    std::fprintf(stderr, "Couldn't create output file %s\n", arguments.output.c_str());
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

// Each argument is checked in turn against the fixed options; an unrecognised one is skipped.
EncodeArguments ParseEncodeArguments(const std::vector<std::string>& arguments) {
  EncodeArguments parsed;
  bool pal = false, ntsc = false, haveInput = false, haveOutput = false, badBudget = false;
  FormatOptions options;
  // The format options with a value: how many numbers, their range and separator.
  struct NumbersOption {
    const char* name;
    // A pointer to a FormatOptions member lets one table row send its parsed numbers to the right
    // field.
    std::optional<std::vector<int>> FormatOptions::*field;
    char separator;
    std::size_t count;
    int first, last;
    const char* expected;
  };
  // These ranges check only each number's syntax; FormatProblem judges the complete format
  // afterwards.
  static const NumbersOption kNumbers[] = {
      {"--size", &FormatOptions::size, 'x', 2, 1, 4095, "WIDTHxHEIGHT"},
      {"--frame-rate-code", &FormatOptions::frameRateCode, ',', 1, 1, 8, "a code 1..8"},
      {"--aspect", &FormatOptions::aspect, ',', 1, 1, 14, "a code 1..14"},
      {"--colour", &FormatOptions::colour, ',', 3, 1, 255, "three codes 1..255, as P,T,M"},
      {"--video-format", &FormatOptions::videoFormat, ',', 1, 0, 5, "a code 0..5"},
      {"--intra-matrix", &FormatOptions::intraMatrix, ',', 64, 1, 255, "64 entries 1..255, separated by commas"},
  };
  // Running with no arguments at all shows the usage.
  parsed.usage = arguments.empty();
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    // The table lookup happens once per argument and is used only in the value-taking branch.
    const auto numbers = std::find_if(std::begin(kNumbers), std::end(kNumbers),
                                      [&](const NumbersOption& o) { return option == o.name; });
    if (option == "-h") {
      parsed.usage = true;
    } else if (option == "--help") {
      parsed.help = true;
    } else if (option == "--version") {
      parsed.version = true;
    } else if (option == "-n") {
      ntsc = true;
    } else if (option == "-p") {
      pal = true;
    } else if (option == "--mpeg1") {
      options.mpeg1 = true;
    } else if (option == "--progressive") {
      options.progressive = true;
    } else if (numbers != std::end(kNumbers) || option == "--report" || option == "--fit") {
      if (!hasValue) {
        // A missing value at the end of the list records a problem, which later turns on usage.
        parsed.problem = option + " needs a value";
        continue;
      }
      // The next argument is taken as the value even when it looks like an option, so "--report
      // -o" writes the report to a file named "-o".
      const std::string& value = arguments[++i];
      if (option == "--report") {
        parsed.report = value;
        continue;
      }
      if (option == "--fit") {
        if (const std::optional<picture::Fit> fit = FitNamed(value)) {
          parsed.fit = *fit;
        } else {
          parsed.problem = "--fit takes stretch, pad or crop, not '" + value + "'";
        }
        continue;
      }
      // A repeated option replaces its earlier value. When two values fail, the message for the
      // last one is the one kept.
      options.*(numbers->field) =
          ParseNumbers(value, numbers->separator, numbers->count, numbers->first, numbers->last);
      if (!(options.*(numbers->field)))
        parsed.problem = option + " takes " + numbers->expected + ", not '" + value + "'";
    } else if (option == "-f" || option == "-o" || option == "-s") {
      // A missing -f or -o value shows up later as an absent input or output. Only -s needs its
      // own flag.
      if (!hasValue) {
        badBudget = badBudget || option == "-s";
        continue;
      }
      const std::string& value = arguments[++i];
      if (option == "-f") {
        parsed.input = value;
        haveInput = true;
      } else if (option == "-o") {
        parsed.output = value;
        haveOutput = true;
      } else {
        parsed.budget = ParseBudget(value);
        // A later valid -s clears the flag left by an earlier bad one, and a later bad -s sets it
        // again.
        badBudget = parsed.budget < 0;
      }
    }
  }
  // -p wins over -n whatever their order, and with neither given the system is PAL.
  parsed.system = (ntsc && !pal) ? TvSystem::kNtsc : TvSystem::kPal;
  parsed.format = ChooseFormat(parsed.system, options);
  // FormatProblem returns an empty string for a format that can be made. It is consulted only when
  // no option problem was recorded, so an option's own message takes precedence.
  if (parsed.problem.empty() && *FormatProblem(parsed.format) != '\0') {
    parsed.problem = std::string("this format cannot be made: ") + FormatProblem(parsed.format);
  }
  // Any problem turns on usage, which RunEncodeCommand then checks after --version and --help.
  if (!haveInput || !haveOutput || badBudget || !parsed.problem.empty()) parsed.usage = true;
  return parsed;
}

int RunEncodeCommand(const std::vector<std::string>& arguments) {
  const EncodeArguments parsed = ParseEncodeArguments(arguments);
  // --version is checked first, then --help, so both succeed even with otherwise bad arguments.
  if (parsed.version) {
    std::printf("bootlume-encode %s\n", BootlumeVersion());
    return kExitOk;
  }
  if (parsed.help) {
    std::printf(kUsageFormat, kDefaultBudget);
    return kExitOk;
  }
  // The problem goes to stderr and the usage text to stdout, with status -1, which the shell sees
  // as 255.
  if (parsed.usage) {
    if (!parsed.problem.empty()) std::fprintf(stderr, "bootlume-encode: %s\n", parsed.problem.c_str());
    std::printf(kUsageFormat, kDefaultBudget);
    return kExitUsage;
  }
  // Memory that runs out in a buffer of the platform ends the process through
  // the fatal-error presenter; here that ends it like any other shortage.
  SetMessageBoxPresenter([](const Text&, std::int32_t, const Text&) -> std::int32_t {
    // The presenter's arguments are ignored; each platform fatal error is reported as a memory
    // shortage.
    std::fputs("malloc failed\n", stderr);
    // std::_Exit neither flushes stdio nor runs destructors, so the message is flushed first.
    std::fflush(stderr);
    std::_Exit(kExitFailure);
  });
  // Memory running out in the standard library during Encode comes here as std::bad_alloc and
  // gives status 1, the same as for the platform.
  try {
    return Encode(parsed);
  } catch (const std::bad_alloc&) {
    std::fputs("malloc failed\n", stderr);
    return kExitFailure;
  }
}

}  // namespace bootlume::encoder

#include "tools/decoder/DecoderCommandLine.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

namespace bootlume::decoder {
namespace {

enum class OptionKind {
  kHelp,
  kVersion,
  kOverwrite,
  kNeverOverwrite,
  kHideBanner,
  kNoStdin,
  kLogLevel,
  kInput,
  kFormat,
  kDuration,
  kSize,
  kFrames,
};

struct KnownOption {
  std::string_view name;
  OptionKind kind;
  bool takesValue;
};

constexpr std::array kOptions{
    KnownOption{"h", OptionKind::kHelp, false},
    KnownOption{"?", OptionKind::kHelp, false},
    KnownOption{"help", OptionKind::kHelp, false},
    KnownOption{"-help", OptionKind::kHelp, false},
    KnownOption{"version", OptionKind::kVersion, false},
    KnownOption{"-version", OptionKind::kVersion, false},
    KnownOption{"y", OptionKind::kOverwrite, false},
    KnownOption{"n", OptionKind::kNeverOverwrite, false},
    KnownOption{"hide_banner", OptionKind::kHideBanner, false},
    KnownOption{"nostdin", OptionKind::kNoStdin, false},
    KnownOption{"loglevel", OptionKind::kLogLevel, true},
    KnownOption{"v", OptionKind::kLogLevel, true},
    KnownOption{"i", OptionKind::kInput, true},
    KnownOption{"f", OptionKind::kFormat, true},
    KnownOption{"t", OptionKind::kDuration, true},
    KnownOption{"s", OptionKind::kSize, true},
    KnownOption{"s:v", OptionKind::kSize, true},
    KnownOption{"frames", OptionKind::kFrames, true},
    KnownOption{"frames:v", OptionKind::kFrames, true},
    KnownOption{"vframes", OptionKind::kFrames, true},
};

const KnownOption* FindOption(std::string_view name) {
  const auto found =
      std::find_if(kOptions.begin(), kOptions.end(), [&](const KnownOption& o) { return o.name == name; });
  return found == kOptions.end() ? nullptr : &*found;
}

// A per-file option as written, checked when the file it belongs to is known.
struct FileOption {
  const KnownOption* known;
  std::string name;
  std::string value;
};

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

std::string ExtensionOf(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : Lower(name.substr(dot + 1));
}

std::optional<int> ParseLogLevel(std::string_view value) {
  static constexpr std::array<std::pair<std::string_view, int>, 9> kLevels{{
      {"quiet", kLogQuiet},
      {"panic", 0},
      {"fatal", 8},
      {"error", kLogError},
      {"warning", kLogWarning},
      {"info", kLogInfo},
      {"verbose", kLogVerbose},
      {"debug", 48},
      {"trace", 56},
  }};
  for (const auto& [name, level] : kLevels) {
    if (value == name) return level;
  }
  int number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error == std::errc() && end == value.data() + value.size()) return number;
  return std::nullopt;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads up to `maxDigits` digits (at least one) at `at` as a number.
std::optional<std::int64_t> Digits(std::string_view text, std::size_t& at, std::size_t maxDigits) {
  const std::size_t start = at;
  std::int64_t value = 0;
  while (at < text.size() && at - start < maxDigits && IsDigit(text[at])) {
    value = value * 10 + (text[at] - '0');
    if (value > (std::int64_t{1} << 40)) return std::nullopt;
    ++at;
  }
  if (at == start) return std::nullopt;
  return value;
}

// A duration in FFmpeg's syntax, in microseconds: [-][HH:]MM:SS[.m...] or
// [-]S+[.m...][s|ms|us] ("0.001", "1.5s", "00:00:01", "100ms").
std::optional<std::int64_t> ParseDuration(std::string_view text) {
  std::size_t at = 0;
  const bool negative = at < text.size() && text[at] == '-';
  if (negative) ++at;
  std::int64_t seconds = 0;
  const std::size_t start = at;
  // [HH:]MM:SS, minutes and seconds of at most two digits and below 60 ...
  bool clock = false;
  const auto colon = [&] { return at < text.size() && text[at] == ':' && (++at, true); };
  if (const auto first = Digits(text, at, 18); first && colon()) {
    const std::size_t minutesAt = at;
    const auto second = Digits(text, at, 2);
    if (second && colon()) {
      const auto third = Digits(text, at, 2);
      clock = third && *second < 60 && *third < 60;
      if (clock) seconds = *first * 3600 + *second * 60 + *third;
    } else {
      clock = second && minutesAt - start <= 3 && *first < 60 && *second < 60;
      if (clock) seconds = *first * 60 + *second;
    }
  }
  if (!clock) {
    // ... or plain seconds.
    at = start;
    const std::optional<std::int64_t> plain = Digits(text, at, 18);
    if (!plain) return std::nullopt;
    seconds = *plain;
  }
  std::int64_t microseconds = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    for (std::int64_t unit = 100000; unit > 0 && at < text.size() && IsDigit(text[at]); unit /= 10, ++at) {
      microseconds += unit * (text[at] - '0');
    }
    while (at < text.size() && IsDigit(text[at])) ++at;
  }
  std::int64_t total = seconds * 1000000 + microseconds;
  const std::string_view suffix = text.substr(at);
  if (suffix == "ms") {
    total = seconds * 1000 + microseconds / 1000;
  } else if (suffix == "us") {
    total = seconds;
  } else if (!suffix.empty() && suffix != "s") {
    return std::nullopt;
  }
  return negative ? -total : total;
}

// A frame size: WxH (any one character between the numbers) or one of
// FFmpeg's names for the common sizes.
std::optional<std::pair<int, int>> ParseVideoSize(std::string_view text) {
  static constexpr std::array<std::tuple<std::string_view, int, int>, 53> kNames{{
      {"ntsc", 720, 480},      {"pal", 720, 576},      {"qntsc", 352, 240},     {"qpal", 352, 288},
      {"sntsc", 640, 480},     {"spal", 768, 576},     {"film", 352, 240},      {"ntsc-film", 352, 240},
      {"sqcif", 128, 96},      {"qcif", 176, 144},     {"cif", 352, 288},       {"4cif", 704, 576},
      {"16cif", 1408, 1152},   {"qqvga", 160, 120},    {"qvga", 320, 240},      {"vga", 640, 480},
      {"svga", 800, 600},      {"xga", 1024, 768},     {"uxga", 1600, 1200},    {"qxga", 2048, 1536},
      {"sxga", 1280, 1024},    {"qsxga", 2560, 2048},  {"hsxga", 5120, 4096},   {"wvga", 852, 480},
      {"wxga", 1366, 768},     {"wsxga", 1600, 1024},  {"wuxga", 1920, 1200},   {"woxga", 2560, 1600},
      {"wqsxga", 3200, 2048},  {"wquxga", 3840, 2400}, {"whsxga", 6400, 4096},  {"whuxga", 7680, 4800},
      {"cga", 320, 200},       {"ega", 640, 350},      {"hd480", 852, 480},     {"hd720", 1280, 720},
      {"hd1080", 1920, 1080},  {"2k", 2048, 1080},     {"2kflat", 1998, 1080},  {"2kscope", 2048, 858},
      {"4k", 4096, 2160},      {"4kflat", 3996, 2160}, {"4kscope", 4096, 1716}, {"nhd", 640, 360},
      {"hqvga", 240, 160},     {"wqvga", 400, 240},    {"fwqvga", 432, 240},    {"hvga", 480, 320},
      {"qhd", 960, 540},       {"2kdci", 2048, 1080},  {"4kdci", 4096, 2160},   {"uhd2160", 3840, 2160},
      {"uhd4320", 7680, 4320},
  }};
  for (const auto& [name, width, height] : kNames) {
    if (text == name) return std::pair{width, height};
  }
  std::size_t at = 0;
  const std::optional<std::int64_t> width = Digits(text, at, 9);
  if (!width || at + 1 >= text.size()) return std::nullopt;
  ++at;  // the separator
  const std::optional<std::int64_t> height = Digits(text, at, 9);
  if (!height || at != text.size() || *width <= 0 || *height <= 0) return std::nullopt;
  return std::pair{static_cast<int>(*width), static_cast<int>(*height)};
}

// A duration in FFmpeg's syntax; an error text when it is not one or not
// positive.
std::optional<std::string> CheckDuration(const std::string& name, const std::string& value) {
  const std::optional<std::int64_t> microseconds = ParseDuration(value);
  if (!microseconds) return "Invalid duration for " + name + ": " + value;
  if (*microseconds <= 0) return "Invalid duration for " + name + ": " + value + " (a still needs a positive duration)";
  return std::nullopt;
}

std::optional<std::string> CheckFrames(const std::string& name, const std::string& value) {
  long long count = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
  if (error == std::errc::result_out_of_range)
    return "The value for " + name + " was " + value + " which is out of range";
  if (error != std::errc() || end != value.data() + value.size())
    return "Expected number for " + name + " but found: " + value;
  if (count < 1)
    return "The value for " + name + " was " + value + " which is not within 1 - " + std::to_string(INT_MAX);
  return std::nullopt;
}

std::string WrongSideMessage(const FileOption& option, const std::string& path, bool forInput) {
  return "Option " + option.name + " cannot be applied to " + (forInput ? "input url " : "output url ") + path +
         " -- you are trying to apply an input option to an output file or vice versa. Move this option before the "
         "file it belongs to.";
}

// Applies the options written before "-i path".
std::optional<std::string> ApplyInputOptions(const std::vector<FileOption>& options, const std::string& path) {
  for (const FileOption& option : options) {
    switch (option.known->kind) {
      case OptionKind::kFormat:
        // Only a raw elementary stream is read; FFmpeg's name for it is mpegvideo.
        if (option.value != "mpegvideo") return "Unknown input format: '" + option.value + "'";
        break;
      case OptionKind::kDuration:
        if (auto error = CheckDuration(option.name, option.value)) return error;
        break;
      case OptionKind::kSize:
        // An elementary stream carries its own size: FFmpeg refuses the option there too.
        return std::string("Option video_size not found.");
      case OptionKind::kFrames:
        return WrongSideMessage(option, path, true);
      default:
        break;
    }
  }
  return std::nullopt;
}

// Applies the options written before the output path.
std::optional<std::string> ApplyOutputOptions(const std::vector<FileOption>& options, DecoderRequest& request,
                                              bool& formatIsImage2) {
  for (const FileOption& option : options) {
    switch (option.known->kind) {
      case OptionKind::kFormat:
        if (option.value != "image2") {
          return "Requested output format '" + option.value + "' is not a suitable output format";
        }
        formatIsImage2 = true;
        break;
      case OptionKind::kDuration:
        if (auto error = CheckDuration(option.name, option.value)) return error;
        break;
      case OptionKind::kSize: {
        const std::optional<std::pair<int, int>> size = ParseVideoSize(option.value);
        if (!size) return "Invalid frame size: " + option.value + ".";
        const auto [width, height] = *size;
        if (width > kMaxOutputSide || height > kMaxOutputSide) {
          return "Frame size " + option.value + " is too large (at most " + std::to_string(kMaxOutputSide) + "x" +
                 std::to_string(kMaxOutputSide) + ")";
        }
        request.outputWidth = width;
        request.outputHeight = height;
        break;
      }
      case OptionKind::kFrames:
        if (auto error = CheckFrames(option.name, option.value)) return error;
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

// Whether the output is a JPEG file: by its extension, or by -f image2 for a
// name that does not call for another picture format.
std::optional<std::string> CheckOutputFormat(const std::string& path, bool formatIsImage2) {
  static constexpr std::array<std::string_view, 3> kJpeg{"jpg", "jpeg", "jpe"};
  static constexpr std::array<std::string_view, 16> kOtherPictures{
      "png", "bmp", "gif", "tif", "tiff", "webp", "ppm", "pgm", "pbm", "pam", "tga", "jp2", "j2k", "jxl", "dpx", "exr"};
  const std::string extension = ExtensionOf(path);
  const auto in = [&](const auto& list) { return std::find(list.begin(), list.end(), extension) != list.end(); };
  if (in(kJpeg)) return std::nullopt;
  if (formatIsImage2 && !in(kOtherPictures)) return std::nullopt;
  if (formatIsImage2) return "Output file " + path + ": only JPEG pictures can be written";
  return "Unable to find a suitable output format for '" + path + "'";
}

CommandLineResult Failure(std::string error) {
  CommandLineResult result;
  result.action = CommandAction::kFail;
  result.error = std::move(error);
  return result;
}

}  // namespace

CommandLineResult ParseDecoderCommandLine(std::span<const std::string> arguments) {
  CommandLineResult result;
  DecoderRequest& request = result.request;
  std::vector<FileOption> pending;
  bool neverOverwrite = false;
  bool haveInput = false;
  bool haveOutput = false;
  bool formatIsImage2 = false;
  bool optionsEnded = false;

  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      // A file name: the output, which takes the options written before it.
      if (haveOutput) return Failure("Only one output file is supported: '" + argument + "'");
      haveOutput = true;
      request.outputPath = argument;
      if (auto error = ApplyOutputOptions(pending, request, formatIsImage2)) return Failure(*error);
      pending.clear();
      continue;
    }
    const std::string name = argument.substr(1);
    const KnownOption* option = FindOption(name);
    if (option == nullptr) return Failure("Unrecognized option '" + name + "'.");
    std::string value;
    if (option->takesValue) {
      if (index + 1 >= arguments.size()) return Failure("Missing argument for option '" + name + "'.");
      value = arguments[++index];
    }
    switch (option->kind) {
      case OptionKind::kHelp:
        result.action = CommandAction::kShowHelp;
        return result;
      case OptionKind::kVersion:
        result.action = CommandAction::kShowVersion;
        return result;
      case OptionKind::kOverwrite:
        request.overwrite = true;
        break;
      case OptionKind::kNeverOverwrite:
        neverOverwrite = true;
        break;
      case OptionKind::kHideBanner:
      case OptionKind::kNoStdin:
        break;  // no banner is printed and standard input is never read
      case OptionKind::kLogLevel: {
        const auto level = ParseLogLevel(value);
        if (!level) {
          return Failure("Invalid loglevel \"" + value +
                         "\". Possible levels are numbers or: quiet, panic, fatal, error, warning, info, verbose, "
                         "debug, trace");
        }
        request.logLevel = *level;
        request.logLevelGiven = true;
        break;
      }
      case OptionKind::kInput:
        if (haveInput) return Failure("Only one input file is supported: '" + value + "'");
        if (value.empty()) return Failure("An empty input file name was given");
        haveInput = true;
        request.inputPath = value;
        if (auto error = ApplyInputOptions(pending, value)) return Failure(*error);
        pending.clear();
        break;
      case OptionKind::kDuration:
        if (auto error = CheckDuration(name, value)) return Failure(*error);
        pending.push_back({option, name, value});
        break;
      case OptionKind::kFrames:
        if (auto error = CheckFrames(name, value)) return Failure(*error);
        pending.push_back({option, name, value});
        break;
      case OptionKind::kFormat:
      case OptionKind::kSize:
        pending.push_back({option, name, value});
        break;
    }
  }

  if (request.overwrite && neverOverwrite) return Failure("Error, both -y and -n supplied. Exiting.");
  if (!haveOutput) return Failure("At least one output file must be specified");
  if (!haveInput) return Failure("No input file: give one with -i");
  if (!pending.empty()) request.warnings.push_back("Trailing option(s) found in the command: may be ignored.");
  if (auto error = CheckOutputFormat(request.outputPath, formatIsImage2)) return Failure(*error);
  result.action = CommandAction::kConvert;
  return result;
}

std::string DecoderUsage() {
  return "usage: bootlume-decode [options] [[infile options] -i infile] {[outfile options] outfile}\n"
         "Writes the first picture of an MPEG-1 or MPEG-2 video elementary stream as a JPEG file.\n"
         "\n"
         "Global options:\n"
         "  -h                  show this help (also -help, --help)\n"
         "  -version            show the program's version (also --version)\n"
         "  -y                  overwrite an existing output file\n"
         "  -n                  never overwrite an existing output file (the default here)\n"
         "  -loglevel LEVEL     quiet, panic, fatal, error, warning, info, verbose, debug, trace (-v too)\n"
         "  -hide_banner        accepted; no banner is printed\n"
         "\n"
         "Input options (before -i):\n"
         "  -f mpegvideo        the input is a raw MPEG-1/2 video stream (always assumed)\n"
         "  -t DURATION         any positive duration: the first picture is read\n"
         "\n"
         "Output options (before the output file):\n"
         "  -f image2           write a single picture file (JPEG)\n"
         "  -s WxH              output frame size, stretched without keeping the aspect ratio\n"
         "  -t DURATION         any positive duration: the first picture is written\n"
         "  -frames:v N         N >= 1 (also -vframes): the first picture is written\n"
         "\n"
         "The output file name ends in .jpg or .jpeg, or -f image2 is given.\n";
}

}  // namespace bootlume::decoder

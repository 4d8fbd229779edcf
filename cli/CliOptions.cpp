/*
 * Turns bootlume-cli's arguments into CliOptions in a single pass: the first word picks the
 * command, and each later word is an option, the value an option consumes, or a positional name.
 * An option is recognised only for the commands it applies to, so one given to the wrong command
 * is reported as unknown. After the pass, the positional names and the output are checked for each
 * command, and new also runs its still request through NewStillFormat. Each refusal returns a
 * fresh CliOptions that carries only the error text.
 */
#include "cli/CliOptions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include "mpeg/Levels.h"

namespace bootlume::cli {
namespace {

// Every other field keeps its default, command included, so a refused result names no command.
CliOptions Refuse(std::string why) {
  CliOptions options;
  options.error = std::move(why);
  return options;
}

// The lower-case extension of a file name, without the dot.
std::string ExtensionOf(const std::string& path) {
  // With no '/', find_last_of gives npos and npos + 1 is 0, so the whole path is the name;
  // "a/OUT.JPG" gives "jpg", and a name without a dot gives an empty extension.
  const std::string name = path.substr(path.find_last_of('/') + 1);
  const auto dot = name.rfind('.');
  std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// Why an output must not have its name: one that promises a kind of picture
// the file will not be. `raw`: it is the MPEG stream that `writer` writes.
std::string MisnamedOutput(const std::string& output, bool raw, const std::string& writer = "--raw") {
  static constexpr std::array<std::string_view, 3> kJpeg{"jpg", "jpeg", "jpe"};
  static constexpr std::array<std::string_view, 8> kOtherPictures{"png",  "bmp",  "gif", "tif",
                                                                  "tiff", "webp", "ppm", "jxl"};
  const std::string extension = ExtensionOf(output);
  const auto in = [&](const auto& list) { return std::find(list.begin(), list.end(), extension) != list.end(); };
  // With raw the output is an MPEG stream, so every picture extension is refused; without raw the
  // JPEG extensions pass and only the other picture kinds are refused. Any other extension, or
  // none, yields an empty string, meaning the name is accepted.
  if (raw && (in(kJpeg) || in(kOtherPictures))) {
    return writer + " writes the MPEG stream, not a picture: name the output .m2v (or .mvi), not " + output;
  }
  if (!raw && in(kOtherPictures)) {
    return "extract writes a JPEG picture, not ." + extension + ": name the output .jpg, not " + output +
           " (or give --raw for the stream)";
  }
  return {};
}

// The frame_rate_code of a rate given as "25", "29.97" or "30000/1001"; none
// for a rate that has no code.
std::optional<int> FrameRateCodeNamed(const std::string& text) {
  // A positive decimal number, digits with at most one point, whatever the
  // locale's decimal point (read by hand: not every C++ library's from_chars
  // reads floating point).
  const auto number = [](std::string_view digits) -> std::optional<double> {
    // value gathers the digits as one integer and divisor counts the digits after the point, so
    // "29.97" gives 2997 / 100. A second point or any other character rejects the text; "25." and
    // ".5" are accepted, while "." and "0" are not.
    double value = 0;
    double divisor = 1;
    bool point = false;
    bool digit = false;
    for (const char c : digits) {
      if (c == '.' && !point) {
        point = true;
      } else if (c >= '0' && c <= '9') {
        digit = true;
        value = value * 10 + (c - '0');
        if (point) divisor *= 10;
      } else {
        return std::nullopt;
      }
    }
    if (!digit || !(value > 0)) return std::nullopt;
    return value / divisor;
  };
  // Without a slash, the whole text is the numerator over 1; "30000/1001" gives 29.97003, and an
  // empty side such as "30/" is rejected.
  const std::size_t slash = text.find('/');
  const std::optional<double> numerator = number(std::string_view(text).substr(0, slash));
  const std::optional<double> denominator =
      slash == std::string::npos ? 1.0 : number(std::string_view(text).substr(slash + 1));
  if (!numerator || !denominator) return std::nullopt;
  const double rate = *numerator / *denominator;
  // Near enough for 23.976 and 23.98 to be 24000/1001, never another code.
  constexpr double kTolerance = 0.005;
  // Codes 1 to 8 are tried in order, and the first whose rate lies within kTolerance is returned.
  for (int code = 1; code <= 8; ++code) {
    if (std::abs(mpeg::FrameRateOf(code) - rate) < kTolerance) return code;
  }
  return std::nullopt;
}

// The format a --format value names.
std::optional<FormatChoice> FormatNamed(const std::string& name) {
  if (name == "pal") return FormatChoice::kPal;
  if (name == "ntsc") return FormatChoice::kNtsc;
  if (name == "like-original") return FormatChoice::kLikeOriginal;
  return std::nullopt;
}

}  // namespace

CliOptions ParseCommandLine(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return Refuse("no command given");
  CliOptions options;
  const std::string& command = arguments[0];
  // Help and version return at once; nothing after them is examined.
  if (command == "--help" || command == "-h" || command == "help") {
    options.command = Command::kHelp;
    return options;
  }
  if (command == "--version") {
    options.command = Command::kVersion;
    return options;
  }
  if (command == "info") {
    options.command = Command::kInfo;
  } else if (command == "extract") {
    options.command = Command::kExtract;
  } else if (command == "replace") {
    options.command = Command::kReplace;
  } else if (command == "new") {
    options.command = Command::kNew;
  } else {
    return Refuse("unknown command '" + command + "'");
  }

  const bool makesAPicture = options.command == Command::kReplace || options.command == Command::kNew;
  std::vector<std::string> positional;
  bool optionsEnded = false;
  std::optional<FormatChoice> format;
  // Two different formats asked for: neither is taken silently.
  auto chooseFormat = [&](FormatChoice choice) {
    // Repeating the same format is allowed ("--ntsc --format ntsc"); a different one, such as
    // "--ntsc --like-original", is refused.
    const bool conflict = format && *format != choice;
    format = choice;
    return !conflict;
  };
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A value option with nothing after it does not match its own branch and falls to the dash
    // branch, which then reports that it needs a value.
    const bool hasValue = i + 1 < arguments.size();
    if (optionsEnded) {
      positional.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;  // file names that begin with "-" follow
    } else if (argument == "--help" || argument == "-h") {
      options.command = Command::kHelp;
      return options;
    } else if (argument == "-o" && hasValue) {
      options.output = arguments[++i];
      if (options.output.empty()) return Refuse("-o needs a file name (\"-\" for standard output)");
    } else if (argument == "--slot" && options.command != Command::kNew && hasValue) {
      const std::string& value = arguments[++i];
      // The whole value must be a number: "2x" fails the end check, "0" and "-1" fail the range
      // check, and a number too large for int gives result_out_of_range.
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), options.slot);
      if (error != std::errc() || end != value.data() + value.size() || options.slot < 1) {
        return Refuse("--slot takes a number from 1 on, not '" + value + "'");
      }
    } else if (argument == "--json" && options.command == Command::kInfo) {
      options.json = true;
    } else if (argument == "--raw" && options.command == Command::kExtract) {
      options.raw = true;
    } else if ((argument == "--ntsc" || argument == "--like-original") && options.command == Command::kReplace) {
      if (!chooseFormat(argument == "--ntsc" ? FormatChoice::kNtsc : FormatChoice::kLikeOriginal)) {
        return Refuse("give one format, not two");
      }
    } else if (argument == "--format" && options.command == Command::kReplace && hasValue) {
      const std::string& value = arguments[++i];
      const std::optional<FormatChoice> named = FormatNamed(value);
      if (!named) return Refuse("--format takes pal, ntsc or like-original, not '" + value + "'");
      if (!chooseFormat(*named)) return Refuse("give one format, not two");
    } else if (argument == "--budget" && makesAPicture && hasValue) {
      const std::string& value = arguments[++i];
      // budget is int32, so "2147483648" is out of range and is refused, matching the message's
      // upper bound.
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), options.budget);
      if (error != std::errc() || end != value.data() + value.size() || options.budget < 1) {
        return Refuse("--budget takes a number of bytes from 1 to 2147483647, not '" + value + "'");
      }
    } else if (argument == "--fit" && makesAPicture && hasValue) {
      options.fit = arguments[++i];
      if (options.fit != "stretch" && options.fit != "pad" && options.fit != "crop") {
        return Refuse("--fit takes stretch, pad or crop, not '" + options.fit + "'");
      }
    } else if (argument == "--size" && options.command == Command::kNew && hasValue) {
      const std::string& value = arguments[++i];
      const auto cross = value.find('x');
      NewStillRequest& still = options.still;
      const char* const first = value.data();
      const char* const last = value.data() + value.size();
      // For "1280x720", cross is 4: width reads the first four characters and must end exactly at
      // the x, and height reads from the next character to the end. Without an x, both results are
      // the width's, and the cross test refuses the value; limits on the numbers are left to
      // NewStillFormat below.
      const auto width = std::from_chars(first, first + std::min(cross, value.size()), still.width);
      const auto height = cross == std::string::npos ? width : std::from_chars(first + cross + 1, last, still.height);
      if (cross == std::string::npos || width.ec != std::errc() || width.ptr != first + cross ||
          height.ec != std::errc() || height.ptr != last) {
        return Refuse("--size takes WIDTHxHEIGHT, such as 1280x720, not '" + value + "'");
      }
    } else if (argument == "--frame-rate" && options.command == Command::kNew && hasValue) {
      const std::string& value = arguments[++i];
      const std::optional<int> code = FrameRateCodeNamed(value);
      if (!code) {
        return Refuse(
            "--frame-rate takes a rate MPEG has: 23.976, 24, 25, 29.97, 30, 50, 59.94 or 60 (or as "
            "24000/1001, 30000/1001, 60000/1001), not '" +
            value + "'");
      }
      options.still.frameRateCode = *code;
    } else if (argument == "--mpeg1" && options.command == Command::kNew) {
      options.still.mpeg1 = true;
    } else if (argument == "--interlaced" && options.command == Command::kNew) {
      options.still.interlaced = true;
    } else if (argument == "--force" && options.command == Command::kReplace) {
      options.force = true;
    } else if (argument == "--keep-slot-length" && options.command == Command::kReplace) {
      options.keepSlotLength = true;
    } else if (argument.size() > 1 && argument[0] == '-') {
      // Decides between the two refusals: an option this command takes with a value but given
      // last, such as a final "-o", needs a value; anything else, including an option meant for
      // another command, is unknown.
      const bool takesValue =
          argument == "-o" || (argument == "--slot" && options.command != Command::kNew) ||
          (argument == "--format" && options.command == Command::kReplace) ||
          ((argument == "--budget" || argument == "--fit") && makesAPicture) ||
          ((argument == "--size" || argument == "--frame-rate") && options.command == Command::kNew);
      return Refuse(hasValue || !takesValue
                        ? "unknown option '" + argument + "' (a file name that begins with \"-\" goes after \"--\")"
                        : argument + " needs a value");
    } else {
      positional.push_back(argument);
    }
  }

  // new writes a stream, so its output is checked as --raw would be, under the writer name "new";
  // --format and --slot are not accepted for it.
  if (options.command == Command::kNew) {
    if (positional.size() != 1) return Refuse("new takes one PICTURE");
    options.picture = positional[0];
    if (options.output.empty()) return Refuse("new needs -o OUT");
    if (const std::string wrong = MisnamedOutput(options.output, true, "new"); !wrong.empty()) return Refuse(wrong);
    if (const std::string problem = NewStillFormat(options.still).problem; !problem.empty()) return Refuse(problem);
    return options;
  }
  // replace takes FIRMWARE then PICTURE; info and extract take one FIRMWARE.
  const std::size_t wanted = options.command == Command::kReplace ? 2 : 1;
  if (positional.size() != wanted) {
    return Refuse(options.command == Command::kReplace ? "replace takes FIRMWARE and PICTURE"
                                                       : command + " takes one FIRMWARE");
  }
  options.format = format.value_or(FormatChoice::kPal);
  options.firmware = positional[0];
  if (options.command == Command::kReplace) options.picture = positional[1];
  // info allows only the default slot of 1, so any other slot number, or any -o, is refused.
  if (options.command == Command::kInfo && (options.slot != 1 || !options.output.empty())) {
    return Refuse("info takes neither --slot nor -o");
  }
  // extract must name OUT, and its extension is then checked against --raw, so both "--raw -o
  // x.jpg" and "-o x.png" are refused.
  if (options.command == Command::kExtract && options.output.empty()) return Refuse("extract needs -o OUT");
  if (options.command == Command::kExtract) {
    if (const std::string wrong = MisnamedOutput(options.output, options.raw); !wrong.empty()) return Refuse(wrong);
  }
  return options;
}

}  // namespace bootlume::cli

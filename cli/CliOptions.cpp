#include "cli/CliOptions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>

namespace bootlume::cli {
namespace {

CliOptions Refuse(std::string why) {
  CliOptions options;
  options.error = std::move(why);
  return options;
}

// The lower-case extension of a file name, without the dot.
std::string ExtensionOf(const std::string& path) {
  const std::string name = path.substr(path.find_last_of('/') + 1);
  const auto dot = name.rfind('.');
  std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// Why extract's output must not have its name: one that promises a kind of
// picture the file will not be.
std::string MisnamedOutput(const std::string& output, bool raw) {
  static constexpr std::array<std::string_view, 3> kJpeg{"jpg", "jpeg", "jpe"};
  static constexpr std::array<std::string_view, 8> kOtherPictures{"png",  "bmp",  "gif", "tif",
                                                                  "tiff", "webp", "ppm", "jxl"};
  const std::string extension = ExtensionOf(output);
  const auto in = [&](const auto& list) { return std::find(list.begin(), list.end(), extension) != list.end(); };
  if (raw && (in(kJpeg) || in(kOtherPictures))) {
    return "--raw writes the MPEG stream, not a picture: name " + output + " .m2v";
  }
  if (!raw && in(kOtherPictures)) {
    return "extract writes a JPEG picture, not ." + extension + ": name " + output +
           " .jpg (or give --raw for the stream)";
  }
  return {};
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
  } else {
    return Refuse("unknown command '" + command + "'");
  }

  std::vector<std::string> positional;
  bool optionsEnded = false;
  std::optional<FormatChoice> format;
  // Two different formats asked for: neither is taken silently.
  auto chooseFormat = [&](FormatChoice choice) {
    const bool conflict = format && *format != choice;
    format = choice;
    return !conflict;
  };
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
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
    } else if (argument == "--slot" && hasValue) {
      const std::string& value = arguments[++i];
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
    } else if (argument == "--budget" && options.command == Command::kReplace && hasValue) {
      const std::string& value = arguments[++i];
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), options.budget);
      if (error != std::errc() || end != value.data() + value.size() || options.budget < 1) {
        return Refuse("--budget takes a number of bytes from 1 to 2147483647, not '" + value + "'");
      }
    } else if (argument == "--force" && options.command == Command::kReplace) {
      options.force = true;
    } else if (argument == "--keep-slot-length" && options.command == Command::kReplace) {
      options.keepSlotLength = true;
    } else if (argument.size() > 1 && argument[0] == '-') {
      const bool takesValue =
          argument == "-o" || argument == "--slot" ||
          ((argument == "--format" || argument == "--budget") && options.command == Command::kReplace);
      return Refuse(hasValue || !takesValue
                        ? "unknown option '" + argument + "' (a file name that begins with \"-\" goes after \"--\")"
                        : argument + " needs a value");
    } else {
      positional.push_back(argument);
    }
  }

  const std::size_t wanted = options.command == Command::kReplace ? 2 : 1;
  if (positional.size() != wanted) {
    return Refuse(options.command == Command::kReplace ? "replace takes FIRMWARE and PICTURE"
                                                       : command + " takes one FIRMWARE");
  }
  options.format = format.value_or(FormatChoice::kPal);
  options.firmware = positional[0];
  if (options.command == Command::kReplace) options.picture = positional[1];
  if (options.command == Command::kInfo && (options.slot != 1 || !options.output.empty())) {
    return Refuse("info takes neither --slot nor -o");
  }
  if (options.command == Command::kExtract && options.output.empty()) return Refuse("extract needs -o OUT");
  if (options.command == Command::kExtract) {
    if (const std::string wrong = MisnamedOutput(options.output, options.raw); !wrong.empty()) return Refuse(wrong);
  }
  return options;
}

}  // namespace bootlume::cli

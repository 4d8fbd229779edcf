// The command line of bootlume-encode: options, exit statuses and messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture/ResizeRgb.h"
#include "tools/encoder/EncoderExitStatus.h"
#include "tools/encoder/StillEncoder.h"

namespace bootlume::encoder {

inline constexpr std::int64_t kDefaultBudget = 32704;

struct EncodeArguments {
  TvSystem system = TvSystem::kPal;
  std::string input;                     // "-f"
  std::string output;                    // "-o"
  std::int64_t budget = kDefaultBudget;  // "-s"
  bool usage = false;    // no arguments, "-h", a missing "-f" or "-o", or a bad "-s" (or a bad format option)
  bool help = false;     // "--help": the usage text as the answer asked for
  bool version = false;  // "--version"
  // The still's format: the system's unless changed by the format options
  // (which a system's command line never holds).
  SequenceFormat format = FormatOf(TvSystem::kPal);
  std::string report;  // "--report FILE": where the quality reached is written
  // "--fit": how a picture of another shape meets the frame, at the shape the
  // format's aspect code gives it on a display.
  picture::Fit fit = picture::Fit::kStretch;
  std::string problem;  // what is wrong with a format option, for the usage
};

// Options are compared exactly; one with a value consumes the next argument;
// anything else is ignored. "-p" wins over "-n" whatever their order. The
// system gives every format field that no format option sets; a size beyond
// standard definition brings 16:9 and BT.709 colour (MPEG-2), and MPEG-1 the
// pel aspect ratio of its size. "--help" and "--version" win over everything
// and end well.
EncodeArguments ParseEncodeArguments(const std::vector<std::string>& arguments);

// Runs the whole program on the arguments after the program name and returns
// its exit status.
int RunEncodeCommand(const std::vector<std::string>& arguments);

}  // namespace bootlume::encoder

// The command line of bootlume-cli.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ReplacementFormat.h"

namespace bootlume::cli {

enum class Command { kNone, kHelp, kVersion, kInfo, kExtract, kReplace, kNew };

struct CliOptions {
  Command command = Command::kNone;
  std::string firmware;
  std::string picture;                       // replace, new
  std::string output;                        // -o
  bool json = false;                         // info --json
  bool raw = false;                          // extract --raw
  FormatChoice format = FormatChoice::kPal;  // replace --format, --ntsc, --like-original
  bool force = false;           // replace --force: also a slot that is not one picture, and a read-only OUT
  bool keepSlotLength = false;  // replace --keep-slot-length: zero stuffing instead of FF after the end code
  int slot = 1;                 // --slot N: the N-th still, counting from 1
  std::int32_t budget = 0;      // replace and new --budget BYTES; 0 when not given
  std::string fit;              // replace and new --fit stretch|pad|crop; empty when not given
  NewStillRequest still;        // new --size, --mpeg1, --interlaced, --frame-rate
  std::string error;            // why the command line was refused; empty when it was not
};

// What new makes a still within unless given --budget: a size that every
// receiver shows (some show no still file larger than 192 KiB).
inline constexpr std::int32_t kNewStillBudget = 150000;
inline constexpr std::int32_t kLargestStillSomeReceiversShow = 192 * 1024;

inline constexpr const char* kUsage =
    "usage: bootlume-cli info FIRMWARE [--json]\n"
    "       bootlume-cli extract FIRMWARE -o OUT.jpg [--slot N]\n"
    "       bootlume-cli extract FIRMWARE --raw -o OUT.m2v [--slot N]\n"
    "       bootlume-cli replace FIRMWARE PICTURE [-o OUT] [--format F] [--slot N] [--keep-slot-length]\n"
    "                            [--budget BYTES] [--fit F] [--force]\n"
    "       bootlume-cli new PICTURE -o OUT [--size WxH] [--mpeg1] [--interlaced] [--frame-rate R]\n"
    "                            [--budget BYTES] [--fit F]\n"
    "       bootlume-cli --help | --version\n"
    "\n"
    "  info     where the boot picture lies, what it is and what its slot holds,\n"
    "           and every other still\n"
    "  extract  the boot picture as a 720x480 JPEG, or with --raw its stream bytes\n"
    "  replace  put PICTURE (JPEG, PNG, BMP, GIF) in place of the boot picture and\n"
    "           write the modified image to OUT (default: 已修改.BIN here); OUT may\n"
    "           be FIRMWARE itself, which is then edited in place\n"
    "  new      make a still file of PICTURE: by default MPEG-2 1280x720, 25 frames/s,\n"
    "           16:9, progressive, at most 150000 bytes, ending with its end code\n"
    "  -o -     write the result to standard output\n"
    "  --slot N work on the N-th still that info lists instead of the first\n"
    "  --format pal | ntsc | like-original\n"
    "           the new picture's format: 720x576 PAL as the window makes it (the\n"
    "           default), 720x480 NTSC, or that of the picture it replaces (size,\n"
    "           MPEG-1 or MPEG-2, frame rate, aspect, interlace, intra matrix)\n"
    "  --ntsc, --like-original  short for --format ntsc, --format like-original\n"
    "  --keep-slot-length  fill the rest of the slot with zero stuffing before the\n"
    "           new end code instead of FF after it, so later edits get the whole slot\n"
    "  --budget BYTES  at most this many bytes for the new picture: a still file\n"
    "           is rewritten as the new still, of any size; a firmware image's\n"
    "           slot gives at most its own length\n"
    "  --fit stretch | pad | crop\n"
    "           a picture of another shape than the screen: stretched to fill it\n"
    "           (the default, as the window does), whole at its shape between black\n"
    "           bars, or at its shape filling the screen, cut at two sides; by the\n"
    "           still's display aspect (4:3, 16:9; MPEG-1: its pel aspect)\n"
    "  --size WxH  new: 16x16 to 1920x1088; 720x576 is PAL at 4:3, 720x480 NTSC\n"
    "           (30 frames/s) at 4:3; above 576 lines 16:9\n"
    "  --mpeg1  new: an MPEG-1 still, for set-top boxes and loaders that decode only\n"
    "           MPEG-1\n"
    "  --interlaced  new: an interlaced MPEG-2 still (progressive by default)\n"
    "  --frame-rate R  new: 23.976, 24, 25, 29.97, 30, 50, 59.94 or 60\n"
    "  --force  replace also a slot that is not one picture, or a still without\n"
    "           an end code inside a larger image (see info), and write OUT even\n"
    "           when it is read-only\n"
    "  --       end of the options: file names that begin with \"-\" follow\n";

CliOptions ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace bootlume::cli

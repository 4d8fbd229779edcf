/*
 * Turns an original still's sequence facts, or a new still's request, into the encoder tool's
 * options and a one-line description. It refuses formats the encoder cannot make, with a problem a
 * user can read. LikeOriginal checks the original first, then replaces its forbidden or reserved
 * codes with the encoder's defaults before it builds the options. NewStillFormat picks its codes
 * from the size and standard, and checks the coded frame against MPEG-2 Main profile's highest
 * level. ChooseReplacementFormat gives the window's PAL and NTSC formats as an ntsc flag and a
 * description only, with no options.
 */
#include "engine/ReplacementFormat.h"

#include <algorithm>

#include "mpeg/Levels.h"

namespace bootlume {
namespace {

// What the encoder tool can make.
constexpr int kMinSide = 16;
constexpr int kMaxWidth = 1920;
constexpr int kMaxHeight = 1088;
// MPEG-2 aspect codes run 1..4.
constexpr int kLastDisplayAspectCode = 4;  // 2.21:1
// MPEG-1 pel aspect codes run 1..14.
constexpr int kLastPelAspectCode = 14;     // MPEG-1
constexpr int kLastVideoFormat = 5;        // unspecified; 6 and 7 are reserved
// Above this many lines a picture gets the 16:9 code; up to it, 4:3.
constexpr int kStandardDefinitionLines = 576;

std::string Describe(bool mpeg1, int width, int height, int frameRateCode, int aspectCode, bool progressive,
                     bool loadedMatrix) {
  std::string text = std::string(mpeg1 ? "MPEG-1 " : "MPEG-2 ") + std::to_string(width) + "x" + std::to_string(height) +
                     ", " + FrameRateText(mpeg::FrameRateOf(frameRateCode)) + " frames/s, aspect " +
                     AspectRatioText(mpeg1, aspectCode);
  // MPEG-1 has no interlace, so its text names neither.
  if (!mpeg1) text += progressive ? ", progressive" : ", interlaced";
  if (loadedMatrix) text += ", its own intra matrix";
  return text;
}

// Entries 8, 16 and 19 give "8,16,19", in the matrix's own order.
std::string MatrixText(const mpeg::QuantMatrix& matrix) {
  std::string text;
  for (const std::uint8_t entry : matrix) {
    if (!text.empty()) text += ',';
    text += std::to_string(entry);
  }
  return text;
}

}  // namespace

ReplacementFormat LikeOriginal(const StreamInfo& original) {
  ReplacementFormat format;
  if (!original.valid) {
    format.problem = "the boot picture's sequence header is damaged";
    return format;
  }
  const bool mpeg1 = original.format == "MPEG-1";
  // Checked in this order; only the first failing check's problem is kept.
  if (original.chroma != "4:2:0") {
    format.problem = "the boot picture is " + original.chroma + "; the encoder makes 4:2:0 only";
  } else if (original.width < kMinSide || original.height < kMinSide || original.width > kMaxWidth ||
             original.height > kMaxHeight) {
    format.problem = "the boot picture is " + std::to_string(original.width) + "x" + std::to_string(original.height) +
                     "; the encoder makes 16x16 to 1920x1088";
  } else if (original.frameRateExtended) {
    format.problem = "the boot picture's frame rate is extended beyond frame_rate_code";
  } else if (original.intraMatrix && std::count(original.intraMatrix->begin(), original.intraMatrix->end(), 0) > 0) {
    format.problem = "the boot picture's intra matrix has a forbidden entry 0";
  }
  if (!format.problem.empty()) return format;

  // Codes that the original has forbidden or reserved become what the
  // encoder gives such a picture by default, said out loud.
  const bool highDefinition = original.height > kStandardDefinitionLines;
  // A code for which FrameRateOf gives no positive rate becomes 3, the 25 frames/s code.
  const int frameRateCode = mpeg::FrameRateOf(original.frameRateCode) > 0 ? original.frameRateCode : 3;
  const int lastAspect = mpeg1 ? kLastPelAspectCode : kLastDisplayAspectCode;
  // An out-of-range code becomes 1 (square pels) in MPEG-1; in MPEG-2 it becomes 3 (16:9) at 1080
  // lines, since 1080 > 576, and 2 (4:3) at 576 lines.
  const int aspect = original.aspectRatioCode >= 1 && original.aspectRatioCode <= lastAspect ? original.aspectRatioCode
                     : mpeg1                                                                 ? 1
                     : highDefinition                                                        ? 3
                                                                                             : 2;
  // 525-line pictures get NTSC's colour description unless they carry one.
  format.ntsc = original.height == 480 || original.height == 240;
  auto& options = format.encoderOptions;
  if (mpeg1) options.push_back("--mpeg1");
  // MPEG-1 is always progressive, so only MPEG-2 is told.
  if (!mpeg1 && original.progressive) options.push_back("--progressive");
  options.insert(options.end(),
                 {"--size", std::to_string(original.width) + "x" + std::to_string(original.height), "--frame-rate-code",
                  std::to_string(frameRateCode), "--aspect", std::to_string(aspect)});
  if (original.intraMatrix) options.insert(options.end(), {"--intra-matrix", MatrixText(*original.intraMatrix)});
  if (!mpeg1 && original.display) {
    const mpeg::SequenceDisplayExtension& display = *original.display;
    // Codes 6 and 7 are reserved and give no option; the encoder's default stands.
    if (display.videoFormat <= kLastVideoFormat) {
      options.insert(options.end(), {"--video-format", std::to_string(display.videoFormat)});
    }
    // Code 0 is forbidden; the encoder's defaults stand in for it.
    if (display.colourDescription && display.colourPrimaries > 0 && display.transferCharacteristics > 0 &&
        display.matrixCoefficients > 0) {
      // Passed as one comma-joined triple: primaries, transfer, matrix.
      options.insert(options.end(), {"--colour", std::to_string(display.colourPrimaries) + "," +
                                                     std::to_string(display.transferCharacteristics) + "," +
                                                     std::to_string(display.matrixCoefficients)});
    }
  }
  // MPEG-1 is described as progressive, matching its lack of interlace.
  format.description = Describe(mpeg1, original.width, original.height, frameRateCode, aspect,
                                mpeg1 || original.progressive, original.intraMatrix.has_value());
  return format;
}

ReplacementFormat NewStillFormat(const NewStillRequest& request) {
  ReplacementFormat format;
  const std::string size = std::to_string(request.width) + "x" + std::to_string(request.height);
  if (request.width < kMinSide || request.height < kMinSide || request.width > kMaxWidth ||
      request.height > kMaxHeight) {
    format.problem = "the size " + size + " is beyond what the encoder makes, 16x16 to 1920x1088";
    return format;
  }
  if (request.mpeg1 && request.interlaced) {
    format.problem = "an MPEG-1 still is always progressive: --interlaced needs MPEG-2";
    return format;
  }
  const bool progressive = request.mpeg1 || !request.interlaced;
  format.ntsc = request.height == 480 || request.height == 240;
  // With no code asked for, 480 and 240 lines get code 5 (30 frames/s) and every other height gets
  // code 3 (25).
  const int frameRateCode = request.frameRateCode > 0 ? request.frameRateCode : format.ntsc ? 5 : 3;
  // The frame as coded: whole macroblocks, interlaced in whole macroblock pairs.
  const int codedWidth = (request.width + 15) / 16 * 16;
  const int codedHeight = progressive ? (request.height + 15) / 16 * 16 : (request.height + 31) / 32 * 32;
  // Only MPEG-2 is checked, against the last and largest Main profile level.
  if (!request.mpeg1 && !mpeg::LevelHolds(mpeg::kMainProfileLevels.back(), codedWidth, codedHeight, frameRateCode)) {
    format.problem = size + " at " + FrameRateText(mpeg::FrameRateOf(frameRateCode)) +
                     " frames/s is beyond MPEG-2 Main profile (its High level holds at most " +
                     std::to_string(mpeg::kMainProfileLevels.back().maxLumaRate) +
                     " samples a second): give a lower frame rate";
    return format;
  }
  const int lines = request.height;
  // MPEG-2 at 720 lines gives 3 and at 480 gives 2; MPEG-1 gives 8 at 576, 12 at 480 and 1 at 720.
  const int aspect = !request.mpeg1                   ? (lines > kStandardDefinitionLines ? 3 : 2)
                     : (lines == 576 || lines == 288) ? 8
                     : (lines == 480 || lines == 240) ? 12
                                                      : 1;
  auto& options = format.encoderOptions;
  if (request.mpeg1) options.push_back("--mpeg1");
  if (!request.mpeg1 && progressive) options.push_back("--progressive");
  options.insert(options.end(), {"--size", size, "--frame-rate-code", std::to_string(frameRateCode), "--aspect",
                                 std::to_string(aspect)});
  format.description =
      Describe(request.mpeg1, request.width, request.height, frameRateCode, aspect, progressive, false);
  return format;
}

ReplacementFormat ChooseReplacementFormat(FormatChoice choice, const StreamInfo& original) {
  if (choice == FormatChoice::kLikeOriginal) return LikeOriginal(original);
  ReplacementFormat format;
  // No encoder options here: the ntsc flag alone picks the window's format, described as 720x480
  // at code 5 or 720x576 at code 3, 4:3, interlaced.
  format.ntsc = choice == FormatChoice::kNtsc;
  format.description =
      format.ntsc ? Describe(false, 720, 480, 5, 2, false, false) : Describe(false, 720, 576, 3, 2, false, false);
  return format;
}

}  // namespace bootlume

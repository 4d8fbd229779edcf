#include "engine/ReplacementPipeline.h"

#include <cstdio>
#include <optional>

#include "engine/PacketedVideo.h"
#include "engine/SlotDescription.h"
#include "platform/ByteOperations.h"
#include "platform/CommandLine.h"
#include "platform/Files.h"
#include "platform/Processes.h"
#include "tools/encoder/EncoderExitStatus.h"
#include "workarea/WorkArea.h"

namespace bootlume {
namespace {

// What a failed encoder run means; whatever file it left is not looked at.
ReplacementError EncoderFailure(const ProgramExit& encoder) {
  return encoder.exited && encoder.status == encoder::kExitDoesNotFit ? ReplacementError::kNoStream
                                                                      : ReplacementError::kEncoderFailed;
}

// The stream with zero bytes before its end code up to `length`: stuffing
// that the MPEG syntax allows before any start code.
ByteBuffer StuffedToLength(ByteView stream, std::int32_t length) {
  ByteBuffer stuffed = MiddleBytes(stream, 1, BufferLength(stream) - 4);
  stuffed.AppendRepeated(0x00, length - BufferLength(stream));
  stuffed.Append(mpeg::kSequenceEndBytes);
  return stuffed;
}

// The quality the encoder wrote with --report ("psnr_db 31.20").
std::optional<double> ReadQualityReport() {
  const std::string report(ReadWholeFile(WorkFile(kReplacementReportName)).AsString());
  double psnr = 0;
  if (std::sscanf(report.c_str(), "psnr_db %lf", &psnr) != 1) return std::nullopt;
  return psnr;
}

ReplacementResult Failure(ReplacementError error) {
  ReplacementResult result;
  result.error = error;
  return result;
}

}  // namespace

Text EncoderCommandLine(const PictureSlot& slot, bool ntsc, const std::vector<std::string>& formatOptions,
                        bool reportQuality) {
  // The budget is the slot's length: for a slot with an end code, the
  // distance of the two markers.
  const double length = slot.HasEndCode() ? static_cast<double>(slot.end) + 4 - slot.start : slot.length;
  return EncoderCommandLine(static_cast<std::int32_t>(TruncateToInteger(length)), ntsc, formatOptions, reportQuality);
}

Text EncoderCommandLine(std::int32_t budget, bool ntsc, const std::vector<std::string>& formatOptions,
                        bool reportQuality) {
  // NumberToText writes the budget in plain digits.
  Text line = ConcatText({QuoteArgument(WorkFile(kEncoderToolName)), ntsc ? " -n -f " : " -p -f ",
                          QuoteArgument(WorkFile(kReplacementPictureName)), " -o ",
                          QuoteArgument(WorkFile(kReplacementStreamName)), " -s ", NumberToText(budget)});
  for (const std::string& option : formatOptions) line = ConcatText({line, " ", QuoteArgument(Text(option))});
  if (reportQuality) line = ConcatText({line, " --report ", QuoteArgument(WorkFile(kReplacementReportName))});
  return line;
}

ReplacementError CheckEncodedStream(ByteView stream, std::int32_t budget) {
  if (stream.empty()) return ReplacementError::kNoStream;
  const std::int32_t length = BufferLength(stream);
  if (FindBytes(stream, mpeg::kSequenceHeaderBytes) != 1 || FindBytes(stream, mpeg::kSequenceEndBytes) != length - 3) {
    return ReplacementError::kMalformedStream;
  }
  return length > budget ? ReplacementError::kStreamTooLong : ReplacementError::kNone;
}

EncodedStill EncodeInWorkArea(const Text& picturePath, std::int32_t budget, const ReplacementOptions& options) {
  EncodedStill made;
  if (!WorkAreaIsUsable()) {
    made.error = ReplacementError::kWorkAreaUnusable;
    return made;
  }
  const WorkAreaOperation operation;
  if (!CopyFileTo(picturePath, WorkFile(kReplacementPictureName))) {
    made.error = ReplacementError::kCannotCopyPicture;
    return made;
  }
  // A stream or report left by an earlier run must never be taken for this one's.
  RemoveFile(WorkFile(kReplacementStreamName));
  RemoveFile(WorkFile(kReplacementReportName));
  ProgramExit encoder;
  if (!RunCommandLine(EncoderCommandLine(budget, options.ntsc, options.formatOptions, options.reportQuality), true,
                      options.encoderShowMode, encoder)) {
    made.error = ReplacementError::kEncoderDidNotRun;
  } else if (!encoder.Succeeded()) {
    made.error = EncoderFailure(encoder);
  } else {
    made.stream = ReadWholeFile(WorkFile(kReplacementStreamName));
    made.error = CheckEncodedStream(made.stream, budget);
    if (made.error == ReplacementError::kNone && options.reportQuality) made.psnrDb = ReadQualityReport();
  }
  if (made.error != ReplacementError::kNone) made.stream = ByteBuffer();
  return made;
}

bool ReplaceBootPicture(ByteBuffer& image, const Text& picturePath) {
  const std::optional<PacketedVideo> packets = ReadPacketedVideo(image);
  const PictureSlot slot = FindPictureSlot(VideoOf(image, packets));
  // What follows a still without an end code inside an image is the image's,
  // and a slot that is not one picture is more than the picture: the window
  // asks nobody whether to overwrite either.
  if (!ReasonsAgainstReplacing(VideoOf(image, packets), slot).empty()) return false;
  return ReplaceSlotPicture(image, slot, picturePath, ReplacementOptions()).error == ReplacementError::kNone;
}

ReplacementPlan PlanReplacement(ByteView image, const PictureSlot& slot, const ReplacementOptions& options) {
  ReplacementPlan plan;
  plan.inPackets = BeginsWithPackets(image);
  plan.rewritesStillFile = !plan.inPackets && options.budget > 0 && slot.start == StillFileHeader(image);
  plan.budget =
      plan.rewritesStillFile || (options.budget > 0 && options.budget < slot.length) ? options.budget : slot.length;
  return plan;
}

ReplacementResult ReplaceSlotPicture(ByteBuffer& image, const PictureSlot& slot, const Text& picturePath,
                                     const ReplacementOptions& options) {
  const std::optional<PacketedVideo> packets = ReadPacketedVideo(image);
  if (!slot.IsValid() || (packets && !packets->problem.empty())) return Failure(ReplacementError::kNoPicture);
  const ReplacementPlan plan = PlanReplacement(image, slot, options);
  // A file of packets lies in no container, and its slot counts in its video.
  const SlotSurroundings surroundings = packets ? SlotSurroundings() : SurroundingsOf(FindContainers(image), slot);
  if (!surroundings.problem.empty()) {
    ReplacementResult refused = Failure(ReplacementError::kNotEditableInPlace);
    refused.containerProblem = surroundings.problem;
    return refused;
  }
  const EncodedStill made = EncodeInWorkArea(picturePath, plan.budget, options);
  if (made.error != ReplacementError::kNone) return Failure(made.error);
  const ByteBuffer& stream = made.stream;
  ReplacementResult result;
  result.psnrDb = made.psnrDb;
  // In packets the video keeps its length: zero stuffing, never FF, fills the slot.
  const bool stuffed = options.keepSlotLength || plan.inPackets;
  std::optional<ByteBuffer> replaced =
      plan.rewritesStillFile
          ? RewriteStillFile(image, slot, stream)
          : SplicePictureStream(VideoOf(image, packets), slot, stuffed ? StuffedToLength(stream, slot.length) : stream);
  if (replaced && packets) replaced = WithPacketedVideo(image, *packets, *replaced);
  if (!replaced) return Failure(ReplacementError::kNoPicture);  // the slot is not this image's
  result.checksums =
      UpdateContainerChecksums(std::span<Byte>(replaced->data(), ByteView(*replaced).size()), surroundings);
  // The image in memory changes only with the file: after a failed write it
  // must not hold a picture that no file has.
  if (!options.outputPath.empty() && !WriteWholeFile(options.outputPath, *replaced)) {
    return Failure(ReplacementError::kCannotWrite);
  }
  image = std::move(*replaced);
  return result;
}

}  // namespace bootlume

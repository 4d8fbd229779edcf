/*
 * Implements extract, replace and new. Each command first checks its output with OutputConflict
 * and picks the report stream. Extract and replace then call LoadFirmware, which reads the file,
 * unwraps any MPEG packets and picks the still by its one-based number. Extract writes either the
 * raw stream or a JPEG preview. Replace refuses unsafe slots without --force, chooses the format,
 * plans and runs the replacement into the image in memory, checks that the file was not changed
 * since it was read, writes, and then searches the written image again to report what it holds.
 * New encodes a standalone still, with no firmware involved.
 */
#include <cstdio>
#include <new>
#include <string>

#include "cli/Commands.h"
#include "cli/Output.h"
#include "cli/SlotDescription.h"
#include "engine/PacketedVideo.h"
#include "engine/PictureSlot.h"
#include "engine/PreviewPipeline.h"
#include "engine/ReplacementFormat.h"
#include "engine/ReplacementPipeline.h"
#include "engine/SlotContainers.h"
#include "engine/SlotContents.h"
#include "engine/SlotDescription.h"
#include "engine/StreamInfo.h"
#include "picture/PictureFormat.h"
#include "picture/ReadPicture.h"
#include "platform/FileEditLock.h"
#include "platform/FileFailure.h"
#include "platform/FileStates.h"
#include "platform/Files.h"
#include "platform/Processes.h"
#include "workarea/WorkArea.h"

namespace bootlume::cli {
namespace {

// A new slot shorter than this share of the old one is worth a note.
constexpr double kShrinkWarning = 0.98;

// Slot offsets are positions in Video(), which is a view into image. Replace writes image back
// after the replacement pipeline has worked on it, and uses read to notice if another program
// changed the file.
struct Firmware {
  ByteBuffer image;
  std::optional<PacketedVideo> packets;  // when the file is MPEG packets
  PictureSlot slot;                      // in the video: the image itself or what its packets carry
  FileState read;                        // the file as it was read

  ByteView Video() const { return VideoOf(image, packets); }
};

// Reads the firmware and picks its N-th still; the reason when it cannot.
std::optional<Firmware> LoadFirmware(const CliOptions& options, std::string& why) {
  Firmware firmware;
  // Besides the bytes, the read records the file's state, which replace later compares to detect a
  // concurrent writer.
  firmware.image = ReadWholeFile(Text(options.firmware), kMaxBufferLength, firmware.read);
  if (firmware.image.empty()) {
    why = "cannot read " + options.firmware + ": " + FileFailureReason().String();
    return std::nullopt;
  }
  firmware.packets = ReadPacketedVideo(firmware.image);
  if (firmware.packets && !firmware.packets->problem.empty()) {
    why = options.firmware + " begins with MPEG packets that cannot be read: " + firmware.packets->problem;
    return std::nullopt;
  }
  const std::vector<PictureSlot> slots = FindAllPictureSlots(firmware.Video());
  if (slots.empty()) {
    why = options.firmware + " holds no boot picture (no sequence header followed by a sequence end code)";
    // Packed parts are looked for in the whole file, not in the unwrapped video.
    if (const std::string packed = PackedPartsNote(FindContainers(firmware.image)); !packed.empty()) {
      why += "; " + packed;
    }
    return std::nullopt;
  }
  // options.slot counts from 1: with 3 stills, 3 picks the last and 4 is refused.
  if (static_cast<std::size_t>(options.slot) > slots.size()) {
    why =
        options.firmware + " holds " + std::to_string(slots.size()) + " still(s), not " + std::to_string(options.slot);
    return std::nullopt;
  }
  firmware.slot = slots[static_cast<std::size_t>(options.slot) - 1];
  return firmware;
}

std::string WorkAreaUnusable() {
  return "the work directory " + WorkDirectory().String() + " cannot be used (missing, not ours, or open to others)";
}

// Why a tool could not be started: it could not be written into the work
// directory (a full disk), or the system would not run it.
std::string ToolNotStarted(const std::string& tool, const char* name) {
  // A recorded failure to write this tool into the work directory is reported first; only
  // otherwise is the general failure reason used.
  if (const Text unwritten = ToolWriteFailure(name); !unwritten.empty()) {
    return "the " + tool + " tool could not be written into the work directory " + WorkDirectory().String() + ": " +
           unwritten.String();
  }
  const Text why = FileFailureReason();
  return "the " + tool + " tool could not be started" + (why.empty() ? "" : ": " + why.String());
}

std::string PreviewFailure(PreviewError error) {
  switch (error) {
    // kNone is not an error, so it, like any unlisted value, falls to the generic message.
    case PreviewError::kNone:
      break;
    case PreviewError::kNoPicture:
      return "no boot picture";
    case PreviewError::kWorkAreaUnusable:
      return WorkAreaUnusable();
    case PreviewError::kDecoderDidNotRun:
      return ToolNotStarted("decoder", kDecoderToolName);
    case PreviewError::kDecoderGaveNoPicture:
      return "the decoder could not make a picture of this stream";
  }
  return "preview failed";
}

// Why the encoder failed, when the picture is to blame: told by reading it
// as the encoder does, in the reader's words for a picture of a format it
// knows (damaged, too large).
std::string EncoderFailure(const CliOptions& options) {
  const ByteBuffer file = ReadWholeFile(Text(options.picture));
  // The default status is kOk, so if decoding runs out of memory the message stays the generic
  // encoder failure.
  picture::ReadResult read{picture::ReadStatus::kOk, {}, {}};
  try {
    read = picture::DecodePicture(file);
  } catch (const std::bad_alloc&) {
  }
  // Only a picture the reader cannot open is blamed on the picture; any other status blames the
  // encoder.
  if (read.status != picture::ReadStatus::kCannotOpen) return "the encoder tool failed";
  // A format the reader knows but could not decode gets the reader's own detail; anything else is
  // named as an unsupported format.
  switch (RecognisePictureFormat(file)) {
    case PictureFormat::kJpeg:
    case PictureFormat::kPng:
    case PictureFormat::kBmp:
    case PictureFormat::kGif:
      return "cannot read the picture " + options.picture + ": " + read.detail;
    default:
      return options.picture + " is not a picture Bootlume can read (JPEG, PNG, BMP or GIF)";
  }
}

// Why the picture could not be copied into the work directory: the picture
// itself, or the folder.
std::string CopyFailure(const CliOptions& options) {
  // Saved first, because the probe read below can change what FileFailureReason reports.
  const std::string copying = FileFailureReason().String();
  // If the picture itself cannot be read, or is empty, the picture is blamed rather than the work
  // directory.
  if (ReadWholeFile(Text(options.picture)).empty()) {
    return "cannot read the picture " + options.picture + ": " + FileFailureReason().String();
  }
  return "cannot copy the picture into the work directory " + WorkDirectory().String() + ": " + copying;
}

// budget and format appear only in the messages that need them; options supplies the file names.
std::string ReplacementFailure(ReplacementError error, const CliOptions& options, std::int32_t budget,
                               const ReplacementFormat& format) {
  switch (error) {
    case ReplacementError::kNone:
      break;
    case ReplacementError::kNoPicture:
      return "no boot picture";
    case ReplacementError::kWorkAreaUnusable:
      return WorkAreaUnusable();
    case ReplacementError::kCannotCopyPicture:
      return CopyFailure(options);
    case ReplacementError::kEncoderDidNotRun:
      return ToolNotStarted("encoder", kEncoderToolName);
    case ReplacementError::kEncoderFailed:
      return EncoderFailure(options);
    case ReplacementError::kNoStream:
      return "the encoder made no picture stream of " + options.picture + " within " + std::to_string(budget) +
             " bytes as " + format.description;
    case ReplacementError::kMalformedStream:
      return "the encoder's stream is not one clean MPEG still";
    case ReplacementError::kStreamTooLong:
      return std::string("the encoder's stream is longer than its budget of ") + std::to_string(budget) + " bytes";
    case ReplacementError::kCannotWrite:
      return "cannot write " + options.output;
    case ReplacementError::kNotEditableInPlace:
      return "the still cannot be edited in place";
  }
  return "replacement failed";
}

// The format's encoder options with the fit asked for; the encoder's own
// stretch needs none.
std::vector<std::string> EncoderOptions(const ReplacementFormat& format, const CliOptions& options) {
  std::vector<std::string> encoderOptions = format.encoderOptions;
  // For example, fit "pad" appends "--fit", "pad" to the format's options; an empty fit or
  // "stretch" appends nothing.
  if (!options.fit.empty() && options.fit != "stretch") {
    encoderOptions.insert(encoderOptions.end(), {"--fit", options.fit});
  }
  return encoderOptions;
}

// How the picture met the frame, for the report: nothing for a stretch.
std::string FitNote(const CliOptions& options) {
  if (options.fit == "pad") return ", your picture whole between black bars";
  if (options.fit == "crop") return ", your picture cut to fill the frame";
  return "";
}

}  // namespace

int RunExtract(const CliOptions& options) {
  // The output is checked before the firmware is read, so a conflicting -o fails without any work
  // done.
  if (const std::string conflict = OutputConflict(options, options.output); !conflict.empty()) return Fail(conflict);
  std::FILE* report = ReportStream(options.output);
  std::string why;
  const std::optional<Firmware> firmware = LoadFirmware(options, why);
  if (!firmware) return Fail(why);
  if (options.raw) {
    // The raw stream goes out as extracted; when the slot had no end code, one is added, as the
    // report line states.
    const ByteBuffer stream = ExtractPictureStream(firmware->Video(), firmware->slot);
    if (!WriteOutput(options.output, stream, why)) return Fail(why);
    std::fprintf(report, "wrote the picture stream (%d bytes%s) to %s\n", stream.size(),
                 firmware->slot.HasEndCode() ? "" : ", its end code added", OutputName(options.output).c_str());
    return 0;
  }
  // Without --raw, the still is decoded through the preview pipeline, which gives a JPEG.
  const Preview preview = PreviewSlotPicture(firmware->Video(), firmware->slot);
  if (preview.error != PreviewError::kNone) return Fail(PreviewFailure(preview.error));
  if (!WriteOutput(options.output, preview.jpeg, why)) return Fail(why);
  std::fprintf(report, "wrote the picture (720x480 JPEG) to %s\n", OutputName(options.output).c_str());
  return 0;
}

int RunReplace(const CliOptions& options) {
  // With no -o, the result goes to kModifiedImageName rather than over the firmware.
  const std::string output = options.output.empty() ? kModifiedImageName : options.output;
  if (const std::string conflict = OutputConflict(options, output); !conflict.empty()) return Fail(conflict);
  std::FILE* report = ReportStream(output);
  // Another run that edits the same firmware in place goes first, or waits
  // until this one has written it; each starts from what the other wrote.
  const bool inPlace = IsFirmware(options, output);
  std::optional<FileEditLock> editing;
  if (inPlace) {
    // The callback runs only when the lock must wait, telling the user why nothing happens.
    editing.emplace(Text(options.firmware), [&] {
      std::fprintf(stderr, "bootlume-cli: waiting for another run that edits %s\n", options.firmware.c_str());
    });
    if (!editing->IsHeld()) return Fail("cannot read " + options.firmware + ": " + FileFailureReason().String());
  }
  std::string why;
  std::optional<Firmware> firmware = LoadFirmware(options, why);
  if (!firmware) return Fail(why);
  const PictureSlot& slot = firmware->slot;
  const SlotContents contents = SurveySlot(firmware->Video(), slot);
  // A still with no end code inside a larger image is refused unless --force is given, because the
  // new end code and the FF filling would overwrite bytes the image may use.
  if (slot.endsWith == SlotEnd::kPictureData && !options.force) {
    return Fail(std::string("the still at offset ") + std::to_string(OffsetOf(slot.start)) +
                " has no end code and lies inside a larger image: its picture's data ends at offset " +
                std::to_string(OffsetOf(contents.dataEnd)) +
                ", and the bytes after it belong to the image, whose reader may expect anything there. Give --force "
                "to replace it anyway (FF then fills the old picture's place behind the new end code)");
  }
  // Mixed or extra content in the slot also needs --force, since the whole slot is overwritten.
  if (const std::string reasons = ReasonsAgainstReplacing(firmware->Video(), slot);
      !reasons.empty() && !options.force) {
    return Fail("the slot at offset " + std::to_string(OffsetOf(slot.start)) + " is not one picture: " + reasons +
                ". Replacing it would overwrite all of it; see 'bootlume-cli info', and give --force to replace it "
                "anyway");
  }
  // The format comes from --format, or from the original's sequence header; a problem means the
  // like-original format cannot be derived.
  const ReplacementFormat format =
      ChooseReplacementFormat(options.format, ReadStreamInfo(ExtractPictureStream(firmware->Video(), slot)));
  if (!format.problem.empty()) {
    return Fail("cannot make the new picture like the original: " + format.problem + " (--format pal or ntsc can)");
  }
  ReplacementOptions replacement;
  replacement.ntsc = format.ntsc;
  replacement.formatOptions = EncoderOptions(format, options);
  replacement.reportQuality = true;
  replacement.keepSlotLength = options.keepSlotLength;
  replacement.budget = options.budget;
  replacement.encoderShowMode = kShowHidden;  // its messages name work files; ours name the user's
  replacement.outputPath = Text();            // written here, out of an interrupt's way
  // Planned before encoding, so conflicting options fail quickly and the failure messages can
  // state the actual budget.
  const ReplacementPlan plan = PlanReplacement(firmware->image, slot, replacement);
  // A still file that --budget regrows takes a length of its own, which --keep-slot-length would
  // contradict.
  if (plan.rewritesStillFile && options.keepSlotLength) {
    return Fail("--budget rewrites the still file " + options.firmware +
                " at a length of its own; --keep-slot-length would keep its old one: give one of them");
  }
  const ReplacementResult result = ReplaceSlotPicture(firmware->image, slot, Text(options.picture), replacement);
  if (result.error != ReplacementError::kNone) {
    // A container problem comes first and states that the file is untouched.
    if (!result.containerProblem.empty()) return Fail(result.containerProblem + "; nothing was written");
    return Fail(ReplacementFailure(result.error, options, plan.budget, format));
  }
  // The new image is an edit of the firmware as it was read: if another
  // program changed it meanwhile (still writing it), nothing is written.
  // In place that is checked at the last moment, as the new image takes its
  // place.
  Replacing replacing;
  // --force also lets the write replace a read-only output.
  replacing.readOnlyToo = options.force;
  if (inPlace) {
    replacing.unchangedSince = firmware->read;
  } else if (FileStateOf(Text(options.firmware)) != firmware->read) {
    return Fail(options.firmware + " changed since it was read (is another program writing it?): nothing written");
  }
  if (!WriteOutput(output, firmware->image, why, replacing)) {
    // Comparing the file's state again tells apart another program's write from a plain I/O
    // failure.
    if (inPlace && FileStateOf(Text(options.firmware)) != firmware->read) why += " (is another program writing it?)";
    return Fail(why);
  }
  // The image changed, so its packets are read again and the slot is found afresh at the same
  // one-based position, to report what was actually written.
  const std::optional<PacketedVideo> packets = ReadPacketedVideo(firmware->image);
  const ByteView video = VideoOf(firmware->image, packets);
  const PictureSlot written = FindAllPictureSlots(video).at(static_cast<std::size_t>(options.slot) - 1);
  // The picture's own size is the slot minus its end stuffing: a 60000-byte slot with 1500 bytes
  // of stuffing holds a 58500-byte picture.
  const std::int32_t picture = written.length - SurveySlot(video, written).endStuffing;
  const StreamInfo made = ReadStreamInfo(ExtractPictureStream(video, written));
  char quality[64] = "quality not reported";
  if (result.psnrDb) std::snprintf(quality, sizeof quality, "%.1f dB against your picture", *result.psnrDb);
  std::fprintf(report, "wrote %s: new picture %dx%d, %s\n", OutputName(output).c_str(), made.width, made.height,
               quality);
  if (plan.rewritesStillFile) {
    std::fprintf(report, "  %s%s; the still file is now %d bytes, %d of them the new picture (budget %d bytes)\n",
                 format.description.c_str(), FitNote(options).c_str(), firmware->image.size(), written.length,
                 plan.budget);
    return 0;
  }
  // In these cases the slot keeps its old length and is padded, so the picture's own size is the
  // meaningful number rather than the slot's.
  const bool stuffed = options.keepSlotLength || plan.inPackets;
  std::fprintf(report, "  %s%s; %d bytes in the slot of %d bytes at offset %zu\n", format.description.c_str(),
               FitNote(options).c_str(), stuffed ? picture : written.length, slot.length, OffsetOf(slot.start));
  // Updated CRCs go into the report; the ones that were not updated go to stderr as warnings.
  for (const ChecksumUpdate& update : result.checksums) {
    if (update.updated) {
      std::fprintf(report, "  %s\n", DescribeChecksumUpdate(update).c_str());
    } else {
      std::fprintf(stderr, "bootlume-cli: warning: %s\n", DescribeChecksumUpdate(update).c_str());
    }
  }
  // A --budget above the slot only earns this note; the new picture was still held to the slot's
  // length.
  if (options.budget > slot.length) {
    std::fprintf(stderr,
                 "bootlume-cli: note: the slot holds %d bytes, and the new picture got at most those, not %d: only "
                 "the still of a still file (not one in MPEG packets) can grow\n",
                 slot.length, options.budget);
  }
  // A later search finds the slot ending at the new end code.
  if (written.length < slot.length * kShrinkWarning) {
    // The percentage is rounded: 50000 bytes where there were 60000 gives 100.5 - 83.3, so 17%.
    // Below 98% means, for a 60000-byte slot, under 58800 bytes.
    std::fprintf(stderr,
                 "bootlume-cli: note: the slot is now %d bytes, %d%% shorter than the %d bytes it was: a later "
                 "replacement gets only %d bytes (--keep-slot-length keeps the whole slot)\n",
                 written.length, static_cast<int>(100.5 - 100.0 * written.length / slot.length), slot.length,
                 written.length);
  }
  return 0;
}

int RunNew(const CliOptions& options) {
  if (const std::string conflict = OutputConflict(options, options.output); !conflict.empty()) return Fail(conflict);
  std::FILE* report = ReportStream(options.output);
  const ReplacementFormat format = NewStillFormat(options.still);
  // A budget of zero or less uses kNewStillBudget.
  const std::int32_t budget = options.budget > 0 ? options.budget : kNewStillBudget;
  ReplacementOptions encoding;
  encoding.ntsc = format.ntsc;
  encoding.formatOptions = EncoderOptions(format, options);
  encoding.reportQuality = true;
  encoding.encoderShowMode = kShowHidden;  // its messages name work files; ours name the user's
  // Encodes the picture alone in the work area; the stream it gives is the whole still file.
  const EncodedStill still = EncodeInWorkArea(Text(options.picture), budget, encoding);
  if (still.error != ReplacementError::kNone) return Fail(ReplacementFailure(still.error, options, budget, format));
  std::string why;
  if (!WriteOutput(options.output, still.stream, why)) return Fail(why);
  const StreamInfo made = ReadStreamInfo(still.stream);
  char quality[64] = "quality not reported";
  if (still.psnrDb) std::snprintf(quality, sizeof quality, "%.1f dB against your picture", *still.psnrDb);
  std::fprintf(report, "wrote %s: new still %dx%d, %s\n  %s%s; %d bytes (budget %d bytes)\n",
               OutputName(options.output).c_str(), made.width, made.height, quality, format.description.c_str(),
               FitNote(options).c_str(), still.stream.size(), budget);
  // Only a note: the still is already written, and the message names the budget that stays within
  // the limit.
  if (still.stream.size() > kLargestStillSomeReceiversShow) {
    std::fprintf(stderr,
                 "bootlume-cli: note: the still is %d bytes, more than 192 KiB (%d bytes): some receivers show no "
                 "larger still (--budget %d keeps within)\n",
                 still.stream.size(), kLargestStillSomeReceiversShow, kNewStillBudget);
  }
  return 0;
}

}  // namespace bootlume::cli

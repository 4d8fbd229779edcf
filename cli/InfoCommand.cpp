/*
 * Implements the info command. RunInfo reads the firmware, unwraps MPEG packets when the file
 * begins with them, and finds every picture slot in the resulting video. It reports the first slot
 * in depth (its sequence header, a survey of its contents, the format replace --like-original
 * would use, warnings, enclosing containers), and every other slot only by offset, length and
 * containers. All the facts are gathered into values before any output, and PrintJson or PrintText
 * only format them. Offsets are positions in the video, which for a packet file is the video
 * carried by its packets, not the file itself.
 */
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/ContainerDescription.h"
#include "cli/SlotDescription.h"
#include "engine/PacketedVideo.h"
#include "engine/PictureSlot.h"
#include "engine/ReplacementFormat.h"
#include "engine/SlotContainers.h"
#include "engine/SlotContents.h"
#include "engine/SlotDescription.h"
#include "engine/StreamInfo.h"
#include "platform/FileFailure.h"
#include "platform/Files.h"

namespace bootlume::cli {
namespace {

// What the file is besides its slots.
struct Still {
  std::optional<PacketedVideo> packets;  // when it begins with MPEG packets
  bool stillFile = false;                // the first still is the whole file's
  // Messages shown as "warning:" lines in text and as the JSON "warnings" array; Warnings fills
  // them before printing.
  std::vector<std::string> warnings;
};

// size is the whole file's size, not the slot's, so for a still file it counts everything the
// receiver would load. Both checks are independent, so zero, one or two warnings can result.
std::vector<std::string> Warnings(const Still& still, std::int32_t size, const StreamInfo& stream) {
  std::vector<std::string> warnings;
  if (AspectContradictsSize(stream)) {
    warnings.push_back("the aspect code says " + stream.aspectRatio + ", but a " + std::to_string(stream.width) + "x" +
                       std::to_string(stream.height) +
                       " picture has square pels and is 16:9: receivers may show it "
                       "squeezed");
  }
  // Applies only to still files; a still inside a larger firmware image is not held to this limit
  // here.
  if (still.stillFile && size > kLargestStillSomeReceiversShow) {
    char warning[160];
    std::snprintf(warning, sizeof warning,
                  "the still file is %d bytes, more than 192 KiB (%d bytes): some receivers show no larger still "
                  "(replace --budget makes it smaller)",
                  size, kLargestStillSomeReceiversShow);
    warnings.emplace_back(warning);
  }
  return warnings;
}

// kEndCode breaks out to the final return, so it and any value outside the three cases both read
// "end code".
const char* SlotEndName(SlotEnd end) {
  switch (end) {
    case SlotEnd::kEndCode:
      break;
    case SlotEnd::kFileEnd:
      return "end of file";
    case SlotEnd::kPictureData:
      return "picture data";
  }
  return "end code";
}

// There are three shapes: null when the file does not begin with packets, readable false with the
// reason, or the counts. "video_packets" counts payloads that carry video, while "packets" is the
// packet reader's total count.
void PrintJsonPackets(const std::optional<PacketedVideo>& packets) {
  if (!packets) {
    std::printf("  \"packets\": null,\n");
  } else if (!packets->problem.empty()) {
    std::printf("  \"packets\": {\"readable\": false, \"problem\": %s},\n", JsonString(packets->problem).c_str());
  } else {
    std::printf(
        "  \"packets\": {\"readable\": true, \"video_stream\": \"%s\", \"video_packets\": %zu, \"packets\": %d, "
        "\"video_bytes\": %d},\n",
        CodeName(packets->streamId).c_str(), packets->payloads.size(), packets->packets, packets->video.size());
  }
}

// A header code that the standard gives no meaning.
std::string Reserved(int code) { return "reserved (code " + std::to_string(code) + ")"; }

// Writes one object that ends with one_picture. Each foreign start code appears once with its
// count and the offset where it first occurs.
void PrintJsonContents(const SlotContents& contents) {
  std::printf(
      "  \"contents\": {\"pictures\": %d, \"sequence_headers\": %d, \"data_end_offset\": %zu, "
      "\"bytes_after_pictures\": %d, \"end_stuffing\": %d, \"foreign_start_codes\": [",
      contents.pictures, contents.sequenceHeaders, OffsetOf(contents.dataEnd), contents.bytesAfterPictures,
      contents.endStuffing);
  for (std::size_t i = 0; i < contents.foreignCodes.size(); ++i) {
    const SlotContents::ForeignCode& found = contents.foreignCodes[i];
    std::printf("%s{\"code\": \"%s\", \"count\": %d, \"first_offset\": %zu}", i == 0 ? "" : ", ",
                CodeName(found.code).c_str(), found.count, OffsetOf(found.first));
  }
  std::printf("], \"one_picture\": %s},\n", contents.IsOnePicture() ? "true" : "false");
}

void PrintTextContents(const SlotContents& contents, const PictureSlot& slot) {
  std::printf("  holds %s and %s, ", Counted(contents.pictures, "picture").c_str(),
              Counted(contents.sequenceHeaders, "sequence header").c_str());
  // With several pictures, the bytes after the data are measured from the last picture's data.
  const char* picture = contents.pictures > 1 ? "the last picture's" : "the picture's";
  if (contents.bytesAfterPictures == 0) {
    std::printf("nothing after %s data\n", picture);
  } else {
    std::printf("%d bytes after %s data (from offset %zu)\n", contents.bytesAfterPictures, picture,
                OffsetOf(contents.dataEnd));
  }
  // Stuffing is part of the slot, and so of a new picture's budget.
  if (contents.endStuffing > 0) {
    // The share is rounded to the nearest percent: 1500 stuffing bytes in a 60000-byte slot is
    // 2.5, plus 0.5 gives 3%.
    std::printf("  %d bytes (%d%% of the slot) of %s, part of the budget\n", contents.endStuffing,
                static_cast<int>(100.0 * contents.endStuffing / slot.length + 0.5),
                slot.HasEndCode() ? "zero stuffing before the end code" : "zero or FF padding at its end");
  }
  if (!contents.foreignCodes.empty()) {
    std::printf("  start codes that no video stream has:");
    for (std::size_t i = 0; i < contents.foreignCodes.size(); ++i) {
      const SlotContents::ForeignCode& found = contents.foreignCodes[i];
      std::printf("%s %s (%s, first at offset %zu)", i == 0 ? "" : ",", CodeName(found.code).c_str(),
                  Counted(found.count, "time").c_str(), OffsetOf(found.first));
    }
    std::printf("\n");
  }
  // This text matches the refusal in replace, which calls ReasonsAgainstReplacing and gives way
  // only to --force.
  if (!contents.IsOnePicture()) std::printf("  not one picture: replace refuses it unless given --force\n");
}

// "valid" means at least one slot was found. Only the first slot gets slot, stream, contents and
// like_original. With no slots, slot, stream and like_original are null, and slot_ends_with and
// contents are left out.
void PrintJson(const Still& still, const std::vector<PictureSlot>& slots, const StreamInfo& stream,
               const SlotContents& contents, const ReplacementFormat& like, const FirmwareContainers& containers) {
  std::printf("{\n  \"valid\": %s,\n", slots.empty() ? "false" : "true");
  PrintJsonPackets(still.packets);
  std::printf("  \"still_file\": %s,\n  \"warnings\": [", still.stillFile ? "true" : "false");
  for (std::size_t i = 0; i < still.warnings.size(); ++i) {
    std::printf("%s%s", i == 0 ? "" : ", ", JsonString(still.warnings[i]).c_str());
  }
  std::printf("],\n");
  if (slots.empty()) {
    std::printf("  \"slot\": null,\n  \"stream\": null,\n  \"like_original\": null,\n");
  } else {
    const PictureSlot& boot = slots.front();
    if (boot.HasEndCode()) {
      // end_code_offset is null when the slot ends at the file's end or with its picture data.
      std::printf("  \"slot\": {\"offset\": %zu, \"length\": %d, \"end_code_offset\": %zu},\n", OffsetOf(boot.start),
                  boot.length, OffsetOf(boot.end));
    } else {
      std::printf("  \"slot\": {\"offset\": %zu, \"length\": %d, \"end_code_offset\": null},\n", OffsetOf(boot.start),
                  boot.length);
    }
    std::printf("  \"slot_ends_with\": %s,\n", JsonString(SlotEndName(boot.endsWith)).c_str());
    if (stream.valid) {
      // A reserved code has no value: null, beside the code itself.
      std::printf(
          "  \"stream\": {\"format\": %s, \"width\": %d, \"height\": %d, \"frame_rate\": %s, \"frame_rate_code\": %d, "
          "\"aspect_ratio\": %s, \"aspect_ratio_code\": %d, \"profile_level\": %s, \"chroma\": %s},\n",
          JsonString(stream.format).c_str(), stream.width, stream.height,
          stream.frameRate > 0 ? FrameRateText(stream.frameRate).c_str() : "null", stream.frameRateCode,
          stream.aspectRatio.empty() ? "null" : JsonString(stream.aspectRatio).c_str(), stream.aspectRatioCode,
          stream.profileLevel.empty() ? "null" : JsonString(stream.profileLevel).c_str(),
          JsonString(stream.chroma).c_str());
    } else {
      std::printf("  \"stream\": null,\n");
    }
    PrintJsonContents(contents);
    if (like.problem.empty()) {
      std::printf("  \"like_original\": {\"possible\": true, \"format\": %s},\n", JsonString(like.description).c_str());
    } else {
      std::printf("  \"like_original\": {\"possible\": false, \"problem\": %s},\n", JsonString(like.problem).c_str());
    }
  }
  // Lists every slot, the first one included, with offset and length only.
  std::printf("  \"slots\": [");
  for (std::size_t i = 0; i < slots.size(); ++i) {
    std::printf("%s{\"offset\": %zu, \"length\": %d}", i == 0 ? "" : ", ", OffsetOf(slots[i].start), slots[i].length);
  }
  // The containers around each still, in the order of "slots".
  std::printf("],\n  \"still_containers\": [");
  for (std::size_t i = 0; i < slots.size(); ++i) {
    std::printf("%s{\"offset\": %zu, %s}", i == 0 ? "" : ", ", OffsetOf(slots[i].start),
                JsonSurroundings(containers, slots[i]).c_str());
  }
  // The file-wide container list follows the per-still one and closes the top-level object.
  std::printf("],\n  %s\n}\n", JsonContainers(containers).c_str());
}

void PrintText(const std::string& path, std::int32_t size, const Still& still, const std::vector<PictureSlot>& slots,
               const StreamInfo& stream, const SlotContents& contents, const ReplacementFormat& like,
               const FirmwareContainers& containers) {
  std::printf("%s: %d bytes\n", path.c_str(), size);
  if (still.packets) {
    // Unreadable packets leave no video to search, so nothing but this line follows.
    if (!still.packets->problem.empty()) {
      std::printf("MPEG packets that cannot be read: %s\n", still.packets->problem.c_str());
      return;
    }
    std::printf(
        "MPEG packets: %zu video packets (stream %s) of %d packs and packets hold %d bytes of video; the "
        "offsets below count in that video\n",
        still.packets->payloads.size(), CodeName(still.packets->streamId).c_str(), still.packets->packets,
        still.packets->video.size());
  }
  if (slots.empty()) {
    std::printf("no boot picture: no sequence header (00 00 01 B3) followed by a sequence end code (00 00 01 B7)\n");
    // Even without a picture the note on packed parts and the container list are shown, since a
    // compressed part may be hiding the still.
    if (const std::string packed = PackedPartsNote(containers); !packed.empty()) std::printf("  %s\n", packed.c_str());
    PrintTextContainers(containers);
    return;
  }
  const PictureSlot& boot = slots.front();
  // The offset is printed in decimal and again in hex.
  std::printf("boot picture: offset %zu (0x%zX), %d bytes, ", OffsetOf(boot.start), OffsetOf(boot.start), boot.length);
  switch (boot.endsWith) {
    case SlotEnd::kEndCode:
      std::printf("end code at offset %zu\n", OffsetOf(boot.end));
      break;
    case SlotEnd::kFileEnd:
      std::printf("no end code: a still file, its slot runs to the end of the file\n");
      break;
    case SlotEnd::kPictureData:
      std::printf(
          "no end code: inside a larger image, its slot ends with its picture's data; the bytes after it belong to "
          "the image (replace needs --force)\n");
      break;
  }
  if (stream.valid) {
    // A reserved frame-rate code has no rate, so the code is shown instead, for example "frame
    // rate reserved (code 9)".
    const std::string rate = stream.frameRate > 0 ? FrameRateText(stream.frameRate) + " frames/s"
                                                  : "frame rate " + Reserved(stream.frameRateCode);
    const std::string aspect = stream.aspectRatio.empty() ? Reserved(stream.aspectRatioCode) : stream.aspectRatio;
    std::printf("  %s, %dx%d, %s, aspect %s%s%s, chroma %s\n", stream.format.c_str(), stream.width, stream.height,
                rate.c_str(), aspect.c_str(), stream.profileLevel.empty() ? "" : ", ", stream.profileLevel.c_str(),
                stream.chroma.c_str());
  } else {
    std::printf("  its sequence header is damaged\n");
  }
  PrintTextContents(contents, boot);
  for (const std::string& warning : still.warnings) std::printf("  warning: %s\n", warning.c_str());
  if (like.problem.empty()) {
    std::printf("  replace --like-original makes: %s\n", like.description.c_str());
  } else {
    std::printf("  replace --like-original cannot be used: %s\n", like.problem.c_str());
  }
  PrintTextSurroundings(containers, boot);
  // The other stills are numbered from 2, in the order the search found them.
  for (std::size_t i = 1; i < slots.size(); ++i) {
    std::printf("still %zu: offset %zu (0x%zX), %d bytes\n", i + 1, OffsetOf(slots[i].start), OffsetOf(slots[i].start),
                slots[i].length);
    PrintTextSurroundings(containers, slots[i]);
  }
  PrintTextContainers(containers);
}

}  // namespace

int RunInfo(const CliOptions& options) {
  const ByteBuffer image = ReadWholeFile(Text(options.firmware));
  // An empty result counts as a failed read, so an empty file is reported as unreadable.
  if (image.empty()) return Fail("cannot read " + options.firmware + ": " + FileFailureReason().String());
  Still still;
  // No value when the file does not begin with MPEG packets; VideoOf then gives the file itself.
  still.packets = ReadPacketedVideo(image);
  const ByteView video = VideoOf(image, still.packets);
  const std::vector<PictureSlot> slots = FindAllPictureSlots(video);
  // With no slots, the stream and contents stay default-built and are never printed.
  const StreamInfo stream = slots.empty() ? StreamInfo() : ReadStreamInfo(ExtractPictureStream(video, slots.front()));
  const SlotContents contents = slots.empty() ? SlotContents() : SurveySlot(video, slots.front());
  const ReplacementFormat like = LikeOriginal(stream);
  // A file of packets counts as a still file outright; otherwise the first slot must start where
  // StillFileHeader places a still file's start in this video.
  still.stillFile = !slots.empty() && (still.packets || slots.front().start == StillFileHeader(video));
  still.warnings = Warnings(still, image.size(), stream);
  // In the positions of the slots: a file of packets lies in no container.
  const FirmwareContainers containers = FindContainers(video);
  if (options.json) {
    PrintJson(still, slots, stream, contents, like, containers);
  } else {
    PrintText(options.firmware, image.size(), still, slots, stream, contents, like, containers);
  }
  // Succeeds whenever the file could be read, even when no picture is found; JSON then reports
  // "valid": false.
  return 0;
}

}  // namespace bootlume::cli

#include <cstdio>
#include <string>

#include "cli/Commands.h"
#include "cli/ContainerDescription.h"
#include "cli/SlotDescription.h"
#include "engine/PictureSlot.h"
#include "engine/ReplacementFormat.h"
#include "engine/SlotContainers.h"
#include "engine/SlotContents.h"
#include "engine/StreamInfo.h"
#include "platform/SystemServices.h"

namespace bootlume::cli {
namespace {

// A header code that the standard gives no meaning.
std::string Reserved(int code) { return "reserved (code " + std::to_string(code) + ")"; }

void PrintJsonContents(const SlotContents& contents) {
  std::printf(
      "  \"contents\": {\"pictures\": %d, \"sequence_headers\": %d, \"data_end_offset\": %d, "
      "\"bytes_after_pictures\": %d, \"foreign_start_codes\": [",
      contents.pictures, contents.sequenceHeaders, contents.dataEnd - 1, contents.bytesAfterPictures);
  for (std::size_t i = 0; i < contents.foreignCodes.size(); ++i) {
    const SlotContents::ForeignCode& found = contents.foreignCodes[i];
    std::printf("%s{\"code\": \"%s\", \"count\": %d, \"first_offset\": %d}", i == 0 ? "" : ", ",
                CodeName(found.code).c_str(), found.count, found.first - 1);
  }
  std::printf("], \"one_picture\": %s},\n", contents.IsOnePicture() ? "true" : "false");
}

void PrintTextContents(const SlotContents& contents) {
  std::printf("  holds %s and %s, ", Counted(contents.pictures, "picture").c_str(),
              Counted(contents.sequenceHeaders, "sequence header").c_str());
  const char* picture = contents.pictures > 1 ? "the last picture's" : "the picture's";
  if (contents.bytesAfterPictures == 0) {
    std::printf("nothing after %s data\n", picture);
  } else {
    std::printf("%d bytes after %s data (from offset %d)\n", contents.bytesAfterPictures, picture,
                contents.dataEnd - 1);
  }
  if (!contents.foreignCodes.empty()) {
    std::printf("  start codes that no video stream has:");
    for (std::size_t i = 0; i < contents.foreignCodes.size(); ++i) {
      const SlotContents::ForeignCode& found = contents.foreignCodes[i];
      std::printf("%s %s (%s, first at offset %d)", i == 0 ? "" : ",", CodeName(found.code).c_str(),
                  Counted(found.count, "time").c_str(), found.first - 1);
    }
    std::printf("\n");
  }
  if (!contents.IsOnePicture()) std::printf("  not one picture: replace refuses it unless given --force\n");
}

void PrintJson(const std::vector<PictureSlot>& slots, const StreamInfo& stream, const SlotContents& contents,
               const ReplacementFormat& like, const FirmwareContainers& containers) {
  std::printf("{\n  \"valid\": %s,\n", slots.empty() ? "false" : "true");
  if (slots.empty()) {
    std::printf("  \"slot\": null,\n  \"stream\": null,\n  \"like_original\": null,\n");
  } else {
    const PictureSlot& boot = slots.front();
    std::printf("  \"slot\": {\"offset\": %d, \"length\": %d, \"end_code_offset\": %d},\n", boot.start - 1, boot.length,
                boot.end - 1);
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
  std::printf("  \"slots\": [");
  for (std::size_t i = 0; i < slots.size(); ++i) {
    std::printf("%s{\"offset\": %d, \"length\": %d}", i == 0 ? "" : ", ", slots[i].start - 1, slots[i].length);
  }
  // The containers around each still, in the order of "slots".
  std::printf("],\n  \"still_containers\": [");
  for (std::size_t i = 0; i < slots.size(); ++i) {
    std::printf("%s{\"offset\": %d, %s}", i == 0 ? "" : ", ", slots[i].start - 1,
                JsonSurroundings(containers, slots[i]).c_str());
  }
  std::printf("],\n  %s\n}\n", JsonContainers(containers).c_str());
}

void PrintText(const std::string& path, std::int32_t size, const std::vector<PictureSlot>& slots,
               const StreamInfo& stream, const SlotContents& contents, const ReplacementFormat& like,
               const FirmwareContainers& containers) {
  std::printf("%s: %d bytes\n", path.c_str(), size);
  if (slots.empty()) {
    std::printf("no boot picture: no sequence header (00 00 01 B3) followed by a sequence end code (00 00 01 B7)\n");
    if (const std::string packed = PackedPartsNote(containers); !packed.empty()) std::printf("  %s\n", packed.c_str());
    PrintTextContainers(containers);
    return;
  }
  const PictureSlot& boot = slots.front();
  std::printf("boot picture: offset %d (0x%X), %d bytes, end code at offset %d\n", boot.start - 1,
              static_cast<unsigned>(boot.start - 1), boot.length, boot.end - 1);
  if (stream.valid) {
    const std::string rate = stream.frameRate > 0 ? FrameRateText(stream.frameRate) + " frames/s"
                                                  : "frame rate " + Reserved(stream.frameRateCode);
    const std::string aspect = stream.aspectRatio.empty() ? Reserved(stream.aspectRatioCode) : stream.aspectRatio;
    std::printf("  %s, %dx%d, %s, aspect %s%s%s, chroma %s\n", stream.format.c_str(), stream.width, stream.height,
                rate.c_str(), aspect.c_str(), stream.profileLevel.empty() ? "" : ", ", stream.profileLevel.c_str(),
                stream.chroma.c_str());
  } else {
    std::printf("  its sequence header is damaged\n");
  }
  PrintTextContents(contents);
  if (like.problem.empty()) {
    std::printf("  replace --like-original makes: %s\n", like.description.c_str());
  } else {
    std::printf("  replace --like-original cannot be used: %s\n", like.problem.c_str());
  }
  PrintTextSurroundings(containers, boot);
  for (std::size_t i = 1; i < slots.size(); ++i) {
    std::printf("still %zu: offset %d (0x%X), %d bytes\n", i + 1, slots[i].start - 1,
                static_cast<unsigned>(slots[i].start - 1), slots[i].length);
    PrintTextSurroundings(containers, slots[i]);
  }
  PrintTextContainers(containers);
}

}  // namespace

int RunInfo(const CliOptions& options) {
  const ByteBuffer image = ReadWholeFile(Text(options.firmware));
  if (image.empty()) return Fail("cannot read " + options.firmware + ": " + FileFailureReason().String());
  const std::vector<PictureSlot> slots = FindAllPictureSlots(image);
  const StreamInfo stream = slots.empty() ? StreamInfo() : ReadStreamInfo(ExtractPictureStream(image, slots.front()));
  const SlotContents contents = slots.empty() ? SlotContents() : SurveySlot(image, slots.front());
  const ReplacementFormat like = LikeOriginal(stream);
  const FirmwareContainers containers = FindContainers(image);
  if (options.json) {
    PrintJson(slots, stream, contents, like, containers);
  } else {
    PrintText(options.firmware, image.size(), slots, stream, contents, like, containers);
  }
  return 0;
}

}  // namespace bootlume::cli

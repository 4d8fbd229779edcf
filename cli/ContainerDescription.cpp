/*
 * Turns the containers found around the stills (U-Boot images, packed parts, and U-Boot headers
 * cut short by the end of the file) into info's text lines and JSON fragments. Each U-Boot image
 * and each packed part has a text builder and a JSON builder that state the same facts, so the two
 * outputs agree. The surroundings functions ask SurroundingsOf about one slot and render the
 * enclosing U-Boot images first, then the packed parts, then whether the slot can be edited in
 * place. The container listings cover every image, cut header and packed part in the whole file. A
 * part index of -1 means no still is involved; otherwise it is zero-based inside and shown
 * one-based.
 */
#include "cli/ContainerDescription.h"

#include <cstdio>

#include "cli/SlotDescription.h"

namespace bootlume::cli {
namespace {

// An absent length means the packed part's size is only known after unpacking it; 5064 gives "5064
// bytes".
std::string Length(const std::optional<std::int64_t>& length) {
  return length ? std::to_string(*length) + " bytes" : "length unknown without unpacking it";
}

// 'U-Boot image "logo" at 0x40000: 5064 bytes, firmware, not compressed'.
std::string UBootLine(const UBootImage& image, std::int64_t fileSize, int part) {
  // The byte count is the header plus the data size the header declares, so it can be larger than
  // what the file actually holds.
  std::string line = "U-Boot image \"" + image.name + "\" at " + HexOffset(image.offset) + ": " +
                     std::to_string(kUBootHeaderSize + image.dataSize) + " bytes, " + UBootTypeName(image.type);
  if (!image.parts.empty()) line += " of " + Counted(static_cast<int>(image.parts.size()), "part");
  // part is zero-based, so part 0 reads "part 1"; -1, as used by the container listing, adds
  // nothing.
  if (part >= 0) line += ", the still in part " + std::to_string(part + 1);
  line += image.compression == kUBootNoCompression ? ", not compressed"
                                                   : ", " + UBootCompressionName(image.compression) + "-compressed";
  if (!image.dataComplete) {
    // Missing bytes are the declared length minus what Length finds in the file: declared 5064
    // with 4000 present gives "1064 bytes missing".
    line += ", " + std::to_string(kUBootHeaderSize + image.dataSize - image.Length(fileSize)) +
            " bytes missing at the end of the file";
  }
  return line + "; " + DescribeUBootChecksums(image);
}

std::string PackedLine(const PackedPart& part) {
  return PackedKindName(part.kind) + " at " + HexOffset(part.offset) + ": " + Length(part.length) +
         "; pictures inside are compressed and cannot be edited in place (unpack it with " + UnpackingTool(part.kind) +
         ")";
}

// Gives the number, or JSON null when there is no value.
std::string JsonOptional(const std::optional<std::int64_t>& value) { return value ? std::to_string(*value) : "null"; }

// "length" is the declared size and "bytes_in_file" is what the file holds. "part" appears only
// for a still's surroundings. "data_crc_right" is null when the data is incomplete, because a CRC
// over partial data is neither right nor wrong.
std::string JsonUBoot(const UBootImage& image, std::int64_t fileSize, int part) {
  return "{\"kind\": \"uboot\", \"offset\": " + std::to_string(image.offset) +
         ", \"length\": " + std::to_string(kUBootHeaderSize + image.dataSize) +
         ", \"bytes_in_file\": " + std::to_string(image.Length(fileSize)) + ", \"name\": " + JsonString(image.name) +
         ", \"type\": " + JsonString(UBootTypeName(image.type)) +
         ", \"compression\": " + JsonString(UBootCompressionName(image.compression)) +
         ", \"parts\": " + std::to_string(image.parts.size()) +
         (part >= 0 ? ", \"part\": " + std::to_string(part + 1) : std::string()) +
         ", \"header_crc_right\": " + (image.headerCrcRight ? "true" : "false") + ", \"data_crc_right\": " +
         (!image.dataComplete  ? "null"
          : image.dataCrcRight ? "true"
                               : "false") +
         ", \"checksums_right\": " + (image.ChecksumsRight() ? "true" : "false") + "}";
}

// A packed part is always reported as compressed, with its checksums unknown (null), and names the
// tool that unpacks it.
std::string JsonPacked(const PackedPart& part) {
  return "{\"kind\": " + JsonString(PackedKindKey(part.kind)) + ", \"offset\": " + std::to_string(part.offset) +
         ", \"length\": " + JsonOptional(part.length) + ", \"checksums_right\": null, \"compressed\": true" +
         ", \"tool\": " + JsonString(UnpackingTool(part.kind)) + "}";
}

// Items must already be JSON text; they are joined with ", " and an empty list gives "[]".
std::string JsonList(const std::vector<std::string>& items) {
  std::string list = "[";
  for (std::size_t i = 0; i < items.size(); ++i) list += (i == 0 ? "" : ", ") + items[i];
  return list + "]";
}

}  // namespace

void PrintTextSurroundings(const FirmwareContainers& containers, const PictureSlot& slot) {
  const SlotSurroundings around = SurroundingsOf(containers, slot);
  for (const EnclosingUBootImage& enclosing : around.ubootImages) {
    std::printf("  in the %s\n", UBootLine(enclosing.image, containers.fileSize, enclosing.part).c_str());
  }
  for (const PackedPart& part : around.packedParts) std::printf("  in the %s\n", PackedLine(part).c_str());
  // The CRC note appears only when nothing blocks the replacement and at least one U-Boot image
  // encloses the still.
  if (!around.problem.empty()) {
    std::printf("  cannot be replaced in place: %s\n", around.problem.c_str());
  } else if (!around.ubootImages.empty()) {
    std::printf("  replace updates the CRCs of the U-Boot images around it that are right now\n");
  }
}

void PrintTextContainers(const FirmwareContainers& containers) {
  // With nothing to list, even the "containers:" heading is left out.
  if (containers.ubootImages.empty() && containers.packedParts.empty() && containers.cutUBootHeaders.empty()) return;
  std::printf("containers:\n");
  for (const UBootImage& image : containers.ubootImages) {
    std::printf("  %s\n", UBootLine(image, containers.fileSize, -1).c_str());
  }
  for (const std::int64_t cut : containers.cutUBootHeaders) {
    // The present part of a cut header is fileSize minus its offset: a header starting 20 bytes
    // before the end shows "20 of" the full header size.
    std::printf("  U-Boot image header at %s cut short by the end of the file (%lld of %lld bytes)\n",
                HexOffset(cut).c_str(), static_cast<long long>(containers.fileSize - cut),
                static_cast<long long>(kUBootHeaderSize));
  }
  for (const PackedPart& part : containers.packedParts) std::printf("  %s\n", PackedLine(part).c_str());
}

std::string JsonSurroundings(const FirmwareContainers& containers, const PictureSlot& slot) {
  const SlotSurroundings around = SurroundingsOf(containers, slot);
  std::vector<std::string> items;
  for (const EnclosingUBootImage& enclosing : around.ubootImages) {
    items.push_back(JsonUBoot(enclosing.image, containers.fileSize, enclosing.part));
  }
  for (const PackedPart& part : around.packedParts) items.push_back(JsonPacked(part));
  // editable_in_place and problem both follow from the same string: true with null, or false with
  // the reason.
  return "\"containers\": " + JsonList(items) +
         ", \"editable_in_place\": " + (around.problem.empty() ? "true" : "false") +
         ", \"problem\": " + (around.problem.empty() ? "null" : JsonString(around.problem));
}

std::string JsonContainers(const FirmwareContainers& containers) {
  std::vector<std::string> items;
  for (const UBootImage& image : containers.ubootImages) items.push_back(JsonUBoot(image, containers.fileSize, -1));
  // Items keep a fixed order: U-Boot images, then cut headers, then packed parts.
  for (const std::int64_t cut : containers.cutUBootHeaders) {
    items.push_back("{\"kind\": \"uboot_cut_header\", \"offset\": " + std::to_string(cut) +
                    ", \"length\": " + std::to_string(containers.fileSize - cut) + "}");
  }
  for (const PackedPart& part : containers.packedParts) items.push_back(JsonPacked(part));
  return "\"containers\": " + JsonList(items);
}

}  // namespace bootlume::cli

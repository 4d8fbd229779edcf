// What lies around the stills of a firmware image: U-Boot images whose
// lengths and CRCs cover a slot, and compressed or flash file systems in
// which a still cannot be edited in place. A replacement inside a U-Boot
// image keeps its CRCs right; one that would break a container is refused.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/PackedParts.h"
#include "engine/PictureSlot.h"
#include "engine/UBootImage.h"

namespace bootlume {

struct FirmwareContainers {
  std::vector<UBootImage> ubootImages;
  std::vector<std::int64_t> cutUBootHeaders;  // magic numbers too near the end for a header
  // Signatures that turn up by chance (HasShortSignature) are left out
  // where they lie inside a still.
  std::vector<PackedPart> packedParts;
  std::int64_t fileSize = 0;
};

FirmwareContainers FindContainers(ByteView image);

struct EnclosingUBootImage {
  UBootImage image;
  int part = -1;  // a multi-file image's part that holds the still, from 0; -1 for others
};

// The containers around one still.
struct SlotSurroundings {
  std::vector<EnclosingUBootImage> ubootImages;  // that hold the still in their data, innermost first
  std::vector<PackedPart> packedParts;           // whose known extent the still lies in or runs into
  // Why the still cannot be replaced in place ("the still runs over the end
  // of the U-Boot image at 0x40000 ..."); empty when it can.
  std::string problem;
};

SlotSurroundings SurroundingsOf(const FirmwareContainers& containers, const PictureSlot& slot);

// What a replacement did to one U-Boot image around its still.
struct ChecksumUpdate {
  UBootImage image;      // as it was before
  bool updated = false;  // false: a checksum was wrong before, or the data is cut short; left as it was
};

// Rewrites, innermost image first, the data CRC and then the header CRC of
// each U-Boot image around the slot whose checksums were right before the
// slot's bytes changed in `image`; leaves the others as they were. Changes
// no other byte.
std::vector<ChecksumUpdate> UpdateContainerChecksums(std::span<Byte> image, const SlotSurroundings& surroundings);

// "U-Boot image at 0x40000: data and header CRC updated", or why it was not.
std::string DescribeChecksumUpdate(const ChecksumUpdate& update);

// What an image's checksums are: "CRCs right", "data CRC wrong", ...
std::string DescribeUBootChecksums(const UBootImage& image);

// The packed parts of an image for a message that finds no still: "it
// holds a SquashFS file system at 0x2000 (unpack it with unsquashfs)...";
// empty when there are none.
std::string PackedPartsNote(const FirmwareContainers& containers);

// "0x40000".
std::string HexOffset(std::int64_t offset);

}  // namespace bootlume

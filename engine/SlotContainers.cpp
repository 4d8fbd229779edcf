/*
 * Finds the U-Boot images and compressed parts of a firmware image and works out, for one still,
 * which of them enclose it and whether it can be replaced in place. FindContainers scans the file
 * once, and SurroundingsOf then measures the still's byte range against those containers. It
 * collects the U-Boot images that hold the still and the first problem it finds. After the still's
 * bytes change, UpdateContainerChecksums walks the enclosing images innermost first, and the
 * Describe functions and PackedPartsNote turn the results into messages.
 */
#include "engine/SlotContainers.h"

#include <algorithm>
#include <cstdio>

namespace bootlume {
namespace {

// A half-open byte range of the file: `to` is one past the last byte.
struct Range {
  std::int64_t from = 0;  // from 0
  std::int64_t to = 0;    // past the end
  bool Holds(const Range& other) const { return from <= other.from && other.to <= to; }
  // True only when the ranges share at least one byte, so ranges that merely touch, such as [0,4)
  // and [4,8), do not meet.
  bool Meets(const Range& other) const { return from < other.to && other.from < to; }
};

// Through the end code, or through its last byte for a slot without one.
Range SlotRange(const PictureSlot& slot) {
  const auto from = static_cast<std::int64_t>(OffsetOf(slot.start));
  return {from, from + slot.length};
}

// The image's whole extent from its header on, as far as Length reaches when given the file's
// size.
Range WholeImage(const UBootImage& image, std::int64_t fileSize) {
  return {image.offset, image.offset + image.Length(fileSize)};
}

std::string UBootName(const UBootImage& image) {
  std::string name = "U-Boot ";
  if (image.type == kUBootMultiFileType) name += "multi-file ";
  return name + "image at " + HexOffset(image.offset);
}

std::string PackedName(const PackedPart& part) { return PackedKindName(part.kind) + " at " + HexOffset(part.offset); }

// "a SquashFS ...", "an xz ...".
std::string WithArticle(const std::string& name) { return (name[0] == 'x' || name[0] == 'L' ? "an " : "a ") + name; }

std::string Compressed(const PackedPart& part) {
  return std::string(IsFileSystem(part.kind) ? "pictures inside it are compressed or cut into its own blocks"
                                             : "pictures inside it are compressed") +
         " and cannot be edited in place (unpack it with " + UnpackingTool(part.kind) + ")";
}

// Where a still that is not wholly inside an image's data meets it.
std::string Straddles(const UBootImage& image, const Range& whole, const Range& still) {
  if (still.from < image.DataOffset()) return "the still runs over the header of the " + UBootName(image);
  return "the still runs past the end of the " + UBootName(image) + " (its data ends at " + HexOffset(whole.to) + ")";
}

// The multi-file part that holds the still; why none does when it does not.
int PartHolding(const UBootImage& image, const Range& still, std::string& problem) {
  // The first part whose range holds the whole still wins; a still split across two parts gets -1.
  for (std::size_t i = 0; i < image.parts.size(); ++i) {
    const UBootPart& part = image.parts[i];
    if (Range{part.offset, part.offset + part.length}.Holds(still)) return static_cast<int>(i);
  }
  problem = "the still is not inside one part of the " + UBootName(image) + ": it runs over the parts' sizes or " +
            "from one part into the next";
  return -1;
}

// Keeps only the first reason found, so the message names the earliest problem and drops later
// ones.
void Note(std::string& problem, const std::string& why) {
  if (problem.empty()) problem = why;
}

}  // namespace

std::string HexOffset(std::int64_t offset) {
  // "0x", at most 16 hex digits and the terminator fit in 24 chars.
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(offset));
  return text;
}

FirmwareContainers FindContainers(ByteView image) {
  FirmwareContainers containers;
  containers.fileSize = static_cast<std::int64_t>(image.size());
  containers.ubootImages = FindUBootImages(image);
  containers.cutUBootHeaders = FindCutUBootHeaders(image);
  const std::vector<PictureSlot> stills = FindAllPictureSlots(image);
  for (const PackedPart& part : FindPackedParts(image)) {
    // A packed part counts as inside a still when its first byte lies in the still's range.
    const bool inStill = std::any_of(stills.begin(), stills.end(), [&](const PictureSlot& still) {
      return SlotRange(still).Holds({part.offset, part.offset + 1});
    });
    // A short signature inside a still is dropped as chance bytes of picture data; other kinds are
    // kept wherever they lie.
    if (!inStill || !HasShortSignature(part.kind)) containers.packedParts.push_back(part);
  }
  return containers;
}

SlotSurroundings SurroundingsOf(const FirmwareContainers& containers, const PictureSlot& slot) {
  SlotSurroundings around;
  const Range still = SlotRange(slot);
  for (const UBootImage& image : containers.ubootImages) {
    const Range whole = WholeImage(image, containers.fileSize);
    // An image that does not overlap the still has no bearing on it.
    if (!whole.Meets(still)) continue;
    const Range data{image.DataOffset(), whole.to};
    // The still must lie within the data after the header; an image it only partly overlaps is
    // reported and not counted as enclosing.
    if (!data.Holds(still)) {
      Note(around.problem, Straddles(image, whole, still));
      continue;
    }
    EnclosingUBootImage enclosing{image, -1};
    // For a multi-file image, the still must also fit inside a single part.
    if (!image.parts.empty()) enclosing.part = PartHolding(image, still, around.problem);
    if (image.compression != kUBootNoCompression) {
      Note(around.problem, "the still lies inside the " + UBootName(image) + ", whose data is " +
                               UBootCompressionName(image.compression) + "-compressed: it cannot be edited in place");
    }
    // An image that overlaps this one without holding it or lying inside it
    // would have bytes under this one's CRCs changed.
    for (const UBootImage& other : containers.ubootImages) {
      const Range otherWhole = WholeImage(other, containers.fileSize);
      if (whole.Meets(otherWhole) && !whole.Holds(otherWhole) && !otherWhole.Holds(whole)) {
        Note(around.problem, "the " + UBootName(image) + " and the " + UBootName(other) + " overlap each other");
      }
    }
    around.ubootImages.push_back(std::move(enclosing));
  }
  // Every kept image holds the still, so, unless flagged as overlapping, the shorter of two lies
  // inside the longer; sorting by length therefore puts the innermost first.
  std::sort(around.ubootImages.begin(), around.ubootImages.end(), [&](const auto& a, const auto& b) {
    return a.image.Length(containers.fileSize) < b.image.Length(containers.fileSize);
  });

  for (const PackedPart& part : containers.packedParts) {
    // A part of unknown length is treated as its first byte only.
    const Range extent{part.offset, part.offset + part.length.value_or(1)};
    if (!extent.Meets(still)) continue;
    around.packedParts.push_back(part);
    Note(around.problem, (extent.Holds(still) ? "the still lies inside the " : "the still runs into the ") +
                             PackedName(part) + ": " + Compressed(part));
  }
  return around;
}

std::vector<ChecksumUpdate> UpdateContainerChecksums(std::span<Byte> image, const SlotSurroundings& surroundings) {
  std::vector<ChecksumUpdate> updates;
  for (const EnclosingUBootImage& enclosing : surroundings.ubootImages) {
    // Whether to update is judged from the checksums recorded before the replacement, so an image
    // whose CRCs were already wrong keeps its old CRCs.
    ChecksumUpdate update{enclosing.image, enclosing.image.ChecksumsRight()};
    // Innermost first matters here: an inner image's rewritten CRCs lie inside the outer image's
    // data, so the outer data CRC has to be computed after them.
    if (update.updated) RewriteUBootChecksums(image, enclosing.image);
    updates.push_back(std::move(update));
  }
  return updates;
}

std::string DescribeUBootChecksums(const UBootImage& image) {
  // Without complete data, only the header CRC can be reported.
  if (!image.dataComplete) {
    return std::string(image.headerCrcRight ? "header CRC right" : "header CRC wrong") +
           ", data cut short by the end of the file: its CRC cannot be checked";
  }
  if (image.headerCrcRight && image.dataCrcRight) return "header and data CRC right";
  if (image.headerCrcRight) return "header CRC right, data CRC wrong";
  if (image.dataCrcRight) return "header CRC wrong, data CRC right";
  return "header and data CRC wrong";
}

std::string DescribeChecksumUpdate(const ChecksumUpdate& update) {
  const std::string name = UBootName(update.image);
  if (update.updated) return name + ": data and header CRC updated";
  return name + ": not updated, " + DescribeUBootChecksums(update.image) +
         " before the replacement; its CRCs are left as they were";
}

std::string PackedPartsNote(const FirmwareContainers& containers) {
  if (containers.packedParts.empty()) return {};
  std::string note = "it holds ";
  for (std::size_t i = 0; i < containers.packedParts.size(); ++i) {
    const PackedPart& part = containers.packedParts[i];
    // Names are joined with ", " and the last one with " and ", so three parts read "a …, a … and
    // an …".
    if (i > 0) note += i + 1 == containers.packedParts.size() ? " and " : ", ";
    note += WithArticle(PackedName(part)) + " (unpack it with " + UnpackingTool(part.kind) + ")";
  }
  return note + ": pictures inside are compressed and cannot be edited in place";
}

}  // namespace bootlume

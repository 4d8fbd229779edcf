// The containers around the stills of an arbitrary image, and the CRC
// update of a replacement inside them. Input: the image.
// Properties: every U-Boot image found has its magic number and a whole
// header, its CRC verdicts are those of a plain bitwise CRC-32, and its
// parts lie in its data; every packed part lies in the image, in order.
// For each still that may be replaced, a replacement (the slot filled with
// FF) followed by the CRC update changes no byte outside the slot but the
// CRC fields of the images updated, each of which then has right CRCs; the
// others keep their headers.
#include <algorithm>
#include <string>

#include "engine/SlotContainers.h"
#include "tests/fuzz/checks/FuzzChecks.h"

namespace bootlume::fuzz {
namespace {

constexpr std::size_t kMostStills = 4;

// CRC-32 bit by bit, as the polynomial's definition gives it.
std::uint32_t PlainCrc32(ByteView bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const Byte byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

std::uint32_t Field(ByteView bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
         bytes[at + 3];
}

CheckResult CheckImage(ByteView file, const UBootImage& image) {
  const auto at = static_cast<std::size_t>(image.offset);
  if (image.offset < 0 || at + kUBootHeaderSize > file.size() || Field(file, at) != 0x27051956) {
    return CheckResult::Fail("an image at " + std::to_string(image.offset) + " without a whole header");
  }
  ByteBuffer header(file.subspan(at, kUBootHeaderSize));
  for (std::int32_t i = 4; i < 8; ++i) header.data()[i] = 0;
  if ((PlainCrc32(header) == Field(file, at + 4)) != image.headerCrcRight) {
    return CheckResult::Fail("the header CRC verdict of the image at " + std::to_string(image.offset) + " is wrong");
  }
  const std::uint64_t size = Field(file, at + 12);
  if (image.dataComplete != (at + kUBootHeaderSize + size <= file.size())) {
    return CheckResult::Fail("the image at " + std::to_string(image.offset) + " is wrongly taken as complete or not");
  }
  if (image.dataComplete &&
      (PlainCrc32(file.subspan(at + kUBootHeaderSize, size)) == Field(file, at + 24)) != image.dataCrcRight) {
    return CheckResult::Fail("the data CRC verdict of the image at " + std::to_string(image.offset) + " is wrong");
  }
  for (const UBootPart& part : image.parts) {
    if (part.offset < image.DataOffset() || part.offset + part.length > image.DataOffset() + image.dataSize) {
      return CheckResult::Fail("a part of the image at " + std::to_string(image.offset) + " lies outside its data");
    }
  }
  return CheckResult::Pass();
}

CheckResult CheckReplacement(ByteView file, const FirmwareContainers& containers, const PictureSlot& slot) {
  const SlotSurroundings around = SurroundingsOf(containers, slot);
  if (!around.problem.empty()) return CheckResult::Pass();
  std::optional<ByteBuffer> spliced = SplicePictureStream(file, slot, {});
  if (!spliced) return CheckResult::Fail("a still found could not be spliced into");
  const std::vector<ChecksumUpdate> updates =
      UpdateContainerChecksums(std::span<Byte>(spliced->data(), ByteView(*spliced).size()), around);
  const ByteView after = *spliced;
  std::vector<bool> mayChange(file.size(), false);
  // The slot's bytes, with or without an end code.
  for (std::int64_t i = slot.start - 1; i < std::int64_t{slot.start} - 1 + slot.length; ++i)
    mayChange[static_cast<std::size_t>(i)] = true;
  for (const ChecksumUpdate& update : updates) {
    if (!update.updated) continue;
    for (const std::size_t field : {4u, 24u}) {
      for (std::size_t i = 0; i < 4; ++i) mayChange[static_cast<std::size_t>(update.image.offset) + field + i] = true;
    }
  }
  for (std::size_t i = 0; i < file.size(); ++i) {
    if (!mayChange[i] && after[i] != file[i]) {
      return CheckResult::Fail("byte " + std::to_string(i) + " outside the slot at " + std::to_string(slot.start - 1) +
                               " changed");
    }
  }
  const std::vector<UBootImage> reread = FindUBootImages(after);
  for (const ChecksumUpdate& update : updates) {
    const auto again = std::find_if(reread.begin(), reread.end(),
                                    [&](const UBootImage& image) { return image.offset == update.image.offset; });
    if (update.updated && (again == reread.end() || !again->ChecksumsRight())) {
      return CheckResult::Fail("the image at " + std::to_string(update.image.offset) +
                               " has wrong CRCs after its update");
    }
    const auto at = static_cast<std::size_t>(update.image.offset);
    if (!update.updated && !std::equal(file.begin() + at, file.begin() + at + kUBootHeaderSize, after.begin() + at)) {
      return CheckResult::Fail("the header of the image at " + std::to_string(update.image.offset) +
                               " changed, though it was not updated");
    }
  }
  return CheckResult::Pass();
}

}  // namespace

CheckResult CheckContainerReader(ByteView input) {
  const FirmwareContainers containers = FindContainers(input);
  std::int64_t previous = -1;
  for (const UBootImage& image : containers.ubootImages) {
    if (image.offset <= previous) return CheckResult::Fail("the U-Boot images are not in order");
    previous = image.offset;
    if (CheckResult result = CheckImage(input, image); !result.Passed()) return result;
  }
  previous = -1;
  for (const PackedPart& part : containers.packedParts) {
    if (part.offset <= previous || part.offset >= static_cast<std::int64_t>(input.size()) ||
        (part.length && (*part.length < 0 || part.offset + *part.length > static_cast<std::int64_t>(input.size())))) {
      return CheckResult::Fail(PackedKindName(part.kind) + " at " + std::to_string(part.offset) +
                               " is out of order or lies beyond the image");
    }
    previous = part.offset;
  }
  std::vector<PictureSlot> stills = FindAllPictureSlots(input);
  stills.resize(std::min(stills.size(), kMostStills));
  for (const PictureSlot& slot : stills) {
    if (CheckResult result = CheckReplacement(input, containers, slot); !result.Passed()) return result;
  }
  return CheckResult::Pass();
}

}  // namespace bootlume::fuzz

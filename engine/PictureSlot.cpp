#include "engine/PictureSlot.h"

#include <algorithm>

#include "engine/PacketedVideo.h"
#include "engine/SlotContents.h"
#include "mpeg/ProgramStream.h"
#include "platform/ByteOperations.h"
#include "platform/Text.h"

namespace bootlume {
namespace {

bool HasMarkerAt(ByteView image, std::int32_t position, const std::array<Byte, 4>& marker) {
  return position >= 1 && static_cast<std::int64_t>(position) + 3 <= BufferLength(image) &&
         std::equal(marker.begin(), marker.end(), image.begin() + static_cast<std::ptrdiff_t>(OffsetOf(position)));
}

// Whether a valid slot is this image's: its header where it says, and its
// end code too, or else its bytes inside the image.
bool IsSlotOf(ByteView image, const PictureSlot& slot) {
  if (!slot.IsValid() || !HasMarkerAt(image, slot.start, mpeg::kSequenceHeaderBytes)) return false;
  if (slot.HasEndCode()) return HasMarkerAt(image, slot.end, mpeg::kSequenceEndBytes);
  return !SlotView(image, slot).empty();
}

// The slot of the still whose header is at `start` when no end code follows
// it; an invalid one when its syntax gives none.
PictureSlot SlotWithoutEndCode(ByteView image, std::int32_t start) {
  const std::int32_t dataEnd = FirstPictureDataEnd(image, start);
  if (dataEnd < 0) return {};
  if (start == StillFileHeader(image)) {
    return {start, -1, static_cast<std::int32_t>(image.size() - OffsetOf(start)), SlotEnd::kFileEnd};
  }
  return {start, -1, dataEnd - start, SlotEnd::kPictureData};
}

}  // namespace

std::int32_t StillFileHeader(ByteView file) {
  std::optional<mpeg::StartCode> first = mpeg::StartCodeAfterPadding(file, 0);
  if (first && mpeg::IsVideoStreamId(first->code)) {
    const std::optional<mpeg::PesPacket> packet = mpeg::ReadPesPacket(file, first->offset);
    if (!packet || !packet->unbounded) return -1;
    first = mpeg::StartCodeAfterPadding(file, packet->payload);
  }
  return first && first->code == mpeg::kSequenceHeaderCode ? PositionOf(first->offset) : -1;
}

ByteView SlotView(ByteView image, const PictureSlot& slot) {
  if (!slot.IsValid() || OffsetOf(slot.start) + static_cast<std::size_t>(slot.length) > image.size()) return {};
  return image.subspan(OffsetOf(slot.start), static_cast<std::size_t>(slot.length));
}

PictureSlot FindPictureSlot(ByteView image) {
  if (BeginsWithPackets(image)) return {};
  PictureSlot slot;
  slot.start = FindBytes(image, mpeg::kSequenceHeaderBytes, 1);
  // The end code search begins at the header itself, so an end code that lies
  // before the header is never taken.
  slot.end = FindBytes(image, mpeg::kSequenceEndBytes, slot.start);
  slot.length = static_cast<std::int32_t>(TruncateToInteger(static_cast<double>(slot.end) + 4 - slot.start));
  if (slot.start >= 1 && slot.end < 0) {
    if (const PictureSlot still = SlotWithoutEndCode(image, slot.start); still.IsValid()) return still;
  }
  return slot;
}

std::vector<PictureSlot> FindAllPictureSlots(ByteView image) {
  std::vector<PictureSlot> slots;
  if (BeginsWithPackets(image)) return slots;
  std::int32_t from = 1;
  for (;;) {
    const std::int32_t start = FindBytes(image, mpeg::kSequenceHeaderBytes, from);
    if (start < 0) break;
    const std::int32_t end = FindBytes(image, mpeg::kSequenceEndBytes, start);
    if (end < 0) {
      // No end code follows: each still from here on ends with its picture.
      const PictureSlot still = SlotWithoutEndCode(image, start);
      if (!still.IsValid()) break;
      slots.push_back(still);
      from = start + still.length;
      continue;
    }
    slots.push_back({start, end, end + 4 - start});
    from = end + 4;
  }
  return slots;
}

ByteBuffer ExtractPictureStream(ByteView image, const PictureSlot& slot) {
  if (slot.HasEndCode() || !slot.IsValid()) return MiddleBytes(image, slot.start, slot.length);
  const ByteBuffer bytes = MiddleBytes(image, slot.start, slot.length);
  ByteBuffer stream = MiddleBytes(bytes, 1, bytes.size() - FillAtEnd(bytes));
  stream.Append(mpeg::kSequenceEndBytes);
  return stream;
}

std::optional<ByteBuffer> SplicePictureStream(ByteView image, const PictureSlot& slot, ByteView stream) {
  if (!IsSlotOf(image, slot) || stream.size() > static_cast<std::size_t>(slot.length)) return std::nullopt;
  ByteBuffer filled;
  filled.Reserve(slot.length);
  filled.Append(stream);
  filled.AppendRepeated(kSlotFillByte, slot.length - BufferLength(stream));
  return ReplaceRange(image, slot.start, slot.length, filled);
}

std::optional<ByteBuffer> RewriteStillFile(ByteView file, const PictureSlot& slot, ByteView stream) {
  if (!IsSlotOf(file, slot) || slot.start != StillFileHeader(file)) return std::nullopt;
  ByteBuffer rewritten(file.first(OffsetOf(slot.start)));
  rewritten.Append(stream);
  return rewritten;
}

}  // namespace bootlume

// The boot picture's place in a firmware image: the bytes from the image's
// first MPEG sequence header start code through the first sequence end code
// after it. Found by the start codes alone; the image is only read.
//
// Many stills have no end code (FFmpeg writes none; receivers' still players
// add it). When none follows the header, the still's own syntax gives the
// slot: in a still file (one that begins with the header, after zero or FF
// padding or a video PES header of open length) the slot runs to the end of
// the file; inside a larger image it ends where its first picture's data
// ends, and what follows belongs to the image. Either needs a whole sequence
// header followed by a picture with slices.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "mpeg/StartCodes.h"
#include "platform/ByteBuffer.h"

namespace bootlume {

// The slot's two markers are the MPEG start codes mpeg::kSequenceHeaderBytes
// and mpeg::kSequenceEndBytes; the rest of a slot a shorter stream leaves is
// filled with this.
inline constexpr Byte kSlotFillByte = 0xFF;

// Image positions count from 1, with -1 for none and 32-bit lengths, as in
// the byte operations; the MPEG syntax library, and the offsets the command
// line reports, count from 0 in std::size_t. The one conversion each way
// between the two: OffsetOf takes a position that was found (1 or more),
// PositionOf an offset inside an image (below 2 GiB).
constexpr std::size_t OffsetOf(std::int32_t position) { return static_cast<std::size_t>(position) - 1; }
constexpr std::int32_t PositionOf(std::size_t offset) { return static_cast<std::int32_t>(offset) + 1; }

// How a slot ends.
enum class SlotEnd : std::uint8_t {
  kEndCode,      // with the first sequence end code after its header
  kFileEnd,      // a still file without an end code: at the end of the file
  kPictureData,  // a still without an end code inside an image: with its first picture's data
};

// Positions count from 1, as in the byte operations.
struct PictureSlot {
  std::int32_t start = -1;  // first byte of the first sequence header code; -1 when none
  std::int32_t end = -1;    // first byte of the first end code at or after `start`; -1 when none
  std::int32_t length = 0;  // end + 4 - start: both markers included; without an end code, the slot's bytes
  SlotEnd endsWith = SlotEnd::kEndCode;

  bool HasEndCode() const { return endsWith == SlotEnd::kEndCode; }
  // Both markers were found (and the fields agree with each other); for a
  // slot without an end code, the header and at least its four bytes. In 64
  // bits: a slot handed in from outside may hold any values.
  bool IsValid() const {
    if (!HasEndCode()) return start >= 1 && end == -1 && length >= 4 && std::int64_t{start} + length - 1 <= INT32_MAX;
    return start >= 1 && std::int64_t{end} >= std::int64_t{start} + 4 &&
           std::int64_t{length} == std::int64_t{end} + 4 - start;
  }
  friend bool operator==(const PictureSlot&, const PictureSlot&) = default;
};

// Locates the slot afresh in `image`; an invalid slot when there is none. A
// file that begins with MPEG packets (see PacketedVideo.h) has none of its
// own: its slots lie in the video its packets carry.
PictureSlot FindPictureSlot(ByteView image);

// Every still of the image, in order: each sequence header code with the
// first end code after it (or, where none follows, as told above); the
// search goes on behind the slot. The first one is the boot picture's slot.
std::vector<PictureSlot> FindAllPictureSlots(ByteView image);

// The position of the sequence header a still file begins with (after zero
// or FF padding, or a video PES header of open length); -1 when `file` does
// not begin so.
std::int32_t StillFileHeader(ByteView file);

// The slot's bytes as they lie in `image`, both markers included; empty when
// the slot is invalid or reaches beyond the image.
ByteView SlotView(ByteView image, const PictureSlot& slot);

// The slot's bytes: for a valid slot a stream that begins with the sequence
// header code and ends with the end code. A slot without an end code gives
// its bytes without the FF fill at its end (see FillAtEnd), and the end code.
ByteBuffer ExtractPictureStream(ByteView image, const PictureSlot& slot);

// The whole image with `stream` laid over the start of the slot and the rest
// of the slot, old end code included, filled with FF. Refused (no value) when
// the slot is invalid or not this image's, or the stream is longer than the
// slot: nothing outside the slot can change.
std::optional<ByteBuffer> SplicePictureStream(ByteView image, const PictureSlot& slot, ByteView stream);

// A still file rewritten as `stream`: the bytes before the slot (padding, a
// PES header), then the stream, and nothing after it. Refused (no value)
// unless the slot is the still file's.
std::optional<ByteBuffer> RewriteStillFile(ByteView file, const PictureSlot& slot, ByteView stream);

}  // namespace bootlume

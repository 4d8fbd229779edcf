#include "engine/SlotContents.h"

#include <algorithm>
#include <cstdint>

#include "engine/StreamInfo.h"
#include "mpeg/BitReader.h"
#include "mpeg/SequenceHeaders.h"

namespace bootlume {
namespace {

constexpr Byte kPictureStartCode = 0x00;
constexpr Byte kLastSliceCode = 0xAF;
constexpr Byte kSequenceHeaderValue = 0xB3;
constexpr Byte kPaddingByte = 0xFF;
constexpr std::size_t kFillRun = 8;  // FF bytes in a row: 64 one bits, which no slice's codes hold
// Bytes that a block of a macroblock never takes: 64 coefficients, each an
// escape (28 bits in MPEG-1, 24 in MPEG-2); and those of its header.
constexpr std::size_t kMaxBlockBytes = 64 * 28 / 8;
constexpr std::size_t kMaxMacroblockHeaderBytes = 16;
constexpr std::size_t kUnbounded = SIZE_MAX;

bool IsForeign(Byte code) { return code == 0xB0 || code == 0xB1 || code == 0xB6 || code >= 0xB9; }

bool IsPrefixAt(ByteView bytes, std::size_t at) {
  return at + 3 < bytes.size() && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1;
}

// The start of the first 00 00 01 at or after `from`; `limit` when none
// comes before it.
std::size_t NextPrefix(ByteView bytes, std::size_t from, std::size_t limit) {
  for (std::size_t at = from; at + 2 < limit; ++at) {
    if (bytes[at + 2] > 1) {
      at += 2;  // no prefix can end at or before this byte
    } else if (IsPrefixAt(bytes, at)) {
      return at;
    }
  }
  return limit;
}

// Where the data of a slice that runs from `from` to `to` really ends: at
// the first 24 zero bits (which slice data never holds: they begin the
// stuffing before a start code) or the first run of FF bytes.
std::size_t SliceDataEnd(ByteView bytes, std::size_t from, std::size_t to) {
  std::size_t ones = 0;
  for (std::size_t at = from; at < to; ++at) {
    if (bytes[at] == 0 && at + 2 < to && bytes[at + 1] == 0 && bytes[at + 2] == 0) return at;
    ones = bytes[at] == 0xFF ? ones + 1 : 0;
    if (ones == kFillRun) return at + 1 - kFillRun;
  }
  return to;
}

// The most bytes a slice with start code value `row` can hold in a picture
// of the sequence whose header `sequence` begins with: an MPEG-2 slice lies
// in one macroblock row, an MPEG-1 one runs at most to the picture's end.
// Unbounded when the header cannot be read.
std::size_t MaxSliceBytes(ByteView sequence, Byte row) {
  const StreamInfo info = ReadStreamInfo(sequence);
  if (!info.valid || info.width <= 0 || info.height <= 0) return kUnbounded;
  const auto across = static_cast<std::size_t>(info.width + 15) / 16;
  const auto down = static_cast<std::size_t>(info.height + 15) / 16;
  const std::size_t rows = info.format == "MPEG-2" || row > down ? 1 : down - row + 1;
  const std::size_t blocks = info.chroma == "4:4:4" ? 12 : info.chroma == "4:2:2" ? 8 : 6;
  return 4 + rows * across * (blocks * kMaxBlockBytes + kMaxMacroblockHeaderBytes);
}

// Where the data of the picture or slice whose start code is at `code` ends:
// at the next start code before `limit`, unless it ends earlier, and no
// further than `most` bytes on. Bytes that a slice cannot hold are no part
// of it, however they look.
std::size_t DataEndAfter(ByteView bytes, std::size_t code, std::size_t limit, std::size_t most = kUnbounded) {
  const std::size_t from = code + 4;
  const std::size_t end = SliceDataEnd(bytes, from, NextPrefix(bytes, from, limit));
  return end - from > most ? from + most : end;
}

bool IsWholeSequenceHeader(ByteView bytes, std::size_t header) {
  mpeg::BitReader in(bytes.subspan(header + 4));
  const std::optional<mpeg::SequenceHeader> sequence = mpeg::ReadSequenceHeader(in);
  return sequence && !in.Overrun() && sequence->width > 0 && sequence->height > 0;
}

}  // namespace

std::int32_t FillAtEnd(ByteView bytes) {
  std::size_t from = bytes.size();
  while (from > 0 && (bytes[from - 1] == 0 || bytes[from - 1] == kPaddingByte)) --from;
  while (from < bytes.size() && bytes[from] == 0) ++from;
  return static_cast<std::int32_t>(bytes.size() - from);
}

std::int32_t FirstPictureDataEnd(ByteView image, std::int32_t header) {
  if (header < 1 || OffsetOf(header) + 4 > image.size()) return -1;
  const std::size_t start = OffsetOf(header);
  const std::size_t limit = image.size();
  if (!IsWholeSequenceHeader(image, start)) return -1;
  std::size_t at = NextPrefix(image, start + 4, limit);
  while (at < limit && (image[at + 3] == mpeg::kExtensionStartCode || image[at + 3] == mpeg::kUserDataCode ||
                        image[at + 3] == mpeg::kGroupStartCode)) {
    at = NextPrefix(image, at + 4, limit);
  }
  if (at == limit || image[at + 3] != kPictureStartCode) return -1;
  // The picture's extensions and user data, then its slices.
  std::size_t lastSlice = limit;
  for (at = NextPrefix(image, at + 4, limit); at < limit; at = NextPrefix(image, at + 4, limit)) {
    const Byte code = image[at + 3];
    if (mpeg::IsSliceCode(code)) {
      lastSlice = at;
    } else if (lastSlice != limit || (code != mpeg::kExtensionStartCode && code != mpeg::kUserDataCode)) {
      break;
    }
  }
  if (lastSlice == limit) return -1;
  return PositionOf(DataEndAfter(image, lastSlice, limit, MaxSliceBytes(image.subspan(start), image[lastSlice + 3])));
}

SlotContents SurveySlot(ByteView image, const PictureSlot& slot) {
  SlotContents contents;
  const ByteView bytes = SlotView(image, slot);
  if (bytes.empty()) return contents;
  // Where the slot's end code is; without one, its end.
  const std::size_t endCode = slot.HasEndCode() ? bytes.size() - 4 : bytes.size();
  std::size_t lastPicture = endCode;
  std::size_t lastSlice = endCode;  // of the last picture
  for (std::size_t at = NextPrefix(bytes, 0, endCode); at < endCode; at = NextPrefix(bytes, at + 3, endCode)) {
    const Byte code = bytes[at + 3];
    if (code == kPictureStartCode) {
      ++contents.pictures;
      lastPicture = at;
      lastSlice = endCode;
    } else if (code <= kLastSliceCode) {
      if (lastPicture != endCode) lastSlice = at;
    } else if (code == kSequenceHeaderValue) {
      ++contents.sequenceHeaders;
    } else if (IsForeign(code)) {
      const auto found = std::find_if(contents.foreignCodes.begin(), contents.foreignCodes.end(),
                                      [&](const SlotContents::ForeignCode& known) { return known.code == code; });
      if (found != contents.foreignCodes.end()) {
        ++found->count;
      } else {
        contents.foreignCodes.push_back({code, 1, PositionOf(OffsetOf(slot.start) + at)});
      }
    }
  }
  std::sort(contents.foreignCodes.begin(), contents.foreignCodes.end(),
            [](const auto& a, const auto& b) { return a.code < b.code; });

  // The last picture's data runs through its last slice (or, without one,
  // its picture header) to the next start code, unless it ends earlier.
  std::size_t dataEnd = endCode;
  if (lastSlice != endCode) {
    dataEnd = DataEndAfter(bytes, lastSlice, endCode, MaxSliceBytes(bytes, bytes[lastSlice + 3]));
  } else if (lastPicture != endCode) {
    dataEnd = DataEndAfter(bytes, lastPicture, endCode);
  }
  contents.dataEnd = PositionOf(OffsetOf(slot.start) + dataEnd);
  if (slot.HasEndCode()) {
    std::size_t stuffing = endCode;
    while (stuffing > 0 && bytes[stuffing - 1] == 0) --stuffing;
    contents.endStuffing = static_cast<std::int32_t>(endCode - stuffing);
  } else {
    std::size_t from = endCode;
    while (from > dataEnd && (bytes[from - 1] == 0 || bytes[from - 1] == kPaddingByte)) --from;
    contents.endStuffing = static_cast<std::int32_t>(endCode - from);
  }
  const std::size_t padding = std::max(dataEnd, endCode - static_cast<std::size_t>(contents.endStuffing));
  contents.bytesAfterPictures = static_cast<std::int32_t>(
      std::count_if(bytes.begin() + static_cast<std::ptrdiff_t>(dataEnd),
                    bytes.begin() + static_cast<std::ptrdiff_t>(padding), [](Byte b) { return b != 0; }));
  return contents;
}

}  // namespace bootlume

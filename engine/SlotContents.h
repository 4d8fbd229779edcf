// What a picture slot holds, told by its start codes: how many pictures and
// sequence headers, what follows the end of the last picture's data, and
// start codes that no video stream has. A slot that is not one picture (a
// still that lost its end code, so that code or a further still fell into
// its slot) is worth a warning before it is overwritten.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/PictureSlot.h"
#include "platform/ByteBuffer.h"

namespace bootlume {

// More than this many bytes after the last picture's data are not stray
// headers or padding but something else.
inline constexpr std::int32_t kMaxBytesAfterPicture = 4096;

struct SlotContents {
  int pictures = 0;         // picture start codes
  int sequenceHeaders = 0;  // sequence header codes, the slot's own included
  // Where the last picture's data ends (image position, from 1): at the start
  // code after its last slice, or earlier where bytes begin that slice data
  // never holds (24 zero bits, or 8 bytes of FF), or where the slice has
  // more bytes than its macroblocks can take. The end code's position when
  // the slot holds no picture.
  std::int32_t dataEnd = -1;
  // Bytes between dataEnd and the end code other than zero stuffing.
  std::int32_t bytesAfterPictures = 0;
  // Zero bytes right before the end code: stuffing, part of the slot's
  // budget. In a slot without an end code, the zero and FF bytes at its end.
  std::int32_t endStuffing = 0;
  // Start codes that no video stream has: reserved B0, B1, B6 and the system
  // codes B9..FF; by code value.
  struct ForeignCode {
    Byte code = 0;
    int count = 0;
    std::int32_t first = -1;  // image position of its first 00 00 01
  };
  std::vector<ForeignCode> foreignCodes;

  bool IsOnePicture() const {
    return pictures == 1 && foreignCodes.empty() && bytesAfterPictures <= kMaxBytesAfterPicture;
  }
};

// Surveys a valid slot of `image`.
SlotContents SurveySlot(ByteView image, const PictureSlot& slot);

// Where the data of the first picture after the sequence header at `header`
// ends (the position after its last byte), for a still without an end code:
// -1 unless a whole sequence header comes first and a picture with slices
// follows it (after extensions, user data or a group of pictures header).
std::int32_t FirstPictureDataEnd(ByteView image, std::int32_t header);

// How many bytes of FF fill `bytes` end with, zero bytes among and after
// them included: from the first FF of the zero and FF bytes at their end. A
// picture's data never ends with an FF byte (its last code, an end of block,
// ends with a 0 bit, and zero bits align it); a zero byte right behind the
// data may be its last, and zeros are stuffing anyway.
std::int32_t FillAtEnd(ByteView bytes);

}  // namespace bootlume

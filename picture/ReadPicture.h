// Reading a user's picture: any common format, decoded to RGB the way it
// displays.
#pragma once

#include <string>

#include "picture/RgbPicture.h"
#include "platform/ByteBuffer.h"

namespace bootlume::picture {

enum class ReadStatus {
  kOk,
  kCannotOpen,          // missing, unreadable, not a picture, or damaged beyond use
  kDecoderUnavailable,  // a picture decoding library could not start
};

struct ReadResult {
  ReadStatus status = ReadStatus::kCannotOpen;
  RgbPicture image;
  std::string detail;  // why, for a failure
};

// Decodes a JPEG, PNG, BMP or GIF file (format from the content, not the
// name) with its EXIF orientation applied and transparency composited over
// black. With a target size, a large picture may come back reduced (a JPEG
// decoded at a DCT scale) but never below twice the target in either
// direction, so that the final resize keeps its quality.
// A file whose picture data is cut off or damaged is kCannotOpen (one that
// lacks only its trailer, JPEG's EOI or PNG's IEND, is read), and so is a
// picture beyond the picture size limit (picture/RgbPicture.h), refused
// from its header. Running out of memory throws std::bad_alloc, also inside
// the decoders.
ReadResult ReadPicture(const std::string& path, int targetWidth = 0, int targetHeight = 0);

// ReadPicture on a file already in memory.
ReadResult DecodePicture(ByteView file, int targetWidth = 0, int targetHeight = 0);

}  // namespace bootlume::picture

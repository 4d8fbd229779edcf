// Which picture format data holds, told by its first bytes alone (a file's
// name plays no part): one table for the picture view and the encoder's
// picture input.
#pragma once

#include "platform/ByteBuffer.h"

namespace bootlume {

enum class PictureFormat { kUnrecognised, kBmp, kJpeg, kIcon, kCursor, kGif, kPcx8, kPcx1, kPng };

// The first six bytes, tested in this order, the first matching row winning:
//   "BM"                                          BMP
//   FF D8                                         JPEG
//   00 00 01 00, then a 16-bit LE count above 0   icon
//   00 00 02 00, then a count above 0             cursor
//   "GIF87a" or "GIF89a"                          GIF
//   0A, a version of at most 5, 01, 08            PCX with 8 bits per pixel
//   0A 03 01 01                                   PCX with 1 bit per pixel
// then PNG's eight-byte signature. Fewer than six bytes are unrecognised.
PictureFormat RecognisePictureFormat(ByteView bytes);

}  // namespace bootlume

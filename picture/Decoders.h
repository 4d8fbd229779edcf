// The format readers behind ReadPicture. Each takes the whole file in memory
// and returns 8-bit RGB with transparency composited over black; a picture
// beyond the picture size limit (picture/RgbPicture.h) is refused from its
// header. A failure is kCannotOpen (or kDecoderUnavailable) with the reason,
// and memory exhaustion inside a C library is rethrown as std::bad_alloc once
// the library's frames are left.
#pragma once

#include <string>
#include <utility>

#include "picture/ReadPicture.h"
#include "picture/RgbPicture.h"
#include "platform/ByteBuffer.h"

namespace bootlume::picture {

inline ReadResult CannotOpen(std::string detail) { return {ReadStatus::kCannotOpen, {}, std::move(detail)}; }

// A large JPEG may be decoded at a DCT scale of n/8, never below twice the
// target in either direction (the target given in displayed orientation).
ReadResult DecodeJpeg(ByteView file, int targetWidth, int targetHeight);
ReadResult DecodePng(ByteView file);
ReadResult DecodeBmp(ByteView file);
ReadResult DecodeGif(ByteView file);

}  // namespace bootlume::picture

// JPEG through the JPEG codec (JpegCodec.h): damage refused, the EXIF
// orientation applied, a large picture reduced while it is decoded.
#include <new>

#include "picture/Decoders.h"
#include "picture/JpegCodec.h"
#include "picture/Orientation.h"

namespace bootlume::picture {
namespace {

ReadResult Failure(const JpegReader& reader) {
  switch (reader.Status()) {
    case JpegStatus::kOutOfMemory:
      throw std::bad_alloc();
    case JpegStatus::kNoLibrary:
      return {ReadStatus::kDecoderUnavailable, {}, reader.Detail()};
    default:
      return CannotOpen(reader.Detail());
  }
}

}  // namespace

ReadResult DecodeJpeg(ByteView file, int targetWidth, int targetHeight) {
  JpegReader reader(file, {JpegDamage::kRefuse});
  if (!reader.ReadHeader()) return Failure(reader);
  const int orientation = ExifOrientation(reader.Exif());
  // The target is given upright; the picture is stored before turning.
  int minimumWidth = 0;
  int minimumHeight = 0;
  if (targetWidth > 0 && targetHeight > 0) {
    const bool swap = SwapsSides(orientation);
    minimumWidth = 2 * (swap ? targetHeight : targetWidth);
    minimumHeight = 2 * (swap ? targetWidth : targetHeight);
  }
  std::optional<RgbPicture> picture = reader.Decode(minimumWidth, minimumHeight);
  if (!picture) return Failure(reader);
  return {ReadStatus::kOk, ApplyOrientation(std::move(*picture), orientation), {}};
}

}  // namespace bootlume::picture

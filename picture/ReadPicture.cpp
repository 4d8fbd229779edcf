/*
 * Reads a file whole and hands it to the decoder that its leading bytes name.
 */
#include "picture/ReadPicture.h"

#include "picture/Decoders.h"
#include "picture/PictureFormat.h"
#include "platform/Files.h"

namespace bootlume::picture {

ReadResult ReadPicture(const std::string& path, int targetWidth, int targetHeight) {
  const ByteBuffer file = ReadWholeFile(Text(path));
  // An empty buffer stands for every read failure, so an empty file is refused with the same
  // words.
  if (file.empty()) return CannotOpen("the file is missing, unreadable or empty");
  return DecodePicture(file, targetWidth, targetHeight);
}

ReadResult DecodePicture(ByteView file, int targetWidth, int targetHeight) {
  switch (RecognisePictureFormat(file)) {
    case PictureFormat::kJpeg:
      return DecodeJpeg(file, targetWidth, targetHeight);
    case PictureFormat::kPng:
      return DecodePng(file);
    case PictureFormat::kBmp:
      return DecodeBmp(file);
    case PictureFormat::kGif:
      return DecodeGif(file);
    // Icons, cursors and PCX, though recognised, land here.
    default:
      return CannotOpen("not a JPEG, PNG, BMP or GIF picture");
  }
}

}  // namespace bootlume::picture

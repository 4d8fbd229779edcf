/*
 * Tells a picture format from fixed signatures at the start of the data, tested in a set order so
 * that the first match wins. Each ByteView is compared byte by byte against a string_view literal,
 * and the sv literals keep their embedded zero bytes.
 */
#include "picture/PictureFormat.h"

#include <algorithm>
#include <string_view>

namespace bootlume {
namespace {

constexpr std::size_t kSignatureLength = 6;

bool StartsWith(ByteView bytes, std::string_view signature) {
  return bytes.size() >= signature.size() &&
         std::equal(signature.begin(), signature.end(), bytes.begin(),
                    [](char expected, Byte byte) { return static_cast<Byte>(expected) == byte; });
}

}  // namespace

PictureFormat RecognisePictureFormat(ByteView bytes) {
  using namespace std::string_view_literals;
  if (bytes.size() < kSignatureLength) return PictureFormat::kUnrecognised;
  // The icon and cursor image count, little-endian in bytes 4 and 5, is read once the six-byte
  // minimum is known.
  const unsigned count = bytes[4] | (bytes[5] << 8);
  if (StartsWith(bytes, "BM"sv)) return PictureFormat::kBmp;
  if (StartsWith(bytes, "\xFF\xD8"sv)) return PictureFormat::kJpeg;
  if (StartsWith(bytes, "\0\0\1\0"sv) && count > 0) return PictureFormat::kIcon;
  if (StartsWith(bytes, "\0\0\2\0"sv) && count > 0) return PictureFormat::kCursor;
  if (StartsWith(bytes, "GIF87a"sv) || StartsWith(bytes, "GIF89a"sv)) return PictureFormat::kGif;
  if (bytes[0] == 0x0A && bytes[1] <= 5 && bytes[2] == 0x01 && bytes[3] == 0x08) return PictureFormat::kPcx8;
  if (StartsWith(bytes, "\x0A\x03\x01\x01"sv)) return PictureFormat::kPcx1;
  // StartsWith checks the length first, so six or seven bytes never match PNG's eight-byte
  // signature.
  if (StartsWith(bytes, "\x89PNG\r\n\x1A\n"sv)) return PictureFormat::kPng;
  return PictureFormat::kUnrecognised;
}

}  // namespace bootlume

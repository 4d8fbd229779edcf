/*
 * Checks RecognisePictureFormat against a table of leading bytes, each paired with the format it
 * must yield, including near misses that must stay unrecognised: icons and cursors with no
 * entries, other GIF versions, other PCX version and depth pairs, and inputs too short.
 */
#include <gtest/gtest.h>

#include <vector>

#include "picture/PictureFormat.h"

namespace bootlume {
namespace {

// One table row: the input bytes, the expected format, and a name printed beside any mismatch.
struct FormatCase {
  const char* name;
  ByteBuffer bytes;
  PictureFormat format;
};

TEST(PictureFormat, RecognisesTheTableInOrder) {
  // A JPEG needs six bytes even when only its two-byte signature matches; a PNG needs all eight
  // signature bytes. An icon or cursor counts if either of bytes 4 and 5 is non-zero.
  const std::vector<FormatCase> cases = {
      {"bmp", {0x42, 0x4D, 0, 0, 0, 0}, PictureFormat::kBmp},
      {"jpeg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10}, PictureFormat::kJpeg},
      {"jpeg signature only, six bytes", {0xFF, 0xD8, 0, 0, 0, 0}, PictureFormat::kJpeg},
      {"icon with one entry", {0, 0, 1, 0, 1, 0}, PictureFormat::kIcon},
      {"icon count in the high byte", {0, 0, 1, 0, 0, 1}, PictureFormat::kIcon},
      {"icon without entries", {0, 0, 1, 0, 0, 0}, PictureFormat::kUnrecognised},
      {"cursor", {0, 0, 2, 0, 3, 0}, PictureFormat::kCursor},
      {"cursor without entries", {0, 0, 2, 0, 0, 0}, PictureFormat::kUnrecognised},
      {"gif87a", ByteBuffer::FromString("GIF87a"), PictureFormat::kGif},
      {"gif89a", ByteBuffer::FromString("GIF89a!"), PictureFormat::kGif},
      {"gif88a", ByteBuffer::FromString("GIF88a"), PictureFormat::kUnrecognised},
      {"pcx 8 bit version 5", {0x0A, 5, 1, 8, 0, 0}, PictureFormat::kPcx8},
      {"pcx 8 bit version 0", {0x0A, 0, 1, 8, 0, 0}, PictureFormat::kPcx8},
      {"pcx 8 bit version 6", {0x0A, 6, 1, 8, 0, 0}, PictureFormat::kUnrecognised},
      {"pcx 1 bit", {0x0A, 3, 1, 1, 0, 0}, PictureFormat::kPcx1},
      {"pcx 1 bit other version", {0x0A, 5, 1, 1, 0, 0}, PictureFormat::kUnrecognised},
      {"five jpeg bytes", {0xFF, 0xD8, 0xFF, 0xE0, 0}, PictureFormat::kUnrecognised},
      {"empty", {}, PictureFormat::kUnrecognised},
      {"mpeg sequence header", {0, 0, 1, 0xB3, 0x2D, 0}, PictureFormat::kUnrecognised},
      {"png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A}, PictureFormat::kUnrecognised},
      {"png signature", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, PictureFormat::kPng},
      {"png signature cut", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, PictureFormat::kUnrecognised},
  };
  // EXPECT rather than ASSERT, so every row is checked and reported even after one fails.
  for (const FormatCase& c : cases) {
    EXPECT_EQ(RecognisePictureFormat(c.bytes), c.format) << c.name;
  }
}

}  // namespace
}  // namespace bootlume

// U-Boot legacy images (mkimage's format) inside a firmware image: a 64-byte
// big-endian header (magic 27 05 19 56, header CRC-32, data size, data
// CRC-32, type, compression, name) and the data after it. A multi-file image
// begins its data with a table of its parts' sizes, ended by a zero, and
// puts each part on a 4-byte boundary. Its parts, or any image's data, may
// hold further images.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/ByteBuffer.h"

namespace bootlume {

inline constexpr std::int64_t kUBootHeaderSize = 64;
inline constexpr Byte kUBootMultiFileType = 4;
inline constexpr Byte kUBootNoCompression = 0;

struct UBootPart {
  std::int64_t offset = 0;  // in the firmware image, from 0
  std::int64_t length = 0;
};

struct UBootImage {
  std::int64_t offset = 0;    // of the header, from 0
  std::int64_t dataSize = 0;  // as the header says
  std::uint32_t headerCrc = 0;
  std::uint32_t dataCrc = 0;
  Byte type = 0;
  Byte compression = 0;
  std::string name;  // UTF-8; control characters and bytes of other encodings as '?'
  bool headerCrcRight = false;
  bool dataComplete = false;     // the data lies wholly inside the firmware image
  bool dataCrcRight = false;     // only when complete
  std::vector<UBootPart> parts;  // a multi-file image's, when its size table is sound

  std::int64_t DataOffset() const { return offset + kUBootHeaderSize; }
  // Header and data, or as much of them as the file holds.
  std::int64_t Length(std::int64_t fileSize) const { return std::min(kUBootHeaderSize + dataSize, fileSize - offset); }
  bool ChecksumsRight() const { return headerCrcRight && dataComplete && dataCrcRight; }
};

// Every U-Boot image in `file`, by offset: a header whose CRC is right, or
// one whose CRC is wrong but whose fields are those of an image (known type,
// compression, system and architecture codes, a name of text, data inside
// the file). A magic number alone, as chance puts it into other data, is no
// image.
std::vector<UBootImage> FindUBootImages(ByteView file);

// Offsets of magic numbers too close to the end of the file for a whole
// header: a firmware image cut short.
std::vector<std::int64_t> FindCutUBootHeaders(ByteView file);

// Writes the CRC of the image's data and then that of its header into
// `file`, where the image lies whole.
void RewriteUBootChecksums(std::span<Byte> file, const UBootImage& image);

// What mkimage calls the type and the compression: "multi-file", "gzip".
std::string UBootTypeName(Byte type);
std::string UBootCompressionName(Byte compression);

}  // namespace bootlume

/*
 * Finds U-Boot legacy images in a firmware image and reads them. Both finders scan for the magic
 * at every byte. FindUBootImages passes each hit that has a whole header to ReadImage, which
 * accepts a right header CRC outright and a wrong one only when the codes, the name and the data
 * extent look like an image. ReadImage then checks the data CRC and reads a multi-file part table.
 * The remaining functions name codes or write both checksums back into the file.
 */
#include "engine/UBootImage.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/ByteOrder.h"
#include "platform/Crc32.h"

namespace bootlume {
namespace {

constexpr std::array<Byte, 4> kMagic{0x27, 0x05, 0x19, 0x56};

// Header fields, by offset.
constexpr std::size_t kHeaderCrcAt = 4;
constexpr std::size_t kDataSizeAt = 12;
constexpr std::size_t kDataCrcAt = 24;
constexpr std::size_t kSystemAt = 28;
constexpr std::size_t kArchitectureAt = 29;
constexpr std::size_t kTypeAt = 30;
constexpr std::size_t kCompressionAt = 31;
constexpr std::size_t kNameAt = 32;
constexpr std::size_t kNameLength = 32;

// Beyond every code mkimage knows, with room for newer ones: a header with
// a wrong CRC must have codes below these to count as an image.
constexpr Byte kSystemLimit = 48;
constexpr Byte kArchitectureLimit = 48;
constexpr Byte kTypeLimit = 64;
constexpr Byte kCompressionLimit = 7;

// The header CRC covers all 64 bytes with its own field taken as zero. The field is therefore
// zeroed in a copy, and the input stays unchanged; the view must hold at least 64 bytes.
std::uint32_t HeaderCrc(ByteView header) {
  std::array<Byte, kUBootHeaderSize> copy{};
  std::copy(header.begin(), header.begin() + kUBootHeaderSize, copy.begin());
  std::fill_n(copy.begin() + kHeaderCrcAt, 4, Byte{0});
  return Crc32(copy);
}

// The name field holds text ended by NULs, or fills all 32 bytes.
bool NameIsText(ByteView name) {
  // Bytes before the first NUL must not be control characters or DEL, while bytes from 0x80 up
  // pass. Every byte after that NUL must be NUL too. With no NUL, the whole field is the text.
  const auto end = std::find(name.begin(), name.end(), Byte{0});
  return std::none_of(name.begin(), end, [](Byte c) { return c < 0x20 || c == 0x7F; }) &&
         std::all_of(end, name.end(), [](Byte c) { return c == 0; });
}

// A multi-file image's parts: sizes until a zero, then the parts, each on a
// 4-byte boundary, within the data. Empty when the table is not sound.
std::vector<UBootPart> MultiFileParts(ByteView data, std::int64_t dataOffset) {
  std::vector<std::int64_t> sizes;
  for (std::size_t at = 0;; at += 4) {
    // Running out of data before the zero size means the table is not sound.
    if (at + 4 > data.size()) return {};
    const std::uint32_t size = Big32(data, at);
    if (size == 0) break;
    sizes.push_back(size);
  }
  std::vector<UBootPart> parts;
  // Parts begin after the size words and their zero: with two sizes, the first part is at 12.
  std::int64_t at = 4 * (static_cast<std::int64_t>(sizes.size()) + 1);
  for (const std::int64_t size : sizes) {
    if (at + size > static_cast<std::int64_t>(data.size())) return {};
    parts.push_back({dataOffset + at, size});
    // A part keeps its exact length; only the next start is rounded up to a multiple of 4, so a
    // 5-byte part at 12 puts the next part at 20.
    at += (size + 3) / 4 * 4;
  }
  return parts;
}

// Declared here because ReadImage uses it before its definition.
std::string NameText(ByteView name);

std::optional<UBootImage> ReadImage(ByteView file, std::size_t offset) {
  const ByteView header = file.subspan(offset, kUBootHeaderSize);
  UBootImage image;
  image.offset = static_cast<std::int64_t>(offset);
  image.headerCrc = Big32(header, kHeaderCrcAt);
  image.dataSize = Big32(header, kDataSizeAt);
  image.dataCrc = Big32(header, kDataCrcAt);
  image.type = header[kTypeAt];
  image.compression = header[kCompressionAt];
  image.headerCrcRight = HeaderCrc(header) == image.headerCrc;
  // Computed before the check below, which rejects a wrong-CRC header whose data runs past the
  // file.
  image.dataComplete = image.DataOffset() + image.dataSize <= static_cast<std::int64_t>(file.size());
  const ByteView name = header.subspan(kNameAt, kNameLength);
  // A right header CRC skips every test here, so such a header counts even with unknown codes or
  // data past the end of the file.
  if (!image.headerCrcRight &&
      (!image.dataComplete || header[kSystemAt] >= kSystemLimit || header[kArchitectureAt] >= kArchitectureLimit ||
       image.type >= kTypeLimit || image.compression >= kCompressionLimit || !NameIsText(name))) {
    return std::nullopt;
  }
  image.name =
      NameText(name.first(static_cast<std::size_t>(std::find(name.begin(), name.end(), Byte{0}) - name.begin())));
  // With incomplete data, dataCrcRight stays false and parts stays empty.
  if (image.dataComplete) {
    const ByteView data =
        file.subspan(static_cast<std::size_t>(image.DataOffset()), static_cast<std::size_t>(image.dataSize));
    image.dataCrcRight = Crc32(data) == image.dataCrc;
    if (image.type == kUBootMultiFileType) image.parts = MultiFileParts(data, image.DataOffset());
  }
  return image;
}

// The name as UTF-8 text: a control character, and a byte that begins no
// whole UTF-8 sequence (a name in a legacy code page), become '?'.
std::string NameText(ByteView name) {
  std::string text;
  for (std::size_t at = 0; at < name.size();) {
    const Byte lead = name[at];
    // The lead byte gives the sequence length. Controls and DEL get 0, as do continuation bytes
    // 80..BF and C0, C1 and F5..FF, which begin no valid sequence; C0 and C1 could only begin
    // overlong two-byte forms.
    const std::size_t length = lead < 0x20 || lead == 0x7F    ? 0
                               : lead < 0x80                  ? 1
                               : lead >= 0xC2 && lead <= 0xDF ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    bool whole = length > 0 && at + length <= name.size();
    for (std::size_t i = 1; whole && i < length; ++i) whole = (name[at + i] & 0xC0) == 0x80;
    // No overlong forms, surrogates or code points beyond U+10FFFF.
    if (whole && length > 2) {
      const Byte second = name[at + 1];
      whole = !(lead == 0xE0 && second < 0xA0) && !(lead == 0xED && second > 0x9F) &&
              !(lead == 0xF0 && second < 0x90) && !(lead == 0xF4 && second > 0x8F);
    }
    if (whole) {
      text.append(reinterpret_cast<const char*>(name.data() + at), length);
      at += length;
    } else {
      // Only the lead byte is replaced, and scanning goes on at the next byte. So E9 41 gives
      // "?A", and a stray continuation byte gives its own '?'.
      text += '?';
      ++at;
    }
  }
  return text;
}

bool MagicAt(ByteView file, std::size_t at) { return std::equal(kMagic.begin(), kMagic.end(), file.begin() + at); }

template <typename Found>
void ForEachMagic(ByteView file, Found found) {
  // Scanning resumes one byte past each hit, so every occurrence is reported, including those
  // inside another image's data.
  for (auto at = file.begin(); (at = std::search(at, file.end(), kMagic.begin(), kMagic.end())) != file.end(); ++at) {
    found(static_cast<std::size_t>(at - file.begin()));
  }
}

}  // namespace

std::vector<UBootImage> FindUBootImages(ByteView file) {
  std::vector<UBootImage> images;
  ForEachMagic(file, [&](std::size_t at) {
    // Hits without room for a whole header are left to FindCutUBootHeaders.
    if (at + kUBootHeaderSize > file.size() || !MagicAt(file, at)) return;
    if (std::optional<UBootImage> image = ReadImage(file, at)) images.push_back(std::move(*image));
  });
  return images;
}

std::vector<std::int64_t> FindCutUBootHeaders(ByteView file) {
  std::vector<std::int64_t> cut;
  ForEachMagic(file, [&](std::size_t at) {
    if (at + kUBootHeaderSize > file.size()) cut.push_back(static_cast<std::int64_t>(at));
  });
  return cut;
}

void RewriteUBootChecksums(std::span<Byte> file, const UBootImage& image) {
  const auto offset = static_cast<std::size_t>(image.offset);
  const ByteView data = ByteView(file).subspan(offset + kUBootHeaderSize, static_cast<std::size_t>(image.dataSize));
  // The data CRC is written first because its field lies inside the header that the header CRC
  // covers.
  PutBig32(file, offset + kDataCrcAt, Crc32(data));
  PutBig32(file, offset + kHeaderCrcAt, HeaderCrc(ByteView(file).subspan(offset, kUBootHeaderSize)));
}

std::string UBootTypeName(Byte type) {
  static constexpr std::array<const char*, 9> kNames{"invalid",  "standalone program", "kernel",
                                                     "RAM disk", "multi-file",         "firmware",
                                                     "script",   "file system",        "flattened device tree"};
  // Codes past the named ones read as "type 9"; compressions are named the same way.
  if (type < kNames.size()) return kNames[type];
  return "type " + std::to_string(type);
}

std::string UBootCompressionName(Byte compression) {
  static constexpr std::array<const char*, 7> kNames{"none", "gzip", "bzip2", "lzma", "lzo", "lz4", "zstd"};
  if (compression < kNames.size()) return kNames[compression];
  return "compression " + std::to_string(compression);
}

}  // namespace bootlume

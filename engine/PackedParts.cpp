#include "engine/PackedParts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "engine/DeflateStart.h"
#include "platform/ByteOrder.h"
#include "platform/Crc32.h"

namespace bootlume {
namespace {

// The Linux kernel's CRC-32 as JFFS2 and UBI use it: the same polynomial,
// without zlib's final inversion, started from 0 (JFFS2) or all ones (UBI).
std::uint32_t KernelCrc32(ByteView bytes, std::uint32_t seed) { return ~Crc32(bytes, ~seed); }

bool Starts(ByteView bytes, std::size_t at, std::string_view text) {
  return at + text.size() <= bytes.size() && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

// Bytes `at`.. of `file`, or fewer at its end.
ByteView From(ByteView file, std::size_t at) { return file.subspan(at); }

std::optional<std::int64_t> Within(ByteView file, std::size_t at, std::uint64_t length) {
  if (length > file.size() - at) return std::nullopt;
  return static_cast<std::int64_t>(length);
}

// SquashFS 4 (little-endian "hsqs") with its superblock's fields in order;
// versions 1 to 3 ("hsqs", or "sqsh" big-endian) by their version and block
// size fields.
std::optional<PackedPart> SquashFs(ByteView file, std::size_t at) {
  const bool little = Starts(file, at, "hsqs");
  if ((!little && !Starts(file, at, "sqsh")) || file.size() - at < 96) return std::nullopt;
  const ByteView s = From(file, at);
  const auto u16 = [&](std::size_t field) { return little ? Little16(s, field) : Big16(s, field); };
  const auto u32 = [&](std::size_t field) { return little ? Little32(s, field) : Big32(s, field); };
  const unsigned major = u16(28), minor = u16(30);
  PackedPart part{PackedKind::kSquashFs, static_cast<std::int64_t>(at), std::nullopt};
  if (major == 4 && little) {
    const std::uint32_t blockSize = Little32(s, 12);
    const unsigned compression = Little16(s, 20), blockLog = Little16(s, 22);
    const std::uint64_t bytesUsed = Little64(s, 40), ids = Little64(s, 48), inodes = Little64(s, 64),
                        directories = Little64(s, 72);
    if (minor != 0 || blockLog < 12 || blockLog > 20 || blockSize != 1u << blockLog || compression < 1 ||
        compression > 6 || bytesUsed < 96 || inodes >= directories || directories >= bytesUsed || ids >= bytesUsed) {
      return std::nullopt;
    }
    part.length = Within(file, at, bytesUsed);
    return part;
  }
  const unsigned blockLog = u16(34);
  if (major < 1 || major > 3 || minor > 1 || blockLog < 12 || blockLog > 20) return std::nullopt;
  part.length = Within(file, at, u32(8));
  return part;
}

constexpr std::array<std::uint16_t, 7> kJffs2NodeTypes{0xE001, 0xE002, 0x2003, 0x2004, 0x2006, 0xE008, 0xE009};

// The length of the JFFS2 node at `at` (magic 19 85 in either byte order, a
// known node type, the header's CRC right), or 0.
std::size_t Jffs2Node(ByteView file, std::size_t at) {
  if (file.size() - at < 12) return 0;
  const ByteView n = From(file, at);
  const bool little = n[0] == 0x85 && n[1] == 0x19;
  if (!little && !(n[0] == 0x19 && n[1] == 0x85)) return 0;
  const std::uint16_t type = little ? Little16(n, 2) : Big16(n, 2);
  const std::uint32_t length = little ? Little32(n, 4) : Big32(n, 4);
  const std::uint32_t crc = little ? Little32(n, 8) : Big32(n, 8);
  if (std::find(kJffs2NodeTypes.begin(), kJffs2NodeTypes.end(), type) == kJffs2NodeTypes.end() || length < 12 ||
      length > n.size() || KernelCrc32(n.first(8), 0) != crc) {
    return 0;
  }
  return length;
}

// Nodes one after the other on 4-byte boundaries, with erased (FF) space
// between them; the file system ends with its last node.
std::optional<PackedPart> Jffs2(ByteView file, std::size_t at) {
  std::size_t node = Jffs2Node(file, at);
  if (node == 0) return std::nullopt;
  std::size_t end = at + node, next = at + (node + 3) / 4 * 4;
  while (next + 4 <= file.size()) {
    if ((node = Jffs2Node(file, next)) != 0) {
      end = next + node;
      next += (node + 3) / 4 * 4;
    } else if (Little32(file, next) == 0xFFFFFFFF) {
      next += 4;
    } else {
      break;
    }
  }
  return PackedPart{PackedKind::kJffs2, static_cast<std::int64_t>(at), static_cast<std::int64_t>(end - at)};
}

constexpr std::size_t kUbiHeaderSize = 64;

bool UbiEraseCounterHeader(ByteView file, std::size_t at) {
  return Starts(file, at, "UBI#") && file.size() - at >= kUbiHeaderSize && file[at + 4] == 1 &&
         KernelCrc32(file.subspan(at, 60), 0xFFFFFFFF) == Big32(file, at + 60);
}

// Erase blocks that each begin with an erase counter header: the block size
// is the distance to the second header, and the image ends after the last
// block in that rhythm.
std::optional<PackedPart> Ubi(ByteView file, std::size_t at) {
  if (!UbiEraseCounterHeader(file, at)) return std::nullopt;
  PackedPart part{PackedKind::kUbi, static_cast<std::int64_t>(at), std::nullopt};
  std::size_t block = 0;
  for (auto next = file.begin() + static_cast<std::ptrdiff_t>(at + kUbiHeaderSize);
       (next = std::search(next, file.end(), std::begin("UBI#"), std::end("UBI#") - 1)) != file.end(); ++next) {
    if (UbiEraseCounterHeader(file, static_cast<std::size_t>(next - file.begin()))) {
      block = static_cast<std::size_t>(next - file.begin()) - at;
      break;
    }
  }
  if (block == 0) return part;
  std::size_t end = at + block;
  while (end < file.size() && UbiEraseCounterHeader(file, end)) end += block;
  part.length = static_cast<std::int64_t>(std::min(end, file.size()) - at);
  return part;
}

// Magic 45 3D CD 28 (or its big-endian form) and "Compressed ROMFS".
std::optional<PackedPart> CramFs(ByteView file, std::size_t at) {
  const bool little = Starts(file, at, "\x45\x3D\xCD\x28");
  if ((!little && !Starts(file, at, "\x28\xCD\x3D\x45")) || !Starts(file, at + 16, "Compressed ROMFS")) {
    return std::nullopt;
  }
  const std::uint32_t size = little ? Little32(file, at + 4) : Big32(file, at + 4);
  return PackedPart{PackedKind::kCramFs, static_cast<std::int64_t>(at), Within(file, at, size)};
}

// gzip's header (deflate, no reserved flag, a known extra-flags value) and a
// sound first deflate block where no optional field comes between.
std::optional<PackedPart> Gzip(ByteView file, std::size_t at) {
  if (file.size() - at < 18 || file[at] != 0x1F || file[at + 1] != 0x8B || file[at + 2] != 8) return std::nullopt;
  const Byte flags = file[at + 3], extra = file[at + 8], system = file[at + 9];
  if ((flags & 0xE0) != 0 || (extra != 0 && extra != 2 && extra != 4) || (system > 13 && system != 255)) {
    return std::nullopt;
  }
  std::size_t data = at + 10;
  if (flags & 0x04) data += 2 + Little16(file, at + 10);  // extra field
  for (const Byte text : {Byte{0x08}, Byte{0x10}}) {      // name, comment: NUL-terminated
    if ((flags & text) == 0) continue;
    const auto end = std::find(file.begin() + static_cast<std::ptrdiff_t>(std::min(data, file.size())), file.end(), 0);
    data = static_cast<std::size_t>(end - file.begin()) + 1;
  }
  if (flags & 0x02) data += 2;  // header CRC
  if (data >= file.size() || !IsSoundDeflateStart(From(file, data), true)) return std::nullopt;
  return PackedPart{PackedKind::kGzip, static_cast<std::int64_t>(at), std::nullopt};
}

// xz's stream header with the CRC of its flags; it ends at the stream
// footer whose CRC is right and whose flags are the header's.
std::optional<PackedPart> Xz(ByteView file, std::size_t at) {
  if (!Starts(file, at,
              std::string_view("\xFD"
                               "7zXZ\0",
                               6)) ||
      file.size() - at < 12 || file[at + 6] != 0 || file[at + 7] > 15 ||
      Crc32(file.subspan(at + 6, 2)) != Little32(file, at + 8)) {
    return std::nullopt;
  }
  PackedPart part{PackedKind::kXz, static_cast<std::int64_t>(at), std::nullopt};
  if (file.size() - at < 32) return part;  // too short for a block, an index and the footer
  const std::array<Byte, 4> footer{0, file[at + 7], 'Y', 'Z'};
  for (auto end = file.begin() + static_cast<std::ptrdiff_t>(at + 24);
       (end = std::search(end, file.end(), footer.begin(), footer.end())) != file.end(); ++end) {
    const auto position = static_cast<std::size_t>(end - file.begin());
    if (Crc32(file.subspan(position - 4, 6)) == Little32(file, position - 8)) {
      part.length = static_cast<std::int64_t>(position + 4 - at);
      break;
    }
  }
  return part;
}

// The .lzma header: properties (lc, lp, pb), a dictionary size of 2^n or
// 2^n + 2^(n-1) from 4 KiB, the unpacked size (or all ones for unknown), and
// the range coder's first byte, which is always 0.
std::optional<PackedPart> Lzma(ByteView file, std::size_t at) {
  if (file.size() - at < 14 || file[at] > 224 || file[at + 13] != 0) return std::nullopt;
  const std::uint32_t dictionary = Little32(file, at + 1);
  const std::uint64_t size = Little64(file, at + 5);
  const std::uint32_t top = std::bit_floor(dictionary);
  if (dictionary < 4096 || dictionary > (1u << 30) || (dictionary != top && dictionary != top + top / 2) ||
      (size != ~std::uint64_t{0} && size >> 40 != 0)) {
    return std::nullopt;
  }
  return PackedPart{PackedKind::kLzma, static_cast<std::int64_t>(at), std::nullopt};
}

// "BZh", the block size, then a block's or the stream end's magic (the
// digits of pi or of its square root).
std::optional<PackedPart> Bzip2(ByteView file, std::size_t at) {
  if (!Starts(file, at, "BZh") || file.size() - at < 10 || file[at + 3] < '1' || file[at + 3] > '9' ||
      (!Starts(file, at + 4, "\x31\x41\x59\x26\x53\x59") && !Starts(file, at + 4, "\x17\x72\x45\x38\x50\x90"))) {
    return std::nullopt;
  }
  return PackedPart{PackedKind::kBzip2, static_cast<std::int64_t>(at), std::nullopt};
}

// zlib's two header bytes (deflate, a window of at most 32 KiB, no preset
// dictionary, the check) and a sound first block that does not use the
// fixed codes: those have nothing more to check.
std::optional<PackedPart> Zlib(ByteView file, std::size_t at) {
  if (file.size() - at < 6 || (file[at] & 0x0F) != 8) return std::nullopt;
  const Byte method = file[at], flags = file[at + 1];
  if ((method >> 4) > 7 || (flags & 0x20) != 0 || (method << 8 | flags) % 31 != 0 ||
      !IsSoundDeflateStart(From(file, at + 2), false)) {
    return std::nullopt;
  }
  return PackedPart{PackedKind::kZlib, static_cast<std::int64_t>(at), std::nullopt};
}

// The part whose signature begins at `at`: told by its first byte, but for
// LZMA, whose first byte may be almost anything.
std::optional<PackedPart> PartAt(ByteView file, std::size_t at) {
  std::optional<PackedPart> part;
  switch (file[at]) {
    case 'h':
    case 's':
      part = SquashFs(file, at);
      break;
    case 0x85:
    case 0x19:
      part = Jffs2(file, at);
      break;
    case 'U':
      part = Ubi(file, at);
      break;
    case 0x45:
    case 0x28:
      part = CramFs(file, at);
      break;
    case 0x1F:
      part = Gzip(file, at);
      break;
    case 0xFD:
      part = Xz(file, at);
      break;
    case 'B':
      part = Bzip2(file, at);
      break;
    default:
      part = Zlib(file, at);
      break;
  }
  return part ? part : Lzma(file, at);
}

}  // namespace

std::vector<PackedPart> FindPackedParts(ByteView file) {
  std::vector<PackedPart> parts;
  for (std::size_t at = 0; at < file.size(); ++at) {
    const std::optional<PackedPart> part = PartAt(file, at);
    if (!part) continue;
    parts.push_back(*part);
    if (part->length > 0 && !HasShortSignature(part->kind)) at += static_cast<std::size_t>(*part->length) - 1;
  }
  return parts;
}

std::string PackedKindName(PackedKind kind) {
  switch (kind) {
    case PackedKind::kSquashFs:
      return "SquashFS file system";
    case PackedKind::kJffs2:
      return "JFFS2 file system";
    case PackedKind::kUbi:
      return "UBI image";
    case PackedKind::kCramFs:
      return "CramFS file system";
    case PackedKind::kGzip:
      return "gzip stream";
    case PackedKind::kXz:
      return "xz stream";
    case PackedKind::kLzma:
      return "LZMA stream";
    case PackedKind::kBzip2:
      return "bzip2 stream";
    case PackedKind::kZlib:
      return "zlib stream";
  }
  return "packed part";
}

std::string PackedKindKey(PackedKind kind) {
  switch (kind) {
    case PackedKind::kSquashFs:
      return "squashfs";
    case PackedKind::kJffs2:
      return "jffs2";
    case PackedKind::kUbi:
      return "ubi";
    case PackedKind::kCramFs:
      return "cramfs";
    case PackedKind::kGzip:
      return "gzip";
    case PackedKind::kXz:
      return "xz";
    case PackedKind::kLzma:
      return "lzma";
    case PackedKind::kBzip2:
      return "bzip2";
    case PackedKind::kZlib:
      return "zlib";
  }
  return "packed";
}

std::string UnpackingTool(PackedKind kind) {
  switch (kind) {
    case PackedKind::kSquashFs:
      return "unsquashfs";
    case PackedKind::kJffs2:
      return "jefferson (or mount it with mtd-utils' mtdram)";
    case PackedKind::kUbi:
      return "ubireader, or mtd-utils' ubiattach";
    case PackedKind::kCramFs:
      return "cramfsck (fsck.cramfs -x)";
    case PackedKind::kGzip:
      return "gunzip";
    case PackedKind::kXz:
      return "unxz";
    case PackedKind::kLzma:
      return "unlzma";
    case PackedKind::kBzip2:
      return "bunzip2";
    case PackedKind::kZlib:
      return "zlib-flate -uncompress";
  }
  return "";
}

bool IsFileSystem(PackedKind kind) {
  return kind == PackedKind::kSquashFs || kind == PackedKind::kJffs2 || kind == PackedKind::kUbi ||
         kind == PackedKind::kCramFs;
}

bool HasShortSignature(PackedKind kind) {
  return kind == PackedKind::kGzip || kind == PackedKind::kLzma || kind == PackedKind::kZlib;
}

}  // namespace bootlume

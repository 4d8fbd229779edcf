// Compressed and flash file systems and compressed streams inside a firmware
// image, told by their signatures: a still inside one of them is compressed
// (or cut into the file system's nodes) and cannot be edited in place. Each
// signature is checked beyond its magic number (header fields, and the CRCs
// where the format has them), so that chance bytes in other data, a still's
// among them, are not taken for one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ByteBuffer.h"

namespace bootlume {

enum class PackedKind { kSquashFs, kJffs2, kUbi, kCramFs, kGzip, kXz, kLzma, kBzip2, kZlib };

struct PackedPart {
  PackedKind kind = PackedKind::kGzip;
  std::int64_t offset = 0;  // from 0
  // Where the format says how long it is, or its end can be found without
  // unpacking it (clipped to the file); unknown for gzip, LZMA, bzip2, zlib.
  std::optional<std::int64_t> length;
};

// Every part found, by offset. The inside of a file system or xz stream
// whose length is known is not searched further.
std::vector<PackedPart> FindPackedParts(ByteView file);

// "SquashFS file system", "gzip stream".
std::string PackedKindName(PackedKind kind);

// The kind as info --json gives it: "squashfs", "gzip".
std::string PackedKindKey(PackedKind kind);

// The tool that unpacks it: "unsquashfs".
std::string UnpackingTool(PackedKind kind);

// SquashFS, JFFS2, UBI and CramFS: their files lie in blocks or nodes of
// their own, compressed or not.
bool IsFileSystem(PackedKind kind);

// Found by a magic number of at most three bytes and checked only in its
// first header: a still's bytes hold such a signature now and then.
bool HasShortSignature(PackedKind kind);

}  // namespace bootlume

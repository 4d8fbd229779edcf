// Start codes of MPEG-1/2 video: the byte that follows the 00 00 01 prefix,
// the extension identifiers, and the search for the next prefix.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace bootlume::mpeg {

using Bytes = std::span<const std::uint8_t>;

inline constexpr std::uint8_t kPictureStartCode = 0x00;
inline constexpr std::uint8_t kFirstSliceCode = 0x01;  // slice_vertical_position 1
inline constexpr std::uint8_t kLastSliceCode = 0xAF;
inline constexpr std::uint8_t kUserDataCode = 0xB2;
inline constexpr std::uint8_t kSequenceHeaderCode = 0xB3;
inline constexpr std::uint8_t kSequenceErrorCode = 0xB4;
inline constexpr std::uint8_t kExtensionStartCode = 0xB5;
inline constexpr std::uint8_t kSequenceEndCode = 0xB7;
inline constexpr std::uint8_t kGroupStartCode = 0xB8;

constexpr bool IsSliceCode(std::uint8_t code) { return code >= kFirstSliceCode && code <= kLastSliceCode; }

// A start code as it stands in a stream, prefix included.
constexpr std::array<std::uint8_t, 4> StartCodeBytes(std::uint8_t code) { return {0x00, 0x00, 0x01, code}; }
inline constexpr std::array<std::uint8_t, 4> kSequenceHeaderBytes = StartCodeBytes(kSequenceHeaderCode);
inline constexpr std::array<std::uint8_t, 4> kSequenceEndBytes = StartCodeBytes(kSequenceEndCode);

// extension_start_code_identifier: the first four bits after an extension start code.
inline constexpr int kSequenceExtensionId = 1;
inline constexpr int kSequenceDisplayExtensionId = 2;
inline constexpr int kQuantMatrixExtensionId = 3;
inline constexpr int kCopyrightExtensionId = 4;
inline constexpr int kSequenceScalableExtensionId = 5;
inline constexpr int kPictureDisplayExtensionId = 7;
inline constexpr int kPictureCodingExtensionId = 8;

// Offset of the next start code prefix 00 00 01 at or after `from`, if any.
std::optional<std::size_t> FindStartCode(Bytes stream, std::size_t from);

// A whole start code: where its prefix begins and the code byte after it.
struct StartCode {
  std::size_t offset = 0;
  std::uint8_t code = 0;
};

// The next start code at or after `from` whose code byte is in the stream.
std::optional<StartCode> NextStartCode(Bytes stream, std::size_t from);

// The start code that the bytes from `from` on begin with, after any zero or
// FF bytes of padding; none when other bytes come first.
std::optional<StartCode> StartCodeAfterPadding(Bytes stream, std::size_t from);

// The extension identifier of the extension whose start code is at `offset`;
// -1 when the stream ends before it.
int ExtensionIdAt(Bytes stream, std::size_t offset);

}  // namespace bootlume::mpeg

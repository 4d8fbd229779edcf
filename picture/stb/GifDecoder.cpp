// GIF through stb_image: the first frame on its logical screen, transparent
// and uncovered pixels black. stb reads zeros past the end of its input,
// refuses a frame that reaches beyond the logical screen, and paints
// uncovered pixels in the background colour. So the blocks up to the end of
// the first frame's data are walked here first (a file cut before then is
// refused), and stb reads a copy whose screen is widened to hold the frame
// and whose background index is 0 (stb then leaves uncovered pixels
// transparent).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "picture/Compositing.h"
#include "picture/Decoders.h"
#include "picture/stb/StbPixels.h"

namespace bootlume::picture {
namespace {

constexpr const char* kEndsEarly = "damaged GIF: the file ends before the picture is complete";
constexpr std::size_t kScreenWidthAt = 6, kScreenHeightAt = 8, kFlagsAt = 10, kBackgroundAt = 11;

int Little16(ByteView bytes, std::size_t at) { return bytes[at] | bytes[at + 1] << 8; }

void PutLittle16(std::vector<Byte>& bytes, std::size_t at, std::int64_t value) {
  bytes[at] = static_cast<Byte>(value & 0xFF);
  bytes[at + 1] = static_cast<Byte>(value >> 8);
}

// Size of a colour table announced by `flags` (0 without one).
std::size_t ColourTableBytes(Byte flags) { return (flags & 0x80) != 0 ? std::size_t{3} << ((flags & 7) + 1) : 0; }

// Past a chain of data sub-blocks starting at `at`; 0 when the file ends first.
std::size_t SkipSubBlocks(ByteView file, std::size_t at) {
  while (at < file.size()) {
    const std::size_t length = file[at];
    at += 1 + length;
    if (length == 0) return at;
  }
  return 0;
}

}  // namespace

ReadResult DecodeGif(ByteView file) {
  if (file.size() < 13 || (std::memcmp(file.data(), "GIF87a", 6) != 0 && std::memcmp(file.data(), "GIF89a", 6) != 0)) {
    return CannotOpen("not a readable GIF");
  }
  const int screenWidth = Little16(file, kScreenWidthAt);
  const int screenHeight = Little16(file, kScreenHeightAt);
  if (!IsAcceptablePictureSize(screenWidth, screenHeight)) return CannotOpen("GIF screen too large");
  const bool globalColours = (file[kFlagsAt] & 0x80) != 0;

  // Up to the first frame: extensions are skipped whole.
  std::size_t at = 13 + ColourTableBytes(file[kFlagsAt]);
  for (;;) {
    if (at >= file.size()) return CannotOpen(kEndsEarly);
    if (file[at] == 0x3B) return CannotOpen("GIF without a picture");
    if (file[at] == 0x2C) break;
    if (file[at] != 0x21) return CannotOpen("damaged GIF: a block of unknown type");
    at = at + 2 < file.size() ? SkipSubBlocks(file, at + 2) : 0;
    if (at == 0) return CannotOpen(kEndsEarly);
  }
  if (at + 10 > file.size()) return CannotOpen(kEndsEarly);
  const int left = Little16(file, at + 1);
  const int top = Little16(file, at + 3);
  const int frameWidth = Little16(file, at + 5);
  const int frameHeight = Little16(file, at + 7);
  const Byte frameFlags = file[at + 9];
  if (frameWidth <= 0 || frameHeight <= 0) return CannotOpen("damaged GIF frame");
  if (!globalColours && (frameFlags & 0x80) == 0) return CannotOpen("GIF without a colour table");
  // The table, the LZW code size, then the frame's data.
  const std::size_t data = at + 10 + ColourTableBytes(frameFlags) + 1;
  if (data > file.size() || SkipSubBlocks(file, data) == 0) return CannotOpen(kEndsEarly);

  // A frame reaching beyond the logical screen widens the picture.
  const std::int64_t width = std::max<std::int64_t>(screenWidth, std::int64_t{left} + frameWidth);
  const std::int64_t height = std::max<std::int64_t>(screenHeight, std::int64_t{top} + frameHeight);
  if (!IsAcceptablePictureSize(width, height)) return CannotOpen("GIF picture too large");
  std::vector<Byte> copy(file.begin(), file.end());
  PutLittle16(copy, kScreenWidthAt, width);
  PutLittle16(copy, kScreenHeightAt, height);
  copy[kBackgroundAt] = 0;
  if (copy.size() > static_cast<std::size_t>(INT32_MAX)) return CannotOpen("GIF file too large");

  int decodedWidth = 0;
  int decodedHeight = 0;
  int channels = 0;
  const StbPixels<stbi_uc> decoded(
      stbi_load_from_memory(copy.data(), static_cast<int>(copy.size()), &decodedWidth, &decodedHeight, &channels, 4));
  if (!decoded) return CannotOpen("damaged GIF: " + StbFailureReason());
  RgbPicture image = RgbPicture::Black(decodedWidth, decodedHeight);
  CompositeOverBlack(decoded.get(), static_cast<std::size_t>(decodedWidth) * static_cast<std::size_t>(decodedHeight),
                     image.pixels.data());
  return {ReadStatus::kOk, std::move(image), {}};
}

}  // namespace bootlume::picture

// PNG through stb_image, which reads every colour type, bit depth, tRNS and
// interlacing, but checks no CRC, fails on a file without its IEND trailer,
// and keeps only the high byte of 16-bit samples. So the chunks are walked
// here first, as libpng reads them (critical chunks must be whole and match
// their CRC, unknown critical chunks are refused, the trailer may be
// missing after the picture data), a file too short for its rows is refused
// before stb allocates them, and 16-bit samples are decoded at 16 bits and
// rounded here.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "picture/Compositing.h"
#include "picture/Decoders.h"
#include "picture/stb/StbPixels.h"
#include "platform/ByteOrder.h"
#include "platform/Crc32.h"

namespace bootlume::picture {
namespace {

constexpr Byte kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr Byte kTrailer[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
constexpr const char* kEndsEarly = "damaged PNG: the file ends before the picture is complete";

struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitDepth = 0;
  int colourType = 0;
};

// What the walk through the chunks found.
struct Chunks {
  Header header;
  bool ended = false;         // IEND is there
  std::size_t usableEnd = 0;  // past the last whole chunk
  std::string failure;
};

int Channels(int colourType) {
  switch (colourType) {
    case 0:
      return 1;
    case 2:
      return 3;
    case 3:
      return 1;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 0;
  }
}

bool IsValidDepth(int colourType, int bitDepth) {
  switch (colourType) {
    case 0:
      return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    case 3:
      return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    case 2:
    case 4:
    case 6:
      return bitDepth == 8 || bitDepth == 16;
    default:
      return false;
  }
}

Chunks WalkChunks(ByteView file) {
  Chunks chunks;
  if (file.size() < sizeof kSignature || std::memcmp(file.data(), kSignature, sizeof kSignature) != 0) {
    chunks.failure = "not a readable PNG: no PNG signature";
    return chunks;
  }
  bool sawHeader = false;
  bool sawData = false;
  std::size_t at = sizeof kSignature;
  while (at + 8 <= file.size()) {
    const std::uint32_t length = Big32(file, at);
    const std::string type(reinterpret_cast<const char*>(file.data() + at + 4), 4);
    if (length > 0x7FFFFFFFu) {
      chunks.failure = "damaged PNG: a chunk of impossible length";
      return chunks;
    }
    if (at + 12 + length > file.size()) break;  // cut inside this chunk
    const ByteView data = file.subspan(at + 8, length);
    const bool critical = (type[0] & 0x20) == 0;
    if (critical && Crc32(file.subspan(at + 4, length + 4)) != Big32(file, at + 8 + length)) {
      chunks.failure = "damaged PNG: " + type + ": CRC error";
      return chunks;
    }
    if (!sawHeader) {
      if (type != "IHDR" || length != 13) {
        chunks.failure = "not a readable PNG: it does not begin with its header";
        return chunks;
      }
      sawHeader = true;
      Header& h = chunks.header;
      h.width = Big32(data, 0);
      h.height = Big32(data, 4);
      h.bitDepth = data[8];
      h.colourType = data[9];
      if (!IsValidDepth(h.colourType, h.bitDepth) || data[10] != 0 || data[11] != 0 || data[12] > 1 || h.width == 0 ||
          h.height == 0 || h.width > 0x7FFFFFFFu || h.height > 0x7FFFFFFFu) {
        chunks.failure = "not a readable PNG: an invalid header";
        return chunks;
      }
    } else if (type == "IDAT") {
      sawData = true;
    } else if (type == "IEND") {
      chunks.ended = true;
      chunks.usableEnd = at + 12;
      break;
    } else if (critical && type != "PLTE") {
      chunks.failure = "damaged PNG: " + type + ": unknown critical chunk";
      return chunks;
    }
    at += 12 + length;
    chunks.usableEnd = at;
  }
  if (!sawHeader)
    chunks.failure = "not a readable PNG: the file ends before its header";
  else if (!sawData)
    chunks.failure = chunks.ended ? "damaged PNG: it holds no picture data" : kEndsEarly;
  return chunks;
}

// Deflate packs at most 1032 bytes into one, so a file too short for its
// picture's rows (filter byte included) is refused before they are allocated.
bool CanHoldItsRows(const Header& header, std::size_t fileSize) {
  constexpr std::uint64_t kDeflateMaxRatio = 1032;
  const std::uint64_t bitsPerPixel = static_cast<std::uint64_t>(header.bitDepth * Channels(header.colourType));
  const std::uint64_t rowBytes = (std::uint64_t{header.width} * bitsPerPixel + 7) / 8 + 1;
  return rowBytes * header.height <= kDeflateMaxRatio * fileSize;
}

// stb's failure; for a file without its trailer, most likely that its data
// ends early.
ReadResult StbFailure(const Chunks& chunks) {
  const std::string reason = StbFailureReason();
  if (!chunks.ended) return CannotOpen(kEndsEarly);
  return CannotOpen("damaged PNG: " + reason);
}

// round(v * 255 / 65535), exact for every 16-bit v.
std::uint8_t ToEightBits(std::uint16_t value) { return static_cast<std::uint8_t>((value * 255u + 32767u) / 65535u); }

}  // namespace

ReadResult DecodePng(ByteView file) {
  const Chunks chunks = WalkChunks(file);
  if (!chunks.failure.empty()) return CannotOpen(chunks.failure);
  const Header& header = chunks.header;
  if (!IsAcceptablePictureSize(header.width, header.height)) {
    return CannotOpen("PNG of " + std::to_string(header.width) + "x" + std::to_string(header.height) +
                      " pixels is too large");
  }
  if (!CanHoldItsRows(header, file.size())) return CannotOpen("damaged PNG: the file is too short for its size");

  // A file that lacks its trailer is given one.
  std::vector<Byte> completed;
  ByteView data = file.first(chunks.usableEnd);
  if (!chunks.ended) {
    completed.assign(data.begin(), data.end());
    completed.insert(completed.end(), std::begin(kTrailer), std::end(kTrailer));
    data = completed;
  }
  if (data.size() > static_cast<std::size_t>(INT32_MAX)) return CannotOpen("PNG file too large");
  const auto* bytes = reinterpret_cast<const stbi_uc*>(data.data());
  const int length = static_cast<int>(data.size());

  int width = 0;
  int height = 0;
  int channels = 0;
  RgbPicture image;
  if (header.bitDepth == 16) {
    const StbPixels<stbi_us> decoded(stbi_load_16_from_memory(bytes, length, &width, &height, &channels, 4));
    if (!decoded) return StbFailure(chunks);
    image = RgbPicture::Black(width, height);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
      const stbi_us* in = decoded.get() + static_cast<std::size_t>(y) * row.size();
      for (std::size_t i = 0; i < row.size(); ++i) row[i] = ToEightBits(in[i]);
      CompositeOverBlack(row.data(), static_cast<std::size_t>(width), image.Pixel(0, y));
    }
  } else {
    const StbPixels<stbi_uc> decoded(stbi_load_from_memory(bytes, length, &width, &height, &channels, 4));
    if (!decoded) return StbFailure(chunks);
    image = RgbPicture::Black(width, height);
    CompositeOverBlack(decoded.get(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                       image.pixels.data());
  }
  return {ReadStatus::kOk, std::move(image), {}};
}

}  // namespace bootlume::picture

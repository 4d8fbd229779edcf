#include "tools/decoder/Concealment.h"

#include <cstring>

namespace bootlume::decoder {
namespace {

constexpr std::uint8_t kGrey = 128;

}  // namespace

void ConcealMissingMacroblocks(const PictureSyntax& syntax, const PictureTarget& target,
                               const std::vector<std::uint8_t>& decoded) {
  const int chromaWidth = syntax.chromaFormat == kChroma444 ? 16 : 8;
  const int chromaHeight = syntax.chromaFormat == kChroma420 ? 8 : 16;
  for (int mby = 0; mby < syntax.mbHeight; ++mby) {
    for (int mbx = 0; mbx < syntax.mbWidth; ++mbx) {
      if (decoded[static_cast<std::size_t>(mby * syntax.mbWidth + mbx)] != kNotDecoded) continue;
      for (std::size_t p = 0; p < 3; ++p) {
        const PlaneTarget& plane = target.planes[p];
        const int width = p == 0 ? 16 : chromaWidth;
        const int height = p == 0 ? 16 : chromaHeight;
        std::uint8_t* corner = plane.origin + static_cast<std::ptrdiff_t>(mby) * height * plane.stride + mbx * width;
        for (int y = 0; y < height; ++y) {
          std::uint8_t* row = corner + y * plane.stride;
          if (mby == 0) {
            std::memset(row, kGrey, static_cast<std::size_t>(width));
          } else {
            std::memcpy(row, row - height * plane.stride, static_cast<std::size_t>(width));
          }
        }
      }
    }
  }
}

}  // namespace bootlume::decoder

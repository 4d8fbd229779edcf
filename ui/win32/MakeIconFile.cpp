// make-icon-file OUT.ico: writes the window's icon as an icon file, which the
// build puts into bootlume.exe as its resource, so that Explorer shows the
// program with the icon its window has.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "ui/WindowIcon.h"

namespace {

void Put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  Put16(out, static_cast<std::uint16_t>(value));
  Put16(out, static_cast<std::uint16_t>(value >> 16));
}

// One 32-bit image: its bitmap header (twice the height: colours, then the
// mask), the colours in B, G, R, A from the bottom row up, then the mask (a
// set bit is transparent) for systems that do not draw alpha.
std::vector<std::uint8_t> IconImage(const std::vector<std::uint8_t>& rgba, int size) {
  const int maskStride = ((size + 31) / 32) * 4;  // mask rows are padded to 32 bits
  std::vector<std::uint8_t> image;
  Put32(image, 40);
  Put32(image, static_cast<std::uint32_t>(size));
  Put32(image, static_cast<std::uint32_t>(size * 2));
  Put16(image, 1);   // planes
  Put16(image, 32);  // bits per pixel
  Put32(image, 0);   // no compression
  Put32(image, static_cast<std::uint32_t>(size * size * 4 + maskStride * size));
  for (int unused = 0; unused < 4; ++unused) Put32(image, 0);
  for (int y = size - 1; y >= 0; --y) {
    for (int x = 0; x < size; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * size + x) * 4;
      image.insert(image.end(), {rgba[at + 2], rgba[at + 1], rgba[at], rgba[at + 3]});
    }
  }
  for (int y = size - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(maskStride), 0);
    for (int x = 0; x < size; ++x) {
      if (rgba[(static_cast<std::size_t>(y) * size + x) * 4 + 3] < 128) row[x / 8] |= 0x80 >> (x % 8);
    }
    image.insert(image.end(), row.begin(), row.end());
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make-icon-file OUT.ico\n", stderr);
    return 2;
  }
  constexpr int kSize = bootlume::kWindowIconSize;
  const std::vector<std::uint8_t> image = IconImage(bootlume::WindowIconPixels(), kSize);
  std::vector<std::uint8_t> file;
  Put16(file, 0);  // reserved
  Put16(file, 1);  // an icon
  Put16(file, 1);  // one image
  file.push_back(kSize);
  file.push_back(kSize);
  file.push_back(0);  // no palette
  file.push_back(0);  // reserved
  Put16(file, 1);     // planes
  Put16(file, 32);    // bits per pixel
  Put32(file, static_cast<std::uint32_t>(image.size()));
  Put32(file, static_cast<std::uint32_t>(file.size() + 4));  // the image follows this entry
  file.insert(file.end(), image.begin(), image.end());
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make-icon-file: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}

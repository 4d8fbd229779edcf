#include "ui/win32/Win32Icon.h"

#include <cstring>
#include <vector>

#include "ui/WindowIcon.h"
#include "ui/win32/GdiObject.h"
#include "ui/win32/TopDownBitmap.h"

namespace bootlume {

Win32Icon::Win32Icon() {
  const std::vector<std::uint8_t> rgba = WindowIconPixels();
  constexpr int kSize = kWindowIconSize;
  // The colours with their alpha, for systems that draw it; the mask (a set
  // bit is transparent) for those that do not.
  const BITMAPINFO info = TopDownBitmapInfo(kSize, kSize, 32);
  void* bits = nullptr;
  const GdiObject<HBITMAP> colour(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (colour.Get() == nullptr || bits == nullptr) return;
  auto* bgra = static_cast<std::uint8_t*>(bits);
  constexpr int kMaskStride = ((kSize + 15) / 16) * 2;  // monochrome rows are padded to 16 bits
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(kMaskStride) * kSize, 0);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * kSize + x) * 4;
      bgra[at] = rgba[at + 2];
      bgra[at + 1] = rgba[at + 1];
      bgra[at + 2] = rgba[at];
      bgra[at + 3] = rgba[at + 3];
      if (rgba[at + 3] < 128) mask[static_cast<std::size_t>(y) * kMaskStride + x / 8] |= 0x80 >> (x % 8);
    }
  }
  const GdiObject<HBITMAP> transparency(::CreateBitmap(kSize, kSize, 1, 1, mask.data()));
  if (transparency.Get() == nullptr) return;
  ICONINFO parts{};
  parts.fIcon = TRUE;
  parts.hbmMask = transparency.Get();
  parts.hbmColor = colour.Get();
  icon_ = ::CreateIconIndirect(&parts);  // copies both bitmaps
}

Win32Icon::~Win32Icon() {
  if (icon_ != nullptr) ::DestroyIcon(icon_);
}

}  // namespace bootlume

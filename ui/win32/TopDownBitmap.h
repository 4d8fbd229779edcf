// The header of an uncompressed device-independent bitmap whose rows go from
// the top down, as the shared pictures hold them.
#pragma once

#include <windows.h>

namespace bootlume {

inline BITMAPINFO TopDownBitmapInfo(int width, int height, WORD bitsPerPixel) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // negative: top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = bitsPerPixel;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

}  // namespace bootlume

// bootlume.exe carries the window's icon as its first icon resource, which
// Explorer shows for the program: read back from the built exe as Windows
// reads it, pixel for pixel the window's icon.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/win32/Utf16.h"
#include "tests/support/TestSupport.h"
#include "ui/WindowIcon.h"
#include "ui/win32/TopDownBitmap.h"

namespace bootlume {
namespace {

TEST(ProgramIcon, IsTheWindowsIconAsTheExesFirstIconResource) {
  const WideText exe = ToUtf16(test::BinaryDir() + "/bootlume.exe");
  const HMODULE module =
      ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr) << "cannot open bootlume.exe for its resources";
  EXPECT_NE(::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */), nullptr);
  const auto icon = static_cast<HICON>(
      ::LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, kWindowIconSize, kWindowIconSize, LR_DEFAULTCOLOR));
  ASSERT_NE(icon, nullptr) << "no icon 1 in bootlume.exe";
  ICONINFO parts{};
  ASSERT_TRUE(::GetIconInfo(icon, &parts));
  BITMAPINFO info = TopDownBitmapInfo(kWindowIconSize, kWindowIconSize, 32);
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(kWindowIconSize) * kWindowIconSize * 4);
  const HDC screen = ::GetDC(nullptr);
  const int rows = ::GetDIBits(screen, parts.hbmColor, 0, kWindowIconSize, bgra.data(), &info, DIB_RGB_COLORS);
  ::ReleaseDC(nullptr, screen);
  ::DeleteObject(parts.hbmColor);
  ::DeleteObject(parts.hbmMask);
  ::DestroyIcon(icon);
  ::FreeLibrary(module);
  ASSERT_EQ(rows, kWindowIconSize);

  const std::vector<std::uint8_t> rgba = WindowIconPixels();
  int differing = 0, opaque = 0;
  for (std::size_t at = 0; at < rgba.size(); at += 4) {
    if (rgba[at + 3] == 0) continue;  // what a transparent pixel holds does not show
    ++opaque;
    if (bgra[at] != rgba[at + 2] || bgra[at + 1] != rgba[at + 1] || bgra[at + 2] != rgba[at] ||
        bgra[at + 3] != rgba[at + 3]) {
      ++differing;
    }
  }
  EXPECT_GT(opaque, kWindowIconSize * kWindowIconSize / 4);
  EXPECT_EQ(differing, 0) << "of " << opaque << " visible pixels";
}

}  // namespace
}  // namespace bootlume

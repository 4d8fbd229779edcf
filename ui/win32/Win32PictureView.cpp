#include "ui/win32/Win32PictureView.h"

#include <vector>

#include "ui/win32/GdiObject.h"
#include "ui/win32/TopDownBitmap.h"
#include "ui/win32/WindowClass.h"

namespace bootlume {
namespace {

constexpr wchar_t kClassName[] = L"BootlumePictureView";

// The window styles of each border: none, sunken edge, raised dialog frame,
// static edge, sunken edge and dialog frame, thin line.
struct BorderStyle {
  DWORD style;
  DWORD extendedStyle;
};

BorderStyle StyleOfBorder(int border) {
  switch (border) {
    case 1:
      return {0, WS_EX_CLIENTEDGE};
    case 2:
      return {0, WS_EX_DLGMODALFRAME};
    case 3:
      return {0, WS_EX_STATICEDGE};
    case 4:
      return {0, WS_EX_CLIENTEDGE | WS_EX_DLGMODALFRAME};
    case 5:
      return {WS_BORDER, 0};
    default:
      return {0, 0};
  }
}

// R, G, B rows top first as a 24-bit DIB wants them: B, G, R, rows padded to
// four bytes.
std::vector<std::uint8_t> DibRows(const RgbPicture& picture) {
  const std::size_t stride = (picture.RowBytes() + 3) & ~std::size_t{3};
  std::vector<std::uint8_t> rows(stride * static_cast<std::size_t>(picture.height));
  for (int y = 0; y < picture.height; ++y) {
    const std::uint8_t* from = picture.Pixel(0, y);
    std::uint8_t* to = rows.data() + stride * static_cast<std::size_t>(y);
    for (int x = 0; x < picture.width; ++x, from += 3, to += 3) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
    }
  }
  return rows;
}

}  // namespace

Win32PictureView::Win32PictureView(const PictureContent::Settings& settings) : content_(settings) {}

bool Win32PictureView::Create(HWND parent, const ControlPlace& place) {
  if (!RegisterProgramWindowClass(kClassName, &WindowProcedure)) return false;
  const BorderStyle border = StyleOfBorder(content_.Border());
  window_ = ::CreateWindowExW(border.extendedStyle, kClassName, L"", WS_CHILD | WS_VISIBLE | border.style, place.left,
                              place.top, place.width, place.height, parent, nullptr, ::GetModuleHandleW(nullptr), this);
  return window_ != nullptr;
}

void Win32PictureView::SetPicture(ByteView bytes) {
  content_.SetPicture(bytes);
  if (window_ == nullptr) return;
  const auto& decoded = content_.Decoded();
  if (content_.DisplayMode() == 3 && decoded) {
    // The view takes the picture's size, its border around it.
    RECT outer{0, 0, decoded->width, decoded->height};
    ::AdjustWindowRectEx(&outer, static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_EXSTYLE)));
    ::SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ::InvalidateRect(window_, nullptr, FALSE);  // painted when the window next handles its paint messages
}

LRESULT CALLBACK Win32PictureView::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* view = WindowOwner<Win32PictureView>(window, message, lParam);
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // painting covers every pixel
    case WM_PAINT: {
      PAINTSTRUCT paint;
      const HDC dc = ::BeginPaint(window, &paint);
      if (view != nullptr) view->Paint(window, dc);
      ::EndPaint(window, &paint);
      return 0;
    }
    case WM_NCDESTROY:
      if (view != nullptr) view->window_ = nullptr;
      break;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

void Win32PictureView::Paint(HWND window, HDC dc) {
  RECT client;
  ::GetClientRect(window, &client);
  const std::uint32_t colour = content_.BackColour();
  if (colour == kButtonFaceColour) {
    ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
  } else {
    const GdiObject<HBRUSH> brush(::CreateSolidBrush(colour & 0xFFFFFF));  // red in the low byte, as GDI has it
    ::FillRect(dc, &client, brush.Get());
  }
  const int width = client.right - client.left, height = client.bottom - client.top;
  if (width <= 0 || height <= 0) return;
  // The picture comes already resized by the view's own filter, the same on
  // every host, and is drawn pixel for pixel.
  const RgbPicture* picture = content_.ScaledFor(width, height);
  if (picture == nullptr) return;
  const PictureRect place = content_.Placement(width, height);
  const std::vector<std::uint8_t> rows = DibRows(*picture);
  const BITMAPINFO info = TopDownBitmapInfo(picture->width, picture->height, 24);
  ::StretchDIBits(dc, place.x, place.y, place.width, place.height, 0, 0, picture->width, picture->height, rows.data(),
                  &info, DIB_RGB_COLORS, SRCCOPY);
}

}  // namespace bootlume

/*
 * Provides the program's label, drawn by its own window class, and its standard push buttons.
 * Create registers the label class and passes the Win32Label as the creation parameter; the window
 * procedure gets it back through WindowOwner. Painting wraps the stored text with WrapText,
 * measuring each piece in the label's font, and draws one line per font height until the client
 * area is full.
 */
#include "ui/win32/Win32Controls.h"

#include <vector>

#include "platform/win32/Utf16.h"
#include "ui/TextLayout.h"
#include "ui/win32/WindowClass.h"

namespace bootlume {
namespace {

constexpr wchar_t kLabelClass[] = L"BootlumeLabel";

}  // namespace

// The negative height asks for that character height rather than a cell height. When the font
// cannot be made, Paint falls back to the default GUI font.
Win32Label::Win32Label(std::string_view text, const wchar_t* fontFace, int fontHeight)
    : text_(text),
      font_(::CreateFontW(-fontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, fontFace)) {}

bool Win32Label::Create(HWND parent, const ControlPlace& place) {
  // The class brush is the button face, so the background erased behind the transparent text is
  // that colour.
  if (!RegisterProgramWindowClass(kLabelClass, &WindowProcedure, ::GetSysColorBrush(COLOR_BTNFACE))) return false;
  const HWND window =
      ::CreateWindowExW(0, kLabelClass, ToUtf16(text_).c_str(), WS_CHILD | WS_VISIBLE, place.left, place.top,
                        place.width, place.height, parent, nullptr, ::GetModuleHandleW(nullptr), this);
  return window != nullptr;
}

LRESULT CALLBACK Win32Label::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* label = WindowOwner<Win32Label>(window, message, lParam);
  if (message == WM_PAINT) {
    // BeginPaint and EndPaint run even without a label, so the update region is validated and
    // WM_PAINT is not sent again and again.
    PAINTSTRUCT paint;
    const HDC dc = ::BeginPaint(window, &paint);
    if (label != nullptr) label->Paint(window, dc);
    ::EndPaint(window, &paint);
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

void Win32Label::Paint(HWND window, HDC dc) {
  RECT client;
  ::GetClientRect(window, &client);
  // The previous font is put back into the DC before Paint returns.
  const HGDIOBJ oldFont = ::SelectObject(dc, font_.Get() != nullptr ? font_.Get() : ::GetStockObject(DEFAULT_GUI_FONT));
  ::SetTextColor(dc, RGB(0, 0, 0));
  ::SetBkMode(dc, TRANSPARENT);
  const auto measure = [dc](std::string_view piece) {
    const WideText wide = ToUtf16(piece);
    SIZE size{};
    ::GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    return static_cast<double>(size.cx);
  };
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  int top = client.top;
  for (const std::string& line : WrapText(text_, client.right - client.left, measure)) {
    // A 40-pixel client with a 16-pixel font draws lines at 0, 16 and 32 and stops before 48;
    // ETO_CLIPPED cuts the third line at the bottom edge.
    if (top >= client.bottom) break;
    const WideText wide = ToUtf16(line);
    ::ExtTextOutW(dc, client.left, top, ETO_CLIPPED, &client, wide.c_str(), static_cast<UINT>(wide.size()), nullptr);
    top += metrics.tmHeight;
  }
  ::SelectObject(dc, oldFont);
}

HWND CreatePushButton(HWND parent, const ControlPlace& place, std::string_view text, int id) {
  // The id goes in as the child's menu handle, and Windows reports that value as the control id in
  // WM_COMMAND.
  const HWND button = ::CreateWindowExW(
      0, L"BUTTON", ToUtf16(SingleLineCaption(text)).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
      place.left, place.top, place.width, place.height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
      ::GetModuleHandleW(nullptr), nullptr);
  if (button != nullptr)
    ::SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  return button;
}

}  // namespace bootlume

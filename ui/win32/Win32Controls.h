// The window's label and push buttons as Win32 controls.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "ui/MainForm.h"
#include "ui/win32/GdiObject.h"

namespace bootlume {

// A borderless label on the button face: black text in its own font,
// left-aligned and word-wrapped from the top, the way the other hosts wrap
// it. It keeps its text as stored, line breaks included (also as its window
// text), and never draws those as characters.
class Win32Label {
 public:
  Win32Label(std::string_view text, const wchar_t* fontFace, int fontHeight);
  Win32Label(const Win32Label&) = delete;
  Win32Label& operator=(const Win32Label&) = delete;

  // Makes the label's window at `place` in `parent`; false when that fails.
  bool Create(HWND parent, const ControlPlace& place);
  const std::string& StoredText() const { return text_; }

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Paint(HWND window, HDC dc);

  std::string text_;
  GdiObject<HFONT> font_;
};

// Makes a standard push button (not a default button, a tab stop) with the
// caption centred on one line, in the default GUI font, sending WM_COMMAND
// with `id` to its parent. Null when that fails.
HWND CreatePushButton(HWND parent, const ControlPlace& place, std::string_view text, int id);

}  // namespace bootlume

// The picture view as a Win32 child window, painted with GDI.
#pragma once

#include <windows.h>

#include "ui/MainForm.h"
#include "ui/PictureContent.h"
#include "ui/PictureView.h"

namespace bootlume {

class Win32PictureView : public PictureView {
 public:
  explicit Win32PictureView(const PictureContent::Settings& settings);
  Win32PictureView(const Win32PictureView&) = delete;
  Win32PictureView& operator=(const Win32PictureView&) = delete;

  // Makes the view's window at `place` in `parent`; false when that fails.
  // The window goes with its parent.
  bool Create(HWND parent, const ControlPlace& place);

  void SetPicture(ByteView bytes) override;
  ByteBuffer Picture() const override { return content_.Picture(); }

  PictureContent& Content() { return content_; }

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Paint(HWND window, HDC dc);

  PictureContent content_;
  HWND window_ = nullptr;
};

}  // namespace bootlume

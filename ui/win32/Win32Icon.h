// The window's icon as a Windows icon.
#pragma once

#include <windows.h>

namespace bootlume {

class Win32Icon {
 public:
  // The program's own 64 x 64 picture with its transparency; holds no icon
  // when Windows cannot make one.
  Win32Icon();
  ~Win32Icon();
  Win32Icon(const Win32Icon&) = delete;
  Win32Icon& operator=(const Win32Icon&) = delete;

  HICON Get() const { return icon_; }

 private:
  HICON icon_ = nullptr;
};

}  // namespace bootlume

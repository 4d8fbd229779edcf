// Owner of a Windows handle: closed when it goes out of scope.
#pragma once

#include <windows.h>

#include <utility>

namespace bootlume {

class Handle {
 public:
  // Takes a handle as the API returned it: null and INVALID_HANDLE_VALUE
  // both mean none.
  explicit Handle(HANDLE handle = nullptr) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~Handle() { Close(); }
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE Get() const { return handle_; }
  bool IsOpen() const { return handle_ != nullptr; }
  // Closes now and reports whether the close succeeded.
  bool Close() { return handle_ == nullptr || ::CloseHandle(std::exchange(handle_, nullptr)) != 0; }

 private:
  HANDLE handle_;
};

}  // namespace bootlume

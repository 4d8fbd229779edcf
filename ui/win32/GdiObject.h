// Owner of a GDI object (a font, a brush, a bitmap): deleted when it goes out
// of scope.
#pragma once

#include <windows.h>

#include <utility>

namespace bootlume {

template <typename Object>
class GdiObject {
 public:
  explicit GdiObject(Object object = nullptr) : object_(object) {}
  ~GdiObject() {
    if (object_ != nullptr) ::DeleteObject(object_);
  }
  GdiObject(GdiObject&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GdiObject& operator=(GdiObject&& other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;

  Object Get() const { return object_; }

 private:
  Object object_;
};

}  // namespace bootlume

// Owner of one reference to a COM object: released when it goes out of scope.
#pragma once

#include <unknwn.h>

#include <memory>

namespace bootlume {

struct ComRelease {
  void operator()(IUnknown* object) const { object->Release(); }
};

template <typename Interface>
using ComPointer = std::unique_ptr<Interface, ComRelease>;

}  // namespace bootlume

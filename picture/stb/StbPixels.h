// The pixels stb_image hands out, freed by stb, and the reason for its last
// failure, for the readers written in C++.
#pragma once

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "picture/stb/StbImage.h"

namespace bootlume::picture {

// Frees what stb_image allocated.
struct StbFree {
  void operator()(void* pixels) const { stbi_image_free(pixels); }
};
template <typename Sample>
using StbPixels = std::unique_ptr<Sample, StbFree>;

// stb_image's reason for its last failure. Running out of memory is thrown as
// std::bad_alloc, as every picture reader reports it.
inline std::string StbFailureReason() {
  const char* reason = stbi_failure_reason();
  if (reason != nullptr && std::strcmp(reason, "outofmem") == 0) throw std::bad_alloc();
  return reason != nullptr ? reason : "unknown failure";
}

}  // namespace bootlume::picture

#include "platform/LargeBuffers.h"

namespace bootlume {

// WebAssembly has one linear memory and no pages to ask the system for.
std::pmr::memory_resource& LargeBufferMemory() { return *std::pmr::new_delete_resource(); }

}  // namespace bootlume

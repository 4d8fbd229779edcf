#include "platform/LargeBuffers.h"

namespace bootlume {

// WebAssembly has one linear memory and no pages to ask the system for.
BufferMemory& LargeBufferMemory() { return HeapMemory(); }

}  // namespace bootlume

// Memory for large buffers that live briefly (a decoded picture): taken from
// the system in large pages where it offers them, which spares the page
// fault per 4 KiB that the first write to fresh memory costs otherwise.
// Small buffers come from the heap. Failure to allocate is
// FatalOutOfMemory, as everywhere.
#pragma once

#include "platform/BufferMemory.h"

namespace bootlume {

BufferMemory& LargeBufferMemory();

}  // namespace bootlume

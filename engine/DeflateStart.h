// Whether bytes can be the start of a deflate stream (as zlib and gzip wrap
// it): its first block header is read as an inflater would and must be
// sound. Two bytes of zlib header alone turn up by chance every few
// kilobytes of other data; a sound block header rarely does.
#pragma once

#include "platform/ByteBuffer.h"

namespace bootlume {

// A stored block whose length and its complement agree, or a dynamic
// Huffman block whose code tables are complete, inside `bytes`. A block with
// the fixed codes has no such check; it passes only when `fixedCodes` is
// allowed.
bool IsSoundDeflateStart(ByteView bytes, bool fixedCodes);

}  // namespace bootlume

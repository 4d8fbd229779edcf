// Concealing the macroblocks of a picture that could not be decoded.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/decoder/SliceDecoder.h"

namespace bootlume::decoder {

// Every macroblock whose `decoded` entry is kNotDecoded becomes a copy of the one
// above it (after that one's own concealment), or mid grey in the top row.
void ConcealMissingMacroblocks(const PictureSyntax& syntax, const PictureTarget& target,
                               const std::vector<std::uint8_t>& decoded);

}  // namespace bootlume::decoder

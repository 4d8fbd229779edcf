// Writing the variable-length codes of intra macroblocks with the code
// lists of CodingTables.
#pragma once

#include "mpeg/BitWriter.h"
#include "mpeg/CodingTables.h"

namespace bootlume::mpeg {

// dct_dc_size and dct_dc_differential of a block's DC difference.
void WriteDcDifference(BitWriter& out, bool chroma, int difference);

// The AC levels (scan positions 1..63) as run/level codes, escaped where the
// table has none, and the end of block. Every escape form takes it all when
// `escapeEverything` (a form of coding decoders must read as well).
void WriteAcLevels(BitWriter& out, const ScanLevels& levels, const AcTable& table, EscapeForm form = EscapeForm::kMpeg2,
                   bool escapeEverything = false);

// macroblock_address_increment, escapes first for increments above 33.
void WriteAddressIncrement(BitWriter& out, int increment);

// A motion_code (-16..16) with its sign.
void WriteMotionCode(BitWriter& out, int code);

}  // namespace bootlume::mpeg

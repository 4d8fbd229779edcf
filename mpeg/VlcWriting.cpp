/*
 * Writes the intra macroblock codes into a BitWriter: DC differences, AC run/level codes with
 * escapes, address increments and motion codes. Each value is written as its code from the
 * CodingTables lists, followed by any extra bits. Callers must keep values within the ranges those
 * lists cover.
 */
#include "mpeg/VlcWriting.h"

#include <cstdlib>

namespace bootlume::mpeg {

void WriteDcDifference(BitWriter& out, bool chroma, int difference) {
  const int size = DcSize(difference);
  const Vlc sizeCode = (chroma ? kDcSizeChroma : kDcSizeLuma)[static_cast<std::size_t>(size)];
  out.Put(sizeCode.bits, sizeCode.length);
  // A negative difference is stored as difference + 2^size - 1, which gives it a leading zero bit.
  // For example, -3 with size 2 gives 00, and 3 gives 11.
  if (size > 0) out.Put(static_cast<std::uint32_t>(difference > 0 ? difference : difference + (1 << size) - 1), size);
}

void WriteAcLevels(BitWriter& out, const ScanLevels& levels, const AcTable& table, EscapeForm form,
                   bool escapeEverything) {
  int run = 0;
  // Position 0 holds the DC coefficient and is skipped. `run` counts the zeros since the last
  // nonzero level.
  for (int i = 1; i < 64; ++i) {
    const int level = levels[static_cast<std::size_t>(i)];
    if (level == 0) {
      ++run;
      continue;
    }
    const int magnitude = std::abs(level);
    // An empty Vlc has length 0, which sends the pair to the escape. This happens when the run or
    // level is outside the table, when the table has no code for it, or when everything is
    // escaped.
    const Vlc pair = (run <= kMaxTableRun && magnitude <= kMaxTableLevel && !escapeEverything)
                         ? table.codes[static_cast<std::size_t>(run)][static_cast<std::size_t>(magnitude)]
                         : Vlc{};
    if (pair.length > 0) {
      out.Put(pair.bits, pair.length);
      out.Put(level < 0 ? 1 : 0, 1);
    } else {
      out.Put(table.escape.bits, table.escape.length);
      out.Put(static_cast<std::uint32_t>(run), kEscapeRunBits);
      if (form == EscapeForm::kMpeg2) {
        // The level is written as a 12-bit two's complement value, so -1 becomes 0xfff.
        out.Put(static_cast<std::uint32_t>(level) & 0xfff, kEscapeLevelBits);
      } else if (magnitude < 128) {
        out.Put(static_cast<std::uint32_t>(level) & 0xff, 8);
      } else {
        // 0x00 then the level for 128..255, 0x80 then level + 256 for -255..-128.
        out.Put(level > 0 ? 0x00 : 0x80, 8);
        out.Put(static_cast<std::uint32_t>(level > 0 ? level : level + 256), 8);
      }
    }
    run = 0;
  }
  out.Put(table.endOfBlock.bits, table.endOfBlock.length);
}

void WriteAddressIncrement(BitWriter& out, int increment) {
  // For example, an increment of 40 writes one escape and then the code for 7.
  for (; increment > 33; increment -= 33) out.Put(kAddressEscape.bits, kAddressEscape.length);
  const Vlc code = kAddressIncrement[static_cast<std::size_t>(increment)];
  out.Put(code.bits, code.length);
}

void WriteMotionCode(BitWriter& out, int code) {
  const Vlc magnitude = kMotionCode[static_cast<std::size_t>(std::abs(code))];
  out.Put(magnitude.bits, magnitude.length);
  // Zero has no sign bit, matching ReadMotionCode.
  if (code != 0) out.Put(code < 0 ? 1 : 0, 1);
}

}  // namespace bootlume::mpeg

// Reading the variable-length codes of intra macroblocks: lookup tables
// built once from the code lists of CodingTables, and the small readers the
// decoder's inner loops call.
#pragma once

#include <array>
#include <cstdint>

#include "mpeg/BitReader.h"
#include "mpeg/CodingTables.h"

namespace bootlume::mpeg {

// What a code stands for and how many bits it takes; length 0: no such code.
struct CodeEntry {
  std::int8_t value = 0;
  std::uint8_t length = 0;
};

inline constexpr int kAddressEscapeValue = -1;  // adds 33 to the increment
inline constexpr int kStuffingValue = -2;       // adds nothing

// Lookups by the next bits: address increments by 11, DC sizes and motion
// codes by 10.
struct MacroblockCodeTables {
  std::array<CodeEntry, 2048> addressIncrement;
  std::array<CodeEntry, 1024> dcSizeLuma;
  std::array<CodeEntry, 1024> dcSizeChroma;
  std::array<CodeEntry, 1024> motionCode;  // magnitude; the sign bit follows
};
const MacroblockCodeTables& MacroblockCodes();

// An AC code: a run/level pair (sign bit not included), the end of block or
// the escape.
struct RunLevelEntry {
  enum Kind : std::uint8_t { kInvalid, kPair, kEndOfBlock, kEscape };
  std::uint8_t run = 0;
  std::uint8_t level = 0;
  std::uint8_t length = 0;
  Kind kind = kInvalid;
};

// The codes of one intra VLC table. Codes that begin with seven zeros are
// 12 to 16 bits long; all the others at most 10.
class RunLevelTable {
 public:
  explicit RunLevelTable(int intraVlcFormat);
  // `next16`: the next 16 bits of the stream.
  const RunLevelEntry& Lookup(std::uint32_t next16) const {
    return next16 >= kLongCodes ? short_[next16 >> 6] : long_[next16];
  }

 private:
  static constexpr std::uint32_t kLongCodes = 0x200;
  std::array<RunLevelEntry, 1024> short_;
  std::array<RunLevelEntry, kLongCodes> long_;
};
const RunLevelTable& RunLevels(int intraVlcFormat);

// dct_dc_size followed by dct_dc_differential: the DC difference, or false
// on a code that does not exist.
inline bool ReadDcDifference(BitReader& in, const std::array<CodeEntry, 1024>& sizes, int& difference) {
  const CodeEntry& size = sizes[in.Peek(10)];
  if (size.length == 0) return false;
  in.Skip(size.length);
  if (size.value == 0) {
    difference = 0;
    return true;
  }
  const int bits = static_cast<int>(in.Read(size.value));
  // A leading zero bit marks a negative difference.
  difference = (bits >> (size.value - 1)) ? bits : bits - (1 << size.value) + 1;
  return true;
}

// macroblock_address_increment with any escapes and stuffing before it, or
// 0 on a code that does not exist. `limitBits` bounds the escapes and stuffing
// read (each takes 11 bits, and the slice has only so many).
inline int ReadAddressIncrement(BitReader& in, std::size_t limitBits) {
  const MacroblockCodeTables& codes = MacroblockCodes();
  int increment = 0;
  const std::size_t end = in.Position() + limitBits;
  for (;;) {
    const CodeEntry& entry = codes.addressIncrement[in.Peek(11)];
    if (entry.length == 0) return 0;
    in.Skip(entry.length);
    if (entry.value > 0) return increment + entry.value;
    if (entry.value == kAddressEscapeValue) increment += 33;
    if (in.Position() > end) return 0;
  }
}

// One AC code: a coefficient after `run` zero ones, or the end of the block
// (run kEndOfBlockRun); false on a code that does not exist.
inline constexpr int kEndOfBlockRun = -1;
inline bool ReadRunLevel(BitReader& in, const RunLevelTable& table, EscapeForm form, int& run, int& level) {
  const RunLevelEntry& entry = table.Lookup(in.Peek(16));
  switch (entry.kind) {
    case RunLevelEntry::kPair:
      in.Skip(entry.length);
      run = entry.run;
      level = in.ReadFlag() ? -entry.level : entry.level;
      return true;
    case RunLevelEntry::kEndOfBlock:
      in.Skip(entry.length);
      run = kEndOfBlockRun;
      return true;
    case RunLevelEntry::kEscape: {
      in.Skip(entry.length);
      run = static_cast<int>(in.Read(kEscapeRunBits));
      if (form == EscapeForm::kMpeg2) {
        level = static_cast<int>(in.Read(kEscapeLevelBits) << 20) >> 20;  // two's complement
        return true;
      }
      level = static_cast<int>(in.Read(8) << 24) >> 24;
      if (level == 0) {
        level = static_cast<int>(in.Read(8));  // 128..255
      } else if (level == -128) {
        level = static_cast<int>(in.Read(8)) - 256;  // -255..-128
      }
      return true;
    }
    default:
      return false;
  }
}

// A motion_code with its sign, or false on a code that does not exist.
inline bool ReadMotionCode(BitReader& in, int& code) {
  const CodeEntry& entry = MacroblockCodes().motionCode[in.Peek(10)];
  if (entry.length == 0) return false;
  in.Skip(entry.length);
  code = entry.value;
  if (code != 0 && in.ReadFlag()) code = -code;
  return true;
}

}  // namespace bootlume::mpeg

/*
 * Builds lookup tables indexed by the next fixed number of stream bits, where each slot holds what
 * the code starting there means and its length. Enter fills every slot whose index begins with a
 * code. MacroblockCodes builds the address, DC size and motion tables on its first call and keeps
 * them in a function-local static. RunLevels keeps one AC table for each intra VLC format in the
 * same way.
 */
#include "mpeg/VlcReading.h"

#include "mpeg/CodingTables.h"

namespace bootlume::mpeg {
namespace {

// Enters `code` (of at most `bits` bits) for every index of a `bits`-bit
// lookup that begins with it.
template <typename Entry, std::size_t N>
void Enter(std::array<Entry, N>& table, int bits, Vlc code, const Entry& entry) {
  // Example: with 11 bits and code 011 of length 3, free is 8, first is 3 << 8 = 768, and slots
  // 768..1023 are filled. Codes must be no longer than `bits` and prefix-free, or a later code
  // overwrites an earlier one.
  const int free = bits - code.length;
  const std::size_t first = static_cast<std::size_t>(code.bits) << free;
  for (std::size_t i = 0; i < (std::size_t{1} << free); ++i) table[first + i] = entry;
}

MacroblockCodeTables BuildMacroblockCodes() {
  MacroblockCodeTables tables;
  for (int increment = 1; increment <= 33; ++increment) {
    const Vlc code = kAddressIncrement[static_cast<std::size_t>(increment)];
    Enter(tables.addressIncrement, 11, code, CodeEntry{static_cast<std::int8_t>(increment), code.length});
  }
  // Escape and stuffing get negative values, so ReadAddressIncrement can tell them apart from the
  // increments 1..33.
  Enter(tables.addressIncrement, 11, kAddressEscape, CodeEntry{kAddressEscapeValue, kAddressEscape.length});
  Enter(tables.addressIncrement, 11, kMacroblockStuffing, CodeEntry{kStuffingValue, kMacroblockStuffing.length});
  for (int size = 0; size < 12; ++size) {
    const Vlc luma = kDcSizeLuma[static_cast<std::size_t>(size)];
    const Vlc chroma = kDcSizeChroma[static_cast<std::size_t>(size)];
    Enter(tables.dcSizeLuma, 10, luma, CodeEntry{static_cast<std::int8_t>(size), luma.length});
    Enter(tables.dcSizeChroma, 10, chroma, CodeEntry{static_cast<std::int8_t>(size), chroma.length});
  }
  for (int magnitude = 0; magnitude <= 16; ++magnitude) {
    const Vlc code = kMotionCode[static_cast<std::size_t>(magnitude)];
    Enter(tables.motionCode, 10, code, CodeEntry{static_cast<std::int8_t>(magnitude), code.length});
  }
  return tables;
}

}  // namespace

const MacroblockCodeTables& MacroblockCodes() {
  static const MacroblockCodeTables tables = BuildMacroblockCodes();
  return tables;
}

RunLevelTable::RunLevelTable(int intraVlcFormat) {
  const auto enter = [&](Vlc code, RunLevelEntry entry) {
    entry.length = code.length;
    // Long codes are looked up by all 16 bits, short ones by the first 10.
    if (code.length > 10) {
      Enter(long_, 16, code, entry);
    } else {
      Enter(short_, 10, code, entry);
    }
  };
  for (const RunLevelCode& pair : RunLevelCodes()) {
    enter(intraVlcFormat ? pair.one : pair.zero, {pair.run, pair.level, 0, RunLevelEntry::kPair});
  }
  // The end-of-block code differs between the two formats, so kEndOfBlock is indexed by the
  // format.
  enter(kEndOfBlock[intraVlcFormat ? 1 : 0], {0, 0, 0, RunLevelEntry::kEndOfBlock});
  enter(kAcEscape, {0, 0, 0, RunLevelEntry::kEscape});
}

const RunLevelTable& RunLevels(int intraVlcFormat) {
  static const RunLevelTable kZero(0);
  static const RunLevelTable kOne(1);
  return intraVlcFormat ? kOne : kZero;
}

}  // namespace bootlume::mpeg

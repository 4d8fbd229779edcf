/*
 * Finds the 00 00 01 prefix in a byte span and reads the code byte that follows it. FindStartCode
 * does the search with memchr. NextStartCode and StartCodeAfterPadding turn a find into a
 * StartCode of offset and code byte; the second accepts only zero or FF padding before the prefix.
 */
#include "mpeg/StartCodes.h"

#include <cstring>

namespace bootlume::mpeg {

std::optional<std::size_t> FindStartCode(Bytes stream, std::size_t from) {
  std::size_t at = from;
  while (at + 2 < stream.size()) {
    // A prefix ends in 01 after two zeros: look for the 01 byte, then check backwards.
    const void* one = std::memchr(stream.data() + at + 2, 0x01, stream.size() - at - 2);
    if (one == nullptr) return std::nullopt;
    const std::size_t position = static_cast<std::size_t>(static_cast<const std::uint8_t*>(one) - stream.data());
    // Because position is at least at + 2, both backward checks stay inside the span; on a miss
    // the next search begins just past this 01.
    if (stream[position - 1] == 0 && stream[position - 2] == 0) return position - 2;
    at = position - 1;
  }
  return std::nullopt;
}

std::optional<StartCode> NextStartCode(Bytes stream, std::size_t from) {
  const std::optional<std::size_t> prefix = FindStartCode(stream, from);
  // The code byte at prefix + 3 must lie inside the span, or there is no whole start code.
  if (!prefix || *prefix + 3 >= stream.size()) return std::nullopt;
  return StartCode{*prefix, stream[*prefix + 3]};
}

std::optional<StartCode> StartCodeAfterPadding(Bytes stream, std::size_t from) {
  std::size_t at = from;
  while (at < stream.size() && (stream[at] == 0x00 || stream[at] == 0xFF)) ++at;
  // The padding's last two zeros are the prefix's own.
  if (at + 1 >= stream.size() || at < from + 2 || stream[at] != 0x01 || stream[at - 1] != 0 || stream[at - 2] != 0) {
    return std::nullopt;
  }
  return StartCode{at - 2, stream[at + 1]};
}

int ExtensionIdAt(Bytes stream, std::size_t offset) {
  if (offset + 4 >= stream.size()) return -1;
  // The identifier is the high nibble of the first byte after the code byte; for example 0x18
  // gives 1, a sequence extension.
  return stream[offset + 4] >> 4;
}

}  // namespace bootlume::mpeg

#include "engine/DeflateStart.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace bootlume {
namespace {

constexpr int kMaxCodeLength = 15;
constexpr int kLiteralCodes = 286;
constexpr int kDistanceCodes = 30;
constexpr int kEndOfBlock = 256;
// The order in which the code length code's lengths are stored.
constexpr std::array<int, 19> kLengthOrder{16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Bits from the least significant end of each byte, as deflate packs them.
class Bits {
 public:
  explicit Bits(ByteView bytes) : bytes_(bytes) {}
  // `count` bits, or none past the end.
  std::optional<int> Take(int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
      if (at_ / 8 >= bytes_.size()) return std::nullopt;
      value |= ((bytes_[at_ / 8] >> (at_ % 8)) & 1) << i;
      ++at_;
    }
    return value;
  }
  void ToByteBoundary() { at_ = (at_ + 7) / 8 * 8; }

 private:
  ByteView bytes_;
  std::size_t at_ = 0;
};

// A canonical Huffman code made of code lengths, as inflaters build it.
struct Code {
  std::array<int, kMaxCodeLength + 1> counts{};
  std::vector<int> symbols;  // by length, then by value
  int left = 1;              // unused codes at the end: 0 for a complete code, < 0 over-subscribed

  explicit Code(const std::vector<int>& lengths) {
    for (const int length : lengths) ++counts[static_cast<std::size_t>(length)];
    for (int length = 1; length <= kMaxCodeLength; ++length) {
      left = left * 2 - counts[static_cast<std::size_t>(length)];
      if (left < 0) return;
    }
    for (int length = 1; length <= kMaxCodeLength; ++length) {
      for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        if (lengths[symbol] == length) symbols.push_back(static_cast<int>(symbol));
      }
    }
  }
  int Used() const { return static_cast<int>(symbols.size()); }
  // Complete, or (as zlib allows for a block's literal and distance codes)
  // a single code of one bit, or none at all.
  bool Sound(bool single) const { return left == 0 || (single && (Used() == 0 || (Used() == 1 && counts[1] == 1))); }

  std::optional<int> Decode(Bits& bits) const {
    int code = 0, first = 0, index = 0;
    for (int length = 1; length <= kMaxCodeLength; ++length) {
      const std::optional<int> bit = bits.Take(1);
      if (!bit) return std::nullopt;
      code |= *bit;
      const int count = counts[static_cast<std::size_t>(length)];
      if (code - first < count) return symbols[static_cast<std::size_t>(index + code - first)];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return std::nullopt;
  }
};

bool SoundDynamicTables(Bits& bits) {
  const std::optional<int> literals = bits.Take(5), distances = bits.Take(5), lengthCodes = bits.Take(4);
  if (!lengthCodes || *literals + 257 > kLiteralCodes || *distances + 1 > kDistanceCodes) return false;
  std::vector<int> lengthLengths(19, 0);
  for (int i = 0; i < *lengthCodes + 4; ++i) {
    const std::optional<int> length = bits.Take(3);
    if (!length) return false;
    lengthLengths[static_cast<std::size_t>(kLengthOrder[static_cast<std::size_t>(i)])] = *length;
  }
  const Code lengthCode(lengthLengths);
  if (!lengthCode.Sound(false)) return false;

  const std::size_t total = static_cast<std::size_t>(*literals + 257 + *distances + 1);
  std::vector<int> lengths;
  while (lengths.size() < total) {
    const std::optional<int> symbol = lengthCode.Decode(bits);
    if (!symbol) return false;
    if (*symbol < 16) {
      lengths.push_back(*symbol);
      continue;
    }
    int repeat = 0, value = 0;
    if (*symbol == 16) {
      if (lengths.empty()) return false;
      value = lengths.back();
      repeat = 3 + bits.Take(2).value_or(-100);
    } else {
      repeat = *symbol == 17 ? 3 + bits.Take(3).value_or(-100) : 11 + bits.Take(7).value_or(-100);
    }
    if (repeat < 0 || lengths.size() + static_cast<std::size_t>(repeat) > total) return false;
    lengths.insert(lengths.end(), static_cast<std::size_t>(repeat), value);
  }
  if (lengths[kEndOfBlock] == 0) return false;
  const auto split = lengths.begin() + *literals + 257;
  return Code(std::vector<int>(lengths.begin(), split)).Sound(true) &&
         Code(std::vector<int>(split, lengths.end())).Sound(true);
}

}  // namespace

bool IsSoundDeflateStart(ByteView bytes, bool fixedCodes) {
  Bits bits(bytes);
  bits.Take(1);  // whether it is the last block
  const std::optional<int> type = bits.Take(2);
  if (!type) return false;
  switch (*type) {
    case 0: {
      bits.ToByteBoundary();
      const std::optional<int> length = bits.Take(16), complement = bits.Take(16);
      return complement && (*length ^ *complement) == 0xFFFF;
    }
    case 1:
      return fixedCodes;
    case 2:
      return SoundDynamicTables(bits);
    default:
      return false;
  }
}

}  // namespace bootlume

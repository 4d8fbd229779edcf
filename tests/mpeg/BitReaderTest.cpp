// The bit reader against a plain bit-by-bit reading of the same bytes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "mpeg/BitReader.h"
#include "mpeg/BitWriter.h"

namespace bootlume::mpeg {
namespace {

// Bit `index` of `bytes`, most significant first; zero past the end.
int BitAt(const std::vector<std::uint8_t>& bytes, std::size_t index) {
  // Bit index sits in byte index/8 at shift 7 - index%8; for index 10 that is byte 1 shifted right
  // by 5, so bit 2 of that byte counted from the top.
  return index / 8 < bytes.size() ? (bytes[index / 8] >> (7 - index % 8)) & 1 : 0;
}

// Shifts in one bit per step, most significant first, so count 0 gives 0 and a count of up to 32
// fits; bits past the end read as zero.
std::uint32_t Plain(const std::vector<std::uint8_t>& bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 1) | static_cast<std::uint32_t>(BitAt(bytes, at + i));
  return value;
}

// The sizes include empty input and sizes that are not whole words, so the reader has to refill at
// uneven places.
TEST(BitReader, AgreesWithPlainReadingAcrossRefillsAndTheEnd) {
  std::mt19937 random(7);
  for (std::size_t size : {0u, 1u, 7u, 8u, 9u, 23u, 200u}) {
    std::vector<std::uint8_t> bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    BitReader in(bytes);
    std::size_t at = 0;
    // Reading continues 80 bits past the data, so reads that straddle the end and reads wholly
    // beyond it are both compared.
    while (at < size * 8 + 80) {
      const int count = static_cast<int>(random() % 33);
      if (count > 0) {
        // The following Read is checked at the same offset, so this also shows that Peek leaves
        // the position where it was.
        ASSERT_EQ(in.Peek(count), Plain(bytes, at, count)) << size << " at " << at;
      }
      ASSERT_EQ(in.Read(count), Plain(bytes, at, count)) << size << " at " << at;
      at += static_cast<std::size_t>(count);
      ASSERT_EQ(in.Position(), at);
      // Overrun becomes true only once the position has gone past the last bit; stopping exactly
      // at size*8 is not an overrun.
      ASSERT_EQ(in.Overrun(), at > size * 8);
    }
  }
}

// Skip(3) then aligning gives bit 8, and a second align there does not move. SkipMany(40) reaches
// bit 48, which is byte 6 (0x56). Skipping 100 more goes past the 80 bits, so reads give 0.
TEST(BitReader, SkipsManyAndAligns) {
  const std::vector<std::uint8_t> bytes{0xFF, 0x00, 0xA5, 0x5A, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  BitReader in(bytes);
  in.Skip(3);
  in.AlignToByte();
  EXPECT_EQ(in.Position(), 8u);
  in.AlignToByte();
  EXPECT_EQ(in.Position(), 8u);
  in.SkipMany(40);
  EXPECT_EQ(in.Read(8), 0x56u);
  in.SkipMany(100);
  EXPECT_TRUE(in.Overrun());
  EXPECT_EQ(in.Read(32), 0u);
}

// The count is 3 + 20 = 23 bits, then 1 zero bit to reach 24, then 32 for the start code, then 1
// more, giving 57. Finish pads this to 8 bytes, so the last byte reads 0x80 and the fourth read is
// the lone zero stuffing bit.
TEST(BitWriter, WritesWhatTheReaderReads) {
  BitWriter out;
  out.Put(0x5, 3);
  out.Put(0xABCDE, 20);
  out.StartCode(0xB3);  // zero-stuffed to the byte boundary
  out.Put(1, 1);
  EXPECT_EQ(out.BitCount(), 8 * 7 + 1);
  const std::vector<std::uint8_t> bytes = out.Finish();
  ASSERT_EQ(bytes.size(), 8u);
  BitReader in(bytes);
  EXPECT_EQ(in.Read(3), 0x5u);
  EXPECT_EQ(in.Read(20), 0xABCDEu);
  EXPECT_EQ(in.Read(1), 0u);
  EXPECT_EQ(in.Read(32), 0x000001B3u);
  EXPECT_EQ(in.Read(8), 0x80u);
}

}  // namespace
}  // namespace bootlume::mpeg

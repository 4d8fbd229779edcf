// Start-code scanning.
#include <gtest/gtest.h>

#include <vector>

#include "mpeg/StartCodes.h"

namespace bootlume::mpeg {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The extra leading zero is not part of a prefix, so the first prefix is found at 1, not 0. From
// 2, the 01 00 01 bytes are no prefix, and the next one is at 8. From 9 no three bytes remain that
// form one.
TEST(FindStartCode, FindsEachPrefixOnce) {
  const Bytes bytes{0x00, 0x00, 0x00, 0x01, 0xB3, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01};
  EXPECT_EQ(FindStartCode(bytes, 0), 1u);
  EXPECT_EQ(FindStartCode(bytes, 2), 8u);
  EXPECT_EQ(FindStartCode(bytes, 9), std::nullopt);
  EXPECT_EQ(FindStartCode(Bytes{0x00, 0x01}, 0), std::nullopt);
  EXPECT_EQ(FindStartCode(Bytes{}, 0), std::nullopt);
}

// The byte after the extension code has 1 as its top four bits, the sequence-extension id. The
// prefix at 6 ends the data, so no code is found after the first.
TEST(NextStartCode, NeedsTheCodeByte) {
  const Bytes bytes{0xFF, 0x00, 0x00, 0x01, 0xB5, 0x14, 0x00, 0x00, 0x01};
  const auto first = NextStartCode(bytes, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->offset, 1u);
  EXPECT_EQ(first->code, kExtensionStartCode);
  EXPECT_EQ(ExtensionIdAt(bytes, first->offset), kSequenceExtensionId);
  EXPECT_FALSE(NextStartCode(bytes, 2));  // the last prefix has no code byte
}

// Slice codes run from 0x01 to 0xAF, so the picture code below them and 0xB0 above are not slices.
TEST(StartCodes, SlicesAndWholeCodes) {
  EXPECT_FALSE(IsSliceCode(kPictureStartCode));
  EXPECT_TRUE(IsSliceCode(0x01));
  EXPECT_TRUE(IsSliceCode(0xAF));
  EXPECT_FALSE(IsSliceCode(0xB0));
  EXPECT_EQ(kSequenceHeaderBytes, (std::array<std::uint8_t, 4>{0x00, 0x00, 0x01, 0xB3}));
  EXPECT_EQ(kSequenceEndBytes, (std::array<std::uint8_t, 4>{0x00, 0x00, 0x01, 0xB7}));
}

// Only 00 and FF bytes may come before a start code, and the offset returned is where the 00 00 01
// prefix begins. In the second case four zeros precede the 01, so the prefix is at 4.
TEST(StartCodeAfterPadding, PassesZeroAndFfPaddingOnly) {
  const struct {
    Bytes bytes;
    std::optional<std::size_t> offset;
  } cases[] = {
      {{0x00, 0x00, 0x01, 0xB3}, 0},
      {{0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x01, 0xB3}, 4},
      {{0x00, 0xFF, 0x00, 0x01, 0xB3}, std::nullopt},  // only one zero before the 01
      {{0xFF, 0x12, 0x00, 0x00, 0x01, 0xB3}, std::nullopt},
      {{0x00, 0x00, 0x01}, std::nullopt},  // no code byte
      {{0xFF, 0x00, 0x00}, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<StartCode> found = StartCodeAfterPadding(c.bytes, 0);
    ASSERT_EQ(found.has_value(), c.offset.has_value()) << ::testing::PrintToString(c.bytes);
    if (!found) continue;
    EXPECT_EQ(found->offset, *c.offset);
    EXPECT_EQ(found->code, kSequenceHeaderCode);
  }
}

}  // namespace
}  // namespace bootlume::mpeg

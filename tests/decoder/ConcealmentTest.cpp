// Damage inside the picture: a slice that cannot be decoded leaves its
// macroblocks to concealment (the row above, grey in the top row), and
// decoding goes on at the next slice.
#include <gtest/gtest.h>

#include <algorithm>

#include "mpeg/StartCodes.h"
#include "tests/decoder/SyntheticStream.h"
#include "tools/decoder/PictureDecoder.h"

namespace bootlume::decoder::test {
namespace {

std::vector<std::uint8_t> CleanStill() {
  SyntheticStill still;
  still.width = 352;
  still.height = 288;
  return MakeSyntheticStill(still);
}

// The stream with the slice of macroblock row `row` spoilt: its
// quantiser_scale_code becomes 0, which no slice may have.
std::vector<std::uint8_t> WithSpoiltSlice(std::vector<std::uint8_t> bytes, int row) {
  for (auto code = mpeg::NextStartCode(bytes, 0); code; code = mpeg::NextStartCode(bytes, code->offset + 3)) {
    if (code->code == row + 1) {
      bytes[code->offset + 4] &= 0x07;
      return bytes;
    }
  }
  ADD_FAILURE() << "no slice for row " << row;
  return bytes;
}

DecodedPicture Decode(const std::vector<std::uint8_t>& bytes) { return DecodeFirstPicture(bytes, SurveyStream(bytes)); }

// Rows [first, first + count) of `plane` equal rows [from, from + count) of `other`.
bool SameRows(const Plane& plane, int first, const Plane& other, int from, int count) {
  for (int y = 0; y < count; ++y) {
    if (!std::equal(plane.Row(first + y), plane.Row(first + y) + plane.width, other.Row(from + y))) return false;
  }
  return true;
}

TEST(Concealment, ASpoiltSliceBecomesTheRowAboveAndTheRestDecodes) {
  const DecodedPicture clean = Decode(CleanStill());
  const DecodedPicture damaged = Decode(WithSpoiltSlice(CleanStill(), 5));
  ASSERT_TRUE(clean.picture && damaged.picture);
  EXPECT_FALSE(clean.concealed);
  EXPECT_TRUE(damaged.concealed);
  const YCbCrPicture& a = *clean.picture;
  const YCbCrPicture& b = *damaged.picture;
  // Luma rows 80..95 are macroblock row 5, chroma rows 40..47 in 4:2:0.
  EXPECT_TRUE(SameRows(b.y, 0, a.y, 0, 80));
  EXPECT_TRUE(SameRows(b.y, 80, b.y, 64, 16));
  EXPECT_FALSE(SameRows(a.y, 80, a.y, 64, 16));  // the picture itself differs there
  EXPECT_TRUE(SameRows(b.y, 96, a.y, 96, 288 - 96));
  EXPECT_TRUE(SameRows(b.cb, 40, b.cb, 32, 8));
  EXPECT_TRUE(SameRows(b.cr, 40, b.cr, 32, 8));
  EXPECT_TRUE(SameRows(b.cb, 48, a.cb, 48, 144 - 48));
}

TEST(Concealment, ASpoiltTopRowIsGreyAndSoIsWhatFollowsItDown) {
  const DecodedPicture damaged = Decode(WithSpoiltSlice(CleanStill(), 0));
  ASSERT_TRUE(damaged.picture);
  EXPECT_TRUE(damaged.concealed);
  for (const Plane* plane : {&damaged.picture->y, &damaged.picture->cb, &damaged.picture->cr}) {
    EXPECT_TRUE(std::all_of(plane->Row(0), plane->Row(0) + plane->width, [](std::uint8_t v) { return v == 128; }));
  }
}

// A DC level beyond its precision breaks a rule, not the syntax: the block
// shows saturated (white) and the slice goes on; the picture says so.
TEST(Concealment, ADcLevelBeyondItsPrecisionIsSaturatedAndTheSliceGoesOn) {
  SyntheticStill still;
  still.dcBeyondRangeAt = 22 * 3 + 5;  // row 3, column 5
  const DecodedPicture clean = Decode(CleanStill());
  const DecodedPicture damaged = Decode(MakeSyntheticStill(still));
  ASSERT_TRUE(clean.picture && damaged.picture);
  EXPECT_TRUE(damaged.dcBeyondRange);
  EXPECT_FALSE(damaged.concealed);
  const Plane& a = clean.picture->y;
  const Plane& b = damaged.picture->y;
  for (int y = 0; y < 288; ++y) {
    for (int x = 0; x < 352; ++x) {
      const bool inBlock = y >= 48 && y < 56 && x >= 80 && x < 88;
      if (inBlock) {
        ASSERT_GE(b.Row(y)[x], 230) << x << "," << y;
      } else {
        ASSERT_EQ(b.Row(y)[x], a.Row(y)[x]) << x << "," << y;
      }
    }
  }
}

TEST(Concealment, NoDecodableRowIsNoPicture) {
  std::vector<std::uint8_t> bytes = CleanStill();
  for (int row = 0; row < 18; ++row) bytes = WithSpoiltSlice(bytes, row);
  const DecodedPicture damaged = Decode(bytes);
  EXPECT_FALSE(damaged.picture);
  EXPECT_EQ(damaged.failure, "no part of the first picture could be decoded");
}

}  // namespace
}  // namespace bootlume::decoder::test

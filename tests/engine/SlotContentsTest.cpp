#include <gtest/gtest.h>

#include "engine/SlotContents.h"
#include "platform/ByteOperations.h"
#include "tests/engine/StillBytes.h"

namespace bootlume {
namespace {

using test::Code;
using test::Filler;
using test::Join;
using test::Still;

// An image of filler with `slot` at position 1001 and filler after it.
struct Image {
  ByteBuffer bytes;
  PictureSlot slot;
};
Image Around(ByteView slot) {
  Image image{Filler(1000, 99), {}};
  image.bytes.Append(slot);
  image.bytes.Append(Filler(500, 98));
  image.slot = FindPictureSlot(image.bytes);
  return image;
}

TEST(SurveySlot, CountsWhatAClosedStillHoldsAndPassesZeroStuffing) {
  ByteBuffer zeros;
  zeros.AppendRepeated(0x00, 8000);  // stuffing before the end code is part of the syntax
  const ByteBuffer cases[] = {
      Join({Still(3), Code(0xB7)}),
      Join({Still(3), zeros, Code(0xB7)}),
      Join({Still(1), Code(0xB2), Filler(10, 5), Code(0xB3), ByteBuffer{1, 2, 3, 4, 5, 6, 7, 8}, Code(0xB7)}),
  };
  const std::int32_t stuffing[] = {0, 8000, 0};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Image image = Around(cases[i]);
    ASSERT_TRUE(image.slot.IsValid());
    const SlotContents contents = SurveySlot(image.bytes, image.slot);
    EXPECT_EQ(contents.endStuffing, stuffing[i]);
    EXPECT_EQ(contents.pictures, 1);
    EXPECT_GE(contents.sequenceHeaders, 1);
    EXPECT_LE(contents.bytesAfterPictures, 64);
    EXPECT_TRUE(contents.foreignCodes.empty());
    EXPECT_TRUE(contents.IsOnePicture());
  }
}

TEST(SurveySlot, FindsWhatIsNoPartOfOnePicture) {
  ByteBuffer code = Filler(1 << 20, 7);  // a megabyte of code, with zero words in it
  for (std::int32_t at = 1000; at < code.size(); at += 4096) code = ReplaceRange(code, at, 4, ByteBuffer{0, 0, 0, 5});
  ByteBuffer fill;
  fill.AppendRepeated(0xFF, 10000);
  const struct {
    const char* what;
    ByteBuffer slot;
    int pictures;
    std::int32_t minAfter, maxAfter;
    std::vector<Byte> foreign;
  } cases[] = {
      // The boot picture lost its end code: a megabyte of code and the next
      // still fall into its slot.
      {"code and a second still", Join({Still(2), Filler(1 << 20, 3), Still(2), Code(0xB7)}), 2, 0, 0, {}},
      {"code after the picture", Join({Still(2), code, Code(0xB7)}), 1, 1000000, 1 << 20, {}},
      // Code with neither zeros nor FF runs: more than a slice of 45
      // macroblocks can hold.
      {"code like slice data after the picture",
       Join({Still(2), Filler(1 << 20, 3), Code(0xB7)}),
       1,
       900000,
       1 << 20,
       {}},
      {"FF fill after the picture", Join({Still(2), fill, Code(0xB7)}), 1, 10000, 10000, {}},
      {"system start codes",
       Join({Still(1), Code(0xBA), Filler(20, 1), Code(0xE0), Filler(20, 2), Code(0xE0), Code(0xB7)}),
       1,
       0,
       60,
       {0xBA, 0xE0}},
      {"reserved start codes",
       Join({Still(1), Code(0xB6), Code(0xB0), Code(0xB1), Code(0xB7)}),
       1,
       0,
       20,
       {0xB0, 0xB1, 0xB6}},
      {"no picture", Join({Code(0xB3), Filler(50, 1), Code(0xB7)}), 0, 0, 0, {}},
  };
  for (const auto& c : cases) {
    const Image image = Around(c.slot);
    ASSERT_TRUE(image.slot.IsValid()) << c.what;
    ASSERT_EQ(image.slot.length, c.slot.size()) << c.what;
    const SlotContents contents = SurveySlot(image.bytes, image.slot);
    EXPECT_EQ(contents.pictures, c.pictures) << c.what;
    EXPECT_GE(contents.bytesAfterPictures, c.minAfter) << c.what;
    EXPECT_LE(contents.bytesAfterPictures, c.maxAfter) << c.what;
    std::vector<Byte> foreign;
    for (const SlotContents::ForeignCode& found : contents.foreignCodes) foreign.push_back(found.code);
    EXPECT_EQ(foreign, c.foreign) << c.what;
    EXPECT_FALSE(contents.IsOnePicture()) << c.what;
  }
}

TEST(SurveySlot, TellsWhereTheForeignCodesAndTheBytesAfterThePictureBegin) {
  const ByteBuffer still = Still(1);
  ByteBuffer junk;
  junk.AppendRepeated(0xFF, 5000);
  const Image image = Around(Join({still, junk, Code(0xE0), Code(0xE0), Code(0xB7)}));
  const SlotContents contents = SurveySlot(image.bytes, image.slot);
  EXPECT_EQ(contents.dataEnd, 1001 + still.size());  // the picture's data ends where the FF begin
  ASSERT_EQ(contents.foreignCodes.size(), 1u);
  EXPECT_EQ(contents.foreignCodes[0].count, 2);
  EXPECT_EQ(contents.foreignCodes[0].first, 1001 + still.size() + 5000);
  EXPECT_FALSE(contents.IsOnePicture());
}

// A still file that goes on with other data (a flash dump that begins with
// its boot picture): what its last slice cannot hold is no picture data,
// and inside an image a still without an end code ends before it.
TEST(SurveySlot, DataBeyondWhatASliceHoldsIsNoPartOfAStillWithoutAnEndCode) {
  const ByteBuffer still = Still(2);
  const ByteBuffer file = Join({still, Filler(200000, 5)});
  const PictureSlot fileSlot = FindPictureSlot(file);
  ASSERT_EQ(fileSlot.endsWith, SlotEnd::kFileEnd);
  const SlotContents contents = SurveySlot(file, fileSlot);
  EXPECT_GT(contents.bytesAfterPictures, 100000);
  EXPECT_FALSE(contents.IsOnePicture());

  const ByteBuffer image = Join({Filler(1000, 1), file});
  const PictureSlot inImage = FindPictureSlot(image);
  ASSERT_EQ(inImage.endsWith, SlotEnd::kPictureData);
  EXPECT_LT(inImage.length, still.size() + 45 * (6 * 224 + 16) + 4);  // a 720-pel row of 45 macroblocks
}

}  // namespace
}  // namespace bootlume

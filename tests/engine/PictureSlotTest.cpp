/*
 * Tests how FindPictureSlot and FindAllPictureSlots place a still's slot in a larger image, how
 * ExtractPictureStream and SurveySlot read it, and how SplicePictureStream and RewriteStillFile
 * write a new stream into it. A slot is given as start, end-code position and length, all 1-based.
 * Where there is an end code, the length runs from the sequence header to the end code's last
 * byte. Where there is none, the end position is -1 and endsWith tells whether the slot stops at
 * the file's end or where the picture data stops. Image builds filler with markers at chosen
 * positions, and Stream builds replacement streams of an exact length.
 */
#include <gtest/gtest.h>

#include "engine/PictureSlot.h"
#include "engine/SlotContents.h"
#include "platform/ByteOperations.h"
#include "tests/engine/StillBytes.h"

namespace bootlume {
namespace {

// `length` bytes of `fill` with a sequence header code at `header` and an
// end code at `end` (1-based; 0 leaves a marker out).
ByteBuffer Image(std::int32_t length, std::int32_t header, std::int32_t end, Byte fill = 0x5A) {
  // ReplaceRange overwrites four fill bytes with each marker, so the image keeps exactly `length`
  // bytes.
  ByteBuffer image;
  image.AppendRepeated(fill, length);
  if (header > 0) image = ReplaceRange(image, header, 4, mpeg::kSequenceHeaderBytes);
  if (end > 0) image = ReplaceRange(image, end, 4, mpeg::kSequenceEndBytes);
  return image;
}

// The result is exactly `length` bytes: a 4-byte header, length - 8 body bytes and a 4-byte end
// code, so Stream(600) = 4 + 592 + 4 and Stream(8) has no body.
ByteBuffer Stream(std::int32_t length) {
  ByteBuffer stream{0x00, 0x00, 0x01, 0xB3};
  // Consecutive body bytes differ by 7 mod 256, so no two neighbours are both zero and the body
  // can never hold a false start code.
  for (std::int32_t i = 8; i < length; ++i) stream.Append(ByteBuffer{static_cast<Byte>(i * 7 + 1)});
  stream.Append(mpeg::kSequenceEndBytes);
  return stream;
}

TEST(FindPictureSlot, LocatesTheFirstHeaderAndTheFirstEndCodeAfterIt) {
  const struct {
    ByteBuffer image;
    PictureSlot expected;
  } cases[] = {
      {Image(2000, 1, 1001), {1, 1001, 1004}},
      {Image(64, 11, 15), {11, 15, 8}},  // header directly followed by an end code
      {ReplaceRange(Image(3000, 501, 2001), 100, 4, mpeg::kSequenceEndBytes), {501, 2001, 1504}},  // earlier end code
      {ReplaceRange(Image(3000, 501, 2001), 900, 4, mpeg::kSequenceHeaderBytes), {501, 2001, 1504}},  // second header
  };
  for (const auto& c : cases) {
    const PictureSlot slot = FindPictureSlot(c.image);
    // The third case shows that an end code before the header is skipped. The fourth shows that a
    // second header inside the slot does not start a new one.
    EXPECT_EQ(slot, c.expected);
    EXPECT_TRUE(slot.IsValid());
    const ByteBuffer stream = ExtractPictureStream(c.image, slot);
    EXPECT_EQ(BufferLength(stream), c.expected.length);
    EXPECT_EQ(MiddleBytes(stream, 1, 4), ByteBuffer(mpeg::kSequenceHeaderBytes));
    EXPECT_EQ(MiddleBytes(stream, stream.size() - 3, 4), ByteBuffer(mpeg::kSequenceEndBytes));
  }
}

TEST(FindPictureSlot, ReportsMissingMarkersAsAnInvalidSlot) {
  const ByteBuffer noHeader = Image(100, 0, 41);
  const ByteBuffer noEnd = Image(100, 11, 0);
  const ByteBuffer endBeforeHeader = Image(100, 51, 11);
  for (const ByteBuffer& image : {noHeader, noEnd, endBeforeHeader, ByteBuffer()}) {
    EXPECT_FALSE(FindPictureSlot(image).IsValid());
  }
  // The raw length is still end + 4 - start: 41 + 4 - (-1) = 46 here, and -1 + 4 - 11 = -8 on the
  // next line.
  EXPECT_EQ(FindPictureSlot(noHeader), (PictureSlot{-1, 41, 46}));  // the raw values, as computed
  EXPECT_EQ(FindPictureSlot(noEnd), (PictureSlot{11, -1, -8}));
}

TEST(SplicePictureStream, LaysTheStreamInAndFillsTheRestOfTheSlot) {
  const ByteBuffer image = Image(5000, 1, 1001);
  const PictureSlot slot = FindPictureSlot(image);
  // The lengths 8 and 1004 are the smallest stream with both markers and one that fills the slot
  // exactly; 0 is the empty stream.
  for (std::int32_t n : {600, 8, 1004, 0}) {
    const ByteBuffer stream = n == 0 ? ByteBuffer() : Stream(n);
    const auto spliced = SplicePictureStream(image, slot, stream);
    ASSERT_TRUE(spliced.has_value()) << n;
    ASSERT_EQ(spliced->size(), image.size());
    EXPECT_EQ(MiddleBytes(*spliced, 1, n), stream);
    // Whatever the stream leaves of the slot is filled with FF bytes, which BlankBuffer's zeros
    // turned into FF stand for here.
    EXPECT_EQ(MiddleBytes(*spliced, n + 1, 1004 - n),
              ReplaceOccurrences(BlankBuffer(1004 - n), ByteBuffer{0x00}, ByteBuffer{0xFF}));
    // Everything from position 1005, just past the old slot, stays as it was.
    EXPECT_EQ(MiddleBytes(*spliced, 1005, 5000), MiddleBytes(image, 1005, 5000));
  }
}

TEST(SplicePictureStream, AfterASpliceTheSlotEndsAtTheNewStreamsEndCode) {
  const ByteBuffer image = Image(5000, 101, 1101);
  const auto spliced = SplicePictureStream(image, FindPictureSlot(image), Stream(600));
  ASSERT_TRUE(spliced);
  // The new end code lands at 101 + 600 - 4 = 697. The old one at 1101 was covered by the FF fill,
  // so the slot now ends at 697.
  EXPECT_EQ(FindPictureSlot(*spliced), (PictureSlot{101, 697, 600}));
}

TEST(SplicePictureStream, RefusesWhatWouldWriteOutsideTheSlot) {
  const ByteBuffer image = Image(5000, 101, 1101);
  const PictureSlot slot = FindPictureSlot(image);
  const ByteBuffer noEnd = Image(5000, 101, 0);
  const struct {
    const char* what;
    ByteBuffer image;
    PictureSlot slot;
    ByteBuffer stream;
  } cases[] = {
      {"stream one byte too long", image, slot, Stream(1005)},
      {"no end code", noEnd, FindPictureSlot(noEnd), Stream(8)},
      {"no header", Image(100, 0, 0), FindPictureSlot(Image(100, 0, 0)), ByteBuffer()},
      {"empty image", ByteBuffer(), FindPictureSlot(ByteBuffer()), ByteBuffer()},
      {"slot of another image", Image(5000, 201, 1201), slot, Stream(8)},
      {"slot past the end", MiddleBytes(image, 1, 1102), slot, Stream(8)},
      {"inconsistent slot", image, PictureSlot{101, 1101, 2000}, Stream(1500)},
  };
  for (const auto& c : cases) EXPECT_FALSE(SplicePictureStream(c.image, c.slot, c.stream).has_value()) << c.what;
}

TEST(FindAllPictureSlots, ListsEachStillOnceInOrder) {
  const ByteBuffer header{0, 0, 1, 0xB3};
  const ByteBuffer end{0, 0, 1, 0xB7};
  ByteBuffer image{0xAA};  // position 1
  for (const ByteBuffer& part : {end, header, header, ByteBuffer{1, 2}, end, ByteBuffer{3}, header, end, header}) {
    image.Append(part);
  }
  // positions: end 2, header 6, header 10, end 16, header 21, end 25, unclosed header 29
  const std::vector<PictureSlot> slots = FindAllPictureSlots(image);
  ASSERT_EQ(slots.size(), 2u);
  // The header at 10 lies inside the first slot and is skipped, so that slot runs from 6 to the
  // end code at 16: 16 + 4 - 6 = 14.
  EXPECT_EQ(slots[0], (PictureSlot{6, 16, 14}));
  EXPECT_EQ(slots[0], FindPictureSlot(image));
  EXPECT_EQ(slots[1], (PictureSlot{21, 25, 8}));
  // A lone header code, with no end code and no picture after it, gives no slot.
  EXPECT_TRUE(FindAllPictureSlots(ByteBuffer{0, 0, 1, 0xB3}).empty());
}

ByteBuffer Repeated(Byte value, std::int32_t count) {
  ByteBuffer bytes;
  bytes.AppendRepeated(value, count);
  return bytes;
}

TEST(FindPictureSlot, AStillWithoutAnEndCodeGetsItsSlotFromItsSyntax) {
  using test::Filler, test::Join, test::Still;
  const ByteBuffer still = Still(2);
  // n is used for the still's own length in the expected slots and in the length arithmetic below.
  const std::int32_t n = still.size();
  // A video packet header whose length field is zero (open length), which the slot search steps
  // over.
  const ByteBuffer pes{0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x81, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01};
  const struct {
    const char* what;
    ByteBuffer image;
    PictureSlot expected;
    int pictures;
    std::int32_t padding;  // zero and FF bytes at the slot's end
    std::int32_t kept;     // zero bytes of them before the first FF, which the stream keeps as stuffing
  } cases[] = {
      {"a still file", still, {1, -1, n, SlotEnd::kFileEnd}, 1, 0, 0},
      {"zero padding before", Join({Repeated(0x00, 16), still}), {17, -1, n, SlotEnd::kFileEnd}, 1, 0, 0},
      {"FF padding before", Join({Repeated(0xFF, 100), still}), {101, -1, n, SlotEnd::kFileEnd}, 1, 0, 0},
      {"a video PES header of open length", Join({pes, still}), {15, -1, n, SlotEnd::kFileEnd}, 1, 0, 0},
      {"FF padding after", Join({still, Repeated(0xFF, 5000)}), {1, -1, n + 5000, SlotEnd::kFileEnd}, 1, 5000, 0},
      {"zero padding after", Join({still, Repeated(0x00, 300)}), {1, -1, n + 300, SlotEnd::kFileEnd}, 1, 300, 300},
      {"zeros, then FF padding after",
       Join({still, Repeated(0x00, 3), Repeated(0xFF, 100)}),
       {1, -1, n + 103, SlotEnd::kFileEnd},
       1,
       103,
       3},
      {"a second still after the first", Join({still, still}), {1, -1, 2 * n, SlotEnd::kFileEnd}, 2, 0, 0},
      {"inside an image, FF and other bytes after",
       Join({Filler(1000, 1), still, Repeated(0xFF, 200), Filler(3000, 2)}),
       {1001, -1, n, SlotEnd::kPictureData},
       1,
       0,
       0},
      {"inside an image, a header after",
       Join({Filler(1000, 1), still, test::Code(0xB3), Filler(30, 2)}),
       {1001, -1, n, SlotEnd::kPictureData},
       1,
       0,
       0},
  };
  for (const auto& c : cases) {
    const PictureSlot slot = FindPictureSlot(c.image);
    EXPECT_EQ(slot, c.expected) << c.what;
    EXPECT_TRUE(slot.IsValid()) << c.what;
    ASSERT_FALSE(FindAllPictureSlots(c.image).empty()) << c.what;
    EXPECT_EQ(FindAllPictureSlots(c.image).front(), slot) << c.what;
    // The stream a decoder gets: the still's bytes, then an end code.
    EXPECT_EQ(
        ExtractPictureStream(c.image, slot),
        Join({MiddleBytes(c.image, slot.start, slot.length - c.padding + c.kept), ByteBuffer(mpeg::kSequenceEndBytes)}))
        << c.what;
    EXPECT_EQ(MiddleBytes(c.image, slot.start, n), still) << c.what;
    const SlotContents contents = SurveySlot(c.image, slot);
    EXPECT_EQ(contents.pictures, c.pictures) << c.what;
    EXPECT_EQ(contents.endStuffing, c.padding) << c.what;
    EXPECT_EQ(contents.IsOnePicture(), c.pictures == 1) << c.what;
  }
  // Stills without end codes inside an image follow each other.
  const ByteBuffer two = Join({Filler(100, 1), still, Repeated(0xFF, 64), still, Repeated(0xFF, 16), Filler(100, 2)});
  // The second still starts right after the first still and its 64 FF bytes, at 101 + n + 64.
  EXPECT_EQ(FindAllPictureSlots(two), (std::vector<PictureSlot>{{101, -1, n, SlotEnd::kPictureData},
                                                                {101 + n + 64, -1, n, SlotEnd::kPictureData}}));
}

TEST(FindPictureSlot, NoSlotWithoutAnEndCodeUnlessAPictureFollowsAWholeHeader) {
  using test::Code, test::Filler, test::Join, test::Still;
  const ByteBuffer still = Still(1);
  const ByteBuffer header = MiddleBytes(still, 1, 12);
  const ByteBuffer cases[] = {
      header,                                                                           // only a sequence header
      ByteBuffer{0x00, 0x00, 0x01, 0xB3},                                               // not even a whole one
      Join({Code(0xB3), Code(0x00), Filler(8, 1), Code(0x01), Filler(700, 2)}),         // a header cut short
      Join({header, Code(0x00), Filler(8, 1), Code(0xB2), Filler(700, 2)}),             // a picture without slices
      Join({header, Filler(900, 3)}),                                                   // no picture
      Join({header, Code(0x01), Filler(700, 2)}),                                       // slices without a picture
      Join({ByteBuffer{0x00, 0x00, 0x01, 0xE0, 0x08, 0x00, 0x81, 0x80, 0x00}, still}),  // a packet of given length
  };
  for (const ByteBuffer& image : cases) {
    // The first 16 bytes are printed to say which case failed.
    EXPECT_FALSE(FindPictureSlot(image).IsValid()) << ::testing::PrintToString(MiddleBytes(image, 1, 16));
    EXPECT_TRUE(FindAllPictureSlots(image).empty()) << ::testing::PrintToString(MiddleBytes(image, 1, 16));
  }
}

TEST(SplicePictureStream, ReplacesAStillWithoutAnEndCodeWithinItsSlot) {
  using test::Filler, test::Join, test::Still;
  const ByteBuffer still = Still(2);
  const std::int32_t n = still.size();
  // A still file with leading zeros and trailing FF, and the same still inside filler; their slots
  // differ in length.
  const ByteBuffer file = Join({Repeated(0x00, 8), still, Repeated(0xFF, 100)});
  const ByteBuffer image = Join({Filler(1000, 1), still, Repeated(0xFF, 50), Filler(900, 2)});
  const PictureSlot fileSlot = FindPictureSlot(file);
  const PictureSlot imageSlot = FindPictureSlot(image);
  const ByteBuffer stream = Stream(600);
  for (const auto& [bytes, slot] : {std::pair{file, fileSlot}, std::pair{image, imageSlot}}) {
    const std::optional<ByteBuffer> spliced = SplicePictureStream(bytes, slot, stream);
    ASSERT_TRUE(spliced);
    // The stream lands at the slot's start, FF fills what it leaves of the slot, and the bytes
    // before and after the slot stay unchanged.
    EXPECT_EQ(*spliced, Join({MiddleBytes(bytes, 1, slot.start - 1), stream, Repeated(0xFF, slot.length - 600),
                              MiddleBytes(bytes, slot.start + slot.length, bytes.size())}));
    EXPECT_FALSE(SplicePictureStream(bytes, slot, Stream(slot.length + 1)));
  }
  // Inside the image the 50 FF bytes are not slot space, so a replacement can be at most n bytes
  // there.
  EXPECT_EQ(imageSlot.length, n);

  // A still file may be rewritten at any length; nothing else may.
  EXPECT_EQ(RewriteStillFile(file, fileSlot, Stream(2 * n)), Join({Repeated(0x00, 8), Stream(2 * n)}));
  ByteBuffer closed = Join({file, ByteBuffer(mpeg::kSequenceEndBytes), Filler(20, 4)});
  // An end code and filler added after the padding close the slot there, and both are dropped in
  // the rewrite.
  EXPECT_EQ(RewriteStillFile(closed, FindPictureSlot(closed), Stream(8)), Join({Repeated(0x00, 8), Stream(8)}));
  // A still inside filler and a firmware-like image both have bytes outside the slot that must
  // stay put, so RewriteStillFile refuses them.
  EXPECT_FALSE(RewriteStillFile(image, imageSlot, stream));
  const ByteBuffer firmware = Image(5000, 101, 1101);
  EXPECT_FALSE(RewriteStillFile(firmware, FindPictureSlot(firmware), stream));
}

}  // namespace
}  // namespace bootlume

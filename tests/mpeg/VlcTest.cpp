// Every variable-length code written with the code lists reads back as
// itself through the decoder's lookup tables.
#include <gtest/gtest.h>

#include <random>

#include "mpeg/BitReader.h"
#include "mpeg/VlcReading.h"
#include "mpeg/VlcWriting.h"

namespace bootlume::mpeg {
namespace {

// Every difference from -2047 to 2047 is written into one stream for each table, then read back in
// order. The read value starts at 9999 so a read that sets nothing fails.
TEST(Vlc, DcDifferencesOfEverySize) {
  for (const bool chroma : {false, true}) {
    BitWriter out;
    for (int difference = -2047; difference <= 2047; ++difference) WriteDcDifference(out, chroma, difference);
    const std::vector<std::uint8_t> bytes = out.Finish();
    BitReader in(bytes);
    const MacroblockCodeTables& codes = MacroblockCodes();
    for (int difference = -2047; difference <= 2047; ++difference) {
      int read = 9999;
      ASSERT_TRUE(ReadDcDifference(in, chroma ? codes.dcSizeChroma : codes.dcSizeLuma, read)) << difference;
      ASSERT_EQ(read, difference) << (chroma ? "chroma" : "luma");
    }
  }
}

// Random sparse blocks, every pair of the tables among them, through both
// tables and both escape forms, escaped or not.
TEST(Vlc, AcLevelsOfBothTablesAndEscapeForms) {
  // A fixed seed makes every run give the same blocks.
  std::mt19937 random(11);
  for (const int format : {0, 1}) {
    for (const EscapeForm form : {EscapeForm::kMpeg2, EscapeForm::kMpeg1}) {
      const int largest = form == EscapeForm::kMpeg2 ? 2047 : 255;
      std::vector<ScanLevels> blocks;
      // Each listed run/level pair goes at position 1 + run, with position 0 left for DC, once
      // positive and once negative. Each code and its sign bit are then written at least once.
      for (const RunLevelCode& pair : RunLevelCodes()) {
        ScanLevels block{};
        block[static_cast<std::size_t>(1 + pair.run)] = static_cast<std::int16_t>(pair.level);
        blocks.push_back(block);
        block[static_cast<std::size_t>(1 + pair.run)] = static_cast<std::int16_t>(-pair.level);
        blocks.push_back(block);
      }
      for (int n = 0; n < 300; ++n) {
        ScanLevels block{};
        for (int i = 1; i < 64; ++i) {
          // About one coefficient in four is set.
          if (random() % 4 != 0) continue;
          // Half the levels are small, from 1 to 6, and half range up to the form's largest level,
          // so both coded pairs and escapes occur.
          int level = static_cast<int>(random() % 2 ? random() % 6 + 1 : random() % static_cast<unsigned>(largest) + 1);
          block[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(random() % 2 ? level : -level);
        }
        blocks.push_back(block);
      }
      for (const bool escapeEverything : {false, true}) {
        BitWriter out;
        for (const ScanLevels& block : blocks) WriteAcLevels(out, block, IntraAcTable(format), form, escapeEverything);
        const std::vector<std::uint8_t> bytes = out.Finish();
        BitReader in(bytes);
        for (const ScanLevels& block : blocks) {
          ScanLevels read{};
          int position = 0;
          // The position grows by run + 1 from 0, so a first run r lands at r + 1, matching how
          // the blocks were filled. End of block ends the loop.
          for (;;) {
            int run = 0;
            int level = 0;
            ASSERT_TRUE(ReadRunLevel(in, RunLevels(format), form, run, level));
            if (run == kEndOfBlockRun) break;
            position += run + 1;
            // This stops a bad run from writing outside the 64 entries.
            ASSERT_LT(position, 64);
            read[static_cast<std::size_t>(position)] = static_cast<std::int16_t>(level);
          }
          ASSERT_EQ(read, block) << "table " << format << (form == EscapeForm::kMpeg1 ? " MPEG-1" : " MPEG-2");
        }
        // After every block is read, no overrun means the reader used no more bits than were
        // written.
        EXPECT_FALSE(in.Overrun());
      }
    }
  }
}

// What the tables count for a block (the encoder's cost model) is what the
// writer writes, pairs with codes, escapes of either form and end of block.
TEST(Vlc, TableLengthsCountTheBitsWritten) {
  std::mt19937 random(5);
  const struct {
    int format;
    EscapeForm form;
    int largest;
  } tables[] = {{0, EscapeForm::kMpeg2, 2047}, {1, EscapeForm::kMpeg2, 2047}, {0, EscapeForm::kMpeg1, 255}};
  for (const auto& t : tables) {
    const AcTable& table = IntraAcTable(t.format, t.form);
    for (int n = 0; n < 2000; ++n) {
      ScanLevels block{};
      // Every block ends with an end-of-block code, so its length is counted from the start.
      int counted = table.endOfBlock.length;
      int last = 0;
      for (int i = 1; i < 64; ++i) {
        if (random() % 3 != 0) continue;
        const int magnitude =
            static_cast<int>(random() % 3 ? random() % 45 + 1 : random() % static_cast<unsigned>(t.largest) + 1);
        block[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(random() % 2 ? magnitude : -magnitude);
        // The run is the number of zeros since the last set coefficient; last starts at 0, the DC
        // position.
        counted += table.PairLength(i - last - 1, magnitude);
        EXPECT_EQ(table.LengthsByRun(magnitude)[i - last - 1], table.PairLength(i - last - 1, magnitude));
        last = i;
      }
      BitWriter out;
      WriteAcLevels(out, block, table, t.form);
      ASSERT_EQ(out.BitCount(), counted) << "table " << t.format << (t.form == EscapeForm::kMpeg1 ? " MPEG-1" : "");
    }
  }
  // These pairs are escaped: 6 escape bits, 6 run bits, then the level. In MPEG-1 form the level
  // takes 8 bits, or 16 for 200, which is beyond the 8-bit range. In MPEG-2 form it is always 12
  // bits.
  EXPECT_EQ(IntraAcTable(0, EscapeForm::kMpeg1).PairLength(40, 5), 6 + 6 + 8);
  EXPECT_EQ(IntraAcTable(0, EscapeForm::kMpeg1).PairLength(0, 200), 6 + 6 + 16);
  EXPECT_EQ(IntraAcTable(1).PairLength(0, 200), 6 + 6 + 12);
}

// All-zero bits form no valid code, and ReadAddressIncrement gives 0 when it cannot read one.
TEST(Vlc, CodesThatDoNotExistAreRefused) {
  const std::vector<std::uint8_t> zeros(4, 0);
  BitReader in(zeros);
  int value = 0;
  int run = 0;
  EXPECT_FALSE(ReadRunLevel(in, RunLevels(0), EscapeForm::kMpeg2, run, value));
  EXPECT_FALSE(ReadMotionCode(in, value));
  EXPECT_EQ(ReadAddressIncrement(in, 32), 0);
}

// A stuffing code goes before every seventh increment, and the reader must pass over it.
// Increments above 33 take the escape form.
TEST(Vlc, AddressIncrementsWithEscapesAndStuffing) {
  BitWriter out;
  for (int increment = 1; increment <= 120; ++increment) {
    if (increment % 7 == 0) out.Put(kMacroblockStuffing.bits, kMacroblockStuffing.length);
    WriteAddressIncrement(out, increment);
  }
  const std::vector<std::uint8_t> bytes = out.Finish();
  BitReader in(bytes);
  for (int increment = 1; increment <= 120; ++increment) ASSERT_EQ(ReadAddressIncrement(in, 64), increment);
}

TEST(Vlc, EndlessStuffingStopsAtTheLimit) {
  BitWriter out;
  for (int i = 0; i < 100; ++i) out.Put(kMacroblockStuffing.bits, kMacroblockStuffing.length);
  const std::vector<std::uint8_t> bytes = out.Finish();
  BitReader in(bytes);
  // With a limit of 200, the reader gives up with 0 and stops before bit 240, not reading through
  // all 100 stuffing codes.
  EXPECT_EQ(ReadAddressIncrement(in, 200), 0);
  EXPECT_LT(in.Position(), 240u);
}

// Every motion code from -16 to 16 is written, then read back in the same order.
TEST(Vlc, MotionCodes) {
  BitWriter out;
  for (int code = -16; code <= 16; ++code) WriteMotionCode(out, code);
  const std::vector<std::uint8_t> bytes = out.Finish();
  BitReader in(bytes);
  for (int code = -16; code <= 16; ++code) {
    int read = 99;
    ASSERT_TRUE(ReadMotionCode(in, read));
    ASSERT_EQ(read, code);
  }
}

}  // namespace
}  // namespace bootlume::mpeg
